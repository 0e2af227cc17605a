#include <cmath>

#include "control/program.hpp"
#include "host/host.hpp"
#include "platform/numbers.hpp"
#include "terrain/terrain.hpp"

namespace flyover::control {

using platform::ToInt32;
using platform::Wrap16;
using render::kHalfTurn;
using render::Tables;

namespace {

constexpr int16_t kCraterRadius = 16;

}  // namespace

void FireSequence(Program& p) {
  Camera& c = p.camera;
  const Tables& t = p.tables;
  const auto sin_yaw = [&] { return static_cast<double>(t.SinTable[static_cast<std::size_t>(c.Yaw)]); };
  const auto cos_yaw = [&] { return static_cast<double>(t.CosTable[static_cast<std::size_t>(c.Yaw)]); };

  const int16_t saved_x = c.CellX, saved_y = c.CellY;
  float flight_x = c.CamX, flight_y = c.CamY;
  c.Vz = -20;

  // Tilt up to 250. These frames are not counted.
  do {
    c.Pitch = static_cast<int16_t>((c.Pitch - 1) & 255);
    RenderFrame(p);
  } while (c.Pitch != 250);

  // Flight: one cell forward a frame over the raw ground; the projectile
  // passes through water. The view follows the slope of the arc.
  int32_t steps = 0;
  do {
    flight_x = static_cast<float>(flight_x - sin_yaw());
    flight_y = static_cast<float>(flight_y - cos_yaw());
    c.CellX = CellOf(flight_x);
    c.CellY = CellOf(flight_y);
    c.Ground = terrain::HeightAt(p.terrain, c.CellX, c.CellY);
    c.CamZ = Wrap16(c.CamZ - c.Vz);
    c.Vz = Wrap16(c.Vz + 1);
    if (c.CamZ < c.Ground) c.CamZ = c.Ground;
    c.Pitch = static_cast<int16_t>(ToInt32(std::atan(c.Vz / 8.0) * 128.0 / kHalfTurn) & 255);
    RenderFrame(p);
    CountFrame(p);
    ++steps;
  } while (c.CamZ != c.Ground);

  terrain::CarveCrater(p.terrain, c.CellX, c.CellY, kCraterRadius);
  p.host.crater_blown();

  // Blast: thrown up and spinning, back to the height recorded at impact
  // (the ground before the crater was carved).
  c.Pitch = 47;
  c.Vz = -32;
  const int16_t saved_yaw = c.Yaw;
  do {
    c.Vz = Wrap16(c.Vz + 1);
    c.CamZ = Wrap16(c.CamZ - c.Vz);
    if (c.CamZ < c.Ground) {
      c.CamZ = c.Ground;
      c.Vz = 0;
    }
    c.Yaw = static_cast<int16_t>((c.Yaw + 4) & 255);
    RenderFrame(p);
    CountFrame(p);
  } while (c.CamZ != c.Ground);

  // Level out.
  c.Yaw = saved_yaw;
  do {
    c.Pitch = static_cast<int16_t>((c.Pitch - 1) & 255);
    RenderFrame(p);
    CountFrame(p);
  } while (c.Pitch != 0);

  // Walk back along the path at ground level, from the wrapped landing cell.
  flight_x = static_cast<float>(c.CellX);
  flight_y = static_cast<float>(c.CellY);
  for (int32_t i = 0; i < steps; ++i) {
    flight_x = static_cast<float>(flight_x + sin_yaw());
    flight_y = static_cast<float>(flight_y + cos_yaw());
    c.CellX = CellOf(flight_x);
    c.CellY = CellOf(flight_y);
    c.CamZ = terrain::HeightAt(p.terrain, c.CellX, c.CellY);
    RenderFrame(p);
    CountFrame(p);
  }

  c.CellX = saved_x;
  c.CellY = saved_y;
  c.CamZ = terrain::HeightAt(p.terrain, c.CellX, c.CellY);
}

}  // namespace flyover::control
