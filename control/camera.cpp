#include "control/program.hpp"
#include "platform/numbers.hpp"

namespace flyover::control {

using input::scan::kCtrl;
using input::scan::kDown;
using input::scan::kLeft;
using input::scan::kM;
using input::scan::kRight;
using input::scan::kSpace;
using input::scan::kUp;
using platform::Wrap16;

void UpdateCamera(Program& p, const input::MouseState& mouse) {
  Camera& c = p.camera;
  const auto& keys = p.input.keyboard.KeyState;
  const auto& t = p.tables;

  // Move along the heading of the frame just drawn; the right button walks too.
  const int speed = keys[kDown] - keys[kUp] + mouse.right;
  c.CamX = static_cast<float>(c.CamX + speed * static_cast<double>(t.SinTable[static_cast<std::size_t>(c.Yaw)]));
  c.CamY = static_cast<float>(c.CamY + speed * static_cast<double>(t.CosTable[static_cast<std::size_t>(c.Yaw)]));

  // The map flips once per press of M, not on every frame it is held.
  const bool m_down = keys[kM] != 0;
  if (m_down && !p.m_was_down) p.MapVisible = static_cast<int16_t>(1 - p.MapVisible);
  p.m_was_down = m_down;

  c.Yaw = static_cast<int16_t>(Wrap16((keys[kLeft] - keys[kRight]) * 2 + c.Yaw - mouse.x + 160) & 255);

  c.CellX = CellOf(c.CamX);
  c.CellY = CellOf(c.CamY);

  // The water carries the camera at its surface.
  c.Ground = terrain::HeightAt(p.terrain, c.CellX, c.CellY);
  if (c.Ground <= terrain::WATER_LEVEL) c.Ground = terrain::WATER_LEVEL;

  c.CamZ = Wrap16(c.CamZ - c.Vz);
  c.Vz = Wrap16(c.Vz + 1);
  if (c.CamZ < c.Ground) {
    c.CamZ = c.Ground;
    c.Vz = 0;
  }
  if (c.CamZ == c.Ground && keys[kSpace] != 0) c.Vz = -10;               // rises 10, 9, ... 1: 55 units
  if (c.CamZ == terrain::WATER_LEVEL) terrain::RippleSplash(p.ripples);  // every frame on the water

  c.Pitch = p.tables.PitchTable[static_cast<std::size_t>(mouse.y)];
  if (keys[kCtrl] != 0) FireSequence(p);
}

}  // namespace flyover::control
