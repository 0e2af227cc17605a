// flyover's command line: any words give settings within their ranges, or
// one printable line; the program's own words are the words after the
// options, one blank apart.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "host/clock_text.hpp"
#include "host/window_settings.hpp"

using flyover::fuzz::Expect;
using flyover::fuzz::Printable;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<std::string> words = flyover::fuzz::Parts(flyover::fuzz::Text(data, size));
  std::vector<const char*> args;
  // The pointers lead into `words`, which must stay unchanged while `args` is in use. No part
  // holds a NUL byte, so each C string carries its whole part.
  for (const std::string& w : words) args.push_back(w.c_str());

  flyover::host::CommandLine line;
  std::string error;
  if (!flyover::host::ParseCommandLine(args, line, error)) {
    Expect(!error.empty() && Printable(error), "a usage error that is not one printable line");
    return 0;
  }
  // Joining n words takes n - 1 blanks, and the input already had as many NUL bytes between them,
  // so the joined text cannot outgrow it: "--", "1", "2" are 6 bytes of input and give "1 2", 3
  // bytes.
  Expect(line.program_words.size() <= size, "the program's words are longer than the input");
  // The flag may be set with empty text, but text without the flag ends the run.
  Expect(line.program_words_given || line.program_words.empty(), "program words that were not given");
  flyover::host::WindowSettings settings;
  if (!flyover::host::ApplyCommandLine(line, settings, error)) {
    Expect(!error.empty() && Printable(error) && error.rfind("--", 0) == 0,
           "a bad value without one printable line naming its option");
    return 0;
  }
  Expect(settings.fps >= 0 && settings.fps <= flyover::host::kMaxFps, "a frame rate out of range");
  Expect(settings.scale >= 0 && settings.scale <= flyover::host::kMaxScale, "a scale out of range");
  Expect(!settings.clock || (*settings.clock >= 0 && *settings.clock < flyover::host::kDayHundredths),
         "a clock outside the day");
  return 0;
}
