#include "host/file_in_place.hpp"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/quoted.hpp"

namespace flyover::host {
namespace {

// Every signal whose default action ends the process, faults of the
// program itself aside; each removes the temporary files first.
constexpr std::array kEndingSignals = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1,
                                       SIGUSR2, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ};

// The names of the temporary files not yet in place. A signal handler can
// reach nothing else, so they live here, in fixed storage, and change only
// while the ending signals are held.
// Each is a name in a folder held open, so that it is found again where the
// folder has gone meanwhile (renamed mid-run).
struct TemporaryName {
  int folder = -1;
  std::array<char, NAME_MAX + 1> name{};
  volatile sig_atomic_t used = 0;
};
std::array<TemporaryName, Placement::kMost> temporaries;

// A short name that fits in any folder, whatever the length of the target's
// name: ".flyover-" and six letters or digits.
constexpr std::string_view kTemporaryPrefix = ".flyover-";
constexpr std::size_t kTemporaryLetters = 6;
constexpr int kNamesTried = 1000;

// Links followed before a chain of them counts as a loop, as the system counts.
constexpr int kMostLinks = 40;

// The two renames done in one step: trading two names, and taking a name only
// while it is free. Where the system has no such rename (the browser's file
// system) both fail with ENOSYS, as on a file system that cannot do them.
enum class RenameHow : unsigned char { Exchange, IfFree };

int RenameInOneStep(int folder, const char* from, const char* to, RenameHow how) {
#if defined(RENAME_EXCHANGE) && defined(RENAME_NOREPLACE)
  return ::renameat2(folder, from, folder, to, how == RenameHow::Exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE);
#else
  (void)folder, (void)from, (void)to, (void)how;
  errno = ENOSYS;
  return -1;
#endif
}

using SignalsHeld = EndingSignalsHeld;

// A test's hold on a placement: with FLYOVER_TEST_HOLD_PLACEMENT naming a
// FIFO, the placement stops after its first move until the FIFO's writer
// closes it, so that a test can send a signal at that very point.
void HoldForTest() {
  const char* fifo = std::getenv("FLYOVER_TEST_HOLD_PLACEMENT");
  if (fifo == nullptr || *fifo == '\0') return;
  const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char byte = 0;
  while (::read(fd, &byte, 1) > 0 || errno == EINTR) {}
  ::close(fd);
}

extern "C" void RemoveTemporariesAndEnd(int signal) {
  for (auto& t : temporaries)
    if (t.used != 0) ::unlinkat(t.folder, t.name.data(), 0);
  // The handler was reset to the default on entry; the signal, blocked while
  // this runs, ends the process as soon as it returns.
  ::raise(signal);
}

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The folder a file is written in, held open: for reading where it can be,
// so that it can be flushed to the disk once the files are in place.
int OpenFolder(const std::string& path) {
  const std::string folder = Folder(path).empty() ? std::string(".") : Folder(path);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
  if (fd < 0 && errno == EACCES) return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  return fd;
}

// Creates a new temporary file in the folder: the name is written into
// `name`. The letters need not be unpredictable, only free: the file is made
// new (O_EXCL), never an existing file or link.
int CreateTemporary(int folder, std::array<char, NAME_MAX + 1>& name) {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
                  (static_cast<uint64_t>(::getpid()) << 40);
  for (int tries = 0; tries < kNamesTried; ++tries) {
    seed = seed * 6364136223846793005u + 1442695040888963407u + ++counter;
    std::memcpy(name.data(), kTemporaryPrefix.data(), kTemporaryPrefix.size());
    uint64_t bits = seed;
    for (std::size_t i = 0; i < kTemporaryLetters; ++i, bits /= kLetters.size())
      name[kTemporaryPrefix.size() + i] = kLetters[bits % kLetters.size()];
    name[kTemporaryPrefix.size() + kTemporaryLetters] = '\0';
    const int fd = ::openat(folder, name.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Descriptors looked at for the file an output names (0, 1, 2 and whatever
// the caller handed on, say 3>FILE).
constexpr int kDescriptorsLookedAt = 256;

// A descriptor of ours, open for writing, on this file: the output is written
// through it, where it stands, whatever kind of file it is. -1 when none.
int WritableDescriptorOn(const struct stat& file) {
  for (int fd = 0; fd < kDescriptorsLookedAt; ++fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_dev != file.st_dev || info.st_ino != file.st_ino) continue;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) return fd;
  }
  return -1;
}

// The mode a new file of the user's gets. (The umask can only be read by
// setting it, so it is put straight back.)
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t set = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

int FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(info.st_mode)) return 0;
    if (hops == kMostLinks) return ELOOP;
    std::array<char, PATH_MAX> link{};
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) == link.size()) return ENAMETOOLONG;
    const std::string_view to(link.data(), static_cast<std::size_t>(n));
    target = to.front() == '/' ? std::string(to) : Folder(target) + std::string(to);
  }
}

