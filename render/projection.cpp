#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define FLYOVER_EIGHT_LANES 1
#endif

#include "platform/fatal.hpp"
#include "platform/numbers.hpp"
#include "render/render.hpp"
#include "render/tables.hpp"
#include "terrain/ripples.hpp"
#include "terrain/terrain.hpp"

namespace flyover::render {

namespace {

constexpr int kWaterThreshold = 80;  // heights below are water
constexpr int kWaterBase = 80;       // calm water
constexpr int kRippleDivisor = 6;
constexpr double kHeightScale = 6.0;  // height units per cell
constexpr double kEyeOffset = 8.0;    // the eye stands 48 height units above CamZ
constexpr double kNearLimit = 1.0;
constexpr double kFocal = 100.0;
constexpr double kCentreX = 160.0, kCentreY = 100.0;

}  // namespace

void ReadViewTrigonometry(Projection& pr, const Tables& t, int16_t pitch, int16_t yaw) {
  pr.SinPitch = t.SinTable[static_cast<std::size_t>(pitch & 255)];
  pr.CosPitch = t.CosTable[static_cast<std::size_t>(pitch & 255)];
  pr.SinYaw = t.SinTable[static_cast<std::size_t>(yaw & 255)];
  pr.CosYaw = t.CosTable[static_cast<std::size_t>(yaw & 255)];
}

namespace {

// What depends on one offset or one height alone, formed once per patch.
// Values "held in single precision" are rounded to float where they are
// formed; everything else runs in double up to the final rounding.
struct PatchTerms {
  std::array<float, 256> height;                // E = (CamZ - h) / 6 + 8 for every height h
  std::array<float, kPatchSide + 1> row;        // Fr = dr CosYaw, by dr + 31; then 0
  std::array<double, kPatchSide + 1> row_x;     // dr SinYaw; then 0
  std::array<float, kPatchSide + 1> column;     // Gc = dc SinYaw, by dc + 31; then 0
  std::array<double, kPatchSide + 1> column_x;  // dc CosYaw; then 0
  double sin_pitch, cos_pitch;
};

void FormTerms(PatchTerms& t, const Projection& pr, int16_t cam_z) {
  const double sin_yaw = pr.SinYaw, cos_yaw = pr.CosYaw;
  t.sin_pitch = pr.SinPitch;
  t.cos_pitch = pr.CosPitch;
  for (int h = 0; h < 256; ++h)
    t.height[static_cast<std::size_t>(h)] = static_cast<float>(platform::Wrap16(cam_z - h) / kHeightScale + kEyeOffset);
  for (int k = -kPatchHalf; k <= kPatchHalf; ++k) {
    const auto i = static_cast<std::size_t>(k + kPatchHalf);
    t.row[i] = static_cast<float>(k * cos_yaw);
    t.row_x[i] = k * sin_yaw;
    t.column[i] = static_cast<float>(k * sin_yaw);
    t.column_x[i] = k * cos_yaw;
  }
  // Read by the vector paths' last groups, never used.
  t.row[kPatchSide] = 0;
  t.row_x[kPatchSide] = 0;
  t.column[kPatchSide] = 0;
  t.column_x[kPatchSide] = 0;
}

// The height vertex (dr, dc) is drawn at, water raised by its ripple sample
// (calm past the grid's end), and its water flag.
int VertexHeight(const uint8_t* map_column, const terrain::RippleGrid& water, int16_t cell_y, int dr, int dc,
                 int16_t& flag) {
  const int h = map_column[static_cast<std::size_t>(((cell_y - dr) & 127) * terrain::kMapSize)];
  flag = h < kWaterThreshold ? 1 : 0;
  if (flag == 0) return h;
  const int index = terrain::kRippleCentre + terrain::kRippleSize * dr + dc;
  const int sample = index < terrain::kRippleCells ? water[static_cast<std::size_t>(index)] : 0;
  return kWaterBase + sample / kRippleDivisor;
}

void ProjectVertex(const PatchTerms& t, std::size_t row, std::size_t column, int h, int16_t& x, int16_t& y) {
  const float e = t.height[static_cast<std::size_t>(h)];
  const double f = static_cast<double>(t.row[row]) - static_cast<double>(t.column[column]);
  const float d = static_cast<float>(f * t.cos_pitch + e * t.sin_pitch);
  if (d > kNearLimit) {
    const float w = static_cast<float>(kFocal / d);
    x = platform::ToInt16((t.column_x[column] + t.row_x[row]) * w + kCentreX);
    y = platform::ToInt16((e * t.cos_pitch - f * t.sin_pitch) * w + kCentreY);
  } else {
    x = CULLED;
    y = CULLED;
  }
}

const uint8_t* MapColumn(const terrain::Terrain& map, int x) { return &map.HeightMap[terrain::MapIndex(x, 0)]; }

#if defined(__SSE2__)
// Four vertices of one column at a time (dr fastest, as the grids lie). Every
// operation is the scalar one lane by lane, with one change of form: W is a
// single-precision division, which gives what the division in double rounded
// to single gives (a double carries more than twice single's digits plus two).
// The conversions round to nearest, ties to even (the default mode), and a
// drawn vertex whose value does not fit 16 bits is the same "Overflow".
// The last group of a column has three rows (60..62) and a fourth lane that
// is computed from zeros, never checked and never stored.
constexpr int kLastGroup = kPatchSide / 4 * 4;  // 60

// Water heights in bytes: 80 + S / 6, the division as (S x 171) / 1024.
constexpr bool SixthByProduct() {
  for (int s = 0; s < 256; ++s)
    if ((s * 171) >> 10 != s / kRippleDivisor) return false;
  return true;
}
static_assert(SixthByProduct(), "S / 6 is (S x 171) / 1024 for every ripple byte");

// The drawn height and the water flag of every vertex, formed a patch row at
// a time (16 vertices of a row at once), where the map row and the ripple row
// lie in order: row dr + 31, column dc + 31.
struct PatchHeights {
  alignas(16) std::array<std::array<uint8_t, 64>, kPatchSide> heights;
  alignas(16) std::array<std::array<uint8_t, 64>, kPatchSide> flags;
};

// The drawn heights and water flags of patch row dr, by dc + 31 (the 64th
// byte is not part of the patch).
void FormHeightRow(std::array<uint8_t, 64>& heights, std::array<uint8_t, 64>& flags, const terrain::Terrain& map,
                   const terrain::RippleGrid& water, const View& cam, int dr) {
  const __m128i below = _mm_set1_epi8(kWaterThreshold - 1), base = _mm_set1_epi8(kWaterBase);
  const __m128i k171 = _mm_set1_epi16(171), zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  const int start = (cam.CellX - kPatchHalf) & 127;  // the map column of dc = -31
  const int before_wrap = std::min(kPatchSide, terrain::kMapSize - start);
  alignas(16) std::array<uint8_t, 64> ground{}, ripple{};
  const uint8_t* map_row = &map.HeightMap[terrain::MapIndex(0, cam.CellY - dr)];
  std::memcpy(ground.data(), map_row + start, static_cast<std::size_t>(before_wrap));
  std::memcpy(ground.data() + before_wrap, map_row, static_cast<std::size_t>(kPatchSide - before_wrap));
  // Samples past the grid's end are calm water.
  const int first = terrain::kRippleCentre + terrain::kRippleSize * dr - kPatchHalf;
  const int inside = std::clamp(terrain::kRippleCells - first, 0, kPatchSide);
  if (inside > 0) std::memcpy(ripple.data(), water.data() + first, static_cast<std::size_t>(inside));
  for (std::size_t k = 0; k < 64; k += 16) {
    const __m128i h = _mm_load_si128(reinterpret_cast<const __m128i*>(&ground[k]));
    const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(&ripple[k]));
    const __m128i is_water = _mm_cmpeq_epi8(_mm_min_epu8(h, below), h);
    const __m128i sixth = _mm_packus_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), k171), 10),
                                           _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), k171), 10));
    const __m128i raised = _mm_add_epi8(base, sixth);
    _mm_store_si128(reinterpret_cast<__m128i*>(&heights[k]),
                    _mm_or_si128(_mm_and_si128(is_water, raised), _mm_andnot_si128(is_water, h)));
    _mm_store_si128(reinterpret_cast<__m128i*>(&flags[k]), _mm_and_si128(is_water, one));
  }
}

