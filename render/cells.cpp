#include <algorithm>
#include <cstring>

#include "platform/numbers.hpp"
#include "render/render.hpp"
#include "render/tables.hpp"

namespace flyover::render {

using platform::kScreenHeight;
using platform::kScreenWidth;

void PaintCells(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, int16_t render_mode) {
  // Back to front: the far rows of all four quadrants first, and within a row
  // the outer cells first. There is no depth buffer; the order is the depth.
  // Cell (a, b) reaches out to the vertices at offsets a + 1 and b + 1, so 30
  // is the outermost cell the patch holds. The shade of the ring at 31 is 0
  // and it would not be drawn anyway; the bound keeps every corner inside the
  // patch whatever the table holds.
  for (int a = kPatchHalf - 1; a >= 0; --a) {
    for (int b = kPatchHalf - 1; b >= 0; --b) {
      const int16_t shade = t.Shade(a, b);
      if (shade <= 0) continue;
      const auto A = static_cast<int16_t>(a), B = static_cast<int16_t>(b);
      DrawCell(f, pr, tex, render_mode, B, A, shade);
      DrawCell(f, pr, tex, render_mode, B, static_cast<int16_t>(-A), shade);
      DrawCell(f, pr, tex, render_mode, static_cast<int16_t>(-B), A, shade);
      DrawCell(f, pr, tex, render_mode, static_cast<int16_t>(-B), static_cast<int16_t>(-A), shade);
    }
  }
}

void DrawCell(Frame& f, const Projection& pr, const TextureBlock& tex, int16_t render_mode, int16_t dc, int16_t dr,
              int16_t shade) {
  const int v0 = PatchIndex(dr, dc), v1 = PatchIndex(dr, dc + 1);
  const int v2 = PatchIndex(dr - 1, dc), v3 = PatchIndex(dr - 1, dc + 1);
  // Only the first corner's water flag decides the colour of the whole cell.
  const auto colour = static_cast<int16_t>(pr.WaterFlag[v0] * 128 + shade);
  // A cell is drawn whole or not at all: one culled corner hides it.
  if (pr.ProjX[v0] <= CULLED) return;
  if (pr.ProjX[v1] <= CULLED || pr.ProjX[v2] <= CULLED || pr.ProjX[v3] <= CULLED) return;
  const int16_t x0 = pr.ProjX[v0], x1 = pr.ProjX[v1], x2 = pr.ProjX[v2], x3 = pr.ProjX[v3];
  const int16_t y0 = pr.ProjY[v0], y1 = pr.ProjY[v1], y2 = pr.ProjY[v2], y3 = pr.ProjY[v3];
  switch (render_mode) {
    case 2:
      TextureTriangle(f, tex, x0, y0, 0, 0, x1, y1, 15, 0, x2, y2, 0, 15, colour);
      TextureTriangle(f, tex, x3, y3, 15, 15, x1, y1, 15, 0, x2, y2, 0, 15, colour);
      break;
    case 1:
      FillTriangle(f, x0, y0, x1, y1, x2, y2, colour);
      FillTriangle(f, x3, y3, x1, y1, x2, y2, colour);
      break;
    default:
      FillCellBox(f, x0, y0, x1, y1, x2, y2, x3, y3, colour);
      break;
  }
}

void FillCellBox(Frame& f, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3,
                 int16_t y3, int16_t colour) {
  // The whole screen-aligned bounding box of the four corners: a cell seen at
  // an angle paints more than its own shape, and nearer cells paint over it.
  int xmin = std::min({x0, x1, x2, x3}), xmax = std::max({x0, x1, x2, x3});
  int ymin = std::min({y0, y1, y2, y3}), ymax = std::max({y0, y1, y2, y3});
  if (xmin > kScreenWidth - 1 || xmax < 0 || ymin > kScreenHeight - 1 || ymax < 0) return;
  xmin = std::max(xmin, 0);
  xmax = std::min(xmax, kScreenWidth - 1);
  ymin = std::max(ymin, 0);
  ymax = std::min(ymax, kScreenHeight - 1);
  const auto value = static_cast<uint8_t>(colour & 0xFF);
  const auto width = static_cast<std::size_t>(xmax - xmin + 1);
  uint8_t* row = f.pixels() + ymin * kScreenWidth + xmin;
  for (int y = ymin; y <= ymax; ++y, row += kScreenWidth) std::memset(row, value, width);
}

}  // namespace flyover::render
