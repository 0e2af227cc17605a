#include <cmath>

#include "platform/numbers.hpp"
#include "render/render.hpp"
#include "render/tables.hpp"
#include "terrain/ripples.hpp"
#include "terrain/terrain.hpp"

namespace flyover::render {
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
  for (int y = cam.CellY - kPatchHalf; y <= cam.CellY + kPatchHalf; ++y) {
    const int dr = cam.CellY - y;
    // Values "held in single precision" are rounded to float where they are
    // formed; everything else runs in double up to the final rounding.
    const float fr = static_cast<float>(dr * cos_yaw);
    for (int x = cam.CellX - kPatchHalf; x <= cam.CellX + kPatchHalf; ++x) {
      const int dc = x - cam.CellX;
      const int at = PatchIndex(dr, dc);
      int h = terrain::HeightAt(map, x, y);
      if (h < kWaterThreshold) {
        h = kWaterBase + terrain::RippleSample(ripples, dr, dc) / kRippleDivisor;
        pr.WaterFlag[at] = 1;
      } else {
        pr.WaterFlag[at] = 0;
      }
      const float e = static_cast<float>(platform::Wrap16(cam.CamZ - h) / kHeightScale + kEyeOffset);
      const float gc = static_cast<float>(dc * sin_yaw);
      const double f = static_cast<double>(fr) - static_cast<double>(gc);
      const float d = static_cast<float>(f * cos_pitch + e * sin_pitch);
      if (d > kNearLimit) {
        const float w = static_cast<float>(kFocal / d);
        pr.ProjX[at] = platform::ToInt16((dc * cos_yaw + dr * sin_yaw) * w + kCentreX);
        pr.ProjY[at] = platform::ToInt16((e * cos_pitch - f * sin_pitch) * w + kCentreY);
      } else {
        pr.ProjX[at] = CULLED;
        pr.ProjY[at] = CULLED;
      }
    }
  }
}

}  // namespace flyover::render