void FormHeights(PatchHeights& out, const terrain::Terrain& map, const terrain::RippleGrid& water, const View& cam) {
  for (int dr = -kPatchHalf; dr <= kPatchHalf; ++dr) {
    const auto row = static_cast<std::size_t>(dr + kPatchHalf);
    FormHeightRow(out.heights[row], out.flags[row], map, water, cam, dr);
  }
}

// X and Y of four vertices from their E, F (two pairs of lanes) and
// dc CosYaw + dr SinYaw (two pairs), CULLED where not drawn; `lanes` are the
// lanes that hold vertices of the patch.
[[gnu::always_inline]] inline void ProjectFour(const PatchTerms& t, __m128 e4, __m128d f_lo, __m128d f_hi, __m128d g_lo,
                                               __m128d g_hi, __m128i lanes, __m128i& x16, __m128i& y16) {
  const __m128d sin_pitch = _mm_set1_pd(t.sin_pitch), cos_pitch = _mm_set1_pd(t.cos_pitch);
  const __m128i culled = _mm_set1_epi16(CULLED);
  const __m128d e_lo = _mm_cvtps_pd(e4), e_hi = _mm_cvtps_pd(_mm_movehl_ps(e4, e4));
  const __m128 d = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(f_lo, cos_pitch), _mm_mul_pd(e_lo, sin_pitch))),
                                 _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(f_hi, cos_pitch), _mm_mul_pd(e_hi, sin_pitch))));
  const __m128i drawn =
      _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(d, _mm_set1_ps(static_cast<float>(kNearLimit)))), lanes);
  if (_mm_movemask_epi8(drawn) == 0) {
    x16 = culled;
    y16 = culled;
    return;
  }
  const __m128 w = _mm_div_ps(_mm_set1_ps(static_cast<float>(kFocal)), d);
  const __m128d w_lo = _mm_cvtps_pd(w), w_hi = _mm_cvtps_pd(_mm_movehl_ps(w, w));
  const __m128d centre_x = _mm_set1_pd(kCentreX), centre_y = _mm_set1_pd(kCentreY);
  const __m128i x = _mm_unpacklo_epi64(_mm_cvtpd_epi32(_mm_add_pd(_mm_mul_pd(g_lo, w_lo), centre_x)),
                                       _mm_cvtpd_epi32(_mm_add_pd(_mm_mul_pd(g_hi, w_hi), centre_x)));
  const __m128i y = _mm_unpacklo_epi64(
      _mm_cvtpd_epi32(
          _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(e_lo, cos_pitch), _mm_mul_pd(f_lo, sin_pitch)), w_lo), centre_y)),
      _mm_cvtpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(e_hi, cos_pitch), _mm_mul_pd(f_hi, sin_pitch)), w_hi),
                                 centre_y)));
  // Out of 16 bits, or out of 32 (the conversion then answers INT32_MIN).
  const __m128i lowest = _mm_set1_epi32(INT16_MIN), highest = _mm_set1_epi32(INT16_MAX);
  const __m128i wide = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(x, lowest), _mm_cmpgt_epi32(x, highest)),
                                    _mm_or_si128(_mm_cmplt_epi32(y, lowest), _mm_cmpgt_epi32(y, highest)));
  if (_mm_movemask_epi8(_mm_and_si128(wide, drawn)) != 0) throw platform::Fatal{platform::FatalKind::Overflow};
  const __m128i keep = _mm_packs_epi32(drawn, drawn);
  x16 = _mm_or_si128(_mm_and_si128(keep, _mm_packs_epi32(x, x)), _mm_andnot_si128(keep, culled));
  y16 = _mm_or_si128(_mm_and_si128(keep, _mm_packs_epi32(y, y)), _mm_andnot_si128(keep, culled));
}

