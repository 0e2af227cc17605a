/*
 * Writes a session's input to a script as it happens and ends it with the command that replays it.
 * DeliverEvent applies an event and passes it to the Recorder, which writes through file_; a
 * non-null file_ marks a recording in progress. open() comes first, iteration() before the events
 * that belong to it, and finish() closes the stream before the draft is put in place.
 * ReadRecordingFacts picks the same comment lines out of a text again.
 */
#include "host/recorder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "host/clock_text.hpp"
#include "host/file_in_place.hpp"

namespace flyover::host {

namespace {

// The recorder's messages name the file and the reason; the caller says what failed.
std::string NameAndReason(std::string error) {
  constexpr std::string_view kVerb = "cannot write ";
  if (error.rfind(kVerb, 0) == 0) error.erase(0, kVerb.size());
  return error;
}

// The cast keeps bytes from 0x80 up, as in UTF-8 names, from turning negative and passing for
// control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Text for a comment line: a control character would end the comment, so it
// shows as '?'.
std::string CommentText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (IsControl(c)) c = '?';
  return out;
}

}  // namespace

Recorder::~Recorder() { discard(); }

void Recorder::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  out_.discard();
}

bool Recorder::open(const std::string& path, std::string_view command_line, std::string& error) {
  discard();
  if (path.empty()) {
    error = "no file name";
    return false;
  }
  // A folder, or a name that cannot be written, is found out now, not after the session.
  if (!out_.open(path, error)) {
    error = NameAndReason(error);
    return false;
  }
  // The stream gets a duplicate descriptor, so fclose() closes that one and not the one out_
  // holds.
  const int fd = ::fcntl(out_.fd(), F_DUPFD_CLOEXEC, 0);
  file_ = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (file_ == nullptr) {
    error = platform::NameForMessage(path) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    out_.discard();
    return false;
  }
  path_ = path;
  draft_path_ = out_.written_path();
  command_line_ = command_line;
  finished_ = false;
  clock_.reset();
  // With nothing delivered yet, -1 makes frames() come out as 0.
  last_iteration_ = -1;
  esc_down_ = false;
  std::fprintf(file_, "# flyover session recording\n# command line: %s\n", CommentText(command_line_).c_str());
  return true;
}

void Recorder::clock_read(int32_t hundredths) {
  // Only a recording's first reading counts; later ones change neither clock_ nor the file.
  if (file_ == nullptr || clock_) return;
  clock_ = hundredths;
  std::fprintf(file_, "# terrain clock %s\n", FormatClockText(hundredths).c_str());
  std::fflush(file_);
}

void Recorder::iteration(int32_t k) { last_iteration_ = k; }

void Recorder::event(const input::ScriptEvent& e) {
  // Kept up to date even with no file open. A release clears it, so only an Esc still down counts
  // in frames().
  if (e.kind == input::ScriptEvent::Kind::Key && e.scancode == input::scan::kEsc) esc_down_ = e.down;
  if (file_ == nullptr) return;
  std::array<char, input::kEventTextMax> line{};
  const std::string_view text = input::FormatEvent(e, line);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fputc('\n', file_);
  // In the file as it comes: a crash or a signal keeps what was flown.
  std::fflush(file_);
}

// With 430 as the last iteration, Esc down gives 430, otherwise 431.
int32_t Recorder::frames() const { return esc_down_ ? last_iteration_ : last_iteration_ + 1; }

std::string Recorder::replay_line() const {
  std::string replay = "# replay: flyover-headless";
  if (clock_) replay += " --clock " + FormatClockText(*clock_);
  replay += " --frames " + std::to_string(frames()) + " --input " + ShellWord(path_);
  if (!command_line_.empty()) replay += " -- " + ShellWord(command_line_);
  // A newline in the path or the command line would split the comment in two, so the finished line
  // is masked as a whole.
  return CommentText(replay);
}

const std::string& Recorder::readable_path() {
  static const std::string kNone;
  if (file_ != nullptr) {
    std::fflush(file_);
    return draft_path_;
  }
  return finished_ ? path_ : kNone;
}

bool Recorder::finish(std::string& error) {
  if (file_ == nullptr) return true;
  std::fprintf(file_, "%s\n", replay_line().c_str());

  // ferror() also reports an earlier failed write, whose errno may be long gone. Starting from 0
  // gives "write error" then, not a stale reason.
  errno = 0;
  bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  int failure = errno;
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  file_ = nullptr;
  if (!ok) {
    error = platform::NameForMessage(path_) + ": " + (failure != 0 ? std::strerror(failure) : "write error");
    out_.discard();
    return false;
  }
  Placement placement;
  OutputFile* const files[] = {&out_};
  if (!placement.apply(files, error)) {
    error = NameAndReason(error);
    return false;
  }
  placement.settle();
  finished_ = true;
  return true;
}

RecordingFacts ReadRecordingFacts(std::string_view text) {
  RecordingFacts facts;
  constexpr std::string_view kCommandLine = "# command line: ", kClock = "# terrain clock ",
                             kReplay = "# replay: flyover-headless ", kFrames = " --frames ";
  while (!text.empty()) {
    // A last line without a newline ends where the text does: npos is cut down to the size.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.starts_with(kCommandLine)) {
      facts.command_line = std::string(line.substr(kCommandLine.size()));
    } else if (line.starts_with(kClock)) {
      facts.clock = ParseClockText(line.substr(kClock.size()));
    } else if (line.starts_with(kReplay)) {
      // The whole line is searched, since the space ending kReplay may be the one that starts
      // kFrames. replay_line() puts the file name after the number, so a " --frames " in the name
      // is not found first.
      const std::size_t at = line.find(kFrames);
      if (at == std::string_view::npos) continue;
      const std::string_view number = line.substr(at + kFrames.size());
      int32_t frames = 0;
      const auto [next, ec] = std::from_chars(number.data(), number.data() + number.size(), frames);
      // "431 --input" gives 431; "431x", a negative number or one too big for int32_t leaves
      // facts.frames unchanged.
      if (ec == std::errc() && frames >= 0 && (next == number.data() + number.size() || *next == ' '))
        facts.frames = frames;
    }
  }
  return facts;
}

void DeliverEvent(input::Input& input, const input::ScriptEvent& e, uint8_t character, Recorder& recorder) {
  if (e.kind == input::ScriptEvent::Kind::Key)
    input::KeyEvent(input, e.scancode, e.down, e.down ? character : 0);
  else
    input::ApplyEvent(input, e);
  recorder.event(e);
}

}  // namespace flyover::host
