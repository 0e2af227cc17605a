// Every fast path of the rasterisers against the rule as the library writes
// it (render/reference.hpp): spans, boxes, flat and textured triangles, cells
// and whole painted patches, whole frame and band by band, on random and
// awkward inputs, however far off the frame. The fast ones fill clipped
// ranges at once, in lanes and in runs; they must write the very same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "render/cell_order.hpp"
#include "render/reference.hpp"
#include "render/stages.hpp"
#include "render/tables.hpp"
#include "render/triangles.hpp"

namespace flyover {
namespace {

using render::Frame;
using render::TextureBlock;

constexpr int kW = 320, kH = 200;

namespace rule = render::reference;

// A vertex of a triangle under test, with its texture coordinates.
struct Vertex {
  int16_t x, y, u, v;
};

void RuleTexture(Frame& f, const TextureBlock& tex, const Vertex& a, const Vertex& b, const Vertex& c, int16_t shade) {
  rule::TextureTriangle(f, tex, a.x, a.y, a.u, a.v, b.x, b.y, b.u, b.v, c.x, c.y, c.u, c.v, shade);
}

// ---- inputs ----

class Inputs {
 public:
  explicit Inputs(uint32_t seed) : rng_(seed) {}

  int16_t Between(int lo, int hi) { return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(rng_)); }
  bool OneIn(int n) { return Between(1, n) == 1; }

  // Mostly around the frame, now and then anywhere in 16 bits, on the frame's
  // edges or equal to a neighbour.
  int16_t Coordinate(int16_t previous) {
    switch (Between(0, 9)) {
      case 0:
        return Between(-32768, 32767);
      case 1:
        return previous;
      case 2:
        return static_cast<int16_t>(Between(0, 3) == 0 ? -1 : Between(0, 1) == 0 ? 0 : Between(0, 1) == 0 ? 319 : 199);
      case 3:
        return Between(-30, 30);
      default:
        return Between(-400, 700);
    }
  }

  std::mt19937 rng_;
};

std::unique_ptr<Frame> NewFrame() { return std::make_unique<Frame>(); }

::testing::AssertionResult SameFrame(const Frame& actual, const Frame& expected) {
  const auto& a = actual.FrameBuffer;
  const auto& e = expected.FrameBuffer;
  if (a == e) return ::testing::AssertionSuccess();
  const auto at = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), e.begin()).first - a.begin());
  const auto count = std::inner_product(a.begin(), a.end(), e.begin(), std::size_t{0}, std::plus<>(),
                                        [](uint8_t x, uint8_t y) { return std::size_t{x != y}; });
  auto failure = ::testing::AssertionFailure() << count << " bytes differ, the first ";
  if (at < 4) return failure << "header byte " << at;
  return failure << "pixel (" << (at - 4) % kW << ", " << (at - 4) / kW << "): " << int{a[at]} << " instead of "
                 << int{e[at]};
}

TEST(RasteriserEquivalence, SpanFillWritesWhatAWalkPixelByPixelWrites) {
  Inputs in(20240601);
  auto real = NewFrame(), walked = NewFrame();
  for (int k = 0; k < 20000; ++k) {
    const int16_t y = in.Between(0, 199);
    int16_t a = 0, b = 0;
    switch (in.Between(0, 5)) {
      case 0:
        a = b = in.Between(-400, 700);
        break;  // both ends at one column
      case 1:
        a = in.Between(-400, 700);
        b = static_cast<int16_t>(a + in.Between(-1, 1));
        break;  // one or two pixels
      case 2:   // anywhere in 16 bits, up to 32767 columns long (wider spans walk the wrapped way round)
        a = in.Between(-32768, 32767);
        b = in.Between(std::max(-32768, a - 32767), std::min(32767, a + 32767));
        break;
      case 3:
        a = in.Between(-2000, -1);
        b = in.Between(-2000, -1);
        break;  // wholly left
      case 4:
        a = in.Between(320, 2000);
        b = in.Between(320, 2000);
        break;  // wholly right
      default:
        a = in.Between(-400, 700);
        b = in.Between(-400, 700);
        break;
    }
    const int16_t colour = in.Between(-32768, 32767);
    render::FillSpan(*real, y, a, b, colour);
    rule::FillSpan(*walked, y, a, b, colour);
    ASSERT_TRUE(SameFrame(*real, *walked)) << "FillSpan(" << y << ", " << a << ", " << b << ", " << colour << ")";
  }
}

TEST(RasteriserEquivalence, BoxFillWritesWhatGroupsOfFourPixelsWrite) {
  Inputs in(777);
  auto real = NewFrame(), grouped = NewFrame();
  for (int k = 0; k < 4000; ++k) {
    int16_t x[4], y[4];
    const int kind = in.Between(0, 4);
    for (int c = 0; c < 4; ++c) {
      switch (kind) {
        case 0:  // all four corners on one point
          x[c] = c == 0 ? in.Between(-5, 325) : x[0];
          y[c] = c == 0 ? in.Between(-5, 205) : y[0];
          break;
        case 1:  // a cell-sized box near the frame's edges
          x[c] = static_cast<int16_t>((c == 0 ? in.Between(-20, 340) : x[0]) + in.Between(-8, 8));
          y[c] = static_cast<int16_t>((c == 0 ? in.Between(-20, 220) : y[0]) + in.Between(-8, 8));
          break;
        case 2:  // anywhere in 16 bits
          x[c] = in.Between(-32768, 32767);
          y[c] = in.Between(-32768, 32767);
          break;
        default:
          x[c] = in.Coordinate(c == 0 ? int16_t{0} : x[c - 1]);
          y[c] = in.Coordinate(c == 0 ? int16_t{0} : y[c - 1]);
          break;
      }
    }
    const int16_t colour = in.Between(-300, 300);
    if (k % 64 == 0) {
      real = NewFrame();
      grouped = NewFrame();
    }
    render::FillCellBox(*real, x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], colour);
    rule::FillBox(*grouped, x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], colour);
    ASSERT_TRUE(SameFrame(*real, *grouped)) << "corners (" << x[0] << ", " << y[0] << ") (" << x[1] << ", " << y[1]
                                            << ") (" << x[2] << ", " << y[2] << ") (" << x[3] << ", " << y[3] << ")";
  }
}

struct Triangle {
  Vertex v[3];
};

// Random triangles: mostly within -400..700, some small ones on the frame,
// some with shared rows or vertices, and a few reaching +-15000.
Triangle RandomTriangle(Inputs& in, int k) {
  Triangle t{};
  const int kind = k % 10;
  for (int i = 0; i < 3; ++i) {
    Vertex& v = t.v[i];
    const Vertex& prev = t.v[i == 0 ? 0 : i - 1];
    if (kind == 0) {
      v.x = in.Between(-20, 340);
      v.y = in.Between(-20, 220);
    } else if (kind == 1 && i > 0) {  // a flat top or bottom, or a repeated vertex
      v.x = in.OneIn(3) ? prev.x : in.Between(-400, 700);
      v.y = prev.y;
    } else {
      v.x = in.Coordinate(prev.x);
      v.y = in.Coordinate(prev.y);
      if (v.x < -15000 || v.x > 15000) v.x = in.Between(-400, 700);
      if (v.y < -15000 || v.y > 15000) v.y = in.Between(-400, 700);
    }
    // Far texture coordinates cost a unit step each; a few are enough.
    v.u = in.OneIn(40) ? in.Between(-16000, 16000) : in.Between(-40, 40);
    v.v = in.OneIn(40) ? in.Between(-16000, 16000) : in.Between(-40, 40);
  }
  return t;
}