constexpr std::array<int32_t, 4> kAllLanes = {-1, -1, -1, -1}, kThreeLanes = {-1, -1, -1, 0};
__m128i Lanes(bool last) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(last ? kThreeLanes.data() : kAllLanes.data()));
}

// The first `count` of eight 16-bit results to `to`: all eight, the low
// four, or fewer through a copy (the last group of a column).
[[gnu::always_inline]] inline void StoreGroup(int16_t* to, __m128i values, int count) {
  if (count == 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), values);
  } else if (count == 4) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), values);
  } else {
    alignas(16) std::array<int16_t, 8> lanes;
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), values);
    std::memcpy(to, lanes.data(), static_cast<std::size_t>(count) * sizeof(int16_t));
  }
}

// The water flags of one column into the grid from `first` on, and the E of
// its drawn heights.
void ReadColumn(Projection& pr, const PatchTerms& t, const PatchHeights& patch, std::size_t column, std::size_t first,
                std::array<float, kPatchSide + 1>& e) {
  for (std::size_t row = 0; row < kPatchSide; ++row) {
    pr.WaterFlag[first + row] = patch.flags[row][column];
    e[row] = t.height[patch.heights[row][column]];
  }
}

void ProjectColumnsByVector(Projection& pr, const PatchTerms& t, const PatchHeights& patch) {
  alignas(16) std::array<float, kPatchSide + 1> e{};
  for (int dc = -kPatchHalf; dc <= kPatchHalf; ++dc) {
    const auto column = static_cast<std::size_t>(dc + kPatchHalf);
    const std::size_t first = static_cast<std::size_t>(PatchIndex(-kPatchHalf, dc));
    ReadColumn(pr, t, patch, column, first, e);
    const __m128d gc = _mm_set1_pd(static_cast<double>(t.column[column]));
    const __m128d cx = _mm_set1_pd(t.column_x[column]);
    for (int row = 0; row <= kLastGroup; row += 4) {
      const auto r = static_cast<std::size_t>(row);
      const bool last = row == kLastGroup;
      const __m128 fr4 = _mm_loadu_ps(&t.row[r]);
      const __m128d f_lo = _mm_sub_pd(_mm_cvtps_pd(fr4), gc);
      const __m128d f_hi = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(fr4, fr4)), gc);
      const __m128d g_lo = _mm_add_pd(cx, _mm_loadu_pd(&t.row_x[r])),
                    g_hi = _mm_add_pd(cx, _mm_loadu_pd(&t.row_x[r + 2]));
      __m128i x16, y16;
      ProjectFour(t, _mm_load_ps(&e[r]), f_lo, f_hi, g_lo, g_hi, Lanes(last), x16, y16);
      // Four results at once, three in the last group.
      StoreGroup(&pr.ProjX[first + r], x16, last ? 3 : 4);
      StoreGroup(&pr.ProjY[first + r], y16, last ? 3 : 4);
    }
  }
}

