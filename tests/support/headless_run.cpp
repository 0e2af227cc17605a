/*
 * Starts a program as a child process with its three standard streams redirected, waits for it,
 * and returns its exit status with the captured output. SetUp makes the folder that start opens
 * its default capture files in; finish reaps the child and then reads those files back. The
 * capture files have fixed names and are truncated by each start that uses them, so a run should
 * be finished before the next begins.
 */
#include "support/headless_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace flyover::testing {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void HeadlessRun::SetUp() {
  std::string pattern = (fs::path(::testing::TempDir()) / "flyover-headless-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  base_ = pattern;
  dir_ = base_ / "work";
  fs::create_directory(dir_);
}

void HeadlessRun::TearDown() {
  // With an error code given, a failed removal does not throw out of the teardown.
  std::error_code ec;
  fs::remove_all(base_, ec);
}

pid_t HeadlessRun::start(const std::vector<std::string>& args, const Streams& streams) const {
  const std::string out = streams.out.empty() ? (base_ / "stdout").string() : streams.out;
  const std::string in = streams.in.empty() ? "/dev/null" : streams.in;
  const std::string err = streams.err.empty() ? (base_ / "stderr").string() : streams.err;
  std::vector<std::string> argv_text{program_};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into argv_text, which must not grow or change from here until the spawn.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string* paths[] = {&in, &out, &err};
  // The actions run in the child in this order, so "fd:1" for standard error means the standard
  // output just set up.
  for (int fd = 0; fd < 3; ++fd) {
    if (*paths[fd] == "-")
      posix_spawn_file_actions_addclose(&actions, fd);
    else if (paths[fd]->rfind("fd:", 0) == 0)
      posix_spawn_file_actions_adddup2(&actions, std::stoi(paths[fd]->substr(3)), fd);
    else
      posix_spawn_file_actions_addopen(&actions, fd, paths[fd]->c_str(),
                                       fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
  return spawned == 0 ? pid : -1;
}

Outcome HeadlessRun::finish(pid_t pid) const {
  Outcome o;
  if (pid < 0) return o;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
  // A run ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) o.status = 128 + WTERMSIG(status);
  o.out = ReadAll(base_ / "stdout");  // empty when standard output went elsewhere
  o.err = ReadAll(base_ / "stderr");
  return o;
}

Outcome HeadlessRun::finish_within(pid_t pid, int seconds) const {
  for (int wait = 0; pid > 0 && wait < seconds * 100; ++wait) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped, so that finish can still collect its status. With
    // polls 10 ms apart, 2 seconds allow 200 of them.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return finish(pid);
    ::usleep(10'000);
  }
  if (pid > 0) ::kill(pid, SIGKILL);
  return finish(pid);
}

Outcome HeadlessRun::run(const std::vector<std::string>& args, const Streams& streams) const {
  const Outcome o = finish(start(args, streams));
  EXPECT_LT(o.status, 128) << "the program did not exit normally";
  return o;
}

std::vector<std::string> HeadlessRun::files() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void HeadlessRun::write(const std::string& name, const std::string& text) const {
  std::ofstream(dir_ / name, std::ios::binary) << text;
}

}  // namespace flyover::testing
