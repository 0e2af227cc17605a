#include "control/program.hpp"

#include <array>

#include "host/host.hpp"
#include "platform/numbers.hpp"

namespace flyover::control {

using namespace platform;

Program::Program(host::Host& h, std::string_view command_line) : host(h), machine(h), input(machine.key_queue) {
  machine.command_line.set(command_line);
}

namespace {

constexpr double kDay = 86'400.0;

// The mouse routine of the old driver interface has no counterpart here: the
// host delivers the mouse. Loading it still resets the mouse.
void LoadMouseRoutine(Program& p) { input::MouseReset(p.input.mouse); }

void SetRenderMode(Program& p) {
  std::array<char, 256> buffer{};
  const std::string_view tail = CommandTail(p.machine, buffer);
  p.RenderMode = tail.empty() ? int16_t{0} : ToInt16(ParseNumber(tail));
}

}  // namespace

double BookkeepingTime(Program& p) {
  // The clock falls back to 0 at midnight. A drop of more than half a day
  // between two readings is a midnight passed, and a day is added from then on.
  const float now = ReadTimer(p.machine);
  DayClock& c = p.rate.clock;
  if (static_cast<double>(now) < static_cast<double>(c.last) - kDay / 2) ++c.midnights;
  c.last = now;
  return static_cast<double>(now) + kDay * c.midnights;
}

void CountFrame(Program& p) {
  ++p.rate.FrameCount;
  ++p.rate.FramesSinceUpdate;
}

void StartUp(Program& p) {
  Machine& m = p.machine;
  // The screen is scratch space for the texture and the terrain before the
  // frame buffer is captured from it, so the order matters.
  terrain::SetRippleRoles(p.ripples);
  SetGraphicsMode(m);
  Randomize(m, static_cast<double>(ReadTimer(m)));
  render::SetPaletteRamps(m);
  SetForeground(m, 127);
  SetRenderMode(p);
  // The texture is painted before it is captured: texel row 0 and column 0
  // are 0, the rest 255, which keeps land colours land and water colours
  // water under the shade arithmetic.
  FillBox(m, 1, 1, 15, 15, 255);
  CaptureBlock(m, 0, 0, 15, 15, p.renderer.texture.Texture);
  BuildTables(p.tables);
  terrain::GenerateTerrain(m);
  CaptureBlock(m, 0, 0, 127, 127, p.terrain.HeightMap);
  ClearScreen(m);
  CaptureBlock(m, 0, 0, 319, 199, p.renderer.frame.FrameBuffer);
  LoadMouseRoutine(p);
  input::InstallKeyboardHook(p.input.keyboard);

  Camera& c = p.camera;
  c.CamX = 80.0f;
  c.CamY = 50.0f;
  c.CellX = CellOf(c.CamX);
  c.CellY = CellOf(c.CamY);
  c.CamZ = terrain::HeightAt(p.terrain, c.CellX, c.CellY);  // no water clamp yet
  c.Vz = 0;
  c.Yaw = 0;
  c.Pitch = 0;
  p.rate.FrameCount = 0;
  p.rate.FramesSinceUpdate = 0;
  p.rate.clock = DayClock{};  // the first reading below sets the day's start
  p.rate.StartTime = BookkeepingTime(p);
  p.rate.LastUpdateTime = BookkeepingTime(p);
}

void FrameLoop(Program& p) {
  for (p.iteration = 0;; ++p.iteration) {
    p.host.deliver(p.input, p.machine.Screen, p.machine.dac.palette, p.iteration);
    RenderFrame(p);
    const input::MouseState mouse = input::MouseGetState(p.input.mouse);
    input::MouseSetPosition(p.input.mouse, 160, mouse.y);  // x - 160 is the turn since the last frame
    CountFrame(p);
    if (p.input.keyboard.KeyState[input::scan::kEsc] != 0) return;
    UpdateCamera(p, mouse);

    FrameRate& r = p.rate;
    if (BookkeepingTime(p) - r.LastUpdateTime > 1.0) {
      r.ShownFps = ToInt32(r.FramesSinceUpdate / (BookkeepingTime(p) - r.LastUpdateTime));
      r.FramesSinceUpdate = 0;
      r.LastUpdateTime = BookkeepingTime(p);
    }
    // Over the frame just presented: it is not part of the frame buffer.
    LocateRow(p.machine, 1);
    PrintInteger(p.machine, r.ShownFps);
  }
}

void ShutDown(Program& p) {
  Machine& m = p.machine;
  input::RemoveKeyboardHook(p.input.keyboard);
  m.transcript.length = 0;
  PrintText(m, "Average FPS:");
  PrintReal(m, p.rate.FrameCount / (BookkeepingTime(p) - p.rate.StartTime));
  // Keys typed before the hook went in, or after it came out, end the wait.
  while (PollKey(m).empty()) p.host.wait(p.input, m.Screen, m.dac.palette);
}

void RunProgram(Program& p) {
  StartUp(p);
  FrameLoop(p);
  ShutDown(p);
}

}  // namespace flyover::control
