// Output files: where the bytes go for each kind of name, what stays when a
// set of files is put in place or taken back, and that nothing temporary is
// ever left.
#include "host/file_in_place.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/quoted.hpp"

namespace {
// What fsync() was called on, by inode, and whether that file had its
// final name yet: a finished file must be on the disk before it takes it.
struct Synced {
  // The inode stays the same when a file is renamed, so a flush seen under a temporary name can be
  // matched later with the file that carries the final name.
  ino_t inode;
  bool named;
};
// Null switches the recording off. While set, it points to a vector local to a test, so it must be
// null again before that vector goes away.
std::vector<Synced>* g_synced = nullptr;
std::string g_synced_name;
}  // namespace

// Every fsync() of this test program, seen on its way to the system.
extern "C" int fsync(int fd) {
  // Defined in the test program, this takes the place of the C library's fsync(). It notes the
  // state before it flushes, so an entry tells how things stood when the call was made.
  if (g_synced != nullptr) {
    struct stat info {
    }, named{};
    if (::fstat(fd, &info) == 0) {
      // That the name exists proves nothing, as an earlier file may hold it. Only an equal inode
      // shows that the file being flushed has already taken the name.
      const bool has_name = ::stat(g_synced_name.c_str(), &named) == 0 && named.st_ino == info.st_ino;
      g_synced->push_back({info.st_ino, has_name});
    }
  }
  // The system is called directly because fsync() here would call itself. The result and errno
  // pass through, so callers still see real failures.
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

// A descriptor whose close() says EIO once it has closed it, as a network
// file system does for a write it could not make. (Not under the thread
// sanitizer, whose own close() must see every descriptor.)
#if defined(__SANITIZE_THREAD__)
#define FLYOVER_CLOSE_SEEN 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FLYOVER_CLOSE_SEEN 0
#endif
#endif
#ifndef FLYOVER_CLOSE_SEEN
// The macro guards both the replacement of close() and the test that needs it, so the two are
// built or left out together.
#define FLYOVER_CLOSE_SEEN 1
namespace {
// The descriptor whose next successful close() is to report an error; -1 when none is chosen.
int g_failing_close = -1;
}  // namespace
extern "C" int close(int fd) {
  // The descriptor is really closed first, so the made-up error leaks nothing. A close that truly
  // fails keeps its own errno.
  const long closed = ::syscall(SYS_close, fd);
  if (closed != 0 || fd != g_failing_close) return static_cast<int>(closed);
  // One failure only: the system soon hands the same number out again, and an unrelated file would
  // otherwise fail too.
  g_failing_close = -1;
  errno = EIO;
  return -1;
}
#endif

namespace flyover::host {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, so a match with non-empty text also shows that the
// file exists. On a FIFO this waits for a writer and reads until the writing end is closed.
std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test works in a fresh folder of its own, so names() can be compared with an exact list and
// any leftover shows up.
class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "flyover-files-XXXXXX").string();
    // mkdtemp() writes the chosen name over the X's, which is why it gets the string's own buffer.
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  // The stream is a temporary, closed at the end of the statement, so the text can be read back on
  // the next line.
  void put(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }

  // Lists hidden entries and links as well, the links under their own names. Sorted, because a
  // directory is read in no fixed order.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(dir_)) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }

  // Opens, writes, and puts the file in place.
  bool write_whole(const std::string& path, const std::string& text, std::string& error) const {
    OutputFile file;
    Placement placement;
    OutputFile* const files[] = {&file};
    // The steps stop at the first failure, so error holds that step's message. On failure settle()
    // is not reached and the destructors end the attempt.
    if (!file.open(path, error) || !file.write(text.data(), text.size(), error) || !placement.apply(files, error))
      return false;
    placement.settle();
    return true;
  }

  fs::path dir_;
};

TEST_F(OutputFiles, ARegularFileOrANewNameAppearsOnlyWhenPutInPlace) {
  put("old", "earlier");
  for (const std::string name : {"new", "old"}) {
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(at(name), error)) << error;
    EXPECT_FALSE(file.in_place());
    ASSERT_TRUE(file.write("fresh", 5, error)) << error;
    // In the first pass "new" must still be missing. In the second it exists, left by the first
    // pass, while "old" must still hold its earlier text.
    EXPECT_EQ(fs::exists(at("new")), name == "old") << "the new name is not taken before the end";
    EXPECT_EQ(Contents(at("old")), "earlier");

    Placement placement;
    OutputFile* const files[] = {&file};
    ASSERT_TRUE(placement.apply(files, error)) << error;
    EXPECT_EQ(Contents(at(name)), "fresh");
    placement.settle();
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"new", "old"})) << "no temporary is left";
}

