#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/fatal.hpp"
#include "platform/lanes.hpp"
#include "platform/numbers.hpp"
#include "render/stages.hpp"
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

// The drawn height and the water flag of every vertex, formed a patch row at
// a time: row dr + 31, column dc + 31.
struct PatchHeights {
  alignas(16) std::array<std::array<uint8_t, 64>, kPatchSide> heights;
  alignas(16) std::array<std::array<uint8_t, 64>, kPatchSide> flags;
};

static_assert(
    [] {
      for (int s = 0; s < 256; ++s)
        if ((s * 171) >> 10 != s / kRippleDivisor) return false;
      return true;
    }(),
    "S / 6 is (S x 171) / 1024 for every ripple byte");

void StartRows(PatchRows& out, PatchTerms& t, const Projection& trig, const View& cam, int first, int last) {
  assert(first >= -kPatchHalf && first <= last && last <= kPatchHalf && last - first < kMaxPatchRows);
  out.first = static_cast<int16_t>(first);
  out.count = static_cast<int16_t>(last - first + 1);
  FormTerms(t, trig, cam.CamZ);
}

// The vector path as the build's own target builds it, and again built for
// AVX, for lanes::Avx; each in a namespace of its own.
namespace as_built {
#include "render/projection_lanes.hpp"
}  // namespace as_built
#if defined(FLYOVER_LANES_AVX)
namespace for_avx {
FLYOVER_LANES_AVX_BEGIN
#include "render/projection_lanes.hpp"
FLYOVER_LANES_AVX_END
}  // namespace for_avx
#endif

// The path on set L, from the copy built for it.
template <class L>
constexpr auto kProjectPatch = &as_built::ProjectPatchWith<L>;
template <class L>
constexpr auto kProjectPatchRows = &as_built::ProjectPatchRowsWith<L>;
#if defined(FLYOVER_LANES_AVX)
template <>
constexpr auto kProjectPatch<lanes::Avx> = &for_avx::ProjectPatchWith<lanes::Avx>;
template <>
constexpr auto kProjectPatchRows<lanes::Avx> = &for_avx::ProjectPatchRowsWith<lanes::Avx>;
#endif

}  // namespace

void ProjectPatch(Projection& pr, const terrain::Terrain& map, const terrain::RippleField& ripples, const View& cam) {
  // The widest lanes this processor runs, asked once.
  static const auto project = lanes::Widest::Runs() ? kProjectPatch<lanes::Widest> : kProjectPatch<lanes::Native>;
  project(pr, map, ripples, cam);
}

void ProjectPatchRows(PatchRows& out, const Projection& trig, const terrain::Terrain& map,
                      const terrain::RippleField& ripples, const View& cam, int first, int last) {
  static const auto project =
      lanes::Widest::Runs() ? kProjectPatchRows<lanes::Widest> : kProjectPatchRows<lanes::Native>;
  project(out, trig, map, ripples, cam, first, last);
}

const lanes::Ways<ProjectPatchRun>& ProjectPatchWays() {
  static const lanes::Ways<ProjectPatchRun> ways(lanes::AllRealSets{}, []<class L>() { return kProjectPatch<L>; });
  return ways;
}

const lanes::Ways<ProjectPatchRowsRun>& ProjectPatchRowsWays() {
  static const lanes::Ways<ProjectPatchRowsRun> ways(lanes::AllRealSets{},
                                                     []<class L>() { return kProjectPatchRows<L>; });
  return ways;
}

}  // namespace flyover::render
