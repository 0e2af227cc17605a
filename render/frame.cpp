#include <cstring>

#include "host/host.hpp"
#include "render/reference.hpp"
#include "render/render.hpp"
#include "render/tables.hpp"

namespace flyover::render {

void PresentAndClear(Renderer& r, platform::Machine& m) {
  Frame& f = r.frame;
  // The bands put their rows on the screen and cleared them as they finished.
  if (r.bands.presented) {
    r.bands.presented = false;
    m.host->present(m.Screen, m.dac.palette);
    return;
  }
  platform::PutBlock(m, 0, 0, f.FrameBuffer);
  m.host->present(m.Screen, m.dac.palette);
  // A bulk zero fill, header included, then the header written again.
  f.FrameBuffer.fill(0);
  f.FrameBuffer[0] = 2560 & 0xFF;
  f.FrameBuffer[1] = 2560 >> 8;
  f.FrameBuffer[2] = 200;
  f.FrameBuffer[3] = 0;
}

void DrawFrame(Renderer& r, const Tables& t, const View& view, const terrain::Terrain& map,
               const terrain::RippleField& ripples, platform::Surface& screen) {
  if (r.kind == RendererKind::kReference) {
    reference::DrawFrame(r, t, view, map, ripples);
    return;
  }
  // The map is drawn over the whole frame once the cells are painted.
  r.bands.screen = view.MapVisible ? nullptr : &screen;
  const bool banded = ChooseBanded(r.bands, view.RenderMode);
  ReadViewTrigonometry(r.projection, t, view.Pitch, view.Yaw);
  if (banded) {
    ProjectAndPaintBanded(r.frame, r.projection, r.texture, t, map, ripples, view, r.bands);
  } else {
    ProjectPatch(r.projection, map, ripples, view);
    PaintCells(r.frame, r.projection, r.texture, t, view.RenderMode, r.boxes);
  }
  if (view.MapVisible) DrawMapOverlay(r.frame, r.projection, map, view.CellX, view.CellY);
}

}  // namespace flyover::render
