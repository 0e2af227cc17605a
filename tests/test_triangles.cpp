// The two triangle rasterisers: vertex order, the flat fill's edge stepper
// that falls behind on shallow edges, the textured fill's 16-bit shade
// arithmetic and texel coordinates, and clipping to the frame. (The textured
// fill's Stepper on its own: test_stepper.cpp.) The worked examples hold for
// the fast rasterisers and for the rule they are held to (render/reference.hpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/reference.hpp"
#include "render/stages.hpp"
#include "render/triangles.hpp"

namespace flyover {
namespace {

using render::Frame;
using render::TextureBlock;
using render::TriangleVertex;

constexpr int kW = 320, kH = 200;

uint8_t& Pixel(Frame& f, int x, int y) { return f.pixels()[y * kW + x]; }
uint8_t Pixel(const Frame& f, int x, int y) { return f.pixels()[y * kW + x]; }

std::unique_ptr<Frame> NewFrame(uint8_t fill = 0) {
  auto f = std::make_unique<Frame>();
  std::fill(f->pixels(), f->pixels() + kW * kH, fill);
  return f;
}

// Up to a few differing pixels, by position, so a failure shows where.
::testing::AssertionResult SameFrame(const Frame& actual, const Frame& expected) {
  if (actual.FrameBuffer == expected.FrameBuffer) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  int shown = 0, differing = 0;
  for (std::size_t i = 0; i < actual.FrameBuffer.size(); ++i) {
    if (actual.FrameBuffer[i] == expected.FrameBuffer[i]) continue;
    ++differing;
    if (shown++ < 12) {
      if (i < 4) {
        failure << "header byte " << i;
      } else {
        failure << "(" << (i - 4) % kW << ", " << (i - 4) / kW << ")";
      }
      failure << " is " << int{actual.FrameBuffer[i]} << ", expected " << int{expected.FrameBuffer[i]} << "; ";
    }
  }
  return failure << differing << " bytes differ";
}

// Row y filled from x = from to x = to, both included.
struct Span {
  int y, from, to;
};

std::unique_ptr<Frame> FrameWithSpans(const std::vector<Span>& spans, uint8_t colour) {
  auto f = NewFrame();
  for (const Span& s : spans)
    for (int x = s.from; x <= s.to; ++x) Pixel(*f, x, s.y) = colour;
  return f;
}

// The fast triangles and the rule's, by name.
using FillFunction = void (*)(Frame&, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t);
using TextureFunction = void (*)(Frame&, const TextureBlock&, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                                 int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t);
struct Rasterisers {
  const char* name;
  FillFunction fill;
  TextureFunction texture;
};
const Rasterisers kRasterisers[] = {
    {"fast",
     [](Frame& f, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t colour) {
       render::FillTriangle(f, x1, y1, x2, y2, x3, y3, colour);
     },
     [](Frame& f, const TextureBlock& tex, int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2, int16_t y2,
        int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3,
        int16_t shade) { render::TextureTriangle(f, tex, x1, y1, u1, v1, x2, y2, u2, v2, x3, y3, u3, v3, shade); }},
    {"the rule", render::reference::FillTriangle, render::reference::TextureTriangle},
};

// ---- vertex order ----

TEST(SortByY, OrdersByYAndBreaksTiesWithAFixedTree) {
  struct Case {
    int16_t y1, y2, y3;
    int top, middle, bottom;  // which vertex, 1..3
  };
  const Case cases[] = {
      {0, 1, 2, 1, 2, 3}, {0, 2, 1, 1, 3, 2}, {1, 0, 2, 2, 1, 3}, {2, 0, 1, 2, 3, 1},
      {1, 2, 0, 3, 1, 2}, {2, 1, 0, 3, 2, 1}, {5, 5, 9, 2, 1, 3},  // y1 = y2 < y3
      {5, 5, 1, 3, 2, 1},                                          // y1 = y2 > y3
      {5, 9, 5, 3, 1, 2},                                          // y1 = y3 < y2
      {5, 1, 5, 2, 3, 1},                                          // y1 = y3 > y2
      {9, 5, 5, 3, 2, 1},                                          // y2 = y3 < y1
      {1, 5, 5, 1, 3, 2},                                          // y2 = y3 > y1
      {5, 5, 5, 3, 2, 1},                                          // all three equal
  };
  for (const Case& c : cases) {
    // Each vertex carries its number in x, u and v, which must travel with it.
    const auto v = [](int16_t n, int16_t y) {
      return TriangleVertex{n, y, static_cast<int16_t>(10 * n), static_cast<int16_t>(100 * n)};
    };
    const auto sorted = render::SortByY(v(1, c.y1), v(2, c.y2), v(3, c.y3));
    SCOPED_TRACE(::testing::Message() << "y " << c.y1 << ", " << c.y2 << ", " << c.y3);
    EXPECT_EQ(sorted.top.x, c.top);
    EXPECT_EQ(sorted.middle.x, c.middle);
    EXPECT_EQ(sorted.bottom.x, c.bottom);
    for (const TriangleVertex& s : {sorted.top, sorted.middle, sorted.bottom}) {
      EXPECT_EQ(s.u, 10 * s.x);
      EXPECT_EQ(s.v, 100 * s.x);
    }
    EXPECT_LE(sorted.top.y, sorted.middle.y);
    EXPECT_LE(sorted.middle.y, sorted.bottom.y);
  }
}

// ---- the flat fill ----

TEST(EdgeStepper, MovesAtMostOnePixelARowSoAShallowEdgeFallsBehind) {
  struct Case {
    int16_t x_upper, y_upper, x_lower, y_lower;
    std::vector<int16_t> x;  // after each advance
  };
  const Case cases[] = {
      {0, 0, 10, 2, {1, 2}},  // stops at 2, far short of 10
      {10, 0, 0, 2, {9, 8}},      {0, 0, 4, 4, {1, 2, 3, 4}}, {0, 0, 2, 10, {0, 1, 1, 1, 1, 1, 2, 2, 2, 2}},
      {5, 0, 5, 4, {5, 5, 5, 5}},
  };
  for (const Case& c : cases) {
    render::EdgeStepper edge(c.x_upper, c.y_upper, c.x_lower, c.y_lower);
    EXPECT_EQ(edge.x, c.x_upper);
    std::vector<int16_t> xs;
    for (std::size_t k = 0; k < c.x.size(); ++k) {
      edge.advance();
      xs.push_back(edge.x);
    }
    EXPECT_EQ(xs, c.x) << "edge (" << c.x_upper << ", " << c.y_upper << ") to (" << c.x_lower << ", " << c.y_lower
                       << ")";
  }
}

struct TriangleCase {
  const char* what;
  int16_t x1, y1, x2, y2, x3, y3;
  std::vector<Span> rows;
};

TEST(FillTriangle, FillsExactlyTheRowsItsSteppedEdgesBound) {
  const TriangleCase cases[] = {
      {"flat top: row 10 stays empty",
       0,
       0,
       10,
       0,
       0,
       10,
       {{0, 0, 10}, {1, 0, 9}, {2, 0, 8}, {3, 0, 7}, {4, 0, 6}, {5, 0, 5}, {6, 0, 4}, {7, 0, 3}, {8, 0, 2}, {9, 0, 1}}},
      {"flat bottom: row 0 stays empty",
       10,
       0,
       0,
       10,
       20,
       10,
       {{1, 9, 11},
        {2, 8, 12},
        {3, 7, 13},
        {4, 6, 14},
        {5, 5, 15},
        {6, 4, 16},
        {7, 3, 17},
        {8, 2, 18},
        {9, 1, 19},
        {10, 0, 20}}},
      {"shallow edges: the middle row is filled again by the lower half, nothing right of 15",
       10,
       0,
       0,
       2,
       30,
       4,
       {{1, 9, 11}, {2, 0, 13}, {3, 1, 14}, {4, 2, 15}}},
      {"a shallow short edge moving with the long one: the lower half's long edge is one ahead",
       0,
       0,
       10,
       5,
       10,
       10,
       {{5, 6, 10}, {6, 7, 10}, {7, 8, 10}, {8, 9, 10}, {10, 10, 11}}},
  };
  for (const Rasterisers& r : kRasterisers) {
    for (const TriangleCase& c : cases) {
      auto f = NewFrame();
      r.fill(*f, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, 7);
      EXPECT_TRUE(SameFrame(*f, *FrameWithSpans(c.rows, 7))) << r.name << ": " << c.what;
    }
  }
}

TEST(Rasterisers, DrawNothingForFlatOrOffFrameTriangles) {
  const TriangleCase cases[] = {
      {"three vertices on one row", 0, 50, 100, 50, 300, 50, {}},
      {"three equal vertices", 5, 50, 5, 50, 5, 50, {}},
      {"bottom above the frame", 0, -50, 100, -1, 50, -20, {}},
      {"top below the frame", 0, 200, 100, 300, 50, 250, {}},
      {"wholly left of the frame", -300, 10, -1, 50, -150, 100, {}},
      {"wholly right of the frame", 320, 10, 600, 50, 400, 100, {}},
  };
  TextureBlock texture;
  texture.Texture.fill(200);
  for (const TriangleCase& c : cases) {
    auto flat = NewFrame();
    render::FillTriangle(*flat, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, 7);
    EXPECT_TRUE(SameFrame(*flat, *NewFrame())) << "flat, " << c.what;
    auto textured = NewFrame();
    render::TextureTriangle(*textured, texture, c.x1, c.y1, 0, 0, c.x2, c.y2, 15, 0, c.x3, c.y3, 0, 15, 100);
    EXPECT_TRUE(SameFrame(*textured, *NewFrame())) << "textured, " << c.what;
  }
}

// Rows y of `clipped` against rows y + dy, columns x + dx of `whole`, where
// the clipped triangle is the whole one moved by (-dx, -dy).
void ExpectMovedCopy(const Frame& clipped, const Frame& whole, int dx, int dy, uint8_t untouched) {
  int drawn = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int wx = x + dx, wy = y + dy;
      const bool inside = wx >= 0 && wx < kW && wy >= 0 && wy < kH;
      const uint8_t expected = inside ? Pixel(whole, wx, wy) : untouched;
      if (Pixel(clipped, x, y) != untouched) ++drawn;
      ASSERT_EQ(Pixel(clipped, x, y), expected) << "pixel (" << x << ", " << y << ")";
    }
  }
  EXPECT_GT(drawn, 0);
}

