// The projection's vector path, written once over a lane set L. Included
// twice by projection.cpp, once as it stands and once built for AVX (see
// platform/lanes_avx.hpp), so it has no include guard and includes nothing:
// projection.cpp defines PatchTerms, PatchHeights and the constants first.
//
// Every operation is the one-by-one rule's, lane by lane, with one change of
// form: W is a single-precision division, which gives what the division in
// double rounded to single gives (a double carries more than twice single's
// digits plus two). Conversions round to nearest, ties to even, and a drawn
// vertex whose value does not fit 16 bits is the same "Overflow". Lanes past
// the patch's last row or column are computed from zeros, never checked and
// never stored in the grids.

// The drawn heights and water flags of patch row dr, by dc + 31 (the 64th
// byte is not part of the patch), formed a lane's worth of a row at once,
// where the map row and the ripple row lie in order: water heights are
// 80 + S / 6, the division as (S x 171) / 1024.
template <class L>
void FormHeightRow(std::array<uint8_t, 64>& heights, std::array<uint8_t, 64>& flags, const terrain::Terrain& map,
                   const terrain::RippleGrid& water, const View& cam, int dr) {
  using U8 = typename L::U8;
  using I16 = typename L::I16;
  const U8 highest_water = U8::Splat(kWaterThreshold - 1), base = U8::Splat(kWaterBase), one = U8::Splat(1);
  const I16 k171 = I16::Splat(171);
  // Copies of one size, whatever the row: in the browser a copy of a
  // length known only at run time is a call out of the program.
  constexpr std::size_t kRow = 64;
  const int start = (cam.CellX - kPatchHalf) & 127;  // the map column of dc = -31
  alignas(16) std::array<uint8_t, kRow> ground, ripple;
  const uint8_t* map_row = &map.HeightMap[terrain::MapIndex(0, cam.CellY - dr)];
  if (start + static_cast<int>(kRow) <= terrain::kMapSize) {
    std::memcpy(ground.data(), map_row + start, kRow);
  } else {
    // The row wraps: laid out twice over, its end then its start.
    std::array<uint8_t, 2 * kRow> wrapped;
    std::memcpy(wrapped.data(), map_row + kRow, kRow);
    std::memcpy(wrapped.data() + kRow, map_row, kRow);
    std::memcpy(ground.data(), wrapped.data() + (start - static_cast<int>(kRow)), kRow);
  }
  // Samples past the grid's end are calm water.
  const int first = terrain::kRippleCentre + terrain::kRippleSize * dr - kPatchHalf;
  if (first + static_cast<int>(kRow) <= terrain::kRippleCells) {
    std::memcpy(ripple.data(), water.data() + first, kRow);
  } else {
    ripple.fill(0);
    const int inside = std::clamp(terrain::kRippleCells - first, 0, kPatchSide);
    if (inside > 0) std::memcpy(ripple.data(), water.data() + first, static_cast<std::size_t>(inside));
  }
  for (std::size_t k = 0; k < 64; k += U8::kLanes) {
    const U8 h = U8::Load(&ground[k]), s = U8::Load(&ripple[k]);
    const U8 is_water = Equal(Min(h, highest_water), h);
    const auto sixth = [&](I16 sample) __attribute__((always_inline)) {
      return ShiftRightLogical<10>(MulLow(sample, k171));
    };
    const U8 raised = base + NarrowBytes(sixth(WidenLower(s)), sixth(WidenUpper(s)));
    Store(Select(is_water, raised, h), &heights[k]);
    Store(is_water & one, &flags[k]);
  }
}

template <class L>
void FormHeights(PatchHeights& out, const terrain::Terrain& map, const terrain::RippleGrid& water, const View& cam) {
  for (int dr = -kPatchHalf; dr <= kPatchHalf; ++dr) {
    const auto row = static_cast<std::size_t>(dr + kPatchHalf);
    FormHeightRow<L>(out.heights[row], out.flags[row], map, water, cam, dr);
  }
}