Triangle ExtremeTriangle(Inputs& in) {
  Triangle t{};
  for (Vertex& v : t.v) {
    v.x = in.OneIn(3) ? static_cast<int16_t>(in.OneIn(2) ? -15000 : 15000) : in.Between(-15000, 15000);
    v.y = in.OneIn(3) ? static_cast<int16_t>(in.OneIn(2) ? -15000 : 15000) : in.Between(-15000, 15000);
    v.u = in.Between(-300, 300);
    v.v = in.Between(-300, 300);
  }
  return t;
}

std::ostream& operator<<(std::ostream& out, const Triangle& t) {
  for (const Vertex& v : t.v) out << "(" << v.x << ", " << v.y << " / " << v.u << ", " << v.v << ") ";
  return out;
}

// Triangles where a shortcut goes wrong: wholly left or right of the frame
// but for the 2 columns (textured: the run over the rise) an edge runs on
// past its lower vertex; shallow edges whose 16-bit error term wraps; and
// vertices either side of the range where no 16-bit sum can wrap.
Triangle TrapTriangle(Inputs& in, int k) {
  Triangle t{};
  const int kind = k % 4;
  const int16_t y0 = in.Between(-30, 220);
  for (Vertex& v : t.v) {
    switch (kind) {
      case 0:  // all left of the frame, the nearest within a few columns of it
        v.x = in.Between(-60, -1);
        v.y = static_cast<int16_t>(y0 + in.Between(-12, 12));
        break;
      case 1:  // all right of it
        v.x = in.Between(320, 380);
        v.y = static_cast<int16_t>(y0 + in.Between(-12, 12));
        break;
      case 2:  // wide and flat: the error term of the shallow edges wraps
        v.x = in.Between(-4096, 4096);
        v.y = static_cast<int16_t>(y0 + in.Between(-6, 6));
        break;
      default: {  // about the edge of the wrap-free range, either side
        const int16_t edge = in.OneIn(2) ? 4096 : -4096;
        v.x = in.OneIn(2) ? static_cast<int16_t>(edge + in.Between(-3, 3)) : in.Between(-40, 360);
        v.y = in.OneIn(3) ? static_cast<int16_t>(edge + in.Between(-3, 3)) : in.Between(-40, 240);
        break;
      }
    }
    v.u = in.OneIn(4) ? static_cast<int16_t>((in.OneIn(2) ? 4096 : -4096) + in.Between(-3, 3)) : in.Between(-40, 40);
    v.v = in.Between(-40, 40);
  }
  if (kind < 2 && in.OneIn(2)) {  // one vertex far out on the same side: a long shallow edge towards the frame
    t.v[0].x = static_cast<int16_t>(kind == 0 ? in.Between(-3000, -100) : in.Between(420, 3300));
  }
  return t;
}

void FillReal(Frame& f, const Triangle& t, int16_t colour, render::RowWindow rows = {}) {
  render::FillTriangle(f, t.v[0].x, t.v[0].y, t.v[1].x, t.v[1].y, t.v[2].x, t.v[2].y, colour, rows);
}
void TextureReal(Frame& f, const TextureBlock& tex, const Triangle& t, int16_t shade, render::RowWindow rows = {}) {
  render::TextureTriangle(f, tex, t.v[0].x, t.v[0].y, t.v[0].u, t.v[0].v, t.v[1].x, t.v[1].y, t.v[1].u, t.v[1].v,
                          t.v[2].x, t.v[2].y, t.v[2].u, t.v[2].v, shade, rows);
}

TextureBlock RandomTexture(Inputs& in) {
  TextureBlock texture;
  for (std::size_t i = 4; i < texture.Texture.size(); ++i)
    texture.Texture[i] = static_cast<uint8_t>(in.Between(0, 255));
  return texture;
}

// A frame cut into `bands` windows of random heights, top to bottom.
std::vector<render::RowWindow> RandomCut(Inputs& in, int bands) {
  std::vector<int> firsts{0};
  while (static_cast<int>(firsts.size()) < bands) {
    const int row = in.Between(1, kH - 1);
    if (std::find(firsts.begin(), firsts.end(), row) == firsts.end()) firsts.push_back(row);
  }
  std::sort(firsts.begin(), firsts.end());
  firsts.push_back(kH);
  std::vector<render::RowWindow> cut;
  for (int b = 0; b < bands; ++b)
    cut.push_back({static_cast<int16_t>(firsts[static_cast<std::size_t>(b)]),
                   static_cast<int16_t>(firsts[static_cast<std::size_t>(b) + 1] - 1)});
  return cut;
}

// The shapes drawn from a triangle's three vertices, each with the rule it
// is held to: the flat and the textured triangle, and the box (its fourth
// corner the first vertex's texture pair).
struct ShapePath {
  const char* name;
  int count;  // shapes per cut of the frame
  void (*draw)(Frame&, const TextureBlock&, const Triangle&, int16_t, render::RowWindow);
  void (*rule)(Frame&, const TextureBlock&, const Triangle&, int16_t);
};
const ShapePath kShapePaths[] = {
    {"FillTriangle", 3000,
     [](Frame& f, const TextureBlock&, const Triangle& t, int16_t colour, render::RowWindow rows) {
       FillReal(f, t, colour, rows);
     },
     [](Frame& f, const TextureBlock&, const Triangle& t, int16_t colour) {
       rule::FillTriangle(f, t.v[0].x, t.v[0].y, t.v[1].x, t.v[1].y, t.v[2].x, t.v[2].y, colour);
     }},
    {"TextureTriangle", 2400,
     [](Frame& f, const TextureBlock& tex, const Triangle& t, int16_t shade, render::RowWindow rows) {
       TextureReal(f, tex, t, shade, rows);
     },
     [](Frame& f, const TextureBlock& tex, const Triangle& t, int16_t shade) {
       RuleTexture(f, tex, t.v[0], t.v[1], t.v[2], shade);
     }},
    {"FillCellBox", 2000,
     [](Frame& f, const TextureBlock&, const Triangle& t, int16_t colour, render::RowWindow rows) {
       render::FillCellBox(f, t.v[0].x, t.v[0].y, t.v[1].x, t.v[1].y, t.v[2].x, t.v[2].y, t.v[0].u, t.v[0].v, colour,
                           rows);
     },
     [](Frame& f, const TextureBlock&, const Triangle& t, int16_t colour) {
       rule::FillBox(f, t.v[0].x, t.v[0].y, t.v[1].x, t.v[1].y, t.v[2].x, t.v[2].y, t.v[0].u, t.v[0].v, colour);
     }},
};

void PrintTo(const ShapePath& path, std::ostream* out) { *out << path.name; }

class ShapePaths : public ::testing::TestWithParam<ShapePath> {};

