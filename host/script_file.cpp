/*
 * Reads an input script through ReadPieces, which hands each piece to a ScriptReader working on
 * the caller's events. A failed open or read clears events and text and names the path; a fault in
 * the script names its line too.
 */
#include "host/script_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/quoted.hpp"

namespace flyover::host {

bool ReadScriptFile(const std::string& path, std::vector<input::ScriptEvent>& events, std::string& error,
                    std::string* text) {
  auto cannot_read = [&](int why) {
    error = "cannot read " + platform::NameForMessage(path) + ": " + std::strerror(why);
    events.clear();
    if (text != nullptr) text->clear();
    return false;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return cannot_read(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // The reason is taken before close() can change errno. A failed fstat() leaves info zeroed, so
    // it is not mistaken for a folder.
    const int why = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return cannot_read(why);
  }

  input::ScriptReader reader(events);
  std::optional<input::ScriptError> fault;
  if (text != nullptr) text->clear();
  // ReadPieces closes fd on each way out. Returning false at the first fault stops the reading
  // there.
  const int why = ReadPieces(fd, [&](std::string_view piece) {
    fault = piece.empty() ? reader.end() : reader.feed(piece);
    if (text != nullptr && !fault) text->append(piece);
    return !fault;
  });
  if (why != 0) return cannot_read(why);
  if (fault) {
    error = platform::NameForMessage(path) + ":" + std::to_string(fault->line) + ": " + fault->message;
    if (text != nullptr) text->clear();
    return false;
  }
  return true;
}

}  // namespace flyover::host
