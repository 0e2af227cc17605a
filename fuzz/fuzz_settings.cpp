// The clock text and the window's settings: any text is a clock or a reason,
// a clock read back from its text is itself, and any environment gives
// settings or one message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "host/clock_text.hpp"
#include "host/window_settings.hpp"

using flyover::fuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = flyover::fuzz::Parts(flyover::fuzz::Text(data, size));

  std::string why;
  if (const auto clock = flyover::host::ParseClockText(parts[0], &why)) {
    Expect(*clock >= 0 && *clock < flyover::host::kDayHundredths, "a clock outside the day");
    const std::string text = flyover::host::FormatClockText(*clock);
    Expect(flyover::host::ParseClockText(text) == clock, "a clock's text reads back as another clock");
  } else {
    Expect(!why.empty() && why.find('\n') == std::string::npos, "a bad clock without a one-line reason");
  }

  static const char* const kNames[] = {"FLYOVER_FPS", "FLYOVER_CLOCK", "FLYOVER_RECORD", "FLYOVER_ASPECT",
                                       "FLYOVER_INTEGER_SCALE"};
  auto env = [&](const char* name) -> const char* {
    for (std::size_t i = 0; i < std::size(kNames); ++i)
      if (std::string_view(name) == kNames[i]) return i < parts.size() ? parts[i].c_str() : nullptr;
    return nullptr;
  };
  flyover::host::WindowSettings settings;
  std::string error;
  if (flyover::host::ReadWindowSettings(env, settings, error)) {
    Expect(settings.fps >= 0 && settings.fps <= flyover::host::kMaxFps, "a frame rate out of range");
  } else {
    Expect(error.rfind("FLYOVER_", 0) == 0, "a bad setting that does not name its variable");
  }
  return 0;
}