TEST_F(OutputFiles, ALinkIsFollowedAndStaysALink) {
  put("target", "earlier");
  // A relative target is resolved from the folder that holds the link, not from the working
  // directory, so these links stay within the test's folder.
  fs::create_symlink("target", dir_ / "link");
  fs::create_symlink("not-yet", dir_ / "dangling");
  fs::create_symlink("link", dir_ / "link-to-link");
  std::string error;
  for (const std::string name : {"link", "dangling", "link-to-link"}) {
    ASSERT_TRUE(write_whole(at(name), "through " + name, error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir_ / name)) << name;
  }
  // "link" and "link-to-link" both end at "target", so the later write of the loop is the one that
  // remains.
  EXPECT_EQ(Contents(at("target")), "through link-to-link");
  EXPECT_EQ(Contents(at("not-yet")), "through dangling");
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "link", "link-to-link", "not-yet", "target"}));
}

TEST_F(OutputFiles, AFifoOrADeviceIsWrittenInPlaceAndNeverReplaced) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  std::string received;
  // A FIFO needs both ends open, so the reading is done in another thread. It finishes only when
  // the writing end is closed, and received is looked at only after join().
  std::thread reader([&] { received = Contents(at("fifo")); });
  std::string error;
  ASSERT_TRUE(write_whole(at("fifo"), "a stream", error)) << error;
  reader.join();
  EXPECT_EQ(received, "a stream");
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));

  ASSERT_TRUE(write_whole("/dev/null", "gone", error)) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  fs::create_symlink("/dev/null", dir_ / "to-null");
  ASSERT_TRUE(write_whole(at("to-null"), "gone", error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_ / "to-null"));

  // /dev/full can be opened, but each write to it fails for lack of space, so the error comes
  // after open() has succeeded.
  EXPECT_FALSE(write_whole("/dev/full", "no room", error));
  EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "to-null"}));
}

