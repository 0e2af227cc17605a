// flyover in the browser: reads the page's address options, fetches a script
// to play if one is named, runs the program on the page and says how it went.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/program.hpp"
#include "host/browser.hpp"
#include "host/page_options.hpp"
#include "host/recorder.hpp"
#include "host/view.hpp"
#include "input/script.hpp"
#include "platform/fatal.hpp"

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
  if (!options.input.empty()) {
    std::string text;
    if (!host::FetchPageText(options.input, text, error)) {
      host::ShowPageFailed("input: cannot read " + options.input + ": " + error);
      return 2;
    }
    if (const auto fault = input::ParseScript(text, script)) {
      host::ShowPageFailed(options.input + ":" + std::to_string(fault->line) + ": " + fault->message);
      return 2;
    }
  }

  // The page's in-memory files start with a mask that leaves new files
  // unreadable; the recording is read back by the page, as a file by its user.
  ::umask(022);
  host::Recorder recorder;
  if (!recorder.open(RecordingName(), options.command_line, error)) {
    host::ShowPageFailed("cannot record: " + error);
    return 2;
  }
  auto browser = std::make_unique<host::BrowserHost>(options, std::move(script), recorder);
  std::unique_ptr<control::Program> program;
  try {
    program = std::make_unique<control::Program>(*browser, options.command_line);
    host::ShowPageRunning();
    control::RunProgram(*program);
  } catch (const platform::Fatal& fatal) {
    host::ShowPageFailed(std::string(platform::FatalMessage(fatal.kind)));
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
