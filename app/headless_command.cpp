/*
 * Turns the words of a command line into a HeadlessCommand, or into one error text for the first
 * thing wrong. ParseHeadlessCommand walks the words once, storing each option as it meets it and
 * gathering the rest as the program's words, and afterwards checks rules that involve file name
 * endings or two options together. ParseCount reads the whole numbers. NamesOption runs the same
 * parser on a single word to spot options misplaced after --. On false the command may be half
 * filled and should not be used.
 */
#include "app/headless_command.hpp"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/clock_text.hpp"
#include "host/landscape.hpp"
#include "host/video.hpp"
#include "platform/quoted.hpp"
#include "render/render.hpp"

namespace flyover::app {
namespace {

// Writes out only on success. The digit test is needed beside from_chars, which takes a minus
// sign: with a lowest of 0, -0 would pass as 0. A number too big for int32_t, such as 3000000000,
// fails through ec.
bool ParseCount(std::string_view option, std::string_view text, int32_t lowest, int32_t& out, std::string& error) {
  bool digits = !text.empty();
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!digits || ec != std::errc{} || ptr != text.data() + text.size() || value < lowest) {
    error = std::string(option) + " needs a whole number " + std::to_string(lowest) + " or more, not " +
            platform::QuotedForMessage(text);
    return false;
  }
  out = value;
  return true;
}

// Whether a word, read on its own before --, would be one of the options
// (with or without its value): anything but an unknown option.
bool NamesOption(std::string_view word) {
  if (word.size() < 2 || word[0] != '-' || word == "--") return false;
  const std::string text(word);
  // This word is not -- and is the only one, so the inner call never sees the end of options and
  // cannot come back here.
  const char* const argv[] = {"flyover-headless", text.c_str()};
  HeadlessCommand scratch;
  std::string error;
  // --frames alone fails for want of a value and so counts as an option; --bogus fails as unknown
  // and does not. The test rests on the wording of the error message in the parser below.
  return ParseHeadlessCommand(2, argv, scratch, error) || error.rfind("unknown option", 0) != 0;
}

}  // namespace

bool ParseHeadlessCommand(int argc, const char* const* argv, HeadlessCommand& command, std::string& error) {
  auto& o = command.options;
  struct FileOption {
    std::string_view name;
    std::string* target;
  };
  const FileOption files[] = {
      {"--input", &command.input},
      {"--raw", &o.outputs.raw},
      {"--heightmap", &o.outputs.heightmap},
      {"--heightmap-png", &o.outputs.heightmap_png},
      {"--mesh", &o.outputs.mesh},
      {"--palette", &o.outputs.palette},
      {"--screen", &o.outputs.screen},
      {"--png", &o.outputs.png},
      {"--gif", &o.outputs.gif},
      {"--webp", &o.outputs.webp},
      {"--video", &o.outputs.video},
      {"--frame-times", &o.outputs.frame_times},
  };

  std::vector<std::string_view> tail;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone - and an empty word belong to the program, but -5 is taken for an option unless it
    // follows --.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      if (options_end && NamesOption(arg)) {
        // The word is still passed on; --frames=10 is noted as --frames.
        command.notes.push_back(std::string(arg.substr(0, arg.find('='))) +
                                " after -- is the program's word; put options before --");
      }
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
    if (arg == "--version") {
      command.version = true;
      continue;
    }

    // --name VALUE or --name=VALUE
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const bool inline_value = equals != std::string_view::npos;
    // May advance i, so it is called once per option. The next word is taken whatever it looks
    // like: --raw --gif names a file called --gif.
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
    if (name == "--realtime" || name == "--timedemo") {
      if (inline_value) {
        error = std::string(name) + " takes no value";
        return false;
      }
      o.realtime = true;
      if (name == "--timedemo") o.timedemo = true;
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
      // ParseCount checks only the lower end.
      if (command.threads > render::kMaxThreads) {
        error = "--threads needs a whole number 1.." + std::to_string(render::kMaxThreads) + ", not " +
                platform::QuotedForMessage(v);
        return false;
      }
    } else if (name == "--renderer") {
      if (!value(v)) return false;
      if (v == "fast") {
        command.renderer = render::RendererKind::kFast;
      } else if (v == "reference") {
        command.renderer = render::RendererKind::kReference;
      } else {
        error = "--renderer needs fast or reference, not " + platform::QuotedForMessage(v);
        return false;
      }
    } else if (name == "--video-size") {
      if (!value(v) || !host::ParseVideoSize(v, o.outputs.video_size, error)) return false;
    } else if (name == "--png-at") {
      if (!value(v) || !ParseCount(name, v, 1, o.outputs.png_at, error)) return false;
    } else {
      bool known = false;
      for (const auto& f : files) {
        if (name != f.name) continue;
        known = true;
        if (!value(v)) return false;
        // An empty target means the output was not asked for, so --raw= is refused.
        if (v.empty()) {
          error = std::string(name) + " needs a file name";
          return false;
        }
        *f.target = std::string(v);
      }
      if (!known) {
        error = "unknown option " + platform::QuotedForMessage(arg) + " (words for the program go after --)";
        return false;
      }
    }
  }
  // Checked after the loop, when a repeated option has settled on its last value and the order of
  // --png-at and --png no longer matters.
  if (!o.outputs.video.empty() && !host::VideoFormatOf(o.outputs.video)) {
    error = "--video needs a name ending .mp4 or .webm, not " + platform::NameForMessage(o.outputs.video);
    return false;
  }
  if (!o.outputs.mesh.empty() && !host::MeshFormatOf(o.outputs.mesh)) {
    error = "--mesh needs a name ending .glb, .obj or .stl, not " + platform::NameForMessage(o.outputs.mesh);
    return false;
  }
  if (o.outputs.png_at > 0 && o.outputs.png.empty()) {
    error = "--png-at needs --png FILE";
    return false;
  }

  for (std::size_t k = 0; k < tail.size(); ++k) {
    // Blanks go between words, so 1 and x become 1 x, and words the shell kept together are not
    // marked off.
    if (k > 0) command.tail += ' ';
    command.tail += tail[k];
  }
  return true;
}

}  // namespace flyover::app