TEST(FillTriangle, RowsAboveTheFrameAreSteppedThroughNotSkipped) {
  // The same triangle 40 rows higher: what shows from row 0 on is the lower
  // part of the whole triangle, edges exactly where they were.
  auto clipped = NewFrame(), whole = NewFrame();
  render::FillTriangle(*clipped, 30, -40, 0, 60, 200, 100, 9);
  render::FillTriangle(*whole, 30, 0, 0, 100, 200, 140, 9);
  ExpectMovedCopy(*clipped, *whole, 0, 40, 0);
  // Also with the middle vertex above the frame: the lower half starts there.
  auto clipped2 = NewFrame(), whole2 = NewFrame();
  render::FillTriangle(*clipped2, 30, -150, 0, -20, 200, 30, 9);
  render::FillTriangle(*whole2, 30, 0, 0, 130, 200, 180, 9);
  ExpectMovedCopy(*clipped2, *whole2, 0, 150, 0);
}

TEST(FillTriangle, TriangleReachingBelowTheFrameIsDrawnDownToRow199) {
  auto clipped = NewFrame(), whole = NewFrame();
  render::FillTriangle(*clipped, 10, 150, 300, 230, 100, 260, 9);  // the middle vertex lies below the frame too
  render::FillTriangle(*whole, 10, 50, 300, 130, 100, 160, 9);
  ExpectMovedCopy(*clipped, *whole, 0, -100, 0);
  for (int x = 0; x < kW; ++x) EXPECT_EQ(Pixel(*clipped, x, 199), Pixel(*whole, x, 99));
}

