#include <array>
#include <cmath>

#include "platform/numbers.hpp"
#include "render/render.hpp"
#include "render/tables.hpp"
#include "terrain/ripples.hpp"
#include "terrain/terrain.hpp"

namespace flyover::render {

using terrain::RippleGrid;

namespace {

constexpr int kWaterThreshold = 80;  // heights below are water
constexpr int kWaterBase = 80;       // calm water
constexpr int kRippleDivisor = 6;
constexpr double kHeightScale = 6.0;  // height units per cell
constexpr double kEyeOffset = 8.0;    // the eye stands 48 height units above CamZ
constexpr double kNearLimit = 1.0;
constexpr double kFocal = 100.0;
constexpr double kCentreX = 160.0, kCentreY = 100.0;

}  // namespace

void ReadViewTrigonometry(Projection& pr, const Tables& t, int16_t pitch, int16_t yaw) {
  pr.SinPitch = t.SinTable[static_cast<std::size_t>(pitch & 255)];
  pr.CosPitch = t.CosTable[static_cast<std::size_t>(pitch & 255)];
  pr.SinYaw = t.SinTable[static_cast<std::size_t>(yaw & 255)];
  pr.CosYaw = t.CosTable[static_cast<std::size_t>(yaw & 255)];
}

void ProjectPatch(Projection& pr, const terrain::Terrain& map, const terrain::RippleField& ripples, const View& cam) {
  const double sin_pitch = pr.SinPitch, cos_pitch = pr.CosPitch;
  const double sin_yaw = pr.SinYaw, cos_yaw = pr.CosYaw;
  // Values "held in single precision" are rounded to float where they are
  // formed; everything else runs in double up to the final rounding. What
  // depends on one offset or one height alone is formed once per patch.
  std::array<float, 256> height_term;  // E for every height
  for (int h = 0; h < 256; ++h)
    height_term[static_cast<std::size_t>(h)] =
        static_cast<float>(platform::Wrap16(cam.CamZ - h) / kHeightScale + kEyeOffset);
  std::array<float, kPatchSide> column_term;  // Gc = dc SinYaw
  std::array<double, kPatchSide> column_x;    // dc CosYaw
  for (int dc = -kPatchHalf; dc <= kPatchHalf; ++dc) {
    column_term[static_cast<std::size_t>(dc + kPatchHalf)] = static_cast<float>(dc * sin_yaw);
    column_x[static_cast<std::size_t>(dc + kPatchHalf)] = dc * cos_yaw;
  }
  const RippleGrid& water = ripples.current();
  for (int y = cam.CellY - kPatchHalf; y <= cam.CellY + kPatchHalf; ++y) {
    const int dr = cam.CellY - y;
    const float fr = static_cast<float>(dr * cos_yaw);
    const double row_x = dr * sin_yaw;
    const uint8_t* heights = &map.HeightMap[terrain::MapIndex(0, y)];
    // The ripple cell of (dr, dc) is this one plus dc; past the grid's end,
    // calm water.
    const int ripple_row = terrain::kRippleCentre + terrain::kRippleSize * dr;
    for (int dc = -kPatchHalf; dc <= kPatchHalf; ++dc) {
      const auto at = static_cast<std::size_t>(PatchIndex(dr, dc));
      const auto column = static_cast<std::size_t>(dc + kPatchHalf);
      int h = heights[(cam.CellX + dc) & 127];
      const bool is_water = h < kWaterThreshold;
      if (is_water) {
        const int index = ripple_row + dc;
        const int sample = index < terrain::kRippleCells ? water[static_cast<std::size_t>(index)] : 0;
        h = kWaterBase + sample / kRippleDivisor;
      }
      pr.WaterFlag[at] = is_water ? 1 : 0;
      const float e = height_term[static_cast<std::size_t>(h)];
      const double f = static_cast<double>(fr) - static_cast<double>(column_term[column]);
      const float d = static_cast<float>(f * cos_pitch + e * sin_pitch);
      if (d > kNearLimit) {
        const float w = static_cast<float>(kFocal / d);
        pr.ProjX[at] = platform::ToInt16((column_x[column] + row_x) * w + kCentreX);
        pr.ProjY[at] = platform::ToInt16((e * cos_pitch - f * sin_pitch) * w + kCentreY);
      } else {
        pr.ProjX[at] = CULLED;
        pr.ProjY[at] = CULLED;
      }
    }
  }
}

}  // namespace flyover::render