#if defined(FLYOVER_EIGHT_LANES)
// Eight vertices of one column at a time with AVX, lane by lane what
// ProjectColumnsByVector does (the same operations in the same order, no
// fused multiply-add: the target holds none). The last group has seven rows
// (56..62) and an eighth lane computed from zeros, never checked and never
// stored.
constexpr int kLastEight = kPatchSide / 8 * 8;  // 56

__attribute__((target("avx"))) void ProjectColumnsByEight(Projection& pr, const PatchTerms& t,
                                                          const PatchHeights& patch) {
  alignas(32) std::array<float, kPatchSide + 1> e{};
  const __m256d sin_pitch = _mm256_set1_pd(t.sin_pitch), cos_pitch = _mm256_set1_pd(t.cos_pitch);
  const __m256d centre_x = _mm256_set1_pd(kCentreX), centre_y = _mm256_set1_pd(kCentreY);
  const __m256 near = _mm256_set1_ps(static_cast<float>(kNearLimit)),
               focal = _mm256_set1_ps(static_cast<float>(kFocal));
  const __m128i culled = _mm_set1_epi16(CULLED);
  const __m128i lowest = _mm_set1_epi32(INT16_MIN), highest = _mm_set1_epi32(INT16_MAX);
  const auto wide = [&](__m128i v) { return _mm_or_si128(_mm_cmplt_epi32(v, lowest), _mm_cmpgt_epi32(v, highest)); };
  for (int dc = -kPatchHalf; dc <= kPatchHalf; ++dc) {
    const auto column = static_cast<std::size_t>(dc + kPatchHalf);
    const std::size_t first = static_cast<std::size_t>(PatchIndex(-kPatchHalf, dc));
    ReadColumn(pr, t, patch, column, first, e);
    const __m256d gc = _mm256_set1_pd(static_cast<double>(t.column[column]));
    const __m256d cx = _mm256_set1_pd(t.column_x[column]);
    for (int row = 0; row <= kLastEight; row += 8) {
      const auto r = static_cast<std::size_t>(row);
      const bool last = row == kLastEight;
      const __m256 fr8 = _mm256_loadu_ps(&t.row[r]), e8 = _mm256_load_ps(&e[r]);
      const __m256d f_lo = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(fr8)), gc);
      const __m256d f_hi = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(fr8, 1)), gc);
      const __m256d e_lo = _mm256_cvtps_pd(_mm256_castps256_ps128(e8));
      const __m256d e_hi = _mm256_cvtps_pd(_mm256_extractf128_ps(e8, 1));
      const __m256 d = _mm256_set_m128(
          _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(f_hi, cos_pitch), _mm256_mul_pd(e_hi, sin_pitch))),
          _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(f_lo, cos_pitch), _mm256_mul_pd(e_lo, sin_pitch))));
      const __m256 ahead = _mm256_cmp_ps(d, near, _CMP_GT_OQ);
      const __m128i drawn_lo = _mm_castps_si128(_mm256_castps256_ps128(ahead));
      const __m128i drawn_hi = _mm_and_si128(_mm_castps_si128(_mm256_extractf128_ps(ahead, 1)), Lanes(last));
      __m128i x16 = culled, y16 = culled;
      if (_mm_movemask_epi8(_mm_or_si128(drawn_lo, drawn_hi)) != 0) {
        const __m256 w = _mm256_div_ps(focal, d);
        const __m256d w_lo = _mm256_cvtps_pd(_mm256_castps256_ps128(w));
        const __m256d w_hi = _mm256_cvtps_pd(_mm256_extractf128_ps(w, 1));
        const __m256d g_lo = _mm256_add_pd(cx, _mm256_loadu_pd(&t.row_x[r]));
        const __m256d g_hi = _mm256_add_pd(cx, _mm256_loadu_pd(&t.row_x[r + 4]));
        const __m128i x_lo = _mm256_cvtpd_epi32(_mm256_add_pd(_mm256_mul_pd(g_lo, w_lo), centre_x));
        const __m128i x_hi = _mm256_cvtpd_epi32(_mm256_add_pd(_mm256_mul_pd(g_hi, w_hi), centre_x));
        // (Written out twice: a lambda would not be built for AVX.)
        const __m128i y_lo = _mm256_cvtpd_epi32(_mm256_add_pd(
            _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(e_lo, cos_pitch), _mm256_mul_pd(f_lo, sin_pitch)), w_lo),
            centre_y));
        const __m128i y_hi = _mm256_cvtpd_epi32(_mm256_add_pd(
            _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(e_hi, cos_pitch), _mm256_mul_pd(f_hi, sin_pitch)), w_hi),
            centre_y));
        const __m128i out = _mm_or_si128(_mm_and_si128(_mm_or_si128(wide(x_lo), wide(y_lo)), drawn_lo),
                                         _mm_and_si128(_mm_or_si128(wide(x_hi), wide(y_hi)), drawn_hi));
        if (_mm_movemask_epi8(out) != 0) throw platform::Fatal{platform::FatalKind::Overflow};
        const __m128i keep = _mm_packs_epi32(drawn_lo, drawn_hi);
        x16 = _mm_or_si128(_mm_and_si128(keep, _mm_packs_epi32(x_lo, x_hi)), _mm_andnot_si128(keep, culled));
        y16 = _mm_or_si128(_mm_and_si128(keep, _mm_packs_epi32(y_lo, y_hi)), _mm_andnot_si128(keep, culled));
      }
      // Eight results at once, seven in the last group.
      StoreGroup(&pr.ProjX[first + r], x16, last ? 7 : 8);
      StoreGroup(&pr.ProjY[first + r], y16, last ? 7 : 8);
    }
  }
}

