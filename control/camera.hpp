// The camera: where it stands, how high, how fast it falls, where it looks.
#pragma once

#include <cstdint>

#include "platform/numbers.hpp"

namespace flyover::control {

struct Camera {
  float CamX = 0, CamY = 0;      // position in cells, unbounded
  int16_t CellX = 0, CellY = 0;  // the cell under the camera, 0..127
  int16_t CamZ = 0;              // height in height units
  int16_t Vz = 0;                // positive falls
  int16_t Ground = 0;            // support height this frame
  int16_t Yaw = 0;               // heading, 0..255
  int16_t Pitch = 0;             // small positive values look down
};

// The cell under a position: rounded to 32 bits first, then AND 127, so that
// negative positions wrap correctly.
inline int16_t CellOf(float position) { return static_cast<int16_t>(platform::ToInt32(position) & 127); }

}  // namespace flyover::control