TEST_P(ShapePaths, WriteWhatTheRuleWritesWholeFrameAndBandByBand) {
  // Random shapes, shapes at the traps and a few reaching +-15000, colours
  // and shades anywhere in 16 bits now and then; over other shapes, whole
  // frame and cut into bands, each shape drawn once per band writing only
  // its band's rows: over all bands that is the whole-frame drawing, also
  // where shapes overlap, as in the painter, since each pixel's last writer
  // stays the last.
  const ShapePath& path = GetParam();
  Inputs in(2718);
  const TextureBlock texture = RandomTexture(in);
  for (int bands : {1, 2, 3, 5, 8}) {
    auto real = NewFrame(), ruled = NewFrame();
    std::vector<render::RowWindow> cut = RandomCut(in, bands);
    for (int k = 0; k < path.count; ++k) {
      if (k % 40 == 0) {
        real = NewFrame();
        ruled = NewFrame();
        cut = RandomCut(in, bands);
      }
      const Triangle t = k % 3 == 0    ? TrapTriangle(in, k / 3)
                         : k % 97 == 1 ? ExtremeTriangle(in)
                                       : RandomTriangle(in, k);
      const int16_t colour = in.OneIn(8) ? in.Between(-32768, 32767) : in.Between(-300, 300);
      for (const render::RowWindow& rows : cut) path.draw(*real, texture, t, colour, rows);
      path.rule(*ruled, texture, t, colour);
      ASSERT_TRUE(SameFrame(*real, *ruled)) << bands << " bands, shape " << k << ": " << t << "colour " << colour;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, ShapePaths, ::testing::ValuesIn(kShapePaths),
                         [](const ::testing::TestParamInfo<ShapePath>& path) { return path.param.name; });

// Four corners of a cell as the painter hands them over: mostly cell-sized
// (about the width where a cell stops fitting in one 32-column window), on
// and just off the frame's sides, now and then flat or wide and shallow,
// beside the range where no 16-bit sum wraps, or anywhere.
render::CellCorners RandomCell(Inputs& in, int k) {
  render::CellCorners cell{};
  const int kind = k % 8;
  const int16_t size = in.Between(0, kind == 1 ? 60 : 36);
  int16_t cx = in.Between(-50, 370);
  if (kind == 2) cx = static_cast<int16_t>(in.OneIn(2) ? in.Between(-40, 4) : in.Between(315, 360));  // the sides
  const int16_t cy = in.Between(-30, 230);
  for (std::size_t c = 0; c < 4; ++c) {
    switch (kind) {
      case 3:  // a shallow sliver: the error terms of the long edges wrap
        cell.x[c] = static_cast<int16_t>(cx + in.Between(-4000, 4000));
        cell.y[c] = static_cast<int16_t>(cy + in.Between(-3, 3));
        break;
      case 4:  // about the edge of the wrap-free range
        cell.x[c] = in.OneIn(2) ? static_cast<int16_t>((in.OneIn(2) ? 4096 : -4096) + in.Between(-3, 3))
                                : static_cast<int16_t>(cx + in.Between(-size, size));
        cell.y[c] = in.OneIn(4) ? static_cast<int16_t>((in.OneIn(2) ? 4096 : -4096) + in.Between(-3, 3))
                                : static_cast<int16_t>(cy + in.Between(-size, size));
        break;
      case 5:
        cell.x[c] = in.Coordinate(cell.x[c == 0 ? 0 : c - 1]);
        cell.y[c] = in.Coordinate(cell.y[c == 0 ? 0 : c - 1]);
        break;
      default:
        cell.x[c] = static_cast<int16_t>(cx + in.Between(-size, size));
        cell.y[c] = static_cast<int16_t>(cy + (in.OneIn(6) ? 0 : in.Between(-size, size)));
        break;
    }
  }
  cell.colour = in.Between(-300, 300);
  return cell;
}

void RuleCell(Frame& f, const render::CellCorners& c) {
  rule::FillTriangle(f, c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.colour);
  rule::FillTriangle(f, c.x[3], c.y[3], c.x[1], c.y[1], c.x[2], c.y[2], c.colour);
}

TEST(RasteriserEquivalence, FlatCellsSteppedEightTrianglesAtATimeWriteWhatTheyWriteOneByOne) {
  // Cells handed to the lanes, which hold eight triangles before they draw:
  // whole frame and band by band, runs of cells of every length (the last
  // lanes of a run left empty), cells the lanes cannot take (sums that can
  // wrap, triangles taller than the lanes' steps) drawn in their turn
  // between the ones they hold. The pixels of every cell one by one, row by
  // row.
  Inputs in(1619);
  for (int bands : {1, 2, 3, 5, 8}) {
    for (int run = 0; run < 120; ++run) {
      auto real = NewFrame(), ruled = NewFrame();
      const std::vector<render::RowWindow> cut = RandomCut(in, bands);
      std::vector<render::CellCorners> cells(static_cast<std::size_t>(in.Between(1, 40)));
      for (render::CellCorners& cell : cells) {
        cell = RandomCell(in, in.Between(0, 7));
        if (in.OneIn(12)) {
          // Taller than the lanes walk, tame or not.
          cell.y[static_cast<std::size_t>(in.Between(0, 3))] =
              static_cast<int16_t>(in.OneIn(2) ? in.Between(-4096, -200) : in.Between(300, 4200));
        }
        RuleCell(*ruled, cell);
      }
      for (const render::RowWindow& rows : cut) {
        render::FlatCells lanes(*real, rows);
        for (const render::CellCorners& cell : cells) lanes.add(cell);
        lanes.flush();
      }
      ASSERT_TRUE(SameFrame(*real, *ruled)) << bands << " bands, run " << run << " of " << cells.size();
    }
  }
}

// The shifts that move column x to each of columns from..to.
void AddShifts(std::vector<int>& shifts, int x, int from, int to) {
  for (int at = from; at <= to; ++at) shifts.push_back(at - x);
}

// " (x, y)" for each corner.
std::string Corners(const render::CellCorners& cell) {
  std::ostringstream out;
  for (std::size_t c = 0; c < 4; ++c) out << " (" << cell.x[c] << ", " << cell.y[c] << ")";
  return out.str();
}

// A cell of colour 77 with the corners x, y moved right by `shift` and down
// by `top`; with three corners given, the fourth is the first again.
template <std::size_t kCorners>
render::CellCorners MovedCell(const int16_t (&x)[kCorners], const int16_t (&y)[kCorners], int shift, int16_t top) {
  render::CellCorners cell{};
  for (std::size_t c = 0; c < 4; ++c) {
    cell.x[c] = static_cast<int16_t>(x[c % kCorners] + shift);
    cell.y[c] = static_cast<int16_t>(y[c % kCorners] + top);
  }
  cell.colour = 77;
  return cell;
}

// `visit(shift, top)` for each shift at three heights: on the frame, across
// its top and across its bottom.
template <typename Visit>
void AtEachPlace(const std::vector<int>& shifts, Visit visit) {
  for (const int shift : shifts)
    for (const int16_t top : {int16_t{40}, int16_t{-3}, int16_t{195}}) visit(shift, top);
}

// A patch whose only cell is (0, 0), every other corner culled, painted by
// the painter on the caller alone, which leaves out the cells reaching
// nothing.
struct OneCellPatch {
  std::unique_ptr<render::Tables> tables = std::make_unique<render::Tables>();
  std::unique_ptr<render::Projection> pr = std::make_unique<render::Projection>();
  std::unique_ptr<render::CellBoxes> boxes = std::make_unique<render::CellBoxes>();
  int16_t shade = 0;  // the cell's, as the painter shades it

  OneCellPatch() {
    render::BuildTables(*tables);
    pr->ProjX.fill(render::CULLED);
    render::VisitCells(*tables, [&](int16_t dc, int16_t dr, int16_t cell_shade) {
      if (dc == 0 && dr == 0) shade = cell_shade;
    });
  }
  // Puts the cell's corners in the projection; the cell as it is painted.
  render::CellCorners Place(render::CellCorners cell) {
    const auto v0 = static_cast<std::size_t>(render::PatchIndex(0, 0));
    const std::size_t corners[4] = {v0, v0 + render::kPatchSide, v0 - 1, v0 + render::kPatchSide - 1};
    for (std::size_t c = 0; c < 4; ++c) {
      pr->ProjX[corners[c]] = cell.x[c];
      pr->ProjY[corners[c]] = cell.y[c];
    }
    cell.colour = shade;
    return cell;
  }
  void Paint(Frame& f, const TextureBlock& texture, int16_t mode) {
    render::PaintCells(f, *pr, texture, *tables, render::GroundOf(mode), *boxes);
  }
};

TEST(RasteriserEquivalence, FlatCellsBesideTheFrameSidesWriteWhatTheRowByRowRulesWrite) {
  // Shapes whose spans reach 2 columns past their outermost vertex (the long
  // edge's last advance), moved column by column across both sides of the
  // frame: a cell may skip clipping its spans only where none can leave it.
  struct Shape {
    int16_t x[3], y[3];
  };
  const Shape shapes[] = {
      {{-2, 0, 6}, {0, 9, 10}}, {{-9, 5, 10}, {2, 0, 6}},  {{-11, 2, -2}, {7, 10, 5}},  // past the right
      {{-4, 3, -1}, {8, 0, 3}}, {{-9, 3, -1}, {10, 8, 0}}, {{-3, 4, 8}, {8, 0, 7}},     // past the left
  };
  // The same cell painted as the only one of a patch.
  OneCellPatch patch;
  ASSERT_GT(patch.shade, 0);
  const TextureBlock texture;
  for (const Shape& s : shapes) {
    const int lo = std::min({s.x[0], s.x[1], s.x[2]}), hi = std::max({s.x[0], s.x[1], s.x[2]});
    std::vector<int> shifts;
    AddShifts(shifts, lo, -4, 6);           // least x at -4..6
    AddShifts(shifts, hi, kW - 7, kW + 3);  // greatest x at 313..323
    AddShifts(shifts, hi, -4, 1);           // wholly or nearly off the left
    AddShifts(shifts, lo, kW - 2, kW + 3);  // wholly or nearly off the right
    AtEachPlace(shifts, [&](int shift, int16_t top) {
      // The second triangle is the first again.
      render::CellCorners cell = MovedCell(s.x, s.y, shift, top);
      auto real = NewFrame(), ruled = NewFrame();
      render::FillCellTriangles(*real, cell);
      RuleCell(*ruled, cell);
      ASSERT_TRUE(SameFrame(*real, *ruled)) << "shape at" << Corners(cell);
      const render::CellCorners painted = patch.Place(cell);
      ruled = NewFrame();
      RuleCell(*ruled, painted);
      real = NewFrame();
      patch.Paint(*real, texture, 1);
      ASSERT_TRUE(SameFrame(*real, *ruled)) << "painted, shape at" << Corners(painted);
    });
  }
}

TEST(RasteriserEquivalence, BoxCellsReadFromTheProjectionWriteWhatTheirCornersBoxWrites) {
  // Cells in the box modes straight from the projection, whole frame and
  // band by band: culled corners (any of the four) hide the cell, only the
  // first corner's water flag counts, and the box is the plain one.
  Inputs in(4711);
  auto pr = std::make_unique<render::Projection>();
  for (int bands : {1, 2, 3, 5, 8}) {
    for (int round = 0; round < 6; ++round) {
      for (std::size_t v = 0; v < pr->ProjX.size(); ++v) {
        const bool culled = in.OneIn(8);
        pr->ProjX[v] = culled ? render::CULLED : in.OneIn(30) ? in.Between(-4400, 4700) : in.Between(-40, 360);
        pr->ProjY[v] = culled ? render::CULLED : in.OneIn(30) ? in.Between(-15000, 15000) : in.Between(-40, 240);
        pr->WaterFlag[v] = in.Between(0, 1);
      }
      auto real = NewFrame(), ruled = NewFrame();
      const std::vector<render::RowWindow> cut = RandomCut(in, bands);
      for (int16_t dr = 30; dr >= -30; --dr) {
        for (int16_t dc = -30; dc <= 30; ++dc) {
          const int16_t shade = in.Between(1, 111);
          for (const render::RowWindow& rows : cut) render::DrawCellBox(*real, *pr, dc, dr, shade, rows);
          render::CellCorners c{};
          if (render::ReadCell(*pr, dc, dr, shade, c))
            rule::FillBox(*ruled, c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3], c.colour);
        }
        ASSERT_TRUE(SameFrame(*real, *ruled)) << bands << " bands, round " << round << ", row " << dr;
      }
    }
  }
}

TEST(RasteriserEquivalence, ShortTexturedSpansReadTheCoordinatesTheSteppersWouldReach) {
  // Spans narrower than 32 pixels with texture coordinates less than 32 apart
  // take their coordinates from a table of unit steps: cells of every size
  // the painter draws, some reaching over the frame's left and right edges.
  Inputs in(777);
  TextureBlock texture;
  for (std::size_t i = 4; i < texture.Texture.size(); ++i)
    texture.Texture[i] = static_cast<uint8_t>(in.Between(0, 255));
  auto real = NewFrame(), ruled = NewFrame();
  for (int k = 0; k < 6000; ++k) {
    Vertex v[3];
    const int x0 = in.Between(-40, 350), y0 = in.Between(-10, 205), size = in.Between(1, 40);
    for (Vertex& p : v) {
      p.x = static_cast<int16_t>(x0 + in.Between(-size, size));
      p.y = static_cast<int16_t>(y0 + in.Between(-size, size));
      p.u = in.Between(-20, 35);
      p.v = in.Between(-20, 35);
    }
    const int16_t shade = in.Between(-300, 300);
    if (k % 100 == 0) {
      real = NewFrame();
      ruled = NewFrame();
    }
    render::TextureTriangle(*real, texture, v[0].x, v[0].y, v[0].u, v[0].v, v[1].x, v[1].y, v[1].u, v[1].v, v[2].x,
                            v[2].y, v[2].u, v[2].v, shade);
    RuleTexture(*ruled, texture, v[0], v[1], v[2], shade);
    ASSERT_TRUE(SameFrame(*real, *ruled)) << "triangle " << k << ": " << Triangle{{v[0], v[1], v[2]}};
  }
}

TEST(RasteriserEquivalence, SpansHalfTheNumberCircleWideAreWalkedLiterally) {
  // Edges 32768 columns apart: the width reads as -32768, which is no short
  // span (and no index into a table of them); the walk steps on literally.
  Inputs in(65536);
  const TextureBlock texture = RandomTexture(in);
  // With texture coordinates apart too, the literal walk never ends.
  const std::pair<int16_t, int16_t> cases[] = {
      {-16384, 16384}, {16384, -16384}, {-32000, 768}, {-300, 32468}, {-32768, 0}};
  for (const auto& [left, right] : cases) {
    auto real = NewFrame(), ruled = NewFrame();
    const Triangle t{{{left, 10, 3, 9}, {right, 11, 3, 9}, {left, 12, 3, 9}}};
    TextureReal(*real, texture, t, 200);
    RuleTexture(*ruled, texture, t.v[0], t.v[1], t.v[2], 200);
    EXPECT_TRUE(SameFrame(*real, *ruled)) << t;
  }
}

TEST(RasteriserEquivalence, ShortSpansKeepEveryPixelBesideThem) {
  // A short span writes its own columns and nothing else of the row, on a
  // frame full of other pixels: every width, both directions, at and over
  // the frame's left and right edges, on every row.
  Inputs in(1616);
  const TextureBlock texture = RandomTexture(in);
  auto real = NewFrame(), ruled = NewFrame();
  for (std::size_t i = 0; i < real->FrameBuffer.size(); ++i)
    real->FrameBuffer[i] = ruled->FrameBuffer[i] = static_cast<uint8_t>(in.Between(0, 255));
  for (int k = 0; k < 6000; ++k) {
    const int width = k % 20,
              x_left = k % 7 == 0 ? in.Between(-25, 5) : (k % 7 == 1 ? in.Between(300, 330) : in.Between(-5, 325));
    const int16_t y = in.Between(0, 199);
    // A long edge down the left (or right) column, a short one from a vertex
    // `width` columns across: row y + 1 is one span from x_left to x_left + width.
    const auto x_a = static_cast<int16_t>(x_left), x_b = static_cast<int16_t>(x_left + width);
    const bool flip = in.OneIn(2);
    const Triangle t{{{flip ? x_b : x_a, y, in.Between(-20, 20), in.Between(-20, 20)},
                      {flip ? x_a : x_b, static_cast<int16_t>(y + 1), in.Between(-20, 20), in.Between(-20, 20)},
                      {flip ? x_b : x_a, static_cast<int16_t>(y + 2), in.Between(-20, 20), in.Between(-20, 20)}}};
    const int16_t shade = in.OneIn(4) ? in.Between(-32768, 32767) : in.Between(1, 255);
    TextureReal(*real, texture, t, shade);
    RuleTexture(*ruled, texture, t.v[0], t.v[1], t.v[2], shade);
    ASSERT_TRUE(SameFrame(*real, *ruled)) << "span " << k << ": " << t << "shade " << shade;
  }
}

// ---- two-colour textures ----

// The texture the program paints at start-up is `zero` on texel row 0 and
// column 0 and `rest` everywhere else (zero 0, rest 255).
TextureBlock BorderTexture(uint8_t zero, uint8_t rest) {
  TextureBlock texture;
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u)
      texture.Texture[4 + static_cast<std::size_t>(v * 16 + u)] = (u == 0 || v == 0) ? zero : rest;
  return texture;
}

