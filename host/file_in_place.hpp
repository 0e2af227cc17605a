// Files that appear complete or not at all. An output named by the user is
// written under a short temporary name in its target's folder, so that the
// final rename stays on one file system and replaces the target in one step;
// a FIFO, a device, a terminal or a pipe is written in place as a stream and
// never removed or renamed. Used for every file the hosts write.
//
// The temporary names are kept where a signal handler can reach them:
// RemoveTemporariesOnSignals() makes every signal whose default ends the
// process (EndingSignals()) remove every temporary file before it does.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace flyover::host {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  // Opens PATH for writing. A file the program holds open for writing (by
  // device and inode: /dev/stdout, /dev/fd/N) is written through that
  // descriptor, where it stands, whatever kind of file it is. A regular
  // file or a new name (symbolic links followed to their target) gets a new
  // temporary file beside it, with the mode a new file of the user's gets
  // (the umask applied to 0666); anything else that exists is opened as it
  // is. A folder is refused. False with "cannot write PATH: reason" on
  // failure, leaving nothing behind.
  bool open(const std::string& path, std::string& error);
  // The same for a name that must be new: false with EEXIST's reason when
  // PATH is taken now, and put in place only while it is still free.
  bool open_new(const std::string& path, std::string& error);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Where the bytes written so far can be read: the temporary file, or the
  // file itself when it is written in place.
  std::string written_path() const;
  // Written as a stream (a FIFO, a device, a pipe): there is nothing to put in place.
  bool in_place() const { return is_open() && slot_ < 0; }
  // The file the bytes end up in, by device and inode (the target's, for a
  // temporary file, when the target exists).
  bool same_file_as(dev_t device, ino_t inode) const;

  // Writes all of it; false with "cannot write PATH: reason".
  bool write(const void* data, std::size_t size, std::string& error);

  // Closes the file and removes its temporary; a file written in place is only closed.
  void discard();

 private:
  friend class Placement;

  // fsync() and close(), checked: false with "cannot write PATH: reason".
  bool close_to_disk(std::string& error);

  std::string path_;         // as the user named it
  std::string target_;       // the file a temporary file replaces, links followed
  std::string target_name_;  // its name in its folder
  int folder_ = -1;          // the folder of the target and the temporary, held open
  bool only_new_ = false;    // the name is taken only while it is free
  dev_t target_device_ = 0;
  ino_t target_inode_ = 0;
  bool target_exists_ = false;
  int fd_ = -1;
  int slot_ = -1;  // where the temporary's name is kept; -1 when written in place
};

// Puts a set of finished files into place, all or none. Each temporary file
// trades places with its target (or takes a new name), so that the earlier
// files stay at hand until settle() removes them or undo() puts them back.
class Placement {
 public:
  Placement() = default;
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;
  ~Placement() { settle(); }

  // Every file that has a temporary is moved into place; files written in
  // place and files not open are passed over. On failure every file moved
  // so far is put back, every temporary is removed, and the message says
  // which file and why. The ending signals wait until settle() or undo().
  bool apply(std::span<OutputFile* const> files, std::string& error);
  // The most files one placement moves: as many temporary names as there
  // are at once.
  static constexpr std::size_t kMost = 16;
  // The earlier files go; the files are closed.
  void settle();
  // Each target is again what it was before apply(); the new files go.
  void undo();

 private:
  void finish(bool keep);

  enum class Move : unsigned char { None, Exchanged, Created, Replaced };
  OutputFile* files_[kMost] = {};
  Move moves_[kMost] = {};
  std::size_t count_ = 0;
  bool holding_ = false;
  sigset_t saved_mask_{};
};

// The signals whose default action ends the process, faults of the program
// itself (SIGSEGV, SIGABRT, ...) aside: SIGHUP, SIGINT, SIGQUIT, SIGPIPE,
// SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU
// and SIGXFSZ.
sigset_t EndingSignals();

// The ending signals wait on this thread while one lives. A thread made
// meanwhile keeps them blocked for good, so that only the thread that made
// it ever takes them.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t saved_{};
};

// Installs handlers for the ending signals that remove every temporary file
// not yet in place, then end the process with the signal's own status (a
// shell sees 128 + N). A signal the process was started ignoring stays
// ignored. The handlers must run on the thread that puts files in place:
// every other thread is to be made with the signals held.
void RemoveTemporariesOnSignals();

// Descriptors 0, 1 and 2 that are closed get /dev/null, opened the other
// way round (standard input for writing, the others for reading), so that
// no file opened later takes their place and is written by mistake, and
// using them fails as it would have. First thing in main.
void OpenClosedStandardDescriptors();

// The file a name leads to: symbolic links followed to their end, which may
// be a name not yet taken. 0 or an errno value (ELOOP for a loop).
int FollowLinks(const std::string& path, std::string& target);

// The message every file the hosts write fails with: "cannot write PATH: why".
std::string CannotWrite(const std::string& path, std::string_view why);

}  // namespace flyover::host
