// The settings file: any text gives settings within their ranges or one
// printable line naming the file and line; the window's lines written into
// it read back as the place written, and leave the user's settings as they
// were.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.hpp"
#include "host/window_settings.hpp"

using flyover::fuzz::Expect;
using flyover::fuzz::Printable;
using flyover::host::WindowPlace;
using flyover::host::WindowSettings;

namespace {

bool SameUserSettings(const WindowSettings& a, const WindowSettings& b) {
  return a.fps == b.fps && a.shape.aspect_correction == b.shape.aspect_correction &&
         a.shape.integer_scale == b.shape.integer_scale;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text = flyover::fuzz::Text(data, size);
  const std::string name = "/config/flyover\n.conf";
  WindowSettings read;
  std::string warning;
  if (!flyover::host::ParseSettingsText(name, text, read, warning)) {
    Expect(warning.rfind("$'/config/flyover\\012.conf':", 0) == 0, "a warning that does not name the file");
    Expect(Printable(warning), "a warning that is not one printable line");
  }
  Expect(read.fps >= 0 && read.fps <= flyover::host::kMaxFps, "a frame rate out of range");

  const WindowPlace place{static_cast<int>(size % 2001) - 1000, static_cast<int>(size % 777),
                          1 + static_cast<int>(size), 1 + static_cast<int>(size % 500)};
  const std::string written = flyover::host::SettingsTextWithPlace(text, place, size % 2 == 1);
  WindowSettings again;
  // The lines not understood stay as they were; the window's own read back.
  flyover::host::ParseSettingsText(name, written, again, warning);
  Expect(again.place == place, "the written place reads back as another");
  Expect(again.fullscreen == (size % 2 == 1), "the written fullscreen state reads back as another");
  Expect(SameUserSettings(read, again), "writing the window's lines changed the user's settings");
  return 0;
}
