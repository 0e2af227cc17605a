// flyover-headless's command line: any words give a run's options or one
// message, and the options of a run are within their ranges.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/headless_command.hpp"
#include "fuzz/fuzz_input.hpp"
#include "host/clock_text.hpp"

using flyover::fuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Empty input still yields one empty word, so the parser sees at least two arguments, program
  // name included.
  const std::vector<std::string> words = flyover::fuzz::Parts(flyover::fuzz::Text(data, size));
  std::vector<const char*> argv{"flyover-headless"};
  // These pointers borrow from words, which must stay alive and unchanged through the parse.
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);

  flyover::app::HeadlessCommand command;
  std::string error;
  // The count leaves out the closing null pointer.
  if (!flyover::app::ParseHeadlessCommand(static_cast<int>(argv.size() - 1), argv.data(), command, error)) {
    Expect(!error.empty() && error.find('\n') == std::string::npos, "a usage error that is not one line");
    return 0;
  }
  const auto& o = command.options;
  Expect(o.frame_cs >= 1, "a clock step below 1");
  Expect(o.frames >= 0, "a negative frame count");
  Expect(o.clock >= 0 && o.clock < flyover::host::kDayHundredths, "a clock outside the day");
  // Each NUL that split the input leaves room for one separator: a, NUL, b is 3 bytes, and so is
  // "a b".
  Expect(command.tail.size() <= size, "a tail longer than the words");
  return 0;
}
