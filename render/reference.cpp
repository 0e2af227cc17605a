// The rule of every drawing stage, as it reads (see reference.hpp). Integers
// are 16-bit and wrap: every sum that could leave 16 bits goes through
// Wrap16. Reals are single precision where the rule holds a value, double
// everywhere else, converted to integers to nearest with ties to even.
#include "render/reference.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/fatal.hpp"
#include "platform/numbers.hpp"
#include "render/tables.hpp"
#include "terrain/ripples.hpp"
#include "terrain/terrain.hpp"

namespace flyover::render::reference {

namespace {

using platform::Wrap16;

constexpr int kWidth = platform::kScreenWidth;         // 320
constexpr int kLastColumn = kWidth - 1;                // 319
constexpr int kLastRow = platform::kScreenHeight - 1;  // 199

int16_t Sign(int16_t v) { return static_cast<int16_t>(v > 0 ? 1 : (v < 0 ? -1 : 0)); }
int16_t Magnitude(int16_t v) { return v < 0 ? Wrap16(-int32_t{v}) : v; }
uint8_t Low8(int32_t v) { return static_cast<uint8_t>(v & 255); }
void Put(Frame& f, int x, int y, uint8_t colour) { f.pixels()[y * kWidth + x] = colour; }

// To the nearest integer, ties to even; "Overflow" outside 16 bits.
int16_t Round16(double value) {
  const double r = std::nearbyint(value);
  if (!(r >= -32768.0 && r <= 32767.0)) throw platform::Fatal{platform::FatalKind::Overflow};
  return static_cast<int16_t>(r);
}

}  // namespace

// ---- frame ----
// (The calls name their namespace: the fast functions of the same names take
// the same arguments, and a frame drawn by the rule must not reach them.)

void DrawFrame(Renderer& r, const Tables& t, const View& view, const terrain::Terrain& map,
               const terrain::RippleField& ripples) {
  reference::ReadViewTrigonometry(r.projection, t, view.Pitch, view.Yaw);
  reference::ProjectPatch(r.projection, map, ripples, view);
  reference::PaintCells(r.frame, r.projection, r.texture, t, view.RenderMode);
  if (view.MapVisible) reference::DrawMapOverlay(r.frame, r.projection, map, view.CellX, view.CellY);
}

// ---- projection ----

void ReadViewTrigonometry(Projection& pr, const Tables& t, int16_t pitch, int16_t yaw) {
  pr.SinPitch = t.SinTable[static_cast<std::size_t>(pitch & 255)];
  pr.CosPitch = t.CosTable[static_cast<std::size_t>(pitch & 255)];
  pr.SinYaw = t.SinTable[static_cast<std::size_t>(yaw & 255)];
  pr.CosYaw = t.CosTable[static_cast<std::size_t>(yaw & 255)];
}

void ProjectPatch(Projection& pr, const terrain::Terrain& map, const terrain::RippleField& ripples, const View& view) {
  const double sin_pitch = pr.SinPitch, cos_pitch = pr.CosPitch, sin_yaw = pr.SinYaw, cos_yaw = pr.CosYaw;
  const terrain::RippleGrid& water = ripples.current();
  // Rows from the far one (dr = 31) to the near one (dr = -31).
  for (int y = view.CellY - kPatchHalf; y <= view.CellY + kPatchHalf; ++y) {
    const int dr = view.CellY - y;
    // The row term, held in single precision.
    const float fr = static_cast<float>(dr * cos_yaw);
    for (int x = view.CellX - kPatchHalf; x <= view.CellX + kPatchHalf; ++x) {
      const int dc = x - view.CellX;
      const auto at = static_cast<std::size_t>(PatchIndex(dr, dc));
      // The height, both coordinates wrapped with AND 127.
      int h = terrain::HeightAt(map, x, y);
      // Below 80 is water: 80 plus a sixth of the ripple at the vertex's
      // offset from the field's centre, the column not wrapped (dc = 31
      // reads column 0 of the next row); past the grid's end, calm.
      pr.WaterFlag[at] = h < 80 ? 1 : 0;
      if (h < 80) {
        const int sample = terrain::kRippleCentre + terrain::kRippleSize * dr + dc;
        h = 80 + (sample < terrain::kRippleCells ? water[static_cast<std::size_t>(sample)] : 0) / 6;
      }
      // The height term: the difference in 16 bits, E held in single.
      const float e = static_cast<float>(Wrap16(view.CamZ - h) / 6.0 + 8.0);
      // The column term held in single; the forward distance in double.
      const float gc = static_cast<float>(dc * sin_yaw);
      const double forward = static_cast<double>(fr) - static_cast<double>(gc);
      // The depth, held in single.
      const float d = static_cast<float>(forward * cos_pitch + e * sin_pitch);
      if (d > 1.0) {
        // The scale held in single; the coordinates in double, then rounded.
        const float w = static_cast<float>(100.0 / d);
        pr.ProjX[at] = Round16((dc * cos_yaw + dr * sin_yaw) * w + 160.0);
        pr.ProjY[at] = Round16((e * cos_pitch - forward * sin_pitch) * w + 100.0);
      } else {
        // Not in front of the camera, depth 1.0 included.
        pr.ProjX[at] = CULLED;
        pr.ProjY[at] = CULLED;
      }
    }
  }
}

// ---- cells ----

void PaintCells(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, int16_t render_mode) {
  // Ring rows a from the far one in, within a row the outer cells first, the
  // four quadrants together. The ring at 31 has shade 0 in the table, and its
  // cells would reach vertex 32, which the patch has not: it is left out.
  for (int a = kPatchHalf - 1; a >= 0; --a) {
    for (int b = kPatchHalf - 1; b >= 0; --b) {
      const int16_t shade = t.ShadeTable[static_cast<std::size_t>(a + 32 * b)];
      if (shade <= 0) continue;
      const auto A = static_cast<int16_t>(a), B = static_cast<int16_t>(b);
      const auto minus_a = static_cast<int16_t>(-a), minus_b = static_cast<int16_t>(-b);
      // All four even on the axes, where two or four name one cell.
      reference::DrawCell(f, pr, tex, render_mode, B, A, shade);
      reference::DrawCell(f, pr, tex, render_mode, B, minus_a, shade);
      reference::DrawCell(f, pr, tex, render_mode, minus_b, A, shade);
      reference::DrawCell(f, pr, tex, render_mode, minus_b, minus_a, shade);
    }
  }
}

void DrawCell(Frame& f, const Projection& pr, const TextureBlock& tex, int16_t render_mode, int16_t dc, int16_t dr,
              int16_t shade) {
  // The corners: V0 at (dr, dc), V1 one column right, V2 one row nearer, V3 both.
  const auto v0 = static_cast<std::size_t>(PatchIndex(dr, dc));
  const auto v1 = static_cast<std::size_t>(PatchIndex(dr, dc + 1));
  const auto v2 = static_cast<std::size_t>(PatchIndex(dr - 1, dc));
  const auto v3 = static_cast<std::size_t>(PatchIndex(dr - 1, dc + 1));
  // The colour: V0's water flag alone decides water or land.
  const auto colour = Wrap16(pr.WaterFlag[v0] * 128 + shade);
  // A culled corner hides the whole cell; only x is looked at.
  if (pr.ProjX[v0] <= CULLED) return;
  if (pr.ProjX[v1] <= CULLED || pr.ProjX[v2] <= CULLED || pr.ProjX[v3] <= CULLED) return;
  const int16_t x0 = pr.ProjX[v0], x1 = pr.ProjX[v1], x2 = pr.ProjX[v2], x3 = pr.ProjX[v3];
  const int16_t y0 = pr.ProjY[v0], y1 = pr.ProjY[v1], y2 = pr.ProjY[v2], y3 = pr.ProjY[v3];
  if (render_mode == 2) {
    // Texture corners (0, 0), (15, 0), (0, 15), (15, 15); the diagonal V1-V2 shared.
    reference::TextureTriangle(f, tex, x0, y0, 0, 0, x1, y1, 15, 0, x2, y2, 0, 15, colour);
    reference::TextureTriangle(f, tex, x3, y3, 15, 15, x1, y1, 15, 0, x2, y2, 0, 15, colour);
  } else if (render_mode == 1) {
    reference::FillTriangle(f, x0, y0, x1, y1, x2, y2, colour);
    reference::FillTriangle(f, x3, y3, x1, y1, x2, y2, colour);
  } else {
    reference::FillBox(f, x0, y0, x1, y1, x2, y2, x3, y3, colour);
  }
}

void FillBox(Frame& f, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
             int16_t colour) {
  // The corners' bounding rectangle.
  int16_t xmin = x0, xmax = x0, ymin = y0, ymax = y0;
  for (const int16_t x : {x1, x2, x3}) {
    if (x < xmin) xmin = x;
    if (x > xmax) xmax = x;
  }
  for (const int16_t y : {y1, y2, y3}) {
    if (y < ymin) ymin = y;
    if (y > ymax) ymax = y;
  }
  // Wholly off the frame: nothing.
  if (xmin > kLastColumn || xmax < 0 || ymin > kLastRow || ymax < 0) return;
  // Clipped to the frame.
  if (xmin < 0) xmin = 0;
  if (xmax > kLastColumn) xmax = kLastColumn;
  if (ymin < 0) ymin = 0;
  if (ymax > kLastRow) ymax = kLastRow;
  // Every row from its left end to its right end, edges included.
  for (int y = ymin; y <= ymax; ++y)
    for (int x = xmin; x <= xmax; ++x) Put(f, x, y, Low8(colour));
}

// ---- triangles ----

namespace {

struct Vertex {
  int16_t x, y, u, v;
};

// Top, middle and bottom by y alone, with strict comparisons in exactly this
// tree: on ties it decides which vertex is the middle one.
void SortByY(const Vertex& v1, const Vertex& v2, const Vertex& v3, Vertex& top, Vertex& middle, Vertex& bottom) {
  if (v1.y < v2.y) {
    if (v1.y < v3.y) {
      top = v1;
      middle = v3.y > v2.y ? v2 : v3;
      bottom = v3.y > v2.y ? v3 : v2;
    } else {
      top = v3, middle = v1, bottom = v2;
    }
  } else if (v2.y < v3.y) {
    top = v2;
    middle = v1.y < v3.y ? v1 : v3;
    bottom = v1.y < v3.y ? v3 : v1;
  } else {
    top = v3, middle = v2, bottom = v1;
  }
}

// The flat triangle's edge: doubled run, rise, one error term.
struct Edge {
  int16_t x, direction, run, rise, error;
  Edge(const Vertex& upper, const Vertex& lower)
      : x(upper.x),
        direction(Sign(Wrap16(lower.x - upper.x))),
        run(Magnitude(Wrap16(2 * Wrap16(lower.x - upper.x)))),
        rise(Wrap16(lower.y - upper.y)),
        error(Wrap16(run - rise)) {}
  // A single test, not a loop: at most one column a row.
  void Advance() {
    error = Wrap16(error + run);
    if (error > 0) {
      error = Wrap16(error - rise);
      error = Wrap16(error - rise);
      x = Wrap16(x + direction);
    }
  }
};

// From a towards b in unit steps spread over `denominator` advances.
struct Stepper {
  int16_t value, direction, distance, denominator, error;
  Stepper(int16_t a, int16_t b, int16_t steps)
      : value(a), direction(Sign(Wrap16(b - a))), distance(Magnitude(Wrap16(b - a))), denominator(steps), error(0) {}
  // A loop: as many unit steps as the error term holds denominators.
  void Advance() {
    error = Wrap16(error + distance);
    while (error > denominator) {
      value = Wrap16(value + direction);
      error = Wrap16(error - denominator);
    }
  }
};

// x, u and v along one edge of a textured triangle.
struct EdgeSteppers {
  Stepper x, u, v;
  EdgeSteppers(const Vertex& from, const Vertex& to)
      : x(from.x, to.x, Wrap16(to.y - from.y)),
        u(from.u, to.u, Wrap16(to.y - from.y)),
        v(from.v, to.v, Wrap16(to.y - from.y)) {}
  void Advance() {
    x.Advance();
    u.Advance();
    v.Advance();
  }
};

// Part of row y between the two edges, left end to right end.
void TextureSpan(Frame& f, const TextureBlock& tex, int y, const EdgeSteppers& long_edge,
                 const EdgeSteppers& short_edge, int16_t shade) {
  // The width, and which edge is on the left.
  const int16_t w = Magnitude(Wrap16(short_edge.x.value - long_edge.x.value));
  const bool long_left = long_edge.x.value < short_edge.x.value;
  const EdgeSteppers& left = long_left ? long_edge : short_edge;
  const EdgeSteppers& right = long_left ? short_edge : long_edge;
  // u and v across the row, from the left edge's to the right edge's.
  Stepper u(left.u.value, right.u.value, w), v(left.v.value, right.v.value, w);
  for (int x = left.x.value; x <= right.x.value; ++x) {
    // The row ends at the frame's right side.
    if (x > kLastColumn) return;
    // The texel times the shade in 16 bits, divided by 256 toward zero, the
    // low 8 bits kept. Columns left of the frame are stepped over.
    if (x >= 0) {
      const int texel =
          tex.Texture[platform::kBlockHeaderBytes + static_cast<std::size_t>((v.value & 15) * 16 + (u.value & 15))];
      Put(f, x, y, Low8(Wrap16(texel * shade) / 256));
    }
    u.Advance();
    v.Advance();
  }
}

}  // namespace

void FillSpan(Frame& f, int16_t y, int16_t a, int16_t b, int16_t colour) {
  // No one-pixel spans: both edges at one column draw nothing.
  if (a == b) return;
  // From a towards b, both included, off-frame columns walked and skipped.
  const int16_t d = Sign(Wrap16(b - a));
  for (int16_t x = a;; x = Wrap16(x + d)) {
    if (x >= 0 && x <= kLastColumn) Put(f, x, y, Low8(colour));
    if (x == b) return;
  }
}

namespace {

// The rows both triangles walk, top to bottom in two halves, with `Edges`
// along each edge (the flat triangle's Edge, the textured one's
// EdgeSteppers); span(y, long edge, short edge) fills row y.
template <typename Edges, typename Span>
void WalkRows(const Vertex& top, const Vertex& middle, const Vertex& bottom, Span span) {
  // Wholly above or below the frame, or all on one row: nothing.
  if (top.y > kLastRow || bottom.y < 0) return;
  if (top.y >= bottom.y) return;
  // The long edge, top to bottom, lives for the whole call.
  Edges long_edge(top, bottom);
  // A row: the first one below the frame ends the triangle, rows above it
  // are walked undrawn; then the long edge and the short edge advance.
  const auto row = [&](int y, Edges& short_edge) {
    if (y > kLastRow) return false;
    if (y >= 0) span(static_cast<int16_t>(y), long_edge, short_edge);
    long_edge.Advance();
    short_edge.Advance();
    return true;
  };
  // The upper half, top row to middle row included.
  if (top.y < middle.y) {
    Edges short_edge(top, middle);
    for (int y = top.y; y <= middle.y; ++y)
      if (!row(y, short_edge)) return;
  }
  // The lower half from the middle row again, the long edge as the upper
  // half left it: one advance ahead of that half's last row.
  if (middle.y >= bottom.y) return;
  Edges short_edge(middle, bottom);
  for (int y = middle.y; y <= bottom.y; ++y)
    if (!row(y, short_edge)) return;
}

}  // namespace

void FillTriangle(Frame& f, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t colour) {
  // Top, middle, bottom.
  Vertex top{}, middle{}, bottom{};
  SortByY({x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}, top, middle, bottom);
  // Each row from the long edge's x towards the short edge's.
  WalkRows<Edge>(top, middle, bottom, [&](int16_t y, const Edge& long_edge, const Edge& short_edge) {
    reference::FillSpan(f, y, long_edge.x, short_edge.x, colour);
  });
}

void TextureTriangle(Frame& f, const TextureBlock& tex, int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2,
                     int16_t y2, int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3,
                     int16_t shade) {
  // Top, middle, bottom, each with its texture coordinates.
  Vertex top{}, middle{}, bottom{};
  SortByY({x1, y1, u1, v1}, {x2, y2, u2, v2}, {x3, y3, u3, v3}, top, middle, bottom);
  // Each row between the edges, unless both stand at one x (it stays empty).
  WalkRows<EdgeSteppers>(top, middle, bottom,
                         [&](int16_t y, const EdgeSteppers& long_edge, const EdgeSteppers& short_edge) {
                           if (long_edge.x.value != short_edge.x.value)
                             TextureSpan(f, tex, y, long_edge, short_edge, shade);
                         });
}

// ---- map overlay ----

void DrawMapOverlay(Frame& f, const Projection& pr, const terrain::Terrain& map, int16_t cell_x, int16_t cell_y) {
  // The heading as steps with 7 fraction bits, ties to even.
  const int16_t k1 = Round16(static_cast<double>(pr.CosYaw) * 128);
  const int16_t k2 = Round16(static_cast<double>(pr.SinYaw) * 128);
  // Map coordinates of the top-left pixel; the camera's cell lands on (64, 64).
  int16_t ur = Wrap16(64 * (2 * cell_x - k1 - k2));
  int16_t vr = Wrap16(64 * (2 * cell_y - k1 + k2));
  for (int i = 0; i < 128; ++i) {
    int16_t u = ur, v = vr;
    for (int j = 0; j < 128; ++j) {
      // The cell: division toward zero (not down), then AND 127.
      const int h = terrain::HeightAt(map, (u / 128) & 127, (v / 128) & 127);
      // Bit 7 kept, the rest divided by four, a quarter of the height added.
      const int m = f.pixels()[i * kWidth + j];
      Put(f, j, i, static_cast<uint8_t>((m & 128) + (m & 127) / 4 + h / 4));
      // Rightwards along the heading's right.
      u = Wrap16(u + k1);
      v = Wrap16(v - k2);
    }
    // Downwards against the heading.
    ur = Wrap16(ur + k2);
    vr = Wrap16(vr + k1);
  }
  // The camera.
  Put(f, 64, 64, 255);
}

}  // namespace flyover::render::reference
