// Runs of the built flyover-headless in a scratch folder of the test's own:
// the program's standard output and error are caught in files beside the
// work folder, so that the work folder holds only what the run left.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace flyover::testing {

struct Outcome {
  int status = -1;  // the exit status; 128 + N when signal N ended the run
  std::string out, err;
};

// Where the program's standard streams go; empty: the fixture's own files
// (standard input: /dev/null); "-": closed; "fd:N": the test's descriptor N,
// the same open file.
struct Streams {
  std::string in, out, err;
};

std::string ReadAll(const std::filesystem::path& path);

class HeadlessRun : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the program with these arguments to its end.
  Outcome run(const std::vector<std::string>& args, const Streams& streams = {}) const;
  // Starts it; finish() waits for it.
  pid_t start(const std::vector<std::string>& args, const Streams& streams = {}) const;
  Outcome finish(pid_t pid) const;
  // The same, but a run still going after `seconds` is killed (SIGKILL).
  Outcome finish_within(pid_t pid, int seconds) const;

  // What the work folder holds, by name, hidden files included.
  std::vector<std::string> files() const;
  void write(const std::string& name, const std::string& text) const;

  std::filesystem::path base_, dir_;
  std::string program_ = FLYOVER_HEADLESS;  // the program run
};

}  // namespace flyover::testing