// Every case must fail in open() itself, before any data is written. "loop" is a link to itself,
// and 256 characters is one more than the usual limit of 255 for a name.
TEST_F(OutputFiles, ANameThatCannotBeWrittenIsRefusedAtOnce) {
  fs::create_directory(dir_ / "folder");
  fs::create_symlink("folder", dir_ / "to-folder");
  fs::create_symlink("loop", dir_ / "loop");
  const struct {
    std::string name;
    const char* reason;
  } cases[] = {
      {"folder", "Is a directory"},
      {"to-folder", "Is a directory"},
      {".", "Is a directory"},
      {"missing/out", "No such file or directory"},
      {"loop", "Too many levels of symbolic links"},
      {std::string(256, 'n'), "File name too long"},
  };
  for (const auto& c : cases) {
    OutputFile file;
    std::string error;
    EXPECT_FALSE(file.open(at(c.name), error)) << c.name;
    EXPECT_EQ(error, "cannot write " + platform::NameForMessage(at(c.name)) + ": " + c.reason);
    EXPECT_FALSE(file.is_open());
  }
  // Just the entries made above are left: a refused name leaves no temporary, and the missing
  // parent folder is not created.
  EXPECT_EQ(names(), (std::vector<std::string>{"folder", "loop", "to-folder"}));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

TEST_F(OutputFiles, ANameAsLongAsAFolderAllowsStillHasRoomForItsTemporary) {
  // At 255 even one added character would make a temporary's name too long. The shorter lengths
  // leave up to ten characters, so suffixes of several sizes would hit the limit somewhere in the
  // range.
  for (std::size_t length = 245; length <= 255; ++length) {
    const std::string name(length, 'x');
    std::string error;
    ASSERT_TRUE(write_whole(at(name), "long", error)) << length << ": " << error;
    EXPECT_EQ(Contents(at(name)), "long") << length;
    // Removed so that whatever names() finds at the end can only be a leftover temporary.
    fs::remove(dir_ / name);
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(OutputFiles, FilesGoIntoPlaceAllOrNone) {
  put("a", "earlier a");
  put("b", "earlier b");
  OutputFile a, b, c;
  std::string error;
  ASSERT_TRUE(a.open(at("a"), error) && b.open(at("b"), error) && c.open(at("c"), error)) << error;
  ASSERT_TRUE(a.write("new a", 5, error) && b.write("new b", 5, error) && c.write("new c", 5, error)) << error;
  // Something takes the last name while the files are being written.
  fs::create_directory(dir_ / "c");

  Placement placement;
  OutputFile* const files[] = {&a, &b, &c};
  // open() accepted "c" while it was free, so only apply() can notice the folder. As "c" comes
  // last in the list, this checks that a late failure also leaves "a" and "b" alone.
  EXPECT_FALSE(placement.apply(files, error));
  EXPECT_EQ(error, "cannot write " + at("c") + ": Is a directory");
  EXPECT_EQ(Contents(at("a")), "earlier a");
  EXPECT_EQ(Contents(at("b")), "earlier b");
  // The "c" listed is the folder. The OutputFile objects are still alive here, so the failed
  // apply() must have removed the temporaries without waiting for their destructors.
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(OutputFiles, FilesPutInPlaceCanBeTakenBackUntilSettled) {
  put("a", "earlier a");
  OutputFile a, b;
  std::string error;
  ASSERT_TRUE(a.open(at("a"), error) && b.open(at("b"), error)) << error;
  ASSERT_TRUE(a.write("new a", 5, error) && b.write("new b", 5, error)) << error;
  Placement placement;
  OutputFile* const files[] = {&a, &b};
  ASSERT_TRUE(placement.apply(files, error)) << error;
  EXPECT_EQ(Contents(at("a")), "new a");
  EXPECT_EQ(Contents(at("b")), "new b");
  // The two files need different treatment: "a" gets its earlier content back, while "b" had none
  // and must disappear.
  placement.undo();
  EXPECT_EQ(Contents(at("a")), "earlier a");
  EXPECT_EQ(names(), std::vector<std::string>{"a"}) << "the new name is free again, no temporary is left";
}

TEST_F(OutputFiles, AFileDroppedUnfinishedLeavesTheEarlierOneAsItWas) {
  put("a", "earlier");
  {
    // The inner block ends the file's life without a Placement, so the cleanup checked below is
    // the destructor's work.
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(at("a"), error)) << error;
    ASSERT_TRUE(file.write("half", 4, error)) << error;
    EXPECT_EQ(names().size(), 2u) << "the temporary stands beside it";
  }
  EXPECT_EQ(names(), std::vector<std::string>{"a"});
  EXPECT_EQ(Contents(at("a")), "earlier");
}

TEST_F(OutputFiles, AReplacedFileKeepsItsModeAndOwner) {
  // With this mask an ordinary new file would get 0644, a mode none of the cases uses. A match
  // therefore means the mode was carried over from the replaced file.
  const mode_t saved = ::umask(022);
  const struct {
    mode_t mode;
    bool owned_by_another;  // only a superuser can give a file away
  } cases[] = {{0600, false}, {0640, false}, {0755, false}, {0604, false}, {0600, true}, {04750, true}};
  for (const auto& c : cases) {
    if (c.owned_by_another && ::geteuid() != 0) continue;
    // The trace prints the mode in decimal: 0640 appears as 416.
    SCOPED_TRACE(c.mode);
    put("a", "earlier");
    fs::create_symlink("a", dir_ / "link");
    if (c.owned_by_another) {
      ASSERT_EQ(::chown(at("a").c_str(), 1234, 5678), 0);
    }
    // Set after chown(), which can clear the set-user-ID bit that the 04750 case needs.
    ASSERT_EQ(::chmod(at("a").c_str(), c.mode), 0);
    // The second pass goes through the link and replaces a file that was itself a replacement, so
    // mode and owner must survive twice.
    for (const std::string name : {"a", "link"}) {
      std::string error;
      ASSERT_TRUE(write_whole(at(name), "new", error)) << error;
      struct stat info {};
      ASSERT_EQ(::stat(at("a").c_str(), &info), 0);
      // The mask 07777 drops the file type but keeps the set-user-ID bit, which 0777 would hide.
      EXPECT_EQ(info.st_mode & 07777, c.mode) << name;
      EXPECT_EQ(info.st_uid, c.owned_by_another ? 1234u : ::geteuid()) << name;
      EXPECT_EQ(info.st_gid, c.owned_by_another ? 5678u : ::getegid()) << name;
    }
    EXPECT_EQ(Contents(at("a")), "new");
    // The next case needs a file newly created by the user running the test, and create_symlink()
    // throws if the link is still there.
    fs::remove(dir_ / "a");
    fs::remove(dir_ / "link");
  }
  ::umask(saved);
}

TEST_F(OutputFiles, AFileIsOnTheDiskBeforeItTakesItsName) {
  put("a", "earlier");
  std::vector<Synced> synced;
  g_synced = &synced;
  g_synced_name = at("a");
  std::string error;
  const bool written = write_whole(at("a"), "new", error) && write_whole(at("b"), "new", error);
  // Cleared before the first ASSERT, which could leave the test and its local vector behind.
  g_synced = nullptr;
  ASSERT_TRUE(written) << error;
  struct stat folder {};
  ASSERT_EQ(::stat(dir_.c_str(), &folder), 0);
  for (const std::string name : {"a", "b"}) {
    struct stat info {};
    ASSERT_EQ(::stat(at(name).c_str(), &info), 0);
    const bool before =
        std::any_of(synced.begin(), synced.end(), [&](const Synced& s) { return s.inode == info.st_ino && !s.named; });
    EXPECT_TRUE(before) << name << " was not flushed before it was put in place";
  }
  // A new name is an entry in the folder, so the folder needs a flush of its own besides the
  // file's.
  EXPECT_TRUE(std::any_of(synced.begin(), synced.end(), [&](const Synced& s) { return s.inode == folder.st_ino; }))
      << "the folder's new names were not flushed";
}

// A name that must be new is refused when taken, and is put in place only
// while it is still free: a file that appeared meanwhile stays.
TEST_F(OutputFiles, ANewNameIsTakenOnlyWhileFree) {
  put("taken", "mine");
  // The link leads nowhere, yet its own name is in use. open_new() must refuse it, whereas open()
  // writes through such a link.
  fs::create_symlink("nowhere", dir_ / "dangling");
  for (const std::string name : {"taken", "dangling"}) {
    OutputFile file;
    std::string error;
    EXPECT_FALSE(file.open_new(at(name), error));
    EXPECT_EQ(error, "cannot write " + at(name) + ": File exists");
  }
  OutputFile file;
  std::string error;
  ASSERT_TRUE(file.open_new(at("free"), error)) << error;
  ASSERT_TRUE(file.write("new", 3, error)) << error;
  // The name is taken after open_new() has accepted it, so the refusal has to come from apply().
  put("free", "appeared meanwhile");
  Placement placement;
  OutputFile* const files[] = {&file};
  EXPECT_FALSE(placement.apply(files, error));
  EXPECT_EQ(error, "cannot write " + at("free") + ": File exists");
  EXPECT_EQ(Contents(at("free")), "appeared meanwhile");
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "free", "taken"}));
}