// What every group of a patch uses, made once before its loops (Kept: some
// engines would build each constant anew at every use).
template <class L>
struct GroupTerms {
  typename L::F64 sin_pitch, cos_pitch, centre_x, centre_y;
  typename L::F32 near, focal;
  typename L::I32 culled;
  explicit GroupTerms(const PatchTerms& t)
      : sin_pitch(Kept(L::F64::Splat(t.sin_pitch))),
        cos_pitch(Kept(L::F64::Splat(t.cos_pitch))),
        centre_x(Kept(L::F64::Splat(kCentreX))),
        centre_y(Kept(L::F64::Splat(kCentreY))),
        near(Kept(L::F32::Splat(static_cast<float>(kNearLimit)))),
        focal(Kept(L::F32::Splat(static_cast<float>(kFocal)))),
        culled(Kept(L::I32::Splat(CULLED))) {}
};

// X and Y of a lane's worth of vertices from their E, F (two halves) and
// dc CosYaw + dr SinYaw (two halves), CULLED where not drawn, the first
// `count` to x_out and y_out; `lanes` are the lanes that hold vertices of
// the patch.
template <class L>
[[gnu::always_inline]] inline void ProjectGroup(const GroupTerms<L>& k, typename L::F32 e, typename L::F64 f_lo,
                                                typename L::F64 f_hi, typename L::F64 g_lo, typename L::F64 g_hi,
                                                typename L::I32 lanes, int16_t* x_out, int16_t* y_out, int count) {
  using F32 = typename L::F32;
  using F64 = typename L::F64;
  using I32 = typename L::I32;
  static_assert(F32::kLanes == I32::kLanes && F32::kLanes == 2 * F64::kLanes);
  constexpr int n = F32::kLanes;
  const auto store = [&](I32 values, int16_t * to) __attribute__((always_inline)) {
    if (count == n) {
      StoreSaturated16(values, to);
    } else {
      std::array<int16_t, n> all;
      StoreSaturated16(values, all.data());
      std::memcpy(to, all.data(), static_cast<std::size_t>(count) * sizeof(int16_t));
    }
  };
  const F64 e_lo = WidenLower(e), e_hi = WidenUpper(e);
  const F32 d = NarrowToFloat(f_lo * k.cos_pitch + e_lo * k.sin_pitch, f_hi * k.cos_pitch + e_hi * k.sin_pitch);
  const I32 drawn = Greater(d, k.near) & lanes;
  if (!Any(drawn)) {
    store(k.culled, x_out);
    store(k.culled, y_out);
    return;
  }
  const F32 w = k.focal / d;
  const F64 w_lo = WidenLower(w), w_hi = WidenUpper(w);
  const auto x = RoundToI16(g_lo * w_lo + k.centre_x, g_hi * w_hi + k.centre_x);
  const auto y = RoundToI16((e_lo * k.cos_pitch - f_lo * k.sin_pitch) * w_lo + k.centre_y,
                            (e_hi * k.cos_pitch - f_hi * k.sin_pitch) * w_hi + k.centre_y);
  // Out of 16 bits, or not a number.
  if (Any((x.outside | y.outside) & drawn)) throw platform::Fatal{platform::FatalKind::Overflow};
  store(Select(drawn, x.value, k.culled), x_out);
  store(Select(drawn, y.value, k.culled), y_out);
}

// Lanes 0..count-1 set.
template <class I32>
I32 FirstLanes(int count) {
  static constexpr std::array<int32_t, 8> kLane = {0, 1, 2, 3, 4, 5, 6, 7};
  static_assert(I32::kLanes <= 8);
  return Less(I32::Load(kLane.data()), I32::Splat(count));
}