TEST(TextureRuns, SmallQuotientsByMultiplyAreExactForEverySixteenBitWidth) {
  for (int w = 0; w < 65536; ++w) {
    ASSERT_EQ(render::SmallQuotient(w, 0), w);
    for (int d = 1; d < 16; ++d) ASSERT_EQ(render::SmallQuotient(w, d), w / d) << w << " / " << d;
    ASSERT_EQ(render::SmallQuotient(w, 16), 0) << w;
  }
}

TEST(TextureRuns, OnlyOneValueOnRowAndColumnZeroAndAnotherElsewhereMakesABorderTexture) {
  struct Case {
    const char* what;
    TextureBlock texture;
    bool border;
    uint8_t zero, rest;
  };
  Inputs in(404);
  const Case cases[] = {
      {"painted at start-up", BorderTexture(0, 255), true, 0, 255},
      {"another pair", BorderTexture(200, 7), true, 200, 7},
      {"one value throughout", BorderTexture(9, 9), true, 9, 9},
      {"never painted", TextureBlock{}, true, 0, 0},
      {"random", RandomTexture(in), false, 0, 0},
  };
  for (const Case& c : cases) {
    const render::TextureKind kind = render::ClassifyTexture(c.texture);
    EXPECT_EQ(kind.border, c.border) << c.what;
    if (!c.border) continue;
    EXPECT_EQ(kind.zero, c.zero) << c.what;
    EXPECT_EQ(kind.rest, c.rest) << c.what;
  }
  // Any one texel changed, to either of the two values or a third: drawn
  // texel by texel.
  for (std::size_t i = 0; i < 256; ++i) {
    for (uint8_t other : {uint8_t{0}, uint8_t{255}, uint8_t{17}}) {
      TextureBlock texture = BorderTexture(0, 255);
      if (texture.Texture[4 + i] == other) continue;
      texture.Texture[4 + i] = other;
      EXPECT_FALSE(render::ClassifyTexture(texture).border) << "texel " << i % 16 << ", " << i / 16 << " = " << +other;
    }
  }
}