// Whether this processor (and its system) runs AVX, asked once.
bool HasEightLanes() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
  return has;
}
#endif

// Four vertices of one row at a time, into the row's place in a PatchRows:
// lane by lane what ProjectColumnsByVector does. The last group's fourth lane
// is computed from zeros, never checked, and stored in the row's spare column.
void ProjectRowByVector(int16_t* x_out, int16_t* y_out, const PatchTerms& t, std::size_t row,
                        const std::array<float, kPatchRowStride>& e) {
  const __m128d fr = _mm_set1_pd(static_cast<double>(t.row[row]));
  const __m128d rx = _mm_set1_pd(t.row_x[row]);
  for (std::size_t c = 0; c <= kLastGroup; c += 4) {
    const __m128 gc4 = _mm_loadu_ps(&t.column[c]);
    const __m128d f_lo = _mm_sub_pd(fr, _mm_cvtps_pd(gc4));
    const __m128d f_hi = _mm_sub_pd(fr, _mm_cvtps_pd(_mm_movehl_ps(gc4, gc4)));
    const __m128d g_lo = _mm_add_pd(_mm_loadu_pd(&t.column_x[c]), rx);
    const __m128d g_hi = _mm_add_pd(_mm_loadu_pd(&t.column_x[c + 2]), rx);
    __m128i x16, y16;
    ProjectFour(t, _mm_load_ps(&e[c]), f_lo, f_hi, g_lo, g_hi, Lanes(c == kLastGroup), x16, y16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(x_out + c), x16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y_out + c), y16);
  }
}
#endif