// A lane's worth of vertices of one column at a time (dr fastest, as the
// grids lie).
template <class L>
void ProjectColumns(Projection& pr, const PatchTerms& t, const PatchHeights& patch) {
  using F32 = typename L::F32;
  using F64 = typename L::F64;
  using I32 = typename L::I32;
  constexpr int n = F32::kLanes, half = F64::kLanes;
  static_assert(kPatchSide + 1 >= (kPatchSide + n - 1) / n * n, "the terms hold every lane read");
  static_assert(kPatchSide % n != 0, "the last group holds some rows");
  alignas(32) std::array<float, kPatchSide + 1> e{};
  const I32 all = I32::Splat(-1), last_lanes = FirstLanes<I32>(kPatchSide % n);
  const GroupTerms<L> terms(t);
  for (int dc = -kPatchHalf; dc <= kPatchHalf; ++dc) {
    const auto column = static_cast<std::size_t>(dc + kPatchHalf);
    const std::size_t first = static_cast<std::size_t>(PatchIndex(-kPatchHalf, dc));
    // Down the column by pointers a row apart: no row's place worked out anew.
    const uint8_t* height = &patch.heights[0][column];
    const uint8_t* flag = &patch.flags[0][column];
    int16_t* water = &pr.WaterFlag[first];
    for (std::size_t row = 0; row < kPatchSide; ++row, height += 64, flag += 64) {
      water[row] = *flag;
      e[row] = t.height[*height];
    }
    const F64 gc = F64::Splat(static_cast<double>(t.column[column]));
    const F64 cx = F64::Splat(t.column_x[column]);
    const auto group = [&](int row, I32 lanes, int count) __attribute__((always_inline)) {
      const auto r = static_cast<std::size_t>(row);
      const F32 fr = F32::Load(&t.row[r]);
      ProjectGroup<L>(terms, F32::Load(&e[r]), WidenLower(fr) - gc, WidenUpper(fr) - gc, cx + F64::Load(&t.row_x[r]),
                      cx + F64::Load(&t.row_x[r + half]), lanes, &pr.ProjX[first + r], &pr.ProjY[first + r], count);
    };
    // Whole groups, then the last rows.
    constexpr int kWhole = kPatchSide / n * n;
    for (int row = 0; row < kWhole; row += n) group(row, all, n);
    group(kWhole, last_lanes, kPatchSide - kWhole);
  }
}

// A lane's worth of vertices of one row at a time, into the row's place in a
// PatchRows; the last lane of the last group lands in the row's spare column.
template <class L>
void ProjectRow(int16_t* x_out, int16_t* y_out, const PatchTerms& t, const GroupTerms<L>& terms, std::size_t row,
                const std::array<float, kPatchRowStride>& e) {
  using F32 = typename L::F32;
  using F64 = typename L::F64;
  using I32 = typename L::I32;
  constexpr int n = F32::kLanes, half = F64::kLanes;
  static_assert(kPatchRowStride % n == 0, "whole groups fill a row's stride");
  const I32 all = I32::Splat(-1), last_lanes = FirstLanes<I32>(kPatchSide % n);
  const F64 fr = F64::Splat(static_cast<double>(t.row[row]));
  const F64 rx = F64::Splat(t.row_x[row]);
  for (int c = 0; c < kPatchSide; c += n) {
    const auto k = static_cast<std::size_t>(c);
    const F32 gc = F32::Load(&t.column[k]);
    ProjectGroup<L>(terms, F32::Load(&e[k]), fr - WidenLower(gc), fr - WidenUpper(gc), F64::Load(&t.column_x[k]) + rx,
                    F64::Load(&t.column_x[k + half]) + rx, c + n > kPatchSide ? last_lanes : all, x_out + k, y_out + k,
                    n);
  }
}

template <class L>
void ProjectPatchWith(Projection& pr, const terrain::Terrain& map, const terrain::RippleField& ripples,
                      const View& cam) {
  PatchTerms t;
  FormTerms(t, pr, cam.CamZ);
  PatchHeights heights;
  FormHeights<L>(heights, map, ripples.current(), cam);
  ProjectColumns<L>(pr, t, heights);
}

template <class L>
void ProjectPatchRowsWith(PatchRows& out, const Projection& trig, const terrain::Terrain& map,
                          const terrain::RippleField& ripples, const View& cam, int first, int last) {
  PatchTerms t;
  StartRows(out, t, trig, cam, first, last);
  alignas(16) std::array<uint8_t, 64> heights, flags;
  alignas(32) std::array<float, kPatchRowStride> e{};
  const GroupTerms<L> terms(t);
  for (int dr = first; dr <= last; ++dr) {
    FormHeightRow<L>(heights, flags, map, ripples.current(), cam, dr);
    const auto at = static_cast<std::size_t>((dr - first) * kPatchRowStride);
    for (std::size_t c = 0; c < kPatchSide; ++c) {
      e[c] = t.height[heights[c]];
      out.water[at + c] = flags[c];
    }
    ProjectRow<L>(&out.x[at], &out.y[at], t, terms, static_cast<std::size_t>(dr + kPatchHalf), e);
  }
}
