/*
 * Each frame drawn moves the water on by one step, with the stepper that goes with the renderer's
 * kind, so the frames FireSequence draws inside a camera update advance the ripples too.
 */
#include "control/program.hpp"
#include "terrain/ripples.hpp"
#include "terrain/ripples_reference.hpp"

namespace flyover::control {

render::View ViewOf(const Program& p) {
  const Camera& c = p.camera;
  return render::View{c.CellX, c.CellY, c.CamZ, c.Pitch, c.Yaw, p.RenderMode, p.MapVisible != 0};
}

void RenderFrame(Program& p) {
  if (p.renderer.kind == render::RendererKind::kReference) {
    terrain::reference::StepRipples(p.ripples);
  } else {
    terrain::StepRipples(p.ripples);
  }
  render::DrawFrame(p.renderer, p.tables, ViewOf(p), p.terrain, p.ripples, p.machine.Screen);
  render::PresentAndClear(p.renderer, p.machine);
}

}  // namespace flyover::control
