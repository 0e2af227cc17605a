// The page's address options: any words give options within their ranges,
// or one printable line saying what is wrong.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "host/clock_text.hpp"
#include "host/page_options.hpp"
#include "host/window_settings.hpp"

using flyover::fuzz::Expect;
using flyover::fuzz::Printable;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = flyover::fuzz::Parts(flyover::fuzz::Text(data, size));
  // These are views into the strings of `parts`, which must therefore outlive them. Parts gives at
  // least one part, so empty input is tried as one empty word, not as no words.
  const std::vector<std::string_view> words(parts.begin(), parts.end());
  flyover::host::PageOptions options;
  std::string error;
  if (!flyover::host::ParsePageOptions(words, options, error)) {
    Expect(!error.empty() && Printable(error), "a bad option without one printable line");
    return 0;
  }
  // 0 is in range: BrowserHost runs unpaced at that rate.
  Expect(options.fps >= 0 && options.fps <= flyover::host::kMaxFps, "a frame rate out of range");
  Expect(!options.clock || (*options.clock >= 0 && *options.clock < flyover::host::kDayHundredths),
         "a clock outside the day");
  Expect(!options.frame_cs || *options.frame_cs >= 1, "a clock step below 1");
  Expect(!options.frames || *options.frames >= 0, "a negative frame count");
  std::string_view mode = options.command_line;
  // One sign at most is dropped before the digits are checked: "-12" leaves "12" and passes, "--1"
  // leaves "-1" and ends the run. An empty mode, or a sign alone, passes.
  if (!mode.empty() && (mode[0] == '-' || mode[0] == '+')) mode.remove_prefix(1);
  for (const char c : mode) Expect(c >= '0' && c <= '9', "a mode that is not a whole number");
  return 0;
}
