// flyover-headless: the program on a virtual machine, for repeatable runs,
// recordings and timings. Reads the command line, runs, reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/headless_command.hpp"
#include "control/program.hpp"
#include "host/file_in_place.hpp"
#include "host/headless.hpp"
#include "host/script_file.hpp"
#include "input/script.hpp"
#include "platform/fatal.hpp"
#include "platform/version.hpp"

namespace {

using namespace flyover;

constexpr std::string_view kUsage =
    "Usage: flyover-headless [OPTIONS] [--] [TAIL...]\n"
    "Runs the fly-over without a window: a virtual clock, scripted input, files out.\n"
    "TAIL words, joined by single blanks, are the program's command line: 1 draws\n"
    "flat triangles, 2 textured triangles, anything else boxes. The program reads\n"
    "at most 127 characters of it, as a DOS command line held.\n"
    "\n"
    "  --clock HH:MM:SS.CC  time of day at start (HH:MM and HH:MM:SS too); default now\n"
    "  --frame-cs N         hundredths the clock advances at every presentation, N >= 1; default 3\n"
    "  --frames N           Esc goes down right before frame-loop iteration N, N >= 0; default 300\n"
    "  --input FILE         scripted input, one event a line ('#' starts a comment):\n"
    "                         ITERATION key NAME down|up\n"
    "                         ITERATION mouse move DX DY\n"
    "                         ITERATION mouse left|right down|up\n"
    "                       NAME: esc up down left right space ctrl m, or a scan code 0..127\n"
    "  --raw FILE           every presented frame, 64,000 palette indices each\n"
    "  --heightmap FILE     the 16,384-byte height map at the end\n"
    "  --heightmap-png FILE the same as an 8-bit greyscale PNG, the terrain clock in it\n"
    "  --mesh FILE          the landscape as a 3-D model by the name's ending: .glb\n"
    "                       (glTF 2.0), .obj (with colours) or .stl (a solid to print)\n"
    "  --palette FILE       the 768 palette bytes (red, green, blue, 0..63) at the end\n"
    "  --screen FILE        the 64,000-byte screen at the end\n"
    "  --png FILE           the final screen as a PNG\n"
    "  --png-at N           the PNG shows presentation N (counting from 1) instead, N >= 1\n"
    "  --gif FILE           an animated GIF of the run as it was seen\n"
    "  --webp FILE          the GIF's pictures as an animated, lossless WebP\n"
    "  --video FILE         the GIF's pictures as a video, by the name's ending: .mp4\n"
    "                       (H.264) or .webm (VP9), scaled sharp to the 4:3 shape\n"
    "  --video-size WxH     the video's frame, each even, 32..8192; default 1280x960\n"
    "  --frame-times FILE   a CSV line per presentation: presentation, iteration and\n"
    "                       the host microseconds the program spent drawing it\n"
    "  --realtime           the clock runs with the host's time instead of by\n"
    "                       presentations (from --clock when given)\n"
    "  --timedemo           --realtime, and a last line with the frames, the seconds\n"
    "                       spent drawing them, the average, minimum and maximum\n"
    "                       frames per second, and the 1 % and 0.1 % lows (the\n"
    "                       slowest 1 % and 0.1 % of frames over their own time),\n"
    "                       from the drawing times --frame-times writes\n"
    "  --threads N          drawing threads, 1..16; default 1 (the frames are the same)\n"
    "  --renderer NAME      fast (the default) or reference: every frame drawn by the\n"
    "                       plain rule the fast painters are held to, slowly (the\n"
    "                       frames are the same)\n"
    "  --help               this text\n"
    "  --version            the program's name and version\n"
    "\n"
    "An output that is a FIFO, a device or standard output (/dev/stdout, whatever\n"
    "it is) is written as a stream; any other output appears complete, together\n"
    "with the others, or not at all.\n"
    "\n"
    "Prints the shutdown text and a summary line (on standard error when an output\n"
    "is standard output); exit status 0, 1 when the program ends on a fatal error,\n"
    "2 for a usage error, a bad script or an output that cannot be written, 128+N\n"
    "when signal N ends the run.\n";

// Writes all of the text, then flushes: false if any of it did not get out.
bool Say(std::FILE* stream, std::string_view text) {
  // A write into the buffer can succeed and still fail to reach a full disk, so the flush counts
  // too. A short write returns false without flushing.
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

// Reads errno, so it must be called right after the Say that failed, before another call can
// change it.
void CannotWriteStandardOutput() {
  std::fprintf(stderr, "flyover-headless: cannot write standard output: %s\n", std::strerror(errno));
}

// Opens the host, runs the program, finishes the outputs and moves them into place, tells the
// result and only then keeps the outputs, so that a failure to tell can still undo the move.
// Returns 0, 1 for a fatal error of the program or 2 for an output that failed. The command's
// options are moved from and must not be read by the caller afterwards.
int Run(app::HeadlessCommand& command) {
  // Copied out first, because the next line moves the options away.
  const bool timedemo = command.options.timedemo;
  host::HeadlessHost host(std::move(command.options));
  std::string error;
  if (!host.open(error)) {
    std::fprintf(stderr, "flyover-headless: %s\n", error.c_str());
    return 2;
  }

  // Lives outside the try block, since the height map, screen, palette and transcript are read
  // from it after the run.
  std::unique_ptr<control::Program> program;
  try {
    program = std::make_unique<control::Program>(host, command.tail);
    // Chosen before RunProgram, so that the first frame is drawn by it too.
    program->renderer.kind = command.renderer;
    {
      // The drawing threads never take an ending signal: this thread does,
      // where a placement can hold it off.
      const host::EndingSignalsHeld held;
      render::StartBands(program->renderer.bands, command.threads);
    }
    control::RunProgram(*program);
  } catch (const platform::Fatal& fatal) {
    // The outputs are dropped before the error is told. The message is a view without a promised
    // closing NUL, so its length goes along with it.
    host.discard();
    const std::string_view message = platform::FatalMessage(fatal.kind);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    return 1;
  } catch (const host::OutputFailure& failure) {
    host.discard();
    std::fprintf(stderr, "flyover-headless: %s\n", failure.what());
    return 2;
  }

  // A reference and not a copy: the map starts with kBlockHeaderBytes of header, which the subspan
  // below skips so that only heights reach the outputs.
  const auto& map = program->terrain.HeightMap;
  if (!host.finish(program->machine.Screen, program->machine.dac.palette,
                   std::span(map).subspan(platform::kBlockHeaderBytes), error)) {
    std::fprintf(stderr, "flyover-headless: %s\n", error.c_str());
    return 2;
  }

  // The shutdown text as it stands on the screen, then the summary.
  std::string text(program->machine.transcript.view());
  // The summary must start on its own line; an empty transcript adds no blank line before it.
  if (!text.empty() && text.back() != '\n') text += '\n';
  const int32_t n = host.presentations();
  const double seconds = host.presentation_seconds();
  std::array<char, 256> summary{};
  // 300 presentations in 7.5 s give 40.0 frames/s; 0 seconds gives 0.0 instead of a division by
  // zero, and one presentation drops the plural s. snprintf cuts the text at the array's size if
  // it is longer.
  std::snprintf(summary.data(), summary.size(), "clock %s, %d presentation%s in %.3f s (%.1f frames/s)\n",
                host::FormatClockText(host.start_clock()).c_str(), n, n == 1 ? "" : "s", seconds,
                seconds > 0 ? n / seconds : 0.0);
  // Appended now because the array is used again for the timedemo line.
  text += summary.data();
  if (timedemo) {
    const host::TimedemoFigures f = host.timedemo_figures();
    std::snprintf(summary.data(), summary.size(),
                  "timedemo: %d frames in %.3f s, average %.1f frames/s, minimum %.1f, maximum %.1f, "
                  "1 %% low %.1f, 0.1 %% low %.1f\n",
                  f.frames, f.seconds, f.average, f.minimum, f.maximum, f.low_1, f.low_01);
    text += summary.data();
  }

  // The outputs go into place, the earlier files kept aside, and come back if
  // the text cannot be told: a run whose end nobody saw leaves nothing.
  // When an output is standard output, the text goes to standard error.
  const bool text_to_stderr = host.shares_standard_output();
  if (!host.move_into_place(error)) {
    std::fprintf(stderr, "flyover-headless: %s\n", error.c_str());
    return 2;
  }
  // Only a failure on standard output undoes the run; when the text goes to standard error the
  // outputs are kept even if it could not be told.
  if (!Say(text_to_stderr ? stderr : stdout, text) && !text_to_stderr) {
    // Told before discard, which could change errno.
    CannotWriteStandardOutput();
    host.discard();
    return 2;
  }
  // Up to here discard could bring the earlier files back; this settles the new ones.
  host.keep();
  return 0;
}

}  // namespace

// Parses, then answers --help or --version, then reads the script, sets the clock and hands over
// to Run. Returns Run's status, 2 for bad options, a bad script or text that cannot be written, or
// 1 for an exception Run did not handle.
int main(int argc, char** argv) {
  // Before anything is opened: no file may become standard output by chance.
  flyover::host::OpenClosedStandardDescriptors();
  app::HeadlessCommand command;
  std::string error;
  // The parser goes through all the words before help is looked at, so --help followed by an
  // unknown option is an error and not a help text.
  if (!app::ParseHeadlessCommand(argc, argv, command, error)) {
    std::fprintf(stderr, "flyover-headless: %s\nTry 'flyover-headless --help'.\n", error.c_str());
    return 2;
  }
  for (const std::string& note : command.notes) std::fprintf(stderr, "flyover-headless: %s\n", note.c_str());
  if (command.help) {
    if (Say(stdout, kUsage)) return 0;
    CannotWriteStandardOutput();
    return 2;
  }
  if (command.version) {
    if (Say(stdout, std::string("flyover-headless ") + kVersion + "\n")) return 0;
    CannotWriteStandardOutput();
    return 2;
  }
  // From here on an ending signal removes the temporary files first.
  host::RemoveTemporariesOnSignals();
  if (!command.input.empty() && !host::ReadScriptFile(command.input, command.options.events, error)) {
    // rfind at position 0 tests the beginning: a message starting with cannot read gets the
    // program's name, while one starting with the script's own name and line stands alone.
    std::fprintf(stderr, "%s%s\n", error.rfind("cannot read ", 0) == 0 ? "flyover-headless: " : "", error.c_str());
    return 2;
  }
  // A flag tells whether a clock was given, since midnight, 0 hundredths, is a reading like any
  // other.
  if (!command.clock_given) command.options.clock = host::LocalTimeOfDay();
  command.options.input = command.input;

  try {
    return Run(command);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "flyover-headless: %s\n", e.what());
    return 1;
  }
}