// The border texture, others of two colours, and near relatives that differ
// in one texel (which must not be drawn as runs).
TextureBlock TwoColourTexture(Inputs& in, int k) {
  switch (k % 5) {
    case 0:
    case 1:
      return BorderTexture(0, 255);
    case 2: {
      const auto zero = static_cast<uint8_t>(in.Between(0, 255));
      return BorderTexture(zero, in.OneIn(4) ? zero : static_cast<uint8_t>(in.Between(0, 255)));
    }
    default: {
      TextureBlock texture = BorderTexture(0, 255);
      texture.Texture[4 + static_cast<std::size_t>(in.Between(0, 255))] ^= static_cast<uint8_t>(in.Between(1, 255));
      return texture;
    }
  }
}

// Texture coordinates of a cell's triangles (corners at 0 and 15), others
// within 0..15, and a few anywhere.
void CellTexture(Inputs& in, Triangle& t) {
  const int kind = in.Between(0, 5);
  static constexpr int16_t kCorners[2][3][2] = {{{0, 0}, {15, 0}, {0, 15}}, {{15, 15}, {15, 0}, {0, 15}}};
  const int which = in.Between(0, 1), turn = in.Between(0, 2);
  for (int i = 0; i < 3; ++i) {
    Vertex& v = t.v[i];
    if (kind <= 3) {
      v.u = kCorners[which][(i + turn) % 3][0];
      v.v = kCorners[which][(i + turn) % 3][1];
    } else if (kind == 4) {
      v.u = in.Between(0, 15);
      v.v = in.Between(0, 15);
    } else {
      v.u = in.OneIn(2) ? in.Between(-40, 40) : static_cast<int16_t>(in.OneIn(2) ? 0 : 15);
      v.v = in.OneIn(2) ? in.Between(-40, 40) : static_cast<int16_t>(in.OneIn(2) ? 0 : 15);
    }
  }
}

// Triangles as cells make them, of every size, near and far, across the
// frame's sides, with shallow or steep edges, and a few wide ones, whose
// spans reach thousands of columns (tame) or near 32767 (not).
Triangle RunTriangle(Inputs& in, int k) {
  Triangle t{};
  switch (k % 6) {
    case 0:
      t = TrapTriangle(in, k / 6);
      break;
    case 1:
      t = RandomTriangle(in, k);
      break;
    case 2: {  // at the frame's left or right side
      const int16_t x0 = in.OneIn(2) ? in.Between(-30, 10) : in.Between(305, 350), y0 = in.Between(-20, 210);
      for (Vertex& v : t.v) {
        v.x = static_cast<int16_t>(x0 + in.Between(-25, 25));
        v.y = static_cast<int16_t>(y0 + in.Between(-20, 20));
      }
      break;
    }
    case 3: {  // wide: tame up to 8191 columns, or up to 32767 and not tame
      const int16_t reach = in.OneIn(2) ? 4095 : 16383;
      for (Vertex& v : t.v) {
        v.x = in.OneIn(2) ? static_cast<int16_t>(in.OneIn(2) ? -reach : reach) : in.Between(-reach, reach);
        v.y = in.Between(-10, 210);
      }
      break;
    }
    default: {  // cell-sized, mostly on the frame
      const int16_t size = in.Between(1, k % 6 == 4 ? 8 : 60), x0 = in.Between(-40, 360), y0 = in.Between(-30, 230);
      for (Vertex& v : t.v) {
        v.x = static_cast<int16_t>(x0 + in.Between(-size, size));
        v.y = static_cast<int16_t>(y0 + in.Between(-size, size));
      }
      break;
    }
  }
  CellTexture(in, t);
  return t;
}