#if FLYOVER_CLOSE_SEEN
// An error that only close() reports is a write that failed: nothing moves.
TEST_F(OutputFiles, AnErrorOfCloseIsAFailedWrite) {
  put("a", "earlier");
  OutputFile file;
  std::string error;
  ASSERT_TRUE(file.open(at("a"), error)) << error;
  ASSERT_TRUE(file.write("new", 3, error)) << error;
  // Armed only after the write has succeeded, so the close() made during apply() is the first sign
  // of trouble.
  g_failing_close = file.fd();
  Placement placement;
  OutputFile* const files[] = {&file};
  EXPECT_FALSE(placement.apply(files, error));
  // Disarmed here too, in case the descriptor was never closed; a later test could be given the
  // same number.
  g_failing_close = -1;
  EXPECT_EQ(error, "cannot write " + at("a") + ": Input/output error");
  EXPECT_EQ(Contents(at("a")), "earlier");
  EXPECT_EQ(names(), std::vector<std::string>{"a"});
}
#endif

TEST_F(OutputFiles, AFinishedFileGetsTheModeTheUsersMaskGivesNewFiles) {
  // A new file's usual 0666 less the mask 027 gives 0640. A temporary left with the private 0600
  // that mkstemp() gives would fail the check below.
  const mode_t saved = ::umask(027);
  std::string error;
  const bool written = write_whole(at("a"), "x", error);
  ::umask(saved);
  ASSERT_TRUE(written) << error;
  struct stat info {};
  ASSERT_EQ(::stat(at("a").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace flyover::host
