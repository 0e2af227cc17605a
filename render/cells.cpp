#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/numbers.hpp"
#include "render/cell_order.hpp"
#include "render/lanes.hpp"
#include "render/painters.hpp"
#include "render/stages.hpp"
#include "render/tables.hpp"
#include "render/triangles.hpp"

namespace flyover::render {

using platform::kScreenHeight;
using platform::kScreenWidth;

namespace {

// Rows of `width` bytes of one value from p, one under the other: how a row
// is filled is chosen once for all of them.
void FillRows(uint8_t* p, int width, int height, uint8_t value) {
  std::array<uint8_t, 16> v16;
  v16.fill(value);
  const auto rows = [&](auto fill) {
    for (int y = 0; y < height; ++y, p += kScreenWidth) fill(p);
  };
  // Two stores of a size that fits the row, the second ending at its end.
  const auto pair = [&](auto size) {
    rows([&](uint8_t* q) {
      std::memcpy(q, v16.data(), size);
      std::memcpy(q + width - size, v16.data(), size);
    });
  };
  if (width > 32) {
    const auto slice = lanes::Native::U8::Splat(value);
    rows([&](uint8_t* q) { FillSlices(q, width, slice); });
  } else if (width >= 16) {
    pair(std::integral_constant<std::size_t, 16>{});
  } else if (width >= 8) {
    pair(std::integral_constant<std::size_t, 8>{});
  } else if (width >= 4) {
    pair(std::integral_constant<std::size_t, 4>{});
  } else if (width >= 2) {
    pair(std::integral_constant<std::size_t, 2>{});
  } else {
    rows([&](uint8_t* q) { *q = value; });
  }
}

// The corners of cell (dc, dr) and its colour; false when a corner is culled.
[[gnu::always_inline]] inline bool ReadCorners(const Projection& pr, int16_t dc, int16_t dr, int16_t shade,
                                               CellCorners& cell) {
  const auto v0 = static_cast<std::size_t>(PatchIndex(dr, dc));
  const std::size_t v1 = v0 + kPatchSide, v2 = v0 - 1, v3 = v1 - 1;
  const int16_t x0 = pr.ProjX[v0], x1 = pr.ProjX[v1], x2 = pr.ProjX[v2], x3 = pr.ProjX[v3];
  // A cell is drawn whole or not at all: one culled corner hides it, and the
  // least of the four tells.
  if (std::min({x0, x1, x2, x3}) <= CULLED) return false;
  cell.x = {x0, x1, x2, x3};
  // Only the first corner's water flag decides the colour of the whole cell.
  cell.colour = static_cast<int16_t>(pr.WaterFlag[v0] * 128 + shade);
  cell.y = {pr.ProjY[v0], pr.ProjY[v1], pr.ProjY[v2], pr.ProjY[v3]};
  return true;
}

// Cell (dc, dr) as a box straight from the projection.
[[gnu::always_inline]] inline void BoxCell(Frame& f, const Projection& pr, int16_t dc, int16_t dr, int16_t shade,
                                           RowWindow rows) {
  // Corners V0, V1 (one column on), V2 (one row back), V3, as ReadCell reads
  // them, but only the x until the culling test is passed: a box needs no
  // CellCorners.
  const auto v0 = static_cast<std::size_t>(PatchIndex(dr, dc));
  const std::size_t v1 = v0 + kPatchSide, v2 = v0 - 1, v3 = v1 - 1;
  const int x0 = pr.ProjX[v0], x1 = pr.ProjX[v1], x2 = pr.ProjX[v2], x3 = pr.ProjX[v3];
  int xmin = std::min({x0, x1, x2, x3});
  if (xmin <= CULLED) return;  // one culled corner hides the cell
  const int y0 = pr.ProjY[v0], y1 = pr.ProjY[v1], y2 = pr.ProjY[v2], y3 = pr.ProjY[v3];
  int xmax = std::max({x0, x1, x2, x3});
  int ymin = std::min({y0, y1, y2, y3}), ymax = std::max({y0, y1, y2, y3});
  // The four rejections as one test: off the frame on any side is common.
  if ((xmin > kScreenWidth - 1) | (xmax < 0) | (ymin > rows.last) | (ymax < rows.first)) return;
  xmin = std::max(xmin, 0);
  xmax = std::min(xmax, kScreenWidth - 1);
  ymin = std::max<int>(ymin, rows.first);
  ymax = std::min<int>(ymax, rows.last);
  const auto colour = static_cast<uint8_t>((pr.WaterFlag[v0] * 128 + shade) & 0xFF);
  FillRows(f.pixels() + ymin * kScreenWidth + xmin, xmax - xmin + 1, ymax - ymin + 1, colour);
}

}  // namespace

void FormCellBoxesByCell(CellBoxes& boxes, const Projection& pr, Ground ground) {
  const bool triangles = ground != Ground::Boxes;
  for (int dc = -(kCellRings - 1); dc <= kCellRings - 1; ++dc) {
    for (int dr = -(kCellRings - 1); dr <= kCellRings - 1; ++dr) {
      const auto v0 = static_cast<std::size_t>(PatchIndex(dr, dc));
      const std::size_t v1 = v0 + kPatchSide, v2 = v0 - 1, v3 = v1 - 1;
      const int xmin = std::min({pr.ProjX[v0], pr.ProjX[v1], pr.ProjX[v2], pr.ProjX[v3]});
      const int xmax = std::max({pr.ProjX[v0], pr.ProjX[v1], pr.ProjX[v2], pr.ProjX[v3]});
      const int ymin = std::min({pr.ProjY[v0], pr.ProjY[v1], pr.ProjY[v2], pr.ProjY[v3]});
      const int ymax = std::max({pr.ProjY[v0], pr.ProjY[v1], pr.ProjY[v2], pr.ProjY[v3]});
      const int overrun = ground == Ground::Flat ? kFlatOverrun : (ground == Ground::Textured ? xmax - xmin : 0);
      const int left = xmin - overrun, right = xmax + overrun;
      const bool wild = triangles && (xmin < -kTame || xmax > kTame - 1 || ymin < -kTame || ymax > kTame - 1);
      const bool hidden =
          xmin <= CULLED || (!wild && (left > kScreenWidth - 1 || right < 0 || ymin > kScreenHeight - 1 || ymax < 0));
      boxes.left[v0] = static_cast<int16_t>(hidden ? 1 : (wild ? 0 : std::max(left, 0)));
      boxes.right[v0] =
          static_cast<int16_t>(hidden ? 0 : (wild ? kScreenWidth - 1 : std::min(right, kScreenWidth - 1)));
      boxes.top[v0] = static_cast<int16_t>(wild ? 0 : std::max(ymin, 0));
      boxes.bottom[v0] = static_cast<int16_t>(wild ? kScreenHeight - 1 : std::min(ymax, kScreenHeight - 1));
    }
  }
}

namespace {

// Built for each kind of box, so that the boxes' own loop holds nothing of
// the triangles'.
template <class L, Ground kGround>
void FormCellBoxesByLanes(CellBoxes& boxes, const Projection& pr) {
  using I16 = typename L::I16;
  constexpr bool triangles = kGround != Ground::Boxes;
  // A lane's worth of cells of a column at once, rows -30..30 in groups, the
  // last overlapping the one before: their corners V0, V1 (one column on), V2
  // (one row back) and V3 lie in order in the grids.
  constexpr int kWidth = I16::kLanes, kFirst = -(kCellRings - 1), kCells = 2 * kCellRings - 1;
  // Kept: made once, not at every use.
  const I16 culled = Kept(I16::Splat(CULLED + 1)), zero = I16::Splat(0), one = Kept(I16::Splat(1));
  const I16 right_side = Kept(I16::Splat(kScreenWidth - 1)), bottom_side = Kept(I16::Splat(kScreenHeight - 1));
  const I16 flat_overrun = Kept(I16::Splat(kGround == Ground::Flat ? kFlatOverrun : 0));
  // Beyond kTame: below -kTame or above kTame - 1, never for boxes.
  const I16 tame_low = Kept(I16::Splat(triangles ? -kTame : INT16_MIN));
  const I16 tame_high = Kept(I16::Splat(triangles ? kTame - 1 : INT16_MAX));
  const auto load = [](const std::array<int16_t, kPatchVertices>& grid, std::size_t at) {
    return I16::Load(&grid[at]);
  };
  for (int dc = kFirst; dc <= -kFirst; ++dc) {
    for (int k = 0; k < kCells; k += kWidth) {
      const int dr = kFirst + std::min(k, kCells - kWidth);
      const auto v0 = static_cast<std::size_t>(PatchIndex(dr, dc));
      const std::size_t v1 = v0 + kPatchSide, v2 = v0 - 1, v3 = v1 - 1;
      const I16 x0 = load(pr.ProjX, v0), x1 = load(pr.ProjX, v1), x2 = load(pr.ProjX, v2), x3 = load(pr.ProjX, v3);
      const I16 y0 = load(pr.ProjY, v0), y1 = load(pr.ProjY, v1), y2 = load(pr.ProjY, v2), y3 = load(pr.ProjY, v3);
      const I16 xmin = Least4(x0, x1, x2, x3), xmax = Most4(x0, x1, x2, x3);
      const I16 ymin = Least4(y0, y1, y2, y3), ymax = Most4(y0, y1, y2, y3);
      // Saturating: a corner near 16 bits' end stays on its side.
      const I16 overrun = kGround == Ground::Textured ? SubSat(xmax, xmin) : flat_overrun;
      const I16 left = SubSat(xmin, overrun), right = AddSat(xmax, overrun);
      const I16 wild =
          (Less(xmin, tame_low) | Greater(xmax, tame_high)) | (Less(ymin, tame_low) | Greater(ymax, tame_high));
      const I16 off = (Greater(left, right_side) | Less(right, zero)) | (Greater(ymin, bottom_side) | Less(ymax, zero));
      const I16 hidden = Less(xmin, culled) | AndNot(wild, off);
      const auto at = static_cast<std::size_t>(PatchIndex(dr, dc));
      Store(Select(hidden, one, AndNot(wild, Max(left, zero))), &boxes.left[at]);
      Store(AndNot(hidden, Select(wild, right_side, Min(right, right_side))), &boxes.right[at]);
      Store(AndNot(wild, Max(ymin, zero)), &boxes.top[at]);
      Store(Select(wild, bottom_side, Min(ymax, bottom_side)), &boxes.bottom[at]);
    }
  }
}

// The way of forming the boxes of each ground, on set L.
template <class L>
void FormCellBoxesOn(CellBoxes& boxes, const Projection& pr, Ground ground) {
  switch (ground) {
    case Ground::Flat:
      FormCellBoxesByLanes<L, Ground::Flat>(boxes, pr);
      break;
    case Ground::Textured:
      FormCellBoxesByLanes<L, Ground::Textured>(boxes, pr);
      break;
    case Ground::Boxes:
      FormCellBoxesByLanes<L, Ground::Boxes>(boxes, pr);
      break;
  }
}

}  // namespace

void FormCellBoxes(CellBoxes& boxes, const Projection& pr, Ground ground) {
  FormCellBoxesOn<lanes::Native>(boxes, pr, ground);
}

const lanes::Ways<FormCellBoxesRun>& FormCellBoxesWays() {
  static const lanes::Ways<FormCellBoxesRun> ways(lanes::IntegerSets{}, []<class L>() { return &FormCellBoxesOn<L>; });
  return ways;
}

void PaintCells(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, Ground ground,
                CellBoxes& boxes) {
  PainterFor(ground).alone(f, pr, tex, t, boxes);
}

namespace {

// The cells that can reach the frame, in painter's order, corners read: many
// are known to reach nothing before the loop, which reads no corner of theirs.
template <class Draw>
void VisitReachingCells(const Projection& pr, const Tables& t, const CellBoxes& boxes, Draw draw) {
  VisitCells(t, [&](int16_t dc, int16_t dr, int16_t shade) {
    const auto i = static_cast<std::size_t>(PatchIndex(dr, dc));
    if (boxes.left[i] > boxes.right[i]) return;
    CellCorners cell;
    if (ReadCorners(pr, dc, dr, shade, cell)) draw(cell);
  });
}

}  // namespace

void PaintBoxCells(Frame& f, const Projection& pr, const TextureBlock&, const Tables& t, CellBoxes& boxes) {
  // The boxes formed first, many cells at a time; the loop then only reads a
  // cell's box and fills it.
  FormCellBoxes(boxes, pr, Ground::Boxes);
  uint8_t* const pixels = f.pixels();
  VisitCells(
      t, [&](int16_t dc, int16_t dr, int16_t shade) __attribute__((always_inline)) {
        const auto i = static_cast<std::size_t>(PatchIndex(dr, dc));
        const int left = boxes.left[i], right = boxes.right[i];
        if (left > right) return;
        const int top = boxes.top[i];
        // Only the first corner's water flag decides the colour of the whole cell.
        const auto colour = static_cast<uint8_t>((pr.WaterFlag[i] * 128 + shade) & 0xFF);
        FillRows(pixels + top * kScreenWidth + left, right - left + 1, boxes.bottom[i] - top + 1, colour);
      });
}

void PaintFlatCells(Frame& f, const Projection& pr, const TextureBlock&, const Tables& t, CellBoxes& boxes) {
  FormCellBoxes(boxes, pr, Ground::Flat);
  FlatCells cells(f);
  VisitReachingCells(pr, t, boxes, [&](const CellCorners& cell) { cells.add(cell); });
  cells.flush();
}

void PaintTexturedCells(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, CellBoxes& boxes) {
  FormCellBoxes(boxes, pr, Ground::Textured);
  const TextureKind kind = ClassifyTexture(tex);
  VisitReachingCells(pr, t, boxes, [&](const CellCorners& cell) { TextureCellTriangles(f, tex, kind, cell); });
}

bool ReadCell(const Projection& pr, int16_t dc, int16_t dr, int16_t shade, CellCorners& cell) {
  return ReadCorners(pr, dc, dr, shade, cell);
}

void DrawCell(Frame& f, const Projection& pr, const TextureBlock& tex, Ground ground, int16_t dc, int16_t dr,
              int16_t shade) {
  if (ground == Ground::Boxes) {
    DrawCellBox(f, pr, dc, dr, shade);
    return;
  }
  CellCorners cell;
  if (ReadCell(pr, dc, dr, shade, cell)) DrawCorners(f, tex, ground, cell);
}

void DrawCellBox(Frame& f, const Projection& pr, int16_t dc, int16_t dr, int16_t shade, RowWindow rows) {
  BoxCell(f, pr, dc, dr, shade, rows);
}

void DrawCorners(Frame& f, const TextureBlock& tex, Ground ground, const CellCorners& cell, RowWindow rows) {
  DrawCorners(f, tex, ground == Ground::Textured ? ClassifyTexture(tex) : TextureKind{}, ground, cell, rows);
}

void DrawCorners(Frame& f, const TextureBlock& tex, const TextureKind& kind, Ground ground, const CellCorners& cell,
                 RowWindow rows) {
  const auto& [x0, x1, x2, x3] = cell.x;
  const auto& [y0, y1, y2, y3] = cell.y;
  switch (ground) {
    case Ground::Textured:
      TextureCellTriangles(f, tex, kind, cell, rows);
      break;
    case Ground::Flat:
      FillCellTriangles(f, cell, rows);
      break;
    case Ground::Boxes:
      FillCellBox(f, x0, y0, x1, y1, x2, y2, x3, y3, cell.colour, rows);
      break;
  }
}

void FillCellBox(Frame& f, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3,
                 int16_t y3, int16_t colour, RowWindow rows) {
  // The whole screen-aligned bounding box of the four corners: a cell seen at
  // an angle paints more than its own shape, and nearer cells paint over it.
  int xmin = std::min({x0, x1, x2, x3}), xmax = std::max({x0, x1, x2, x3});
  int ymin = std::min({y0, y1, y2, y3}), ymax = std::max({y0, y1, y2, y3});
  if (xmin > kScreenWidth - 1 || xmax < 0 || ymin > rows.last || ymax < rows.first) return;
  xmin = std::max(xmin, 0);
  xmax = std::min(xmax, kScreenWidth - 1);
  ymin = std::max<int>(ymin, rows.first);
  ymax = std::min<int>(ymax, rows.last);
  FillRows(f.pixels() + ymin * kScreenWidth + xmin, xmax - xmin + 1, ymax - ymin + 1,
           static_cast<uint8_t>(colour & 0xFF));
}

}  // namespace flyover::render