std::string CannotWrite(const std::string& path, std::string_view why) {
  return "cannot write " + platform::NameForMessage(path) + ": " + std::string(why);
}

bool OutputFile::open_new(const std::string& path, std::string& error) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    discard();
    error = CannotWrite(path, std::strerror(EEXIST));
    return false;
  }
  if (!open(path, error)) return false;
  only_new_ = true;
  return true;
}

bool OutputFile::open(const std::string& path, std::string& error) {
  discard();
  auto fail = [&](int why) {
    error = CannotWrite(path, std::strerror(why));
    discard();
    return false;
  };
  path_ = path;

  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    if (const int shared = WritableDescriptorOn(info); shared >= 0) {
      // Standard output (/dev/stdout), or any file the program was handed
      // open: written through that descriptor, at its offset and with its
      // flags, so that what was written before stays and appending appends.
      fd_ = ::fcntl(shared, F_DUPFD_CLOEXEC, 0);
      if (fd_ < 0) return fail(errno);
      target_exists_ = true;
      target_device_ = info.st_dev;
      target_inode_ = info.st_ino;
      return true;
    }
    if (!S_ISREG(info.st_mode)) {
      // A FIFO, a device, a terminal, a pipe: it takes the bytes as they come.
      fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0 || ::fstat(fd_, &info) != 0) return fail(errno);
      target_exists_ = true;
      target_device_ = info.st_dev;
      target_inode_ = info.st_ino;
      return true;
    }
    target_exists_ = true;
    target_device_ = info.st_dev;
    target_inode_ = info.st_ino;
  } else if (errno != ENOENT) {
    return fail(errno);
  }
  if (const int why = FollowLinks(path, target_); why != 0) return fail(why);
  target_name_ = BaseName(target_);
  if (target_name_.size() > NAME_MAX) return fail(ENAMETOOLONG);
  folder_ = OpenFolder(target_);
  if (folder_ < 0) return fail(errno);

  SignalsHeld held;
  for (std::size_t i = 0; i < temporaries.size(); ++i) {
    TemporaryName& t = temporaries[i];
    if (t.used != 0) continue;
    fd_ = CreateTemporary(folder_, t.name);
    if (fd_ < 0) return fail(errno);
    t.folder = folder_;
    t.used = 1;
    slot_ = static_cast<int>(i);
    // The file it replaces keeps its owner, where the user may give it, and
    // its mode; a new file gets the mode new files of the user's get.
    mode_t mode = NewFileMode();
    if (target_exists_) {
      mode = info.st_mode & 07777;
      if (::fchown(fd_, info.st_uid, info.st_gid) != 0) {
        // Not the owner's: the group where it may be, and no set-id bits
        // for someone else's file.
        mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
        if (::fchown(fd_, static_cast<uid_t>(-1), info.st_gid) != 0) {
          // Not a group of the user's: the file keeps the user's own group.
        }
      }
    }
    if (::fchmod(fd_, mode) != 0) return fail(errno);
    return true;
  }
  return fail(EMFILE);
}

std::string OutputFile::written_path() const {
  if (!is_open()) return {};
  return slot_ < 0 ? path_ : Folder(target_) + temporaries[static_cast<std::size_t>(slot_)].name.data();
}

bool OutputFile::same_file_as(dev_t device, ino_t inode) const {
  return is_open() && target_exists_ && target_device_ == device && target_inode_ == inode;
}

bool OutputFile::write(const void* data, std::size_t size, std::string& error) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = CannotWrite(path_, std::strerror(errno));
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::close_to_disk(std::string& error) {
  // On the disk before it takes the file's place, so that a crash of the
  // machine leaves the earlier file or the whole new one; an error that
  // close() reports is a write that failed.
  const bool synced = ::fsync(fd_) == 0;
  int why = errno;
  const bool closed = ::close(fd_) == 0 || errno == EINTR;
  if (synced && !closed) why = errno;
  fd_ = -1;
  if (synced && closed) return true;
  error = CannotWrite(path_, std::strerror(why));
  return false;
}

