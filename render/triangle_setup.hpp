// What every triangle path shares: the vertex order, what tame and wild
// mean and the tests of them, the tests of what lies wholly off the frame's
// sides, and the row writes of a few bytes. Included through triangles.hpp,
// which opens the steppers to tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/numbers.hpp"
#include "render/lanes.hpp"
#include "render/stages.hpp"

namespace flyover::render {

struct TriangleVertex {
  int16_t x, y, u, v;
};

// Orders three vertices top, middle, bottom by y alone, with a fixed tie tree.
struct SortedVertices {
  TriangleVertex top, middle, bottom;
};
// Inline: it is part of every triangle's set-up.
inline SortedVertices SortByY(const TriangleVertex& v1, const TriangleVertex& v2, const TriangleVertex& v3) {
  // Strict comparisons in exactly this tree: on ties it decides which vertex
  // is the middle one, and so which edges are walked.
  if (v1.y < v2.y) {
    if (v1.y < v3.y) return v3.y > v2.y ? SortedVertices{v1, v2, v3} : SortedVertices{v1, v3, v2};
    return {v3, v1, v2};
  }
  if (v2.y < v3.y) return v1.y < v3.y ? SortedVertices{v2, v1, v3} : SortedVertices{v2, v3, v1};
  return {v3, v2, v1};
}

// Tame and wild. A coordinate is tame when it lies in -kTame..kTame - 1,
// and a triangle or a cell is tame when all its coordinates are: x and y,
// and for a textured one u and v. No 16-bit sum of a tame triangle's walk can
// wrap (doubled runs, error terms, spans and texture steps all stay inside
// 16 bits), so the fast paths work it in plain int, in lanes and by closed
// forms. Any other triangle is wild: it is walked by the steppers as they
// are, every sum wrapping.
inline constexpr int kTame = 4096;
constexpr bool IsTame(int v) { return static_cast<uint32_t>(v + kTame) < 2 * kTame; }
// An edge moves at most one column a row towards its lower end and ends at
// most 2 columns past it (the long edge is advanced once more than its
// rise): no flat triangle whose vertices are tame writes further than this
// off them.
inline constexpr int kFlatOverrun = 2;

constexpr int16_t Sign16(int16_t v) { return static_cast<int16_t>(v > 0 ? 1 : (v < 0 ? -1 : 0)); }
constexpr int16_t Abs16(int16_t v) { return platform::Wrap16(v < 0 ? -int32_t{v} : v); }

// n >= 16 bytes from p, each slice the same 16, the last ending at p + n.
// No call: in the browser a memset is a call out of the program, costlier
// than the stores of a row of the frame.
inline void FillSlices(uint8_t* p, int n, lanes::Native::U8 slice) {
  static_assert(lanes::Native::U8::kLanes == 16);
  for (int k = 0; k < n - 16; k += 16) Store(slice, p + k);
  Store(slice, p + n - 16);
}

// n >= 1 bytes of one value from p. Up to 32 bytes as four stores of one
// size, overlapping, the first at p and the last ending at p + n: 2 bytes for
// up to 8, 8 bytes for up to 32, so that how long a row is decides one
// branch, not a tree of them. Longer rows (at most the frame's 320) by
// 16-byte slices.
inline void FillRow(uint8_t* p, int n, uint8_t value) {
  const uint64_t v8 = 0x0101010101010101ull * value;
  const auto v2 = static_cast<uint16_t>(v8);
  const auto four = [p, n](const auto& v) {
    // No gap wider than one store: the middle two a third of the way in from
    // either end, rounded up.
    const auto last = static_cast<unsigned>(n) - unsigned{sizeof v}, third = (last + 2) / 3;
    std::memcpy(p, &v, sizeof v);
    std::memcpy(p + third, &v, sizeof v);
    std::memcpy(p + (last - third), &v, sizeof v);
    std::memcpy(p + last, &v, sizeof v);
  };
  if (n <= 8) {
    if (n < 2) {
      *p = value;
      return;
    }
    four(v2);
  } else if (n <= 32) {
    four(v8);
  } else {
    FillSlices(p, n, lanes::Native::U8::Splat(value));
  }
}

// 1 or 0, so that several are combined without a branch each.
constexpr unsigned Tame(int16_t v) { return IsTame(v) ? 1u : 0u; }
inline unsigned TamePlace(const TriangleVertex& v) { return Tame(v.x) & Tame(v.y); }
inline unsigned TameTexture(const TriangleVertex& v) { return Tame(v.u) & Tame(v.v); }
// Whether a cell's eight corner coordinates are all tame, in one test: no
// offset from -kTame reaches 2 kTame.
inline bool TameCell(const CellCorners& cell) {
  uint32_t offsets = 0;
  for (std::size_t k = 0; k < 4; ++k)
    offsets |= static_cast<uint32_t>(cell.x[k] + kTame) | static_cast<uint32_t>(cell.y[k] + kTame);
  return offsets < 2 * kTame;
}
// Whether tame flat shapes with these least and greatest x lie further off
// the frame's sides than their edges run on past their vertices, writing
// nothing.
inline bool FlatOffTheSides(int xmin, int xmax) {
  return xmax + kFlatOverrun < 0 || xmin - kFlatOverrun > platform::kScreenWidth - 1;
}

// Whether a triangle writes nothing for its rows alone: all three on one row
// (not even a line), or wholly above or below the window.
inline bool Empty(const SortedVertices& s, RowWindow rows) {
  return s.top.y > rows.last || s.bottom.y < rows.first || s.top.y >= s.bottom.y;
}

// A tame flat triangle, its vertices sorted, as FillTriangle draws it once
// it has found it tame and not off the frame's sides.
void FillTameFlatTriangle(uint8_t* pixels, uint8_t value, const SortedVertices& sorted, RowWindow rows);

// Whether shapes with these least and greatest x lie further off the frame's
// sides than their edges run on past their lower ends, writing nothing: up
// to an edge's run over its rise (the long edge is advanced once more than
// its rise), never more than the run itself.
inline bool OffTheSides(int xmin, int xmax) {
  const int reach = xmax - xmin;
  return xmax + reach < 0 || xmin - reach > platform::kScreenWidth - 1;
}

// The same for one sorted tame triangle, as tight as its edges allow. Its
// short edges never leave the columns of their ends, nor does its long edge
// until the last row of a lower half: there, one advance ahead (the middle
// row is walked by both halves), it has passed its lower end by
// floor((d - 1) / rise) columns, d its run and rise its rows. Without both
// halves it never passes it. A span lies between two edges.
inline bool TriangleOffTheSides(const SortedVertices& s) {
  const int xmin = std::min({s.top.x, s.middle.x, s.bottom.x}), xmax = std::max({s.top.x, s.middle.x, s.bottom.x});
  // Columns between the triangle and the frame, on the side it lies off.
  const int gap = std::max(-xmax, xmin - (platform::kScreenWidth - 1));
  if (gap <= 0) return false;
  if (s.top.y == s.middle.y || s.middle.y == s.bottom.y) return true;
  // The long edge falls short of the frame: floor((d - 1) / rise) < gap.
  const int run = std::abs(s.bottom.x - s.top.x), rise = s.bottom.y - s.top.y;
  return run - 1 < gap * rise;
}

// A slice of a row: 16 bytes of it held in the lanes, eight 16-bit lanes
// whose bits are the bytes', so that a short span is written by reading
// its slice, replacing its columns and writing the slice back, without a
// branch on its length. A slice starts at 0..304, so it stays in its row,
// and in its band.
inline constexpr int kSliceBytes = 16;
template <class I16>
I16 LoadSlice(const uint8_t* p) {
  static_assert(I16::kLanes * 2 == kSliceBytes);
  std::array<int16_t, kSliceBytes / 2> lanes;
  std::memcpy(lanes.data(), p, kSliceBytes);
  return I16::Load(lanes.data());
}
template <class I16>
void StoreSlice(I16 v, uint8_t* p) {
  std::array<int16_t, kSliceBytes / 2> lanes;
  Store(v, lanes.data());
  std::memcpy(p, lanes.data(), kSliceBytes);
}
// Every byte of a slice `value`.
template <class I16>
I16 SplatByte(uint8_t value) {
  return I16::Splat(static_cast<int16_t>(static_cast<uint16_t>(value * 0x0101u)));
}

// Columns lo..hi of a slice as a mask, from lo 0..16 (16: none) and hi
// -1..15 (-1: none): two loads from a ramp, 0 before 16, all ones from 16
// to 31, 0 after.
inline constexpr std::array<uint8_t, 3 * kSliceBytes> kSliceRamp = [] {
  std::array<uint8_t, 3 * kSliceBytes> ramp{};
  for (std::size_t k = kSliceBytes; k < 2 * kSliceBytes; ++k) ramp[k] = 0xFF;
  return ramp;
}();
template <class I16>
I16 SliceColumns(int lo, int hi) {
  return LoadSlice<I16>(kSliceRamp.data() + kSliceBytes - lo) & LoadSlice<I16>(kSliceRamp.data() + 31 - hi);
}

// Columns lo..end-1 of a row, at most 16 of them (none, too): the slice
// from `base` = min(lo, 304) read and written back, those of the columns
// replaced by theirs of `bytes(base)`.
template <class I16, typename Bytes>
[[gnu::always_inline]] inline void PutSlice(uint8_t* row, int lo, int end, Bytes bytes) {
  const int base = std::min(lo, platform::kScreenWidth - kSliceBytes);
  uint8_t* const p = row + base;
  StoreSlice(Select(SliceColumns<I16>(lo - base, end - 1 - base), bytes(base), LoadSlice<I16>(p)), p);
}

}  // namespace flyover::render