int16_t AnyShade(Inputs& in) {
  switch (in.Between(0, 3)) {
    case 0:
      return in.Between(-32768, 32767);
    case 1:
      return in.Between(-300, 0);
    default:
      return in.Between(1, 400);
  }
}

TEST(TextureRuns, TheFirstRunEndsWhereTheLeftEndsZeroCoordinateFirstSteps) {
  // A row drawn between the two top vertices themselves (the third a row
  // below): its first run is as long as the coordinate at 0 on the left,
  // u, v or both, stays at 0, the one of the smaller step deciding; a
  // coordinate that does not move keeps the whole span in the first colour.
  // Steps from 0 to 15, ties, widths around multiples of the steps, and spans
  // cut by either side of the frame.
  const TextureBlock texture = BorderTexture(3, 200);
  const int16_t lefts[][2] = {{0, 0}, {0, 1}, {0, 5}, {0, 15}, {1, 0}, {5, 0}, {15, 0}, {4, 9}};
  const int16_t rights[] = {0, 1, 2, 3, 7, 8, 14, 15};
  const int16_t widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15, 16, 17, 29, 30, 31, 45, 100, 250};
  auto real = NewFrame(), ruled = NewFrame();
  for (const int16_t x0 : {int16_t{12}, int16_t{-6}, int16_t{300}}) {
    for (const auto& left : lefts) {
      for (const int16_t ru : rights) {
        for (const int16_t rv : rights) {
          for (const int16_t w : widths) {
            const Triangle t{{{x0, 40, left[0], left[1]},
                              {static_cast<int16_t>(x0 + w), 40, ru, rv},
                              {static_cast<int16_t>(x0 + w / 2), 41, 15, 15}}};
            TextureReal(*real, texture, t, 256);
            RuleTexture(*ruled, texture, t.v[0], t.v[1], t.v[2], 256);
            ASSERT_TRUE(SameFrame(*real, *ruled)) << t;
          }
        }
      }
    }
  }
}

TEST(RasteriserEquivalence, TrianglesOfTwoColourTexturesWriteWhatTheRowByRowRulesWrite) {
  // Spans of a border texture are drawn as two runs; a texture that differs
  // in one texel, spans whose ends lie outside 0..15 and wide spans are
  // drawn texel by texel. Whole frame and band by band, on a frame full of
  // other pixels.
  Inputs in(2501);
  for (int bands : {1, 2, 3, 5, 8}) {
    auto real = NewFrame(), ruled = NewFrame();
    std::vector<render::RowWindow> cut = RandomCut(in, bands);
    TextureBlock texture = TwoColourTexture(in, 0);
    for (int k = 0; k < 4000; ++k) {
      if (k % 40 == 0) {
        real = NewFrame();
        for (std::size_t i = 0; i < real->FrameBuffer.size(); ++i)
          real->FrameBuffer[i] = static_cast<uint8_t>(in.Between(0, 255));
        *ruled = *real;
        cut = RandomCut(in, bands);
        texture = TwoColourTexture(in, k / 40);
      }
      const Triangle t = RunTriangle(in, k);
      const int16_t shade = AnyShade(in);
      for (const render::RowWindow& rows : cut) TextureReal(*real, texture, t, shade, rows);
      RuleTexture(*ruled, texture, t.v[0], t.v[1], t.v[2], shade);
      ASSERT_TRUE(SameFrame(*real, *ruled)) << bands << " bands, triangle " << k << ": " << t << "shade " << shade
                                            << (render::ClassifyTexture(texture).border ? ", border" : "");
    }
  }
}

void RuleTexturedCell(Frame& f, const TextureBlock& tex, const render::CellCorners& c) {
  RuleTexture(f, tex, {c.x[0], c.y[0], 0, 0}, {c.x[1], c.y[1], 15, 0}, {c.x[2], c.y[2], 0, 15}, c.colour);
  RuleTexture(f, tex, {c.x[3], c.y[3], 15, 15}, {c.x[1], c.y[1], 15, 0}, {c.x[2], c.y[2], 0, 15}, c.colour);
}

// A cell by the rule in `mode`: its box, or its two flat or textured triangles.
void RuleCorners(Frame& f, const TextureBlock& tex, int16_t mode, const render::CellCorners& c) {
  if (mode == 2) {
    RuleTexturedCell(f, tex, c);
  } else if (mode == 1) {
    RuleCell(f, c);
  } else {
    rule::FillBox(f, c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3], c.colour);
  }
}

// Every way a cell's four corners are drawn, as the painters draw them, in
// the mode whose rule it is held to.
struct CellPath {
  const char* name;
  int16_t mode;
  void (*draw)(Frame&, const TextureBlock&, const render::TextureKind&, const render::CellCorners&, render::RowWindow);
};
const CellPath kCellPaths[] = {
    {"FillCellBox", 0,
     [](Frame& f, const TextureBlock&, const render::TextureKind&, const render::CellCorners& c,
        render::RowWindow rows) {
       render::FillCellBox(f, c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3], c.colour, rows);
     }},
    {"DrawCornersBox", 0,
     [](Frame& f, const TextureBlock& tex, const render::TextureKind&, const render::CellCorners& c,
        render::RowWindow rows) { render::DrawCorners(f, tex, render::Ground::Boxes, c, rows); }},
    {"FillCellTriangles", 1,
     [](Frame& f, const TextureBlock&, const render::TextureKind&, const render::CellCorners& c,
        render::RowWindow rows) { render::FillCellTriangles(f, c, rows); }},
    {"DrawCornersFlat", 1,
     [](Frame& f, const TextureBlock& tex, const render::TextureKind&, const render::CellCorners& c,
        render::RowWindow rows) { render::DrawCorners(f, tex, render::Ground::Flat, c, rows); }},
    {"TextureCellTriangles", 2,
     [](Frame& f, const TextureBlock& tex, const render::TextureKind& kind, const render::CellCorners& c,
        render::RowWindow rows) { render::TextureCellTriangles(f, tex, kind, c, rows); }},
    {"DrawCornersTextured", 2,
     [](Frame& f, const TextureBlock& tex, const render::TextureKind&, const render::CellCorners& c,
        render::RowWindow rows) { render::DrawCorners(f, tex, render::Ground::Textured, c, rows); }},
    {"DrawCornersTexturedLookedAtOnce", 2,
     [](Frame& f, const TextureBlock& tex, const render::TextureKind& kind, const render::CellCorners& c,
        render::RowWindow rows) { render::DrawCorners(f, tex, kind, render::Ground::Textured, c, rows); }},
};

void PrintTo(const CellPath& path, std::ostream* out) { *out << path.name; }

class CellPaths : public ::testing::TestWithParam<CellPath> {};