void OutputFile::discard() {
  SignalsHeld held;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (slot_ >= 0) {
    TemporaryName& t = temporaries[static_cast<std::size_t>(slot_)];
    ::unlinkat(t.folder, t.name.data(), 0);
    t.used = 0;
    t.folder = -1;
  }
  slot_ = -1;
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
  target_exists_ = false;
  only_new_ = false;
}

bool Placement::apply(std::span<OutputFile* const> files, std::string& error) {
  settle();
  const sigset_t set = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &set, &saved_mask_);
  holding_ = true;

  auto fail = [&](const OutputFile& f, int why) {
    error = CannotWrite(f.path_, std::strerror(why));
    undo();
    return false;
  };
  for (OutputFile* f : files) {
    if (f == nullptr || f->slot_ < 0) continue;
    if (count_ == kMost) return fail(*f, EMFILE);
    files_[count_] = f;
    moves_[count_++] = Move::None;
  }
  // A target that became a folder, or anything but a regular file, stops
  // everything before a single file has moved.
  for (std::size_t i = 0; i < count_; ++i) {
    struct stat info {};
    OutputFile& f = *files_[i];
    if (::fstatat(f.folder_, f.target_name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode))
      return fail(f, S_ISDIR(info.st_mode) ? EISDIR : EEXIST);
  }
  for (std::size_t i = 0; i < count_; ++i) {
    if (files_[i]->fd_ >= 0 && !files_[i]->close_to_disk(error)) {
      undo();
      return false;
    }
  }

  for (std::size_t i = 0; i < count_; ++i) {
    const int folder = files_[i]->folder_;
    const char* temporary = temporaries[static_cast<std::size_t>(files_[i]->slot_)].name.data();
    const char* target = files_[i]->target_name_.c_str();
    // The earlier file takes the temporary name; a new name is only taken if still free.
    if (i == 1) HoldForTest();
    if (!files_[i]->only_new_ && RenameInOneStep(folder, temporary, target, RenameHow::Exchange) == 0) {
      moves_[i] = Move::Exchanged;
      continue;
    }
    if ((files_[i]->only_new_ || errno == ENOENT) &&
        RenameInOneStep(folder, temporary, target, RenameHow::IfFree) == 0) {
      moves_[i] = Move::Created;
      continue;
    }
    // A file system that cannot trade places: a new name is linked (which
    // fails where it is taken), any other target is replaced for good.
    if ((errno == EINVAL || errno == ENOSYS) && files_[i]->only_new_) {
      if (::linkat(folder, temporary, folder, target, 0) != 0) return fail(*files_[i], errno);
      ::unlinkat(folder, temporary, 0);
      moves_[i] = Move::Created;
      continue;
    }
    if ((errno == EINVAL || errno == ENOSYS) && ::renameat(folder, temporary, folder, target) == 0) {
      moves_[i] = Move::Replaced;
      continue;
    }
    return fail(*files_[i], errno);
  }
  // The new names on the disk as well (a folder that cannot be flushed, or
  // is held only as a path, is passed over).
  for (std::size_t i = 0; i < count_; ++i) (void)::fsync(files_[i]->folder_);
  return true;
}

void Placement::finish(bool keep) {
  for (std::size_t i = count_; i-- > 0;) {
    OutputFile& f = *files_[i];
    if (f.slot_ < 0) continue;  // discarded by its owner meanwhile
    TemporaryName& t = temporaries[static_cast<std::size_t>(f.slot_)];
    if (!keep && moves_[i] == Move::Exchanged)
      RenameInOneStep(f.folder_, t.name.data(), f.target_name_.c_str(), RenameHow::Exchange);
    if (!keep && moves_[i] == Move::Created) ::unlinkat(f.folder_, f.target_name_.c_str(), 0);
    // The temporary name now holds the earlier file (kept) or the new one (undone).
    f.discard();
  }
  count_ = 0;
  if (holding_) pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  holding_ = false;
}

void Placement::settle() { finish(true); }

void Placement::undo() { finish(false); }

void RemoveTemporariesOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndEnd;
  action.sa_mask = EndingSignals();
  action.sa_flags = SA_RESETHAND;
  for (int s : kEndingSignals) {
    // A signal the program was started ignoring (nohup, a background job)
    // stays ignored.
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

}  // namespace flyover::host