TEST(FillSpan, WalksFromAToBAndWritesOnlyTheColumnsOnTheFrame) {
  struct Case {
    int16_t y, a, b;
    int from, to;  // from > to: nothing
  };
  const Case cases[] = {
      {7, -5, 400, 0, 319},
      {7, 400, -5, 0, 319},
      {7, 10, 4, 4, 10},
      {7, 4, 10, 4, 10},
      {7, 3, 3, 1, 0},  // both ends at one column: nothing, not one pixel
      {199, 319, 320, 319, 319},
      {0, -1, 0, 0, 0},
      {0, -20, -3, 1, 0},
      {0, 320, 330, 1, 0},
      {100, -32768, 32767, 1, 0},  // 32767 - -32768 is -1 in 16 bits: one step down, wrapping to b
  };
  for (const Case& c : cases) {
    auto f = NewFrame();
    render::FillSpan(*f, c.y, c.a, c.b, 5);
    std::vector<Span> rows;
    if (c.from <= c.to) rows.push_back({c.y, c.from, c.to});
    EXPECT_TRUE(SameFrame(*f, *FrameWithSpans(rows, 5))) << "row " << c.y << " from " << c.a << " to " << c.b;
  }
}

TEST(FillRow, WritesItsBytesAndNoneBesideThemWhateverTheLength) {
  // Every length up to a whole row of the frame, from every start within a
  // word: rows are overlapping stores and must neither leave a gap nor reach
  // past either end.
  for (int n = 1; n <= 320; ++n) {
    for (int start = 8; start < 16; ++start) {
      std::vector<uint8_t> row(344, 0xA5);
      render::FillRow(row.data() + start, n, 0x3C);
      for (int k = 0; k < static_cast<int>(row.size()); ++k) {
        const bool inside = k >= start && k < start + n;
        ASSERT_EQ(row[static_cast<std::size_t>(k)], inside ? 0x3C : 0xA5)
            << n << " bytes from " << start << ", byte " << k;
      }
    }
  }
}

