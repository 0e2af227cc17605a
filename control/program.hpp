// The whole program: all of its state in one place, owned by whoever runs it,
// and the entry that runs start-up, the frame loop and shutdown.
#pragma once

#include <cstdint>
#include <string_view>

#include "control/camera.hpp"
#include "input/input.hpp"
#include "platform/machine.hpp"
#include "render/render.hpp"
#include "render/tables.hpp"
#include "terrain/ripples.hpp"
#include "terrain/terrain.hpp"

namespace flyover::host {
class Host;
}

namespace flyover::control {

// Clock readings for the frame-rate figure. The clock falls back to 0 at
// midnight; a day is added for every midnight passed, so the figure and the
// average survive a run across midnight.
struct DayClock {
  float last = 0;
  int32_t midnights = 0;
};

struct FrameRate {
  int32_t FrameCount = 0;         // frames drawn since the loop started
  int32_t FramesSinceUpdate = 0;  // frames since the last figure update
  int32_t ShownFps = 0;           // the figure on display
  double StartTime = 0;
  double LastUpdateTime = 0;
  DayClock clock;
};

struct Program {
  Program(host::Host& h, std::string_view command_line);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  host::Host& host;
  platform::Machine machine;
  input::Input input;
  terrain::Terrain terrain;
  terrain::RippleField ripples;
  render::Renderer renderer;
  render::Tables tables;
  Camera camera;
  FrameRate rate;
  int16_t RenderMode = 0;
  int16_t MapVisible = 0;
  bool m_was_down = false;  // M at the previous camera update: the map flips once per press
  int32_t iteration = 0;    // the frame-loop iteration being run
};

// Start-up, frame loop and shutdown. A platform service that fails throws
// platform::Fatal out of here.
void RunProgram(Program& p);

// The pieces, in the order RunProgram uses them.
void StartUp(Program& p);
void FrameLoop(Program& p);
void ShutDown(Program& p);

// One frame-loop iteration's camera update (movement, map, turn, fall, jump,
// splash, pitch, fire).
void CountFrame(Program& p);
void UpdateCamera(Program& p, const input::MouseState& mouse);
void FireSequence(Program& p);

// What the renderer draws from: the camera, the mode and the map switch.
render::View ViewOf(const Program& p);
// One frame: the ripples step (the water shown is this frame's generation),
// the frame is drawn from the view, presented and cleared.
void RenderFrame(Program& p);

// Clock reading for the frame-rate bookkeeping: ReadTimer plus a day for every
// midnight passed since the first reading.
double BookkeepingTime(Program& p);

}  // namespace flyover::control
