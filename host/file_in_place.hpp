// Files that appear complete or not at all: written under a temporary name
// beside the target, so that the final rename stays on one file system and
// replaces the target in one step. Used for every file the hosts write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace flyover::host {

// Creates a new file PATH.tmpXXXXXX with the mode a new file of the user's
// gets (the umask applied to 0666), open for writing, close-on-exec. Returns
// its descriptor and names it in `temporary`; -1 with errno set on failure,
// leaving nothing behind.
int CreateBeside(const std::string& path, std::string& temporary);

// Writes all `size` bytes to `fd`, again after an interrupted write; false
// with errno set when the system refuses.
bool WriteAll(int fd, const uint8_t* data, std::size_t size);

// Renames the finished temporary file over `path`. On failure the temporary
// file is removed and errno says why.
bool MoveIntoPlace(const std::string& temporary, const std::string& path);

}  // namespace flyover::host
