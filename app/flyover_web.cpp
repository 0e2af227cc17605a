// flyover in the browser: reads the page's address options, reads the script
// to play if the page was handed one or the options name one, runs the
// program on the page and says how it went.
#include <emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/program.hpp"
#include "host/browser.hpp"
#include "host/clock_text.hpp"
#include "host/landscape.hpp"
#include "host/page_options.hpp"
#include "host/recorder.hpp"
#include "host/view.hpp"
#include "input/script.hpp"
#include "platform/fatal.hpp"
#include "platform/quoted.hpp"
#include "platform/version.hpp"

// Where the picture goes in an area of the page (in device pixels): the same
// fit as the window's. Written to out[0..3] as x, y, width, height.
extern "C" EMSCRIPTEN_KEEPALIVE void flyover_fit_picture(int width, int height, int* out) {
  const flyover::host::Rect r = flyover::host::FitPicture(width, height, flyover::host::PictureShape{});
  out[0] = r.x;
  out[1] = r.y;
  out[2] = r.w;
  out[3] = r.h;
}

namespace {

// The landscape the page can save: the running program's, and once it has
// ended a copy of its last height map and palette.
const flyover::control::Program* running = nullptr;
std::array<uint8_t, 128 * 128> kept_heights{};
flyover::platform::Palette kept_palette{};
bool kept = false;

std::span<const uint8_t> Heights() {
  if (running != nullptr) return std::span(running->terrain.HeightMap).subspan(flyover::platform::kBlockHeaderBytes);
  return kept ? std::span<const uint8_t>(kept_heights) : std::span<const uint8_t>();
}

// While the program runs, and a copy once it has ended.
struct Running {
  explicit Running(const flyover::control::Program& program) { running = &program; }
  ~Running() {
    const auto heights = Heights();
    std::copy(heights.begin(), heights.end(), kept_heights.begin());
    kept_palette = running->machine.dac.palette;
    kept = true;
    running = nullptr;
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

}  // namespace

// The 16,384 bytes of the height map, row by row; null before the first
// landscape is made.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* flyover_height_map() {
  const auto heights = Heights();
  return heights.empty() ? nullptr : heights.data();
}

// The landscape as a glTF binary in the page's file PATH, saying it was made
// from the clock CLOCK (hundredths since midnight). 1 when written.
extern "C" EMSCRIPTEN_KEEPALIVE int flyover_write_model(const char* path, int clock) {
  using namespace flyover;
  const auto heights = Heights();
  if (heights.empty()) return 0;
  const platform::Palette& palette = running != nullptr ? running->machine.dac.palette : kept_palette;
  const std::string generator = std::string("flyover (the page) ") + kVersion;
  const std::string clock_text = host::FormatClockText(clock);
  const std::string bytes = host::MeshBytes(host::MeshFormat::kGlb, heights, palette, {generator, clock_text});
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return 0;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok ? 1 : 0;
}

namespace {

// The recording's name, which its replay line names too: the local time the
// page started, as screenshots are named.
std::string RecordingName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof name, "flyover-%Y%m%d-%H%M%S.txt", &local);
  return name;
}

// The script as flyover-headless reads its file: by pieces through the one
// reader, every byte as it is (a NUL included), the same rules and messages.
// False with the line to show when it cannot be had or read.
bool ReadScript(const std::string& url, std::vector<flyover::input::ScriptEvent>& events, bool& playing,
                std::string& error) {
  using namespace flyover;
  std::string name;
  const host::PageScript script = host::OpenPageScript(url, name, error);
  playing = script != host::PageScript::None;
  if (script == host::PageScript::None) return true;
  if (script == host::PageScript::Failed) {
    error =
        (url.empty() ? "input: cannot read the file: " : "input: cannot read " + platform::NameForMessage(url) + ": ") +
        error;
    return false;
  }
  const std::string shown = platform::NameForMessage(name);
  input::ScriptReader reader(events);
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const long n = host::ReadPageScript(buffer, error);
    if (n < 0) {
      events.clear();
      error = "input: cannot read " + shown + ": " + error;
      return false;
    }
    const auto fault = n == 0 ? reader.end() : reader.feed({buffer.data(), static_cast<std::size_t>(n)});
    if (fault) {
      error = shown + ":" + std::to_string(fault->line) + ": " + fault->message;
      return false;
    }
    if (n == 0) return true;
  }
}

// What a fatal error means: at start-up an Overflow in the window's words,
// and what the screen was asked for in an Illegal function call.
std::string FatalLine(flyover::platform::FatalKind kind, bool started) {
  using flyover::platform::FatalKind;
  std::string line(flyover::platform::FatalMessage(kind));
  // At start-up the one number that can overflow is the mode.
  if (kind == FatalKind::Overflow && !started) line += ": the mode must be a number from -32768 to 32767";
  if (kind == FatalKind::IllegalFunctionCall)
    line += ": the program asked the screen for a place or a colour it does not have";
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace flyover;
  const std::vector<std::string_view> words(argv + 1, argv + argc);
  host::PageOptions options;
  std::string error;
  if (!host::ParsePageOptions(words, options, error)) {
    host::ShowPageFailed(error);
    return 2;
  }

  std::vector<input::ScriptEvent> script;
  bool playing = false;
  if (!ReadScript(options.input, script, playing, error)) {
    host::ShowPageFailed(error);
    return 2;
  }

  // The page's in-memory files start with a mask that leaves new files
  // unreadable; the recording is read back by the page, as a file by its user.
  ::umask(022);
  host::Recorder recorder;
  if (!recorder.open(RecordingName(), options.command_line, error)) {
    host::ShowPageFailed("cannot record: " + error);
    return 2;
  }
  auto browser = std::make_unique<host::BrowserHost>(options, std::move(script), playing, recorder);
  std::unique_ptr<control::Program> program;
  bool started = false;
  try {
    program = std::make_unique<control::Program>(*browser, options.command_line);
    host::ShowPageRunning();
    control::StartUp(*program);
    started = true;
    const Running saveable(*program);
    control::FrameLoop(*program);
    control::ShutDown(*program);
  } catch (const platform::Fatal& fatal) {
    host::ShowPageFailed(FatalLine(fatal.kind, started));
    return 1;
  } catch (const std::exception& e) {
    host::ShowPageFailed(std::string("the program stopped: ") + e.what());
    return 1;
  }
  if (!recorder.finish(error)) {
    host::ShowPageFailed("cannot record: " + error);
    return 2;
  }
  host::ShowPageEnded(std::string(program->machine.transcript.view()), recorder.readable_path());
  return 0;
}
