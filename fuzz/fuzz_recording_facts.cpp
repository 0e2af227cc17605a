// What a recording's comment lines say, as the page and flyover --play read
// them back: any text gives a clock of the day, a frame count of 0 or more
// and a command line of one line, or says nothing; read as a script in any
// pieces it gives what it gives whole.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "host/clock_text.hpp"
#include "host/recorder.hpp"
#include "input/script.hpp"

using flyover::fuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text = flyover::fuzz::Text(data, size);
  const flyover::host::RecordingFacts facts = flyover::host::ReadRecordingFacts(text);
  Expect(!facts.clock || (*facts.clock >= 0 && *facts.clock < flyover::host::kDayHundredths),
         "a clock outside the day");
  Expect(!facts.frames || *facts.frames >= 0, "a negative frame count");
  Expect(!facts.command_line || facts.command_line->find('\n') == std::string::npos,
         "a command line of more than one line");

  // flyover --play reads the file as it comes, in pieces of any size.
  std::vector<flyover::input::ScriptEvent> whole, pieces;
  const auto fault = flyover::input::ParseScript(text, whole);
  flyover::input::ScriptReader reader(pieces);
  const std::size_t piece = 1 + (size > 0 ? data[0] % 97 : 0);
  std::optional<flyover::input::ScriptError> piece_fault;
  for (std::size_t at = 0; at < size && !piece_fault; at += piece) piece_fault = reader.feed(text.substr(at, piece));
  if (!piece_fault) piece_fault = reader.end();
  Expect(fault.has_value() == piece_fault.has_value(), "read in pieces the script says otherwise");
  if (fault) {
    Expect(fault->line == piece_fault->line && fault->message == piece_fault->message,
           "read in pieces the script fails elsewhere");
  } else {
    Expect(whole.size() == pieces.size(), "read in pieces the script has other events");
  }
  return 0;
}
