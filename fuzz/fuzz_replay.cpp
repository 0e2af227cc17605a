// The recording and its replay line: a session recorded under any file name
// with any command line reads back as the same events, and the replay line,
// split as a POSIX shell splits it, names the same file and command line.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "host/recorder.hpp"
#include "input/script.hpp"

namespace {

using flyover::fuzz::Expect;
using flyover::input::ScriptEvent;

// Splits a line into words as a shell would, for the quoting a recording
// uses: bare words, '...' (with '\'' for a quote) and $'...' with octal
// escapes. Anything else is not what the recorder writes.
std::optional<std::vector<std::string>> ShellSplit(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    while (i < line.size() && line[i] != ' ') {
      if (line.substr(i, 2) == "$'") {
        for (i += 2; i < line.size() && line[i] != '\''; ++i) {
          if (line[i] != '\\') {
            word += line[i];
            continue;
          }
          if (i + 3 >= line.size()) return std::nullopt;
          int value = 0;
          for (int k = 1; k <= 3; ++k) {
            const char d = line[i + k];
            if (d < '0' || d > '7') return std::nullopt;
            value = value * 8 + (d - '0');
          }
          word += static_cast<char>(value);
          i += 3;
        }
        if (i == line.size()) return std::nullopt;
        ++i;
      } else if (line[i] == '\'') {
        const std::size_t end = line.find('\'', i + 1);
        if (end == std::string_view::npos) return std::nullopt;
        word += line.substr(i + 1, end - i - 1);
        i = end + 1;
      } else if (line[i] == '\\') {
        if (i + 1 == line.size()) return std::nullopt;
        word += line[i + 1];
        i += 2;
      } else {
        word += line[i++];
      }
    }
    words.push_back(word);
  }
  return words;
}

const std::filesystem::path& Scratch() {
  static const std::filesystem::path folder = [] {
    std::string name = (std::filesystem::temp_directory_path() / "flyover-fuzz-replay-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) flyover::fuzz::Broken("no scratch folder");
    return std::filesystem::path(name);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = flyover::fuzz::Parts(flyover::fuzz::Text(data, size));
  // A name in the scratch folder (no '/', not empty, not "." or ".."), a command line, events.
  std::string name = parts[0].substr(0, 200);
  for (char& c : name)
    if (c == '/') c = '_';
  if (name.empty() || name == "." || name == "..") name = "r";
  const std::string command_line = parts.size() > 1 ? parts[1].substr(0, 127) : "";
  const std::string path = (Scratch() / name).string();

  flyover::host::Recorder recorder;
  std::string error;
  Expect(recorder.open(path, command_line, error), "a recording that cannot be made");
  recorder.clock_read(4'321'000);
  std::vector<ScriptEvent> recorded;
  const std::string_view events = parts.size() > 2 ? std::string_view(parts[2]) : std::string_view();
  for (std::size_t i = 0; i + 4 <= events.size() && recorded.size() < 64; i += 4) {
    const auto* b = reinterpret_cast<const uint8_t*>(events.data() + i);
    const int32_t k = b[0];
    recorder.iteration(k);
    ScriptEvent e;
    switch (b[1] % 3) {
      case 0:
        e = ScriptEvent::Key(k, static_cast<uint8_t>(b[2] & 0x7f), (b[3] & 1) != 0);
        break;
      case 1:
        e = ScriptEvent::Move(k, static_cast<int8_t>(b[2]) * 1000, static_cast<int8_t>(b[3]) * 99991);
        break;
      default:
        e = ScriptEvent::Button(
            k, (b[2] & 1) != 0 ? flyover::input::MouseButton::Right : flyover::input::MouseButton::Left,
            (b[3] & 1) != 0);
        break;
    }
    recorder.event(e);
    recorded.push_back(e);
  }
  Expect(recorder.finish(error), "a recording that cannot be finished");

  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(path);

  std::vector<ScriptEvent> back;
  Expect(!flyover::input::ParseScript(text, back).has_value(), "a recording that does not read back");
  Expect(back.size() == recorded.size(), "a recording that reads back as other events");
  for (std::size_t i = 0; i < back.size(); ++i)
    Expect(flyover::input::FormatEvent(back[i]) == flyover::input::FormatEvent(recorded[i]),
           "a recorded event that reads back as another");

  // The last line is the replay line (a name may hold "# replay: " too).
  Expect(text.size() > 1 && text.back() == '\n', "a recording without its last line end");
  const std::size_t at = text.rfind('\n', text.size() - 2) + 1;
  Expect(text.compare(at, 10, "# replay: ") == 0, "no replay line at the end");
  const std::string line = text.substr(at + 10, text.size() - at - 11);
  const auto words = ShellSplit(line);
  Expect(words.has_value(), "a replay line a shell cannot split");
  const std::vector<std::string>& w = *words;
  Expect(w.size() >= 7 && w[0] == "flyover-headless" && w[1] == "--clock" && w[3] == "--frames" && w[5] == "--input",
         "a replay line of other words");
  Expect(w[6] == path, "the replay names another file");
  if (command_line.empty()) {
    Expect(w.size() == 7, "words after an empty command line");
  } else {
    Expect(w.size() == 9 && w[7] == "--" && w[8] == command_line, "the replay gives another command line");
  }
  return 0;
}
