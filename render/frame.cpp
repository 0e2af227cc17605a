#include <array>
#include <cstring>

#include "host/host.hpp"
#include "render/painters.hpp"
#include "render/reference.hpp"
#include "render/stages.hpp"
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

// The painters, one row per ground: the patch projected (ProjectPatch takes
// the widest lanes the processor runs, asked once), the cells painted on the
// caller alone, and a band's cells painted on the drawing threads. (Another
// renderer would be another such table.)
const Painter& PainterFor(Ground ground) {
  static constexpr std::array<Painter, 3> painters{{
      /* Ground::Boxes */ {ProjectPatch, PaintBoxCells, DrawBoxBand},
      /* Ground::Flat */ {ProjectPatch, PaintFlatCells, DrawFlatBand},
      /* Ground::Textured */ {ProjectPatch, PaintTexturedCells, DrawTexturedBand},
  }};
  return painters[static_cast<std::size_t>(ground)];
}

void DrawFrame(Renderer& r, const Tables& t, const View& view, const terrain::Terrain& map,
               const terrain::RippleField& ripples, platform::Surface& screen) {
  if (r.kind == RendererKind::kReference) {
    reference::DrawFrame(r, t, view, map, ripples);
    return;
  }
  const Ground ground = GroundOf(view.RenderMode);
  const Painter& painter = PainterFor(ground);
  const bool banded = ChooseBanded(r.bands, ground);
  ReadViewTrigonometry(r.projection, t, view.Pitch, view.Yaw);
  if (banded) {
    // The map is drawn over the whole frame once the cells are painted: only
    // without it do the bands put their rows on the screen.
    ProjectAndPaintBanded(r.frame, r.projection, r.texture, t, map, ripples, view, r.bands,
                          view.MapVisible ? nullptr : &screen);
  } else {
    painter.project(r.projection, map, ripples, view);
    painter.alone(r.frame, r.projection, r.texture, t, r.boxes);
  }
  if (view.MapVisible) DrawMapOverlay(r.frame, r.projection, map, view.CellX, view.CellY);
}

}  // namespace flyover::render
