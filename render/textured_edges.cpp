// Textured triangles: their edges walked, wild ones by the Stepper as it is,
// tame ones in lanes; TextureTriangle, TextureCellTriangles and
// ClassifyTexture.
#include "render/triangles.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "render/lanes.hpp"
#include "render/stages.hpp"
#include "render/tame_edges.hpp"
#include "render/textured_spans.hpp"

namespace flyover::render {

using platform::kScreenWidth;

namespace {

// A wild textured edge: its x, u and v each a Stepper, every sum wrapping.
struct WildEdge {
  Stepper x, u, v;
  WildEdge(const TriangleVertex& from, const TriangleVertex& to)
      : x(from.x, to.x, platform::Wrap16(to.y - from.y)),
        u(from.u, to.u, platform::Wrap16(to.y - from.y)),
        v(from.v, to.v, platform::Wrap16(to.y - from.y)) {}
  void advance() {
    x.advance();
    u.advance();
    v.advance();
  }
  void advance_by(int32_t k) {
    x.advance_by(k);
    u.advance_by(k);
    v.advance_by(k);
  }
  SpanEnd at() const { return {x.value, u.value, v.value}; }
};

// Rows from..to of a textured triangle between its long edge and one short
// edge; false when the window's last row was passed. The steppers are worked
// on as local copies, the long edge's handed back for the lower half.
bool WalkWildRows(Frame& f, const TextureBlock& tex, WildEdge& long_edge_state, WildEdge short_edge, int from, int to,
                  RowWindow rows, int16_t shade) {
  WildEdge long_edge = long_edge_state;
  if (from < rows.first) {
    // Rows above the frame (the window) draw nothing: step through them all at once.
    const int hidden = std::min(rows.first - from, to - from + 1);
    long_edge.advance_by(hidden);
    short_edge.advance_by(hidden);
    from += hidden;
  }
  for (int y = from, end = std::min<int>(to, rows.last); y <= end; ++y) {
    SpanBetween(f, tex, y, long_edge.at(), short_edge.at(), shade);
    long_edge.advance();
    short_edge.advance();
  }
  long_edge_state = long_edge;
  return to <= rows.last;
}

// A wild textured triangle, its edges walked row by row as the rule reads.
void WalkWildTriangle(Frame& f, const TextureBlock& tex, const SortedVertices& sorted, int16_t shade, RowWindow rows) {
  const auto& [top, middle, bottom] = sorted;
  WildEdge long_edge(top, bottom);
  if (top.y < middle.y && !WalkWildRows(f, tex, long_edge, WildEdge(top, middle), top.y, middle.y, rows, shade)) return;
  if (middle.y >= bottom.y) return;
  WalkWildRows(f, tex, long_edge, WildEdge(middle, bottom), middle.y, bottom.y, rows, shade);
}

// A tame triangle, its six edge Steppers in lanes; with kRuns, of a border
// texture whose two texels shade to `colours`.
template <bool kRuns>
[[gnu::always_inline]] inline void WalkTameTexturedTriangle(Frame& f, const TextureBlock& tex,
                                                            const SortedVertices& sorted, int16_t shade, RowWindow rows,
                                                            RunColours colours) {
  const auto& [top, middle, bottom] = sorted;
  TameEdgePair<lanes::Native::I16> lanes(top, bottom);
  // Held by value: stores through the frame cannot change what it holds.
  const auto span = [pixels = f.pixels(), frame = &f, texture = &tex, colours, shade](int row, SpanEnd l, SpanEnd s) {
    if constexpr (kRuns) {
      if (SpanRuns(pixels + row * kScreenWidth, l, s, colours)) return;
    } else {
      static_cast<void>(colours);
    }
    SpanBetween(*frame, *texture, row, l, s, shade);
  };
  auto half = [&](const TriangleVertex& from, const TriangleVertex& to, bool upper) {
    lanes.set_short(from, to);
    int y = from.y;
    const int end = std::min<int>(to.y, rows.last);
    if (y < rows.first) {
      // Rows above the frame (the window) draw nothing: step through them all at once.
      const int hidden = std::min(rows.first - y, to.y - y + 1);
      lanes.advance_by(hidden);
      y += hidden;
    } else if (upper && y <= end) {
      // The upper half's first row has both edges at the top vertex: no span.
      lanes.advance();
      ++y;
    }
    lanes.walk(y, end, span);
    return to.y <= rows.last;
  };
  if (top.y < middle.y && !half(top, middle, true)) return;
  if (middle.y >= bottom.y) return;
  half(middle, bottom, false);
}

// One textured triangle; `colours` null unless the texture is a border one.
// kTame: all its vertices are known to be tame.
template <bool kTame>
void TextureSorted(Frame& f, const TextureBlock& tex, const RunColours* colours, const TriangleVertex& v1,
                   const TriangleVertex& v2, const TriangleVertex& v3, int16_t shade, RowWindow rows) {
  const auto sorted = SortByY(v1, v2, v3);
  if (Empty(sorted, rows)) return;
  const auto& [top, middle, bottom] = sorted;
  if (!kTame && !(TamePlace(top) & TamePlace(middle) & TamePlace(bottom) & TameTexture(top) & TameTexture(middle) &
                  TameTexture(bottom))) {
    WalkWildTriangle(f, tex, sorted, shade, rows);
    return;
  }
  if (TriangleOffTheSides(sorted)) return;
  if (colours != nullptr) {
    WalkTameTexturedTriangle<true>(f, tex, sorted, shade, rows, *colours);
  } else {
    WalkTameTexturedTriangle<false>(f, tex, sorted, shade, rows, {});
  }
}

RunColours ShadeRuns(const TextureKind& kind, int16_t shade) {
  return {ShadeTexel(kind.zero, shade), ShadeTexel(kind.rest, shade)};
}

}  // namespace

TextureKind ClassifyTexture(const TextureBlock& tex) {
  TextureKind kind{true, tex.texel(0, 0), tex.texel(1, 1)};
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) kind.border &= tex.texel(u, v) == (u == 0 || v == 0 ? kind.zero : kind.rest);
  return kind;
}

