/*
 * Feeds lists of name=value words to ParsePageOptions and checks the options that come out or the
 * exact error text. Options not given keep their defaults or stay empty, the clock is turned into
 * hundredths of a second since midnight, and the mode is passed on as text. A word that is refused
 * makes the parse return false with a single-line message that quotes the value or name with
 * control characters escaped.
 */
#include "host/page_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flyover::host {
namespace {

// Takes the vector by value so that a braced list can be written in the call; the views point at
// string literals, which outlive the parse.
bool Parse(std::vector<std::string_view> words, PageOptions& options, std::string& error) {
  return ParsePageOptions(words, options, error);
}

TEST(PageOptions, NoneGiveALiveRunInBoxesAtThirtyFiveFrames) {
  PageOptions o;
  std::string error;
  ASSERT_TRUE(Parse({}, o, error));
  EXPECT_EQ(o.command_line, "");
  EXPECT_FALSE(o.clock);
  EXPECT_FALSE(o.frame_cs);
  // Tests for absence, not for zero: frames=0 is a valid request and must stay distinct from no
  // request.
  EXPECT_FALSE(o.frames);
  EXPECT_EQ(o.input, "");
  EXPECT_EQ(o.fps, 35);
}

TEST(PageOptions, EveryOptionAsFlyoverHeadlessHasIt) {
  PageOptions o;
  std::string error;
  ASSERT_TRUE(
      Parse({"mode=2", "clock=12:00:00.50", "frame-cs=3", "frames=110", "input=scripts/tour.txt", "fps=0"}, o, error))
      << error;
  EXPECT_EQ(o.command_line, "2");
  EXPECT_EQ(o.clock, 4'320'050);
  // Noon is 12 * 3600 * 100 = 4,320,000 hundredths, and .50 adds 50 more.
  EXPECT_EQ(o.frame_cs, 3);
  EXPECT_EQ(o.frames, 110);
  EXPECT_EQ(o.input, "scripts/tour.txt");
  EXPECT_EQ(o.fps, 0);

  // The program reads the mode itself: a large one reaches it (and its Overflow).
  PageOptions big;
  ASSERT_TRUE(Parse({"mode=99999", "clock=7:05", "frames=0", "fps=1000"}, big, error)) << error;
  EXPECT_EQ(big.command_line, "99999");
  // Without seconds the clock counts whole minutes: 425 minutes of 6000 hundredths are 2,550,000.
  EXPECT_EQ(big.clock, (7 * 60 + 5) * 6000);
  EXPECT_EQ(big.frames, 0);
  // 1000 is the highest rate accepted; 1001 is refused in the test below.
  EXPECT_EQ(big.fps, 1000);
}

TEST(PageOptions, ABadWordIsOneLineAndNothingRuns) {
  const struct {
    std::vector<std::string_view> words;
    const char* error;
  } cases[] = {
      {{"mode=abc"}, "mode: expected a number: 0 boxes, 1 flat triangles, 2 textured triangles, got \"abc\""},
      {{"mode="}, "mode: expected a number: 0 boxes, 1 flat triangles, 2 textured triangles, got \"\""},
      {{"mode=2.5"}, "mode: expected a number: 0 boxes, 1 flat triangles, 2 textured triangles, got \"2.5\""},
      {{"clock=24:00"}, "clock: expected HH:MM, HH:MM:SS or HH:MM:SS.CC, got \"24:00\""},
      {{"frame-cs=0"}, "frame-cs: expected hundredths per presentation, 1 or more, got \"0\""},
      {{"frame-cs=+3"}, "frame-cs: expected hundredths per presentation, 1 or more, got \"+3\""},
      {{"frames=-1"}, "frames: expected a frame-loop iteration, 0 or more, got \"-1\""},
      {{"frames=99999999999"}, "frames: expected a frame-loop iteration, 0 or more, got \"99999999999\""},
      {{"fps=1001"}, "fps: expected presentations per second, 0..1000 (0 unpaced), got \"1001\""},
      {{"fps=fast"}, "fps: expected presentations per second, 0..1000 (0 unpaced), got \"fast\""},
      {{"input="}, "input: expected the address of a script, got \"\""},
      {{"colour=red"}, "unknown option \"colour\" (mode, clock, frame-cs, frames, input, fps)"},
      {{"frames"}, "frames: expected a frame-loop iteration, 0 or more, got \"\""},
      {{"mode=1", "mode=2"}, "mode is given twice"},
      // What the address held reaches the message escaped, on one line.
      {{"clock=1\n2"}, "clock: expected HH:MM, HH:MM:SS or HH:MM:SS.CC, got \"1\\x0A2\""},
      {{"colour\x1b[2J=red"}, "unknown option \"colour\\x1B[2J\" (mode, clock, frame-cs, frames, input, fps)"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so neither an option nor a message is carried over from the one before.
    PageOptions o;
    std::string error;
    EXPECT_FALSE(Parse(c.words, o, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace flyover::host
