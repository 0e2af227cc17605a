#include <algorithm>
#include <chrono>

#include "platform/numbers.hpp"
#include "render/cell_order.hpp"
#include "render/render.hpp"
#include "render/tables.hpp"
#include "render/triangles.hpp"

namespace flyover::render {

using platform::kScreenWidth;

void PaintCells(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, int16_t render_mode) {
  VisitCells(t, [&](int16_t dc, int16_t dr, int16_t shade) { DrawCell(f, pr, tex, render_mode, dc, dr, shade); });
}

bool ChooseBanded(Bands& bands) {
  if (bands.workers.threads() <= 1) return false;
  // Several threads are not always faster than one (a small frame, busy
  // cores): the way that made frames faster lately is taken, and now and
  // then the other one, so that the choice can change.
  const auto start = std::chrono::steady_clock::now();
  if (bands.frames > 0) {
    // The frame just ended, painted the way the last one was.
    const auto ns = static_cast<float>(std::chrono::duration<double, std::nano>(start - bands.last_start).count());
    float& lately = bands.frame_ns[bands.last_banded ? 1 : 0];
    lately = lately > 0 ? 0.75f * lately + 0.25f * ns : ns;
    // Untimed counts as slower.
    bands.banded = bands.frame_ns[0] <= 0 || (bands.frame_ns[1] > 0 && bands.frame_ns[1] < bands.frame_ns[0]);
  }
  // The other way is tried now and then: every 16th frame while the two are
  // close, more rarely the further apart they are (a try of the slower way
  // costs the difference), at least every 256th frame.
  ++bands.frames;
  const bool probe = --bands.until_try <= 0;
  if (probe) {
    const auto [faster, slower] = std::minmax(bands.frame_ns[0], bands.frame_ns[1]);
    const float apart = faster > 0 ? slower / faster : 1.0f;
    bands.until_try = static_cast<int32_t>(std::min(16.0f * apart * apart, 256.0f));
  }
  const bool banded = !bands.choose || bands.banded != probe;
  bands.last_banded = banded;
  bands.last_start = start;
  // Workers that slept since the last banded frame wake while the patch is
  // projected, not when their bands are due.
  if (banded) bands.workers.Wake();
  return banded;
}

bool ReadCell(const Projection& pr, int16_t dc, int16_t dr, int16_t shade, CellCorners& cell) {
  const int v0 = PatchIndex(dr, dc), v1 = PatchIndex(dr, dc + 1);
  const int v2 = PatchIndex(dr - 1, dc), v3 = PatchIndex(dr - 1, dc + 1);
  // A cell is drawn whole or not at all: one culled corner hides it.
  if (pr.ProjX[v0] <= CULLED) return false;
  if (pr.ProjX[v1] <= CULLED || pr.ProjX[v2] <= CULLED || pr.ProjX[v3] <= CULLED) return false;
  // Only the first corner's water flag decides the colour of the whole cell.
  cell.colour = static_cast<int16_t>(pr.WaterFlag[v0] * 128 + shade);
  cell.x = {pr.ProjX[v0], pr.ProjX[v1], pr.ProjX[v2], pr.ProjX[v3]};
  cell.y = {pr.ProjY[v0], pr.ProjY[v1], pr.ProjY[v2], pr.ProjY[v3]};
  return true;
}

void DrawCell(Frame& f, const Projection& pr, const TextureBlock& tex, int16_t render_mode, int16_t dc, int16_t dr,
              int16_t shade) {
  CellCorners cell;
  if (ReadCell(pr, dc, dr, shade, cell)) DrawCorners(f, tex, render_mode, cell);
}

void DrawCorners(Frame& f, const TextureBlock& tex, int16_t render_mode, const CellCorners& cell, RowWindow rows) {
  const auto& [x0, x1, x2, x3] = cell.x;
  const auto& [y0, y1, y2, y3] = cell.y;
  switch (render_mode) {
    case 2:
      TextureTriangle(f, tex, x0, y0, 0, 0, x1, y1, 15, 0, x2, y2, 0, 15, cell.colour, rows);
      TextureTriangle(f, tex, x3, y3, 15, 15, x1, y1, 15, 0, x2, y2, 0, 15, cell.colour, rows);
      break;
    case 1:
      FillTriangle(f, x0, y0, x1, y1, x2, y2, cell.colour, rows);
      FillTriangle(f, x3, y3, x1, y1, x2, y2, cell.colour, rows);
      break;
    default:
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
  const auto value = static_cast<uint8_t>(colour & 0xFF);
  const int width = xmax - xmin + 1;
  uint8_t* row = f.pixels() + ymin * kScreenWidth + xmin;
  for (int y = ymin; y <= ymax; ++y, row += kScreenWidth) FillRow(row, width, value);
}

}  // namespace flyover::render