TEST(FillSpan, SpanWiderThan32767ColumnsWalksTheWrappedWayRound) {
  // The direction is the sign of the 16-bit difference b - a, and the walk
  // wraps with x: from 300 up through 32767 and -32768 to -32700 it passes
  // only columns 300..319, and from -20000 down through -32768 and 32767 to
  // 20000 none at all.
  struct Case {
    int16_t a, b;
    int from, to;  // from > to: nothing
  };
  const Case cases[] = {{300, -32700, 300, 319},
                        {-32700, 300, 300, 319},
                        {-20000, 20000, 1, 0},
                        {25188, -8523, 1, 0},
                        {-32768, 0, 0, 319}};  // 0 - -32768 is -32768 in 16 bits
  for (const Case& c : cases) {
    auto f = NewFrame();
    render::FillSpan(*f, 9, c.a, c.b, 5);
    std::vector<Span> rows;
    if (c.from <= c.to) rows.push_back({9, c.from, c.to});
    EXPECT_TRUE(SameFrame(*f, *FrameWithSpans(rows, 5))) << "from " << c.a << " to " << c.b;
  }
}

TEST(FillSpan, WritesTheLowByteOfTheColour) {
  struct Case {
    int16_t colour;
    uint8_t index;
  };
  for (const Case c : {Case{300, 44}, Case{-1, 255}, Case{-64, 192}, Case{256, 0}, Case{127, 127}}) {
    auto f = NewFrame(1);
    render::FillSpan(*f, 3, 0, 2, c.colour);
    EXPECT_EQ(Pixel(*f, 1, 3), c.index) << c.colour;
    auto t = NewFrame(1);
    render::FillTriangle(*t, 0, 0, 10, 0, 0, 10, c.colour);
    EXPECT_EQ(Pixel(*t, 2, 2), c.index) << c.colour;
  }
}

// ---- the textured fill ----

static_assert(render::ShadeTexel(100, 100) == 39);
static_assert(render::ShadeTexel(200, 200) == 157);  // 40000 is read as -25536: -99
static_assert(render::ShadeTexel(255, 255) == 255);
static_assert(render::ShadeTexel(128, 256) == 128);
static_assert(render::ShadeTexel(10, -1) == 0);

