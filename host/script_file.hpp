// An input script read from its file as the bytes come, within the script's
// own limits, so that a file that never ends (/dev/zero) or is no file at all
// (a folder) is one line of error and never a machine out of memory.
#pragma once

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "input/script.hpp"

namespace flyover::host {

// Reads the descriptor to its end, a piece at a time, and closes it: `each`
// gets every piece and an empty one at the end, and returns false to stop
// there. 0, or the errno value of a read that failed.
template <typename Each>
int ReadPieces(int fd, Each each) {
  std::array<char, 16 * 1024> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    const int why = n < 0 ? errno : 0;
    if (n < 0 || !each(std::string_view(buffer.data(), static_cast<std::size_t>(n))) || n == 0) {
      ::close(fd);
      return why;
    }
  }
}

// The events of the script at `path`, in file order; with `text`, its bytes
// as well (for what its comment lines say). False with one line:
// "cannot read PATH: why" or "PATH:LINE: what is wrong".
bool ReadScriptFile(const std::string& path, std::vector<input::ScriptEvent>& events, std::string& error,
                    std::string* text = nullptr);

}  // namespace flyover::host