TEST_P(CellPaths, WriteWhatTheRuleWritesWholeFrameAndBandByBand) {
  // Random cells (cell-sized, at the sides, shallow slivers, about the end
  // of the wrap-free range, anywhere), over other cells, whole frame and
  // band by band, with two-colour textures and their near relatives.
  const CellPath& path = GetParam();
  Inputs in(3203);
  for (int bands : {1, 2, 3, 5, 8}) {
    auto real = NewFrame(), ruled = NewFrame();
    std::vector<render::RowWindow> cut = RandomCut(in, bands);
    TextureBlock texture = TwoColourTexture(in, 0);
    for (int k = 0; k < 3000; ++k) {
      if (k % 40 == 0) {
        real = NewFrame();
        ruled = NewFrame();
        cut = RandomCut(in, bands);
        texture = TwoColourTexture(in, k / 40);
      }
      render::CellCorners cell = RandomCell(in, k);
      if (in.OneIn(4)) cell.colour = AnyShade(in);
      // Textured corners anywhere in 16 bits make rows of 30000 pixels: a few are enough.
      if (path.mode == 2 && k % 8 == 5 && !in.OneIn(10)) {
        for (auto* xy : {&cell.x, &cell.y})
          for (int16_t& c : *xy) c = static_cast<int16_t>(std::clamp<int>(c, -5000, 5000));
      }
      const render::TextureKind kind = render::ClassifyTexture(texture);
      for (const render::RowWindow& rows : cut) path.draw(*real, texture, kind, cell, rows);
      RuleCorners(*ruled, texture, path.mode, cell);
      ASSERT_TRUE(SameFrame(*real, *ruled)) << bands << " bands, cell " << k << (kind.border ? " (border)" : "") << ":"
                                            << Corners(cell) << " colour " << cell.colour;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, CellPaths, ::testing::ValuesIn(kCellPaths),
                         [](const ::testing::TestParamInfo<CellPath>& path) { return path.param.name; });

TEST(RasteriserEquivalence, TexturedCellsWithCornersLevelInYWriteWhatTheirTwoTrianglesWriteRowByRow) {
  // Every way the four corners can lie in y on three levels, so that each
  // triangle meets every order of its three vertices and every tie (flat
  // tops and bottoms, all three on one row): levels one row apart or many,
  // on the frame and across its sides and its top and bottom, whole frame
  // and band by band, over other pixels.
  Inputs in(8128);
  struct Place {
    int16_t x, y, step, width;
  };
  const Place places[] = {
      {150, 90, 1, 9}, {150, 90, 7, 30}, {-6, 40, 5, 12}, {318, 150, 4, 14}, {100, -8, 6, 20}, {60, 196, 3, 10},
  };
  for (int bands : {1, 2, 3, 5, 8}) {
    for (const bool border : {true, false}) {
      TextureBlock texture = BorderTexture(0, 255);
      if (!border) texture.Texture[4 + 17] = 9;  // one texel off: drawn texel by texel
      const render::TextureKind kind = render::ClassifyTexture(texture);
      ASSERT_EQ(kind.border, border);
      for (const Place& at : places) {
        auto real = NewFrame();
        for (std::size_t i = 0; i < real->FrameBuffer.size(); ++i)
          real->FrameBuffer[i] = static_cast<uint8_t>(in.Between(0, 255));
        auto ruled = NewFrame();
        *ruled = *real;
        const std::vector<render::RowWindow> cut = RandomCut(in, bands);
        for (int levels = 0; levels < 81; ++levels) {
          render::CellCorners cell{};
          for (std::size_t c = 0, l = static_cast<std::size_t>(levels); c < 4; ++c, l /= 3) {
            cell.x[c] = static_cast<int16_t>(at.x + in.Between(-at.width, at.width));
            cell.y[c] = static_cast<int16_t>(at.y + static_cast<int>(l % 3) * at.step);
          }
          cell.colour = AnyShade(in);
          for (const render::RowWindow& rows : cut) render::TextureCellTriangles(*real, texture, kind, cell, rows);
          RuleTexturedCell(*ruled, texture, cell);
          ASSERT_TRUE(SameFrame(*real, *ruled)) << bands << " bands, " << (border ? "border" : "other")
                                                << " texture, levels " << levels << ":" << Corners(cell);
        }
      }
    }
  }
}

TEST(RasteriserEquivalence, TexturedCellsBesideTheFrameSidesWriteWhatTheRowByRowRulesWrite) {
  // A triangle's long edge ends its lower half floor((run - 1) / rise)
  // columns past its lower vertex: cells whose triangles' long edges run on
  // by 0 to 5 columns, shallow and steep, either way, moved column by column
  // across both sides of the frame, where a triangle is left out once it
  // lies further off than that; drawn as runs and texel by texel.
  struct Shape {
    int16_t x[4], y[4];
  };
  const Shape shapes[] = {
      {{0, 9, 2, 12}, {0, 3, 5, 7}},  {{0, 4, 12, 8}, {0, 5, 3, 6}},  {{10, 0, 4, -2}, {0, 2, 3, 5}},
      {{0, 3, 17, 6}, {0, 1, 4, 9}},  {{0, 1, 1, 0}, {0, 4, 9, 12}},  {{5, 0, 10, 5}, {0, 4, 4, 8}},
      {{0, 12, 1, 13}, {0, 1, 2, 3}}, {{13, 0, 12, 1}, {0, 1, 2, 3}}, {{0, 21, 3, 24}, {0, 2, 4, 5}},
  };
  TextureBlock texel_by_texel = BorderTexture(0, 255);
  texel_by_texel.Texture[4 + 5 * 16 + 7] = 99;
  // The same cell painted as the only one of a patch.
  OneCellPatch patch;
  ASSERT_GT(patch.shade, 0);
  for (const Shape& s : shapes) {
    const int lo = std::min({s.x[0], s.x[1], s.x[2], s.x[3]}), hi = std::max({s.x[0], s.x[1], s.x[2], s.x[3]});
    std::vector<int> shifts;
    AddShifts(shifts, hi, -8, 2);           // greatest x at -8..2
    AddShifts(shifts, lo, kW - 3, kW + 7);  // least x at 317..327
    AtEachPlace(shifts, [&](int shift, int16_t top) {
      const render::CellCorners cell = MovedCell(s.x, s.y, shift, top);
      for (const TextureBlock& texture : {BorderTexture(0, 255), texel_by_texel}) {
        auto real = NewFrame(), ruled = NewFrame();
        render::TextureCellTriangles(*real, texture, render::ClassifyTexture(texture), cell);
        RuleTexturedCell(*ruled, texture, cell);
        ASSERT_TRUE(SameFrame(*real, *ruled)) << "cell at" << Corners(cell);
        const render::CellCorners painted = patch.Place(cell);
        real = NewFrame();
        ruled = NewFrame();
        patch.Paint(*real, texture, 2);
        RuleTexturedCell(*ruled, texture, painted);
        ASSERT_TRUE(SameFrame(*real, *ruled)) << "painted, cell at" << Corners(painted);
      }
    });
  }
}

// The painters of a patch under test: on the caller alone, its cells'
// boxes kept from round to round as the renderer keeps them, and band by
// band on 1, 2, 3, 5 and 8 threads.
struct PatchPainters {
  std::unique_ptr<render::CellBoxes> boxes = std::make_unique<render::CellBoxes>();
  std::vector<std::unique_ptr<render::Bands>> bands;
  PatchPainters() {
    for (const int threads : {1, 2, 3, 5, 8}) {
      bands.push_back(std::make_unique<render::Bands>());
      render::StartBands(*bands.back(), threads);
    }
  }
};

// Every painter of `painters` in `mode` against the rule's painter.
::testing::AssertionResult PaintAsTheRule(const render::Projection& pr, const TextureBlock& texture, int16_t mode,
                                          PatchPainters& painters) {
  auto tables = std::make_unique<render::Tables>();
  render::BuildTables(*tables);
  auto ruled = NewFrame();
  rule::PaintCells(*ruled, pr, texture, *tables, mode);
  auto real = NewFrame();
  render::PaintCells(*real, pr, texture, *tables, render::GroundOf(mode), *painters.boxes);
  if (auto same = SameFrame(*real, *ruled); !same) return same << " (on the caller alone)";
  for (const auto& bands : painters.bands) {
    real = NewFrame();
    render::PaintBanded(*real, pr, texture, *tables, render::GroundOf(mode), *bands);
    if (auto same = SameFrame(*real, *ruled); !same) return same << " (" << bands->cut.count << " bands)";
  }
  return ::testing::AssertionSuccess();
}

TEST(RasteriserEquivalence, TexturedPatchesPaintWhatTheRulePaints) {
  // The painters in the textured mode, on the caller alone and band by band,
  // with the texture painted at start-up and one texel off it: a jittered
  // patch, one culled corner hiding a cell.
  Inputs in(5150);
  auto pr = std::make_unique<render::Projection>();
  PatchPainters painters;
  for (int round = 0; round < 8; ++round) {
    const int scale = in.Between(3, 30), left = in.Between(-500, 300), top = in.Between(-300, 250);
    for (int dc = -render::kPatchHalf; dc <= render::kPatchHalf; ++dc) {
      for (int dr = -render::kPatchHalf; dr <= render::kPatchHalf; ++dr) {
        const auto i = static_cast<std::size_t>(render::PatchIndex(dr, dc));
        pr->ProjX[i] =
            in.OneIn(40) ? render::CULLED : static_cast<int16_t>(left + (dc + 31) * scale + in.Between(-scale, scale));
        pr->ProjY[i] = static_cast<int16_t>(top + (31 - dr) * scale / 2 + in.Between(-scale, scale));
        pr->WaterFlag[i] = static_cast<int16_t>(in.OneIn(6));
      }
    }
    const TextureBlock texture = TwoColourTexture(in, round % 2 == 0 ? 0 : 4);
    ASSERT_TRUE(PaintAsTheRule(*pr, texture, 2, painters)) << "round " << round;
  }
}

// A patch for the box painter: a jittered grid over and around the frame, or
// corners anywhere in 16 bits, on the frame's edges, culled, or one above
// culled.
void BoxPatch(Inputs& in, render::Projection& pr, bool grid) {
  const int scale = in.Between(3, 30), left = in.Between(-500, 300), top = in.Between(-300, 250);
  int16_t x = 0, y = 0;
  for (int dc = -render::kPatchHalf; dc <= render::kPatchHalf; ++dc) {
    for (int dr = -render::kPatchHalf; dr <= render::kPatchHalf; ++dr) {
      const auto i = static_cast<std::size_t>(render::PatchIndex(dr, dc));
      if (grid) {
        x = static_cast<int16_t>(left + (dc + 31) * scale + in.Between(-scale, scale));
        y = static_cast<int16_t>(top + (31 - dr) * scale / 2 + in.Between(-scale, scale));
      } else {
        x = in.Coordinate(x);
        y = in.Coordinate(y);
      }
      if (in.OneIn(40)) x = in.OneIn(2) ? render::CULLED : static_cast<int16_t>(render::CULLED + 1);
      pr.ProjX[i] = x;
      pr.ProjY[i] = y;
      // Now and then a corner at the end of the range where no sum wraps.
      if (in.OneIn(60)) {
        const auto end = static_cast<int16_t>((in.OneIn(2) ? -render::kTame : render::kTame - 1) + in.Between(-1, 1));
        (in.OneIn(2) ? pr.ProjX[i] : pr.ProjY[i]) = end;
      }
      pr.WaterFlag[i] = static_cast<int16_t>(in.OneIn(6));
    }
  }
}

TEST(RasteriserEquivalence, BoxAndFlatPatchesPaintWhatTheRulePaints) {
  // The painters whose cells' boxes are formed for many cells at once before
  // their loop (the box modes: what to fill; the flat one: which cells reach
  // nothing), and the same modes band by band: one culled corner hides a
  // cell, corners lie anywhere in 16 bits. The flat patches are grids (far
  // corners make the rule's walk slow; the banded painter's test has them).
  Inputs in(6021);
  auto pr = std::make_unique<render::Projection>();
  PatchPainters painters;
  const TextureBlock texture;
  for (int round = 0; round < 72; ++round) {
    const auto mode = static_cast<int16_t>(round % 3 == 0 ? 0 : (round % 3 == 1 ? 3 : 1));
    BoxPatch(in, *pr, mode == 1 || (round / 3) % 3 != 2);
    ASSERT_TRUE(PaintAsTheRule(*pr, texture, mode, painters)) << "mode " << mode << ", round " << round;
  }
}

TEST(RasteriserEquivalence, RingRowsFormedInLanesAreTheCellByCellOnes) {
  // A piece's rows of the patch, ahead of the eye and behind it, with culled
  // corners and the culling mark's neighbour, corners above, on and below
  // the frame and anywhere in 16 bits: every cell of every row a ring reads.
  Inputs in(7207);
  auto rows = std::make_unique<render::PatchRows>();
  render::RingRow top{}, bottom{}, top_by_cell{}, bottom_by_cell{};
  for (int round = 0; round < 40; ++round) {
    rows->first = static_cast<int16_t>(round % 2 == 0 ? in.Between(-1, 20) : in.Between(-32, -12));
    rows->count = render::kMaxPatchRows;
    for (std::size_t i = 0; i < rows->x.size(); ++i) {
      rows->x[i] = in.OneIn(30) ? (in.OneIn(2) ? render::CULLED : static_cast<int16_t>(render::CULLED + 1))
                                : in.Coordinate(rows->x[i == 0 ? 0 : i - 1]);
      rows->y[i] = in.OneIn(3) ? in.Between(-40, 240) : in.Coordinate(rows->y[i == 0 ? 0 : i - 1]);
    }
    for (int dr = rows->first + 1; dr < rows->first + rows->count; ++dr) {
      render::FormRingRowByCell(*rows, dr, top_by_cell, bottom_by_cell);
      for (const auto& [set, form] : render::FormRingRowWays()) {
        form(*rows, dr, top, bottom);
        for (std::size_t c = 0; c < 61; ++c) {
          ASSERT_EQ(top[c], top_by_cell[c]) << set << ", row " << dr << ", cell " << int(c) - 30 << ", round " << round;
          ASSERT_EQ(bottom[c], bottom_by_cell[c])
              << set << ", row " << dr << ", cell " << int(c) - 30 << ", round " << round;
        }
      }
    }
  }
}

TEST(RasteriserEquivalence, CellBoxesFormedInLanesAreTheCellByCellOnes) {
  Inputs in(6022);
  auto pr = std::make_unique<render::Projection>();
  auto in_lanes = std::make_unique<render::CellBoxes>(), by_cell = std::make_unique<render::CellBoxes>();
  for (int round = 0; round < 48; ++round) {
    BoxPatch(in, *pr, round % 3 != 2);
    const auto mode = static_cast<int16_t>(round / 2 % 3);  // the boxes of the cells, their flat or textured triangles
    render::FormCellBoxesByCell(*by_cell, *pr, render::GroundOf(mode));
    for (const auto& [set, form] : render::FormCellBoxesWays()) {
      form(*in_lanes, *pr, render::GroundOf(mode));
      for (int dc = -30; dc <= 30; ++dc) {
        for (int dr = -30; dr <= 30; ++dr) {
          const auto i = static_cast<std::size_t>(render::PatchIndex(dr, dc));
          const auto where = [&, &name = set] {  // a binding is not captured by every compiler
            return ::testing::Message() << name << ", cell " << dc << ", " << dr << ", round " << round;
          };
          ASSERT_EQ(in_lanes->left[i], by_cell->left[i]) << where();
          ASSERT_EQ(in_lanes->right[i], by_cell->right[i]) << where();
          ASSERT_EQ(in_lanes->top[i], by_cell->top[i]) << where();
          ASSERT_EQ(in_lanes->bottom[i], by_cell->bottom[i]) << where();
        }
      }
    }
  }
}

}  // namespace
}  // namespace flyover