TEST(TextureTriangle, ShadesEachTexelIn16BitSignedArithmetic) {
  struct Case {
    uint8_t texel;
    int16_t shade;
    uint8_t colour;
  };
  const Case cases[] = {{100, 100, 39},  {200, 200, 157}, {255, 255, 255}, {128, 256, 128}, {10, -1, 0},
                        {255, 239, 239}, {255, 1, 0},     {0, 111, 0},     {1, 256, 1},     {255, 128, 127}};
  for (const Rasterisers& r : kRasterisers) {
    for (const Case& c : cases) {
      TextureBlock texture;
      texture.Texture.fill(c.texel);
      auto f = NewFrame(77);
      r.texture(*f, texture, 0, 0, 0, 0, 20, 0, 15, 0, 0, 20, 0, 15, c.shade);
      EXPECT_EQ(Pixel(*f, 3, 3), c.colour) << r.name << ": texel " << int{c.texel} << " shade " << c.shade;
    }
  }
}

// Texel (u, v) holds 16 v + u. Under shade 256 the product t * 256 leaves the
// 16-bit range for t >= 128, but divided by 256 it gives back t - 256, whose
// low byte is t: every pixel shows the (u, v) it sampled.
class TexturedCell : public ::testing::Test {
 protected:
  TexturedCell() {
    for (int v = 0; v < 16; ++v)
      for (int u = 0; u < 16; ++u)
        texture.Texture[4 + static_cast<std::size_t>(v * 16 + u)] = static_cast<uint8_t>(v * 16 + u);
  }
  static uint8_t Texel(int u, int v) { return static_cast<uint8_t>((v & 15) * 16 + (u & 15)); }

  // Untouched pixels hold 255, the texel (15, 15) that neither triangle of a
  // cell samples.
  std::unique_ptr<Frame> frame = NewFrame(255);
  std::unique_ptr<Frame> expected = NewFrame(255);
  TextureBlock texture;
};

TEST_F(TexturedCell, FirstTriangleOfAnUprightSquareTrailsItsTexelsByOne) {
  // Row 0 like row 1: 0..15 with u = 0, 0, 1, ..., 14, v = 0. Row y >= 1 runs
  // from 0 to 16 - y with v = y - 1 and u = 0, 0, 1, ...
  for (int x = 0; x <= 15; ++x) Pixel(*expected, x, 0) = Texel(x == 0 ? 0 : x - 1, 0);
  for (int y = 1; y <= 15; ++y)
    for (int x = 0; x <= 16 - y; ++x) Pixel(*expected, x, y) = Texel(x == 0 ? 0 : x - 1, y - 1);
  for (const Rasterisers& r : kRasterisers) {
    SCOPED_TRACE(r.name);
    frame = NewFrame(255);
    r.texture(*frame, texture, 0, 0, 0, 0, 15, 0, 15, 0, 0, 15, 0, 15, 256);
    EXPECT_TRUE(SameFrame(*frame, *expected));
    EXPECT_EQ(Pixel(*frame, 15, 1), Texel(14, 0));
    EXPECT_EQ(Pixel(*frame, 14, 2), Texel(13, 1));
    EXPECT_EQ(Pixel(*frame, 1, 15), Texel(0, 14));
    EXPECT_EQ(Pixel(*frame, 2, 15), 255);
  }
}

TEST_F(TexturedCell, SecondTriangleOfAnUprightSquareLeavesItsTopTwoRowsEmpty) {
  // Rows 0 and 1 stay empty; row y = 2..15 runs from 16 - y to 15 with
  // v = y - 1 and u = 16 - y, 16 - y, 17 - y, ..., 14.
  for (int y = 2; y <= 15; ++y)
    for (int x = 16 - y; x <= 15; ++x) Pixel(*expected, x, y) = Texel(x == 16 - y ? x : x - 1, y - 1);
  for (const Rasterisers& r : kRasterisers) {
    SCOPED_TRACE(r.name);
    frame = NewFrame(255);
    r.texture(*frame, texture, 15, 15, 15, 15, 15, 0, 15, 0, 0, 15, 0, 15, 256);
    EXPECT_TRUE(SameFrame(*frame, *expected));
    EXPECT_EQ(Pixel(*frame, 14, 2), Texel(14, 1));
    EXPECT_EQ(Pixel(*frame, 15, 2), Texel(14, 1));
  }
}

