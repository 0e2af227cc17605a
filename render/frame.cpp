#include <cstring>

#include "control/program.hpp"
#include "host/host.hpp"
#include "render/render.hpp"
#include "terrain/ripples.hpp"

namespace flyover::render {

void PresentAndClear(Frame& f, platform::Machine& m) {
  platform::PutBlock(m, 0, 0, f.FrameBuffer);
  m.host->present(m.Screen, m.dac.palette);
  // A bulk zero fill, header included, then the header written again.
  f.FrameBuffer.fill(0);
  f.FrameBuffer[0] = 2560 & 0xFF;
  f.FrameBuffer[1] = 2560 >> 8;
  f.FrameBuffer[2] = 200;
  f.FrameBuffer[3] = 0;
}

void RenderFrame(control::Program& p) {
  Renderer& r = p.renderer;
  terrain::StepRipples(p.ripples);  // the water shown is this frame's generation
  ReadViewTrigonometry(r.projection, p.tables, p.camera.Pitch, p.camera.Yaw);
  ProjectPatch(r.projection, p.terrain, p.ripples, p.camera);
  PaintCells(r.frame, r.projection, r.texture, p.tables, p.RenderMode, r.bands);
  if (p.MapVisible != 0) DrawMapOverlay(r.frame, r.projection, p.terrain, p.camera.CellX, p.camera.CellY);
  PresentAndClear(r.frame, p.machine);
}

}  // namespace flyover::render