void StartRows(PatchRows& out, PatchTerms& t, const Projection& trig, const View& cam, int first, int last) {
  assert(first >= -kPatchHalf && first <= last && last <= kPatchHalf && last - first < kMaxPatchRows);
  out.first = static_cast<int16_t>(first);
  out.count = static_cast<int16_t>(last - first + 1);
  FormTerms(t, trig, cam.CamZ);
}

}  // namespace

void ProjectPatchRowsByVertex(PatchRows& out, const Projection& trig, const terrain::Terrain& map,
                              const terrain::RippleField& ripples, const View& cam, int first, int last) {
  PatchTerms t;
  StartRows(out, t, trig, cam, first, last);
  for (int dr = first; dr <= last; ++dr) {
    const auto at = static_cast<std::size_t>((dr - first) * kPatchRowStride);
    for (int dc = -kPatchHalf; dc <= kPatchHalf; ++dc) {
      const auto column = static_cast<std::size_t>(dc + kPatchHalf);
      const int h =
          VertexHeight(MapColumn(map, cam.CellX + dc), ripples.current(), cam.CellY, dr, dc, out.water[at + column]);
      ProjectVertex(t, static_cast<std::size_t>(dr + kPatchHalf), column, h, out.x[at + column], out.y[at + column]);
    }
  }
}

void ProjectPatchRows(PatchRows& out, const Projection& trig, const terrain::Terrain& map,
                      const terrain::RippleField& ripples, const View& cam, int first, int last) {
#if defined(__SSE2__)
  PatchTerms t;
  StartRows(out, t, trig, cam, first, last);
  alignas(16) std::array<uint8_t, 64> heights, flags;
  alignas(16) std::array<float, kPatchRowStride> e{};
  for (int dr = first; dr <= last; ++dr) {
    FormHeightRow(heights, flags, map, ripples.current(), cam, dr);
    const auto at = static_cast<std::size_t>((dr - first) * kPatchRowStride);
    for (std::size_t c = 0; c < kPatchSide; ++c) {
      e[c] = t.height[heights[c]];
      out.water[at + c] = flags[c];
    }
    ProjectRowByVector(&out.x[at], &out.y[at], t, static_cast<std::size_t>(dr + kPatchHalf), e);
  }
#else
  ProjectPatchRowsByVertex(out, trig, map, ripples, cam, first, last);
#endif
}

void ProjectPatchByVertex(Projection& pr, const terrain::Terrain& map, const terrain::RippleField& ripples,
                          const View& cam) {
  PatchTerms t;
  FormTerms(t, pr, cam.CamZ);
  for (int dc = -kPatchHalf; dc <= kPatchHalf; ++dc) {
    const uint8_t* map_column = MapColumn(map, cam.CellX + dc);
    for (int dr = -kPatchHalf; dr <= kPatchHalf; ++dr) {
      const auto at = static_cast<std::size_t>(PatchIndex(dr, dc));
      const int h = VertexHeight(map_column, ripples.current(), cam.CellY, dr, dc, pr.WaterFlag[at]);
      ProjectVertex(t, static_cast<std::size_t>(dr + kPatchHalf), static_cast<std::size_t>(dc + kPatchHalf), h,
                    pr.ProjX[at], pr.ProjY[at]);
    }
  }
}

void ProjectPatchByFour(Projection& pr, const terrain::Terrain& map, const terrain::RippleField& ripples,
                        const View& cam) {
#if defined(__SSE2__)
  PatchTerms t;
  FormTerms(t, pr, cam.CamZ);
  PatchHeights heights;
  FormHeights(heights, map, ripples.current(), cam);
  ProjectColumnsByVector(pr, t, heights);
#else
  ProjectPatchByVertex(pr, map, ripples, cam);
#endif
}

bool ProjectPatchByEight(Projection& pr, const terrain::Terrain& map, const terrain::RippleField& ripples,
                         const View& cam) {
#if defined(FLYOVER_EIGHT_LANES)
  if (!HasEightLanes()) return false;
  PatchTerms t;
  FormTerms(t, pr, cam.CamZ);
  PatchHeights heights;
  FormHeights(heights, map, ripples.current(), cam);
  ProjectColumnsByEight(pr, t, heights);
  return true;
#else
  (void)pr, (void)map, (void)ripples, (void)cam;
  return false;
#endif
}

void ProjectPatch(Projection& pr, const terrain::Terrain& map, const terrain::RippleField& ripples, const View& cam) {
  if (!ProjectPatchByEight(pr, map, ripples, cam)) ProjectPatchByFour(pr, map, ripples, cam);
}

}  // namespace flyover::render
