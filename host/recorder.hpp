// A session's input, written as an input script while it happens, so that
// flyover-headless can run the same session again frame for frame.
//
//   # flyover session recording
//   # command line: 2
//   # terrain clock 12:34:56.78
//   0 key up down
//   ...
//   # replay: flyover-headless --clock 12:34:56.78 --frames 431 --input FILE -- 2
//
// Events are tagged with the frame-loop iteration whose delivery applied
// them, which is where a replay applies them again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "host/file_in_place.hpp"
#include "input/input.hpp"
#include "input/script.hpp"
#include "platform/quoted.hpp"

namespace flyover::host {

using platform::ShellWord;

class Recorder {
 public:
  Recorder() = default;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  ~Recorder();  // a recording that was not finished is removed

  // Starts a recording that appears at `path` only when finish() succeeds.
  // Until then it is written beside it under a new temporary name (created
  // fresh, never an existing file or link). False with the reason if the
  // temporary file cannot be created or the name is a folder's.
  bool open(const std::string& path, std::string_view command_line, std::string& error);
  bool active() const { return file_ != nullptr; }

  // The run's first clock reading: the one that seeds the terrain.
  void clock_read(int32_t hundredths);
  // The frame loop's iteration k is being delivered; the events that follow belong to it.
  void iteration(int32_t k);
  // One event as it was applied.
  void event(const input::ScriptEvent& e);

  // The iteration a replay stops at: the one whose delivery left Esc down
  // (the loop ended there), or the one after the last delivery when the run
  // ended otherwise.
  int32_t frames() const;

  // The comment line finish() ends the file with: the flyover-headless
  // command that replays the recording.
  std::string replay_line() const;

  // Where the recording can be read as it stands, for a host that offers it
  // before the end: the file is flushed first. The temporary file while
  // recording, the file itself once finished; empty when there is neither.
  const std::string& readable_path();

  // Writes the replay command, closes the file and renames it into place.
  // False with the reason when anything could not be written; the temporary
  // file is then removed. Nothing to do (true) when no recording is active.
  bool finish(std::string& error);

 private:
  void discard();

  OutputFile out_;
  std::FILE* file_ = nullptr;  // on a descriptor of its own for out_
  std::string path_;
  std::string draft_path_;  // where the recording so far can be read
  std::string command_line_;
  bool finished_ = false;  // the recording is in place at path_
  std::optional<int32_t> clock_;
  int32_t last_iteration_ = -1;
  bool esc_down_ = false;
};

// What a recording's comment lines say about the session: its command line,
// the terrain clock and the iteration the replay stops at. Each is absent
// when the text (any input script) does not say.
struct RecordingFacts {
  std::optional<std::string> command_line;
  std::optional<int32_t> clock;
  std::optional<int32_t> frames;
};
RecordingFacts ReadRecordingFacts(std::string_view text);

// The one way live input reaches the program: the event is applied to the
// keyboard or the mouse driver and recorded with its iteration. `character`
// is what the key queue would store for a key going down (used only while
// the keyboard hook is not installed).
void DeliverEvent(input::Input& input, const input::ScriptEvent& e, uint8_t character, Recorder& recorder);

}  // namespace flyover::host
