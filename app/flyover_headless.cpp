// flyover-headless: the program on a virtual machine, for repeatable runs,
// recordings and timings. Reads the command line, runs, reports.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/program.hpp"
#include "host/headless.hpp"
#include "input/script.hpp"
#include "platform/fatal.hpp"

namespace {

using namespace flyover;

constexpr std::string_view kUsage =
    "Usage: flyover-headless [OPTIONS] [--] [TAIL...]\n"
    "Runs the fly-over without a window: a virtual clock, scripted input, files out.\n"
    "TAIL words, joined by single blanks, are the program's command line: 1 draws\n"
    "flat triangles, 2 textured triangles, anything else boxes.\n"
    "\n"
    "  --clock HH:MM:SS.CC  time of day at start (HH:MM and HH:MM:SS too); default now\n"
    "  --frame-cs N         hundredths the clock advances at every presentation, N >= 1; default 3\n"
    "  --frames N           Esc goes down right before frame-loop iteration N, N >= 0; default 300\n"
    "  --input FILE         scripted input, one event a line:\n"
    "                         ITERATION key NAME down|up\n"
    "                         ITERATION mouse move DX DY\n"
    "                         ITERATION mouse left|right down|up\n"
    "                       NAME: esc up down left right space ctrl m, or a scan code 0..127\n"
    "  --raw FILE           every presented frame, 64,000 palette indices each\n"
    "  --heightmap FILE     the 16,384-byte height map at the end\n"
    "  --palette FILE       the 768 palette bytes (red, green, blue, 0..63) at the end\n"
    "  --screen FILE        the 64,000-byte screen at the end\n"
    "  --png FILE           the final screen as a PNG\n"
    "  --gif FILE           an animated GIF of the run as it was seen\n"
    "  --realtime           the host's clock instead of the virtual one\n"
    "  --threads N          drawing threads, 1..16; default 1 (the frames are the same)\n"
    "  --help               this text\n"
    "\n"
    "Prints the shutdown text and a summary line; exit status 0, 1 when the program\n"
    "ends on a fatal error, 2 for a usage error, a bad script or an unwritable output.\n";

struct Command {
  host::HeadlessOptions options;
  bool clock_given = false;
  bool help = false;
  int32_t threads = 1;
  std::string input;
  std::string tail;  // the program's command line
};

bool ParseCount(std::string_view option, std::string_view text, int32_t lowest, int32_t& out, std::string& error) {
  bool digits = !text.empty();
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!digits || ec != std::errc{} || ptr != text.data() + text.size() || value < lowest) {
    error = std::string(option) + " needs a whole number " + std::to_string(lowest) + " or more, not \"" +
            std::string(text) + "\"";
    return false;
  }
  out = value;
  return true;
}

bool ParseCommandLine(int argc, char** argv, Command& command, std::string& error) {
  auto& o = command.options;
  struct FileOption {
    std::string_view name;
    std::string* target;
  };
  const FileOption files[] = {
      {"--input", &command.input},       {"--raw", &o.outputs.raw},       {"--heightmap", &o.outputs.heightmap},
      {"--palette", &o.outputs.palette}, {"--screen", &o.outputs.screen}, {"--png", &o.outputs.png},
      {"--gif", &o.outputs.gif},
  };

  std::vector<std::string_view> tail;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      tail.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      command.help = true;
      continue;
    }

    // --name VALUE or --name=VALUE
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const bool inline_value = equals != std::string_view::npos;
    auto value = [&](std::string_view& out) {
      if (inline_value) {
        out = arg.substr(equals + 1);
        return true;
      }
      if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };

    std::string_view v;
    if (name == "--realtime") {
      if (inline_value) {
        error = "--realtime takes no value";
        return false;
      }
      o.realtime = true;
    } else if (name == "--clock") {
      if (!value(v)) return false;
      const auto clock = host::ParseClockText(v, &error);
      if (!clock) return false;
      o.clock = *clock;
      command.clock_given = true;
    } else if (name == "--frame-cs") {
      if (!value(v) || !ParseCount(name, v, 1, o.frame_cs, error)) return false;
    } else if (name == "--frames") {
      if (!value(v) || !ParseCount(name, v, 0, o.frames, error)) return false;
    } else if (name == "--threads") {
      if (!value(v) || !ParseCount(name, v, 1, command.threads, error)) return false;
      if (command.threads > render::kMaxThreads) {
        error = "--threads needs a whole number 1.." + std::to_string(render::kMaxThreads) + ", not \"" +
                std::string(v) + "\"";
        return false;
      }
    } else {
      bool known = false;
      for (const auto& f : files) {
        if (name != f.name) continue;
        known = true;
        if (!value(v)) return false;
        if (v.empty()) {
          error = std::string(name) + " needs a file name";
          return false;
        }
        *f.target = std::string(v);
      }
      if (!known) {
        error = "unknown option " + std::string(arg) + " (words for the program go after --)";
        return false;
      }
    }
  }
  if (command.clock_given && o.realtime) {
    error = "--clock and --realtime exclude each other";
    return false;
  }

  for (std::size_t k = 0; k < tail.size(); ++k) {
    if (k > 0) command.tail += ' ';
    command.tail += tail[k];
  }
  return true;
}

// Reads and parses the script; a fault is reported as FILE:LINE: what is wrong.
bool LoadScript(const std::string& path, std::vector<input::ScriptEvent>& events) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "flyover-headless: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) {
    std::fprintf(stderr, "flyover-headless: cannot read %s\n", path.c_str());
    return false;
  }
  if (const auto fault = input::ParseScript(text, events)) {
    std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), fault->line, fault->message.c_str());
    return false;
  }
  return true;
}

int Run(Command& command) {
  host::HeadlessHost host(std::move(command.options));
  std::string error;
  if (!host.open(error)) {
    std::fprintf(stderr, "flyover-headless: %s\n", error.c_str());
    return 2;
  }

  std::unique_ptr<control::Program> program;
  try {
    program = std::make_unique<control::Program>(host, command.tail);
    render::StartBands(program->renderer.bands, command.threads);
    control::RunProgram(*program);
  } catch (const platform::Fatal& fatal) {
    host.discard();
    const std::string_view message = platform::FatalMessage(fatal.kind);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    return 1;
  }

  if (!host.finish(*program, error)) {
    std::fprintf(stderr, "flyover-headless: %s\n", error.c_str());
    return 2;
  }

  // The shutdown text as it stands on the screen, then the summary.
  const std::string_view shutdown = program->machine.transcript.view();
  std::fwrite(shutdown.data(), 1, shutdown.size(), stdout);
  if (!shutdown.empty() && shutdown.back() != '\n') std::fputc('\n', stdout);
  const int32_t n = host.presentations();
  const double seconds = host.presentation_seconds();
  std::printf("clock %s, %d presentation%s in %.3f s (%.1f frames/s)\n",
              host::FormatClockText(host.start_clock()).c_str(), n, n == 1 ? "" : "s", seconds,
              seconds > 0 ? n / seconds : 0.0);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  Command command;
  std::string error;
  if (!ParseCommandLine(argc, argv, command, error)) {
    std::fprintf(stderr, "flyover-headless: %s\nTry 'flyover-headless --help'.\n", error.c_str());
    return 2;
  }
  if (command.help) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }
  if (!command.input.empty() && !LoadScript(command.input, command.options.events)) return 2;
  if (!command.clock_given) command.options.clock = host::LocalTimeOfDay();

  try {
    return Run(command);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "flyover-headless: %s\n", e.what());
    return 1;
  }
}