void TextureTriangle(Frame& f, const TextureBlock& tex, int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2,
                     int16_t y2, int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3, int16_t shade,
                     RowWindow rows) {
  const TextureKind kind = ClassifyTexture(tex);
  const RunColours colours = ShadeRuns(kind, shade);
  TextureSorted<false>(f, tex, kind.border ? &colours : nullptr, {x1, y1, u1, v1}, {x2, y2, u2, v2}, {x3, y3, u3, v3},
                       shade, rows);
}

void TextureCellTriangles(Frame& f, const TextureBlock& tex, const TextureKind& kind, const CellCorners& cell,
                          RowWindow rows) {
  const auto& [x0, x1, x2, x3] = cell.x;
  const auto& [y0, y1, y2, y3] = cell.y;
  const RunColours colours = ShadeRuns(kind, cell.colour);
  const RunColours* runs = kind.border ? &colours : nullptr;
  const TriangleVertex c1{x1, y1, 15, 0}, c2{x2, y2, 0, 15};
  // The texture coordinates are tame; the eight corner coordinates are
  // tested. A cell further off the frame's sides than its width leaves both
  // its triangles further off than theirs.
  if (!TameCell(cell)) {
    TextureSorted<false>(f, tex, runs, {x0, y0, 0, 0}, c1, c2, cell.colour, rows);
    TextureSorted<false>(f, tex, runs, {x3, y3, 15, 15}, c1, c2, cell.colour, rows);
    return;
  }
  if (OffTheSides(std::min({x0, x1, x2, x3}), std::max({x0, x1, x2, x3}))) return;
  if (runs == nullptr) {
    TextureSorted<true>(f, tex, runs, {x0, y0, 0, 0}, c1, c2, cell.colour, rows);
    TextureSorted<true>(f, tex, runs, {x3, y3, 15, 15}, c1, c2, cell.colour, rows);
    return;
  }
  // Both triangles walked from here, one inlined walk for the two: a call
  // for each, and one more into the walk, cost as much as their set-up.
  for (const TriangleVertex& corner : {TriangleVertex{x0, y0, 0, 0}, TriangleVertex{x3, y3, 15, 15}}) {
    const SortedVertices sorted = SortByY(corner, c1, c2);
    if (Empty(sorted, rows) || TriangleOffTheSides(sorted)) continue;
    WalkTameTexturedTriangle<true>(f, tex, sorted, cell.colour, rows, colours);
  }
}

}  // namespace flyover::render
