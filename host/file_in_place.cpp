#include "host/file_in_place.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace flyover::host {

int CreateBeside(const std::string& path, std::string& temporary) {
  temporary = path + ".tmpXXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    temporary.clear();
    return -1;
  }
  // mkostemp makes the file private; the finished file gets the usual mode.
  // (The umask can only be read by setting it, so it is put straight back.)
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, static_cast<mode_t>(0666 & ~mask)) != 0) {
    const int saved = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    temporary.clear();
    errno = saved;
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool MoveIntoPlace(const std::string& temporary, const std::string& path) {
  if (std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  const int saved = errno;
  ::unlink(temporary.c_str());
  errno = saved;
  return false;
}

}  // namespace flyover::host