TEST_F(TexturedCell, TextureCoordinatesWrapEvery16Units) {
  struct Case {
    int16_t u, v;
    uint8_t texel;
  };
  const Case cases[] = {{16, 3, Texel(0, 3)},
                        {-1, 3, Texel(15, 3)},
                        {5, 16, Texel(5, 0)},
                        {5, -1, Texel(5, 15)},
                        {-17, 33, Texel(15, 1)}};
  for (const Case& c : cases) {
    auto f = NewFrame(0);
    // Every vertex carries the same (u, v), so every pixel samples it.
    render::TextureTriangle(*f, texture, 0, 0, c.u, c.v, 12, 0, c.u, c.v, 0, 12, c.u, c.v, 256);
    EXPECT_EQ(Pixel(*f, 0, 0), c.texel) << "u " << c.u << " v " << c.v;
    EXPECT_EQ(Pixel(*f, 5, 5), c.texel) << "u " << c.u << " v " << c.v;
  }
}

TEST_F(TexturedCell, RowReachingPastColumn319IsFilledUpTo319AndNoFurther) {
  // Row 10 runs from 300 (u 0) to 500 (u 15); u takes its first step at the
  // 15th pixel.
  render::TextureTriangle(*frame, texture, 300, 10, 0, 0, 500, 10, 15, 0, 300, 20, 0, 15, 256);
  for (int x = 300; x <= 313; ++x) EXPECT_EQ(Pixel(*frame, x, 10), Texel(0, 0)) << x;
  for (int x = 314; x <= 319; ++x) EXPECT_EQ(Pixel(*frame, x, 10), Texel(1, 0)) << x;
  // Nothing spills into the start of the next row or anywhere left of 300.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(Pixel(*frame, x, y), 255) << "pixel (" << x << ", " << y << ")";
}

TEST_F(TexturedCell, RowStartingLeftOfColumnZeroShowsTheSteppedCoordinates) {
  // The same triangle 5 columns further right, whole: column 0 of the clipped
  // one shows what column 5 of the whole one shows, u = 4 on row 0.
  auto whole = NewFrame(255);
  render::TextureTriangle(*frame, texture, 10, 0, 15, 0, -5, 0, 0, 0, -5, 15, 0, 15, 256);
  render::TextureTriangle(*whole, texture, 15, 0, 15, 0, 0, 0, 0, 0, 0, 15, 0, 15, 256);
  EXPECT_EQ(Pixel(*frame, 0, 0), Texel(4, 0));
  ExpectMovedCopy(*frame, *whole, 5, 0, 255);
}

TEST_F(TexturedCell, RowsAboveTheFrameAreSteppedThroughNotSkipped) {
  auto whole = NewFrame(255);
  render::TextureTriangle(*frame, texture, 40, -30, 0, 0, 0, 20, 15, 0, 150, 60, 0, 15, 256);
  render::TextureTriangle(*whole, texture, 40, 0, 0, 0, 0, 50, 15, 0, 150, 90, 0, 15, 256);
  ExpectMovedCopy(*frame, *whole, 0, 30, 255);
}

TEST_F(TexturedCell, TriangleReachingBelowTheFrameIsDrawnDownToRow199) {
  auto whole = NewFrame(255);
  render::TextureTriangle(*frame, texture, 40, 170, 0, 0, 0, 220, 15, 0, 150, 260, 0, 15, 256);
  render::TextureTriangle(*whole, texture, 40, 70, 0, 0, 0, 120, 15, 0, 150, 160, 0, 15, 256);
  ExpectMovedCopy(*frame, *whole, 0, -100, 255);
}

}  // namespace
}  // namespace flyover
