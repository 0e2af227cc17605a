// The input script: what each line means, what is wrong with a bad one, the
// way back from an event to its line, and what an event does to the devices.
#include "input/script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input.hpp"
#include "platform/machine.hpp"
#include "support/data.hpp"
#include "support/test_host.hpp"

namespace flyover::input {
namespace {

using Kind = ScriptEvent::Kind;
// Short names for the static functions that build events, so the tables below read like the script
// lines. The first argument is the iteration in all three.
constexpr auto Key = &ScriptEvent::Key;
constexpr auto Move = &ScriptEvent::Move;
constexpr auto Button = &ScriptEvent::Button;

// Only the fields that an event of its kind uses.
bool SameEvent(const ScriptEvent& a, const ScriptEvent& b) {
  // Once the kinds are known to be equal, the switch on a.kind holds for both events.
  if (a.iteration != b.iteration || a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Key:
      return a.scancode == b.scancode && a.down == b.down;
    case Kind::MouseMove:
      return a.dx == b.dx && a.dy == b.dy;
    case Kind::MouseButton:
      return a.button == b.button && a.down == b.down;
  }
  // Reached only when kind holds none of the three values above; such events count as different.
  return false;
}

// Used in failure messages. It prints the fields of all kinds, so a value that ended up in the
// wrong field shows too.
std::string Describe(const ScriptEvent& e) {
  return "{iteration " + std::to_string(e.iteration) + ", kind " + std::to_string(static_cast<int>(e.kind)) +
         ", scan " + std::to_string(e.scancode) + ", down " + std::to_string(e.down) + ", button " +
         std::to_string(static_cast<int>(e.button)) + ", dx " + std::to_string(e.dx) + ", dy " + std::to_string(e.dy) +
         "}";
}

struct GoodLine {
  const char* line;
  ScriptEvent event;
};

TEST(Script, EveryFormOfEventLineReadsAsItsEvent) {
  // Beyond the plain forms, the table fixes the finer rules: words match in either case, 028 is
  // decimal 28 and not octal, a plus sign is allowed on a motion, tabs and repeated blanks
  // separate words, and a trailing carriage return is ignored. None of the lines has a newline, so
  // the end of the text must complete the event.
  const GoodLine cases[] = {
      {"0 key esc down", Key(0, scan::kEsc, true)},
      {"1 key up down", Key(1, scan::kUp, true)},
      {"2 key down up", Key(2, scan::kDown, false)},
      {"3 key left down", Key(3, scan::kLeft, true)},
      {"4 key right down", Key(4, scan::kRight, true)},
      {"5 key space down", Key(5, scan::kSpace, true)},
      {"6 key ctrl up", Key(6, scan::kCtrl, false)},
      {"7 key m down", Key(7, scan::kM, true)},
      {"8 key ESC Down", Key(8, scan::kEsc, true)},
      {"9 KEY Ctrl UP", Key(9, scan::kCtrl, false)},
      {"10 key 0 down", Key(10, 0, true)},
      {"11 key 127 up", Key(11, 127, false)},
      {"12 key 028 down", Key(12, 28, true)},
      {"13 mouse move 64 0", Move(13, 64, 0)},
      {"14 mouse move -5 +20", Move(14, -5, 20)},
      {"15 mouse move -2147483648 2147483647", Move(15, INT32_MIN, INT32_MAX)},
      {"16 mouse left down", Button(16, MouseButton::Left, true)},
      {"17 mouse right up", Button(17, MouseButton::Right, false)},
      {"18 Mouse RIGHT Down", Button(18, MouseButton::Right, true)},
      {"  19\tkey   m\tup  ", Key(19, scan::kM, false)},
      {"20 key space down\r", Key(20, scan::kSpace, true)},
      {"2147483647 key esc down", Key(INT32_MAX, scan::kEsc, true)},
  };
  for (const auto& c : cases) {
    std::vector<ScriptEvent> events;
    const auto error = ParseScript(c.line, events);
    // The message is read only when the assertion fails, which is when there is an error to read
    // it from. The size check after it guards events[0] in the same way.
    ASSERT_FALSE(error.has_value()) << c.line << ": " << error->message;
    ASSERT_EQ(events.size(), 1u) << c.line;
    EXPECT_TRUE(SameEvent(events[0], c.event)) << c.line << " gave " << Describe(events[0]);
  }
}

TEST(Script, CommentsAndBlankLinesAreSkippedAndEventsKeepFileOrder) {
  const std::string text =
      "# a tour\n"
      "\n"
      "5 key up down\n"
      "   \t\n"
      "  # indented comment\n"
      "2 mouse move 3 4\n"
      "5 key up up";  // no line end at the end of the file
  std::vector<ScriptEvent> events;
  ASSERT_FALSE(ParseScript(text, events).has_value());
  // Iterations 5, 2, 5 stay in that order: the parser neither sorts events nor rejects a step
  // back.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(SameEvent(events[0], Key(5, scan::kUp, true)));
  EXPECT_TRUE(SameEvent(events[1], Move(2, 3, 4)));
  EXPECT_TRUE(SameEvent(events[2], Key(5, scan::kUp, false)));
}

TEST(Script, ACommentMayFollowAnEventAndAByteOrderMarkIsPassedOver) {
  // The byte order mark is a literal of its own because a hex escape takes in as many hex digits
  // as follow, and the 0 that starts the first event would become part of \xBF.
  const std::string text =
      "\xEF\xBB\xBF"
      "0 key up down        # walk\n"
      "4 mouse move 3 -2 #turn\n"
      "5 key esc down#at once\n"
      "6 mouse left up\t# and\tmore # words\n";
  std::vector<ScriptEvent> events;
  const auto error = ParseScript(text, events);
  ASSERT_FALSE(error.has_value()) << error->line << ": " << error->message;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_TRUE(SameEvent(events[0], Key(0, scan::kUp, true)));
  EXPECT_TRUE(SameEvent(events[1], Move(4, 3, -2)));
  // The # ends the event even with no blank before it.
  EXPECT_TRUE(SameEvent(events[2], Key(5, scan::kEsc, true)));
  EXPECT_TRUE(SameEvent(events[3], Button(6, MouseButton::Left, false)));

  // Only at the very start is the mark passed over.
  EXPECT_TRUE(ParseScript("0 key up down\n\xEF\xBB\xBF"
                          "1 key up up\n",
                          events)
                  .has_value());
}

TEST(Script, AScriptBeyondItsLimitsIsAnErrorThatSaysWhich) {
  // Small limits, so that short texts can cross them one at a time. The first case has 39 bytes
  // and so meets the event limit at its third event. The second has twelve lines of 4 bytes:
  // eleven make exactly 44, and the twelfth goes over. The last two have a line over 16 bytes, and
  // the message quotes its first 16.
  ScriptLimits small;
  small.bytes = 44;
  small.events = 2;
  small.line_bytes = 16;
  const struct {
    std::string text;
    int line;
    std::string message;
  } cases[] = {
      {"0 key up down\n1 key up up\n2 key m down\n", 3, "more than 2 events"},
      {"# a\n# b\n# c\n# d\n# e\n# f\n# g\n# h\n# i\n# j\n# k\n# l\n", 12, "the script is longer than 44 bytes"},
      {"0 key up down\n0 mouse move 100000 -100000\n", 2, "the line is longer than 16 bytes: \"0 mouse move 100...\""},
      {"0 key up down\n# seventeen bytes", 2, "the line is longer than 16 bytes: \"# seventeen byte...\""},
  };
  for (const auto& c : cases) {
    std::vector<ScriptEvent> events;
    const auto error = ParseScript(c.text, events, small);
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(error->line, c.line) << c.text;
    EXPECT_EQ(error->message, c.message) << c.text;
    // Some of these texts start with good events, which must not be left in the vector once a
    // later line fails.
    EXPECT_TRUE(events.empty()) << c.text;
  }
  // Right at the limits it is still a script.
  std::vector<ScriptEvent> events;
  // A limit is itself allowed: this has exactly two events and a comment line of exactly 16 bytes.
  // Comments count towards the line length, but not towards the events.
  EXPECT_FALSE(ParseScript("0 key up down\n1 key up up\n# sixteen bytes.\n", events, small).has_value());
  EXPECT_EQ(events.size(), 2u);
}

// A line's length is counted without its line end, LF or CRLF, read whole
// or in pieces that cut between the CR and the LF.
TEST(Script, TheLineLimitLeavesTheLineEndOut) {
  ScriptLimits small;
  small.line_bytes = 16;
  // With CRLF the 16-byte line takes up 18 bytes and must still pass, while the 17-byte line must
  // fail with either ending.
  for (const std::string end : {"\n", "\r\n"}) {
    for (const std::string line : {"# sixteen bytes.", "# seventeen bytes"}) {
      const std::string text = "0 key up down" + end + line + end + "1 key up up" + end;
      const bool fits = line.size() <= small.line_bytes;
      // The whole text at once, then single bytes, which put CR and LF into separate calls, then
      // pieces of 3, whose cuts fall at other places.
      for (const std::size_t piece : {text.size(), std::size_t{1}, std::size_t{3}}) {
        std::vector<ScriptEvent> events;
        ScriptReader reader(events, small);
        std::optional<ScriptError> error;
        // Feeding stops at the first error, and end() is called only if there was none, so the
        // error from feed() is not overwritten.
        for (std::size_t at = 0; at < text.size() && !error; at += piece)
          error = reader.feed(std::string_view(text).substr(at, piece));
        if (!error) error = reader.end();
        EXPECT_EQ(!error.has_value(), fits) << line << " " << end.size() << " " << piece;
      }
    }
  }
}

TEST(Script, AScriptReadPieceByPieceGivesWhatTheWholeGives) {
  // The last line has no line end, so its event can come out only when end() is called.
  const std::string text = "# tour\n0 key up down # go\n12 mouse move -4 9\n30 key up up\n31 mouse right down";
  std::vector<ScriptEvent> whole;
  ASSERT_FALSE(ParseScript(text, whole).has_value());
  // Pieces of 1 to 7 bytes cut through words, numbers and the comments, so the reader must carry
  // an unfinished line from one call to the next. substr shortens the last piece to what is left.
  for (std::size_t piece = 1; piece <= 7; ++piece) {
    std::vector<ScriptEvent> events;
    // The reader fills the vector it was given, so events is declared first and outlives it.
    ScriptReader reader(events);
    for (std::size_t at = 0; at < text.size(); at += piece)
      ASSERT_FALSE(reader.feed(std::string_view(text).substr(at, piece)).has_value()) << piece;
    ASSERT_FALSE(reader.end().has_value()) << piece;
    ASSERT_EQ(events.size(), whole.size()) << piece;
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_TRUE(SameEvent(events[i], whole[i])) << piece << ", " << i;
  }
}

TEST(Script, AWordInAMessageIsShownPrintableCutAndClosed) {
  // Bytes outside printable ASCII are shown as \x and two capital hex digits, so the two-byte é
  // becomes \xC3\xA9. The quote and the backslash are escaped as well, which leaves the closing
  // quote of the message unmistakable. A word of 100 letters is cut to 80 and marked with three
  // dots.
  const struct {
    // A std::string and not a plain pointer, because one case has a zero byte inside the line,
    // where a C string would end.
    std::string line;
    std::string message;
  } cases[] = {
      {std::string("5 key \x1b[2J down"),
       "unknown key \"\\x1B[2J\": expected esc, up, down, left, right, space, ctrl, m or a scan code 0..127"},
      {std::string("5 mouse \"quoted\\\x7f"),
       "expected \"move\", \"left\" or \"right\" after \"mouse\", found \"\\x22quoted\\x5C\\x7F\""},
      {std::string("5 key esc \xc3\xa9t\xc3\xa9"), "expected \"down\" or \"up\", found \"\\xC3\\xA9t\\xC3\\xA9\""},
      {"5 " + std::string(100, 'k'), "expected \"key\" or \"mouse\", found \"" + std::string(80, 'k') + "...\""},
      {std::string("5 key\0 esc down", 16), "expected \"key\" or \"mouse\", found \"key\\x00\""},
  };
  for (const auto& c : cases) {
    std::vector<ScriptEvent> events;
    const auto error = ParseScript(c.line, events);
    ASSERT_TRUE(error.has_value()) << c.line;
    EXPECT_EQ(error->message, c.message);
  }
}

TEST(Script, AnEmptyScriptHasNoEvents) {
  // The vector starts with an event in it, to show that parsing replaces what was there even when
  // the script has nothing to put in its place.
  std::vector<ScriptEvent> events{Key(1, 1, true)};
  EXPECT_FALSE(ParseScript("", events).has_value());
  EXPECT_TRUE(events.empty());
}

// A single faulty line and the exact message it must give; a change of wording in the parser has
// to be made here too.
struct BadLine {
  const char* line;
  const char* message;
};

TEST(Script, EveryKindOfBadLineSaysWhatIsWrong) {
  // A word that is no number and a number that is too large get different messages: 1.5 is not an
  // iteration, while 2147483648, one more than an int32_t holds, is out of range. A key of -3
  // counts as an unknown name, since a scan code has no sign. Missing words are reported by what
  // should have followed, and extra ones by the first of them, with a trailing comment left out of
  // account.
  const BadLine cases[] = {
      {"x key esc down", "expected an iteration number (0 or more), found \"x\""},
      {"-1 key esc down", "expected an iteration number (0 or more), found \"-1\""},
      {"1.5 key esc down", "expected an iteration number (0 or more), found \"1.5\""},
      {"2147483648 key esc down", "iteration 2147483648 is out of range"},
      {"5", "expected \"key\" or \"mouse\" after the iteration"},
      {"5 keys esc down", "expected \"key\" or \"mouse\", found \"keys\""},
      {"5 key", "expected a key name after \"key\""},
      {"5 key enter down",
       "unknown key \"enter\": expected esc, up, down, left, right, space, ctrl, m or a scan code 0..127"},
      {"5 key -3 down",
       "unknown key \"-3\": expected esc, up, down, left, right, space, ctrl, m or a scan code 0..127"},
      {"5 key 128 down", "scan code 128 is out of range 0..127"},
      {"5 key 99999999999 down", "scan code 99999999999 is out of range 0..127"},
      {"5 key esc", "expected \"down\" or \"up\" after the key name"},
      {"5 key esc pressed", "expected \"down\" or \"up\", found \"pressed\""},
      {"5 key esc down now", "unexpected \"now\" after the event"},
      {"5 key esc down now # a comment", "unexpected \"now\" after the event"},
      {"5 mouse", "expected \"move\", \"left\" or \"right\" after \"mouse\""},
      {"5 mouse middle down", "expected \"move\", \"left\" or \"right\" after \"mouse\", found \"middle\""},
      {"5 mouse move", "expected DX and DY after \"move\""},
      {"5 mouse move 3", "expected DX and DY after \"move\""},
      {"5 mouse move 1.5 0", "expected an integer DX, found \"1.5\""},
      {"5 mouse move 3 x", "expected an integer DY, found \"x\""},
      {"5 mouse move 3 4x", "expected an integer DY, found \"4x\""},
      {"5 mouse move + 0", "expected an integer DX, found \"+\""},
      {"5 mouse move --3 0", "expected an integer DX, found \"--3\""},
      {"5 mouse move 2147483648 0", "DX 2147483648 is out of range"},
      {"5 mouse move 0 -2147483649", "DY -2147483649 is out of range"},
      {"5 mouse move 1 2 3", "unexpected \"3\" after the event"},
      {"5 mouse left", "expected \"down\" or \"up\" after the button"},
      {"5 mouse right held", "expected \"down\" or \"up\", found \"held\""},
      {"5 mouse left down 1 2 3 4 5", "unexpected \"1\" after the event"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptEvent> events;
    const auto error = ParseScript(c.line, events);
    ASSERT_TRUE(error.has_value()) << c.line;
    EXPECT_EQ(error->line, 1) << c.line;
    EXPECT_EQ(error->message, c.message) << c.line;
  }
}

TEST(Script, AFaultNamesItsLineCountingCommentsAndBlankLines) {
  const std::string text =
      "# comment\n"
      "0 key up down\n"
      "\n"
      "3 key up sideways\n"
      "4 key up up\n";
  std::vector<ScriptEvent> events;
  const auto error = ParseScript(text, events);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->line, 4);
  EXPECT_TRUE(events.empty()) << "a bad script gives no events at all";
}

TEST(Script, LinesEndingInCarriageReturnsCountOnce) {
  std::vector<ScriptEvent> events;
  const auto error = ParseScript("0 key up down\r\n1 key up up\r\n2 key up\r\n", events);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->line, 3);
}

TEST(Script, AFormattedEventReadsBackAsTheSameEvent) {
  // Covers the keys that have names, codes without one, both ends of the scan code range and the
  // extremes of iteration and motion. Enter has a constant here but no name in the script
  // language, so it must be written as a number to be read back.
  const ScriptEvent events[] = {
      Key(0, scan::kEsc, true),
      Key(1, scan::kUp, false),
      Key(2, scan::kDown, true),
      Key(3, scan::kLeft, true),
      Key(4, scan::kRight, true),
      Key(5, scan::kSpace, false),
      Key(6, scan::kCtrl, true),
      Key(7, scan::kM, true),
      Key(8, 0, true),
      Key(9, scan::kEnter, true),
      Key(10, 127, false),
      Move(11, 0, 0),
      Move(12, -7, 300),
      Move(13, INT32_MIN, INT32_MAX),
      Button(14, MouseButton::Left, true),
      Button(15, MouseButton::Right, false),
      Key(INT32_MAX, 96, true),
  };
  for (const auto& e : events) {
    // Formatting and parsing have to agree: a key name known to one and not to the other makes
    // this round trip fail.
    const std::string line = FormatEvent(e);
    std::vector<ScriptEvent> back;
    const auto error = ParseScript(line, back);
    ASSERT_FALSE(error.has_value()) << line << ": " << error->message;
    ASSERT_EQ(back.size(), 1u) << line;
    EXPECT_TRUE(SameEvent(back[0], e)) << line << " read back as " << Describe(back[0]);
  }
}

TEST(Script, NamedKeysAreFormattedByName) {
  EXPECT_EQ(FormatEvent(Key(4, scan::kUp, true)), "4 key up down");
  EXPECT_EQ(FormatEvent(Key(60, scan::kCtrl, false)), "60 key ctrl up");
  // Scan code 42 has no name in the script, so the number is written.
  EXPECT_EQ(FormatEvent(Key(1, 42, true)), "1 key 42 down");
  EXPECT_EQ(FormatEvent(Move(2, -3, 20)), "2 mouse move -3 20");
  EXPECT_EQ(FormatEvent(Button(75, MouseButton::Right, true)), "75 mouse right down");
}

TEST(Script, TheTourReadsBackLineForLine) {
  const std::string text = flyover::testing::ReadTestData("tour.txt");
  // An empty text would parse without error, so a data file that came back empty is caught here
  // first.
  ASSERT_FALSE(text.empty());
  std::vector<ScriptEvent> events;
  ASSERT_FALSE(ParseScript(text, events).has_value());
  // The number of events in tour.txt; adding or removing an event there means changing it here.
  ASSERT_EQ(events.size(), 20u);
  std::string formatted;
  // FormatEvent gives a line without its end, so the newline is added here. The events are
  // compared and not the two texts, because comments and spacing do not survive formatting.
  for (const auto& e : events) formatted += FormatEvent(e) + "\n";
  std::vector<ScriptEvent> again;
  ASSERT_FALSE(ParseScript(formatted, again).has_value());
  ASSERT_EQ(again.size(), events.size());
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_TRUE(SameEvent(again[i], events[i])) << formatted;
}

// ---- what events do ----

class ScriptDevices : public ::testing::Test {
 protected:
  // The order of these members matters: the machine is built on the host and the input on the
  // machine's key queue, and they are destroyed in the reverse order.
  testing::TestHost host;
  platform::Machine machine{host};
  Input input{machine.key_queue};
};

TEST_F(ScriptDevices, KeysSetAndClearTheirStateWhileTheHookIsInstalled) {
  // With the hook installed a key event goes to KeyState, indexed by scan code: 1 while the key is
  // down and 0 once it is up.
  InstallKeyboardHook(input.keyboard);
  ApplyEvent(input, Key(0, scan::kUp, true));
  ApplyEvent(input, Key(0, scan::kSpace, true));
  EXPECT_EQ(input.keyboard.KeyState[scan::kUp], 1);
  EXPECT_EQ(input.keyboard.KeyState[scan::kSpace], 1);
  ApplyEvent(input, Key(0, scan::kUp, false));
  EXPECT_EQ(input.keyboard.KeyState[scan::kUp], 0);
  // Letting go of one key leaves the others as they were.
  EXPECT_EQ(input.keyboard.KeyState[scan::kSpace], 1);
  EXPECT_TRUE(platform::PollKey(machine).empty()) << "the hook keeps keys from the system's queue";
}

TEST_F(ScriptDevices, WithoutTheHookKeysTypeTheirCharacters) {
  struct Typed {
    uint8_t scancode;
    std::string text;
  };
  // The hook is not installed here, so key presses reach the system's queue as characters. The
  // two-byte texts are given with their length, since they start with a zero byte that would
  // otherwise end the string.
  const Typed cases[] = {
      {scan::kEsc, "\x1b"},
      {scan::kEnter, "\r"},
      {scan::kSpace, " "},
      {scan::kM, "m"},
      {scan::kUp, std::string("\0\x48", 2)},  // no character: code 0 and the scan code
      {scan::kCtrl, std::string("\0\x1d", 2)},
  };
  for (const auto& c : cases) {
    ApplyEvent(input, Key(0, c.scancode, true));
    ApplyEvent(input, Key(0, c.scancode, false));  // a key going up types nothing
    // The first poll takes the typed text off the queue. The second must find nothing, which shows
    // that the release added no entry of its own.
    EXPECT_EQ(platform::PollKey(machine).view(), c.text) << "scan code " << int{c.scancode};
    EXPECT_TRUE(platform::PollKey(machine).empty()) << "scan code " << int{c.scancode};
  }
}

TEST_F(ScriptDevices, MouseMotionMovesThePointerInPixelsAndStopsAtTheEdges) {
  // The reset puts the pointer at 160, 100, so a motion of 10, -20 leads to 170, 80.
  MouseReset(input.mouse);
  ApplyEvent(input, Move(0, 10, -20));
  MouseState s = MouseGetState(input.mouse);
  EXPECT_EQ(s.x, 170);
  EXPECT_EQ(s.y, 80);

  // 170 + 1000 and 80 + 1000 lie far outside the screen, and the pointer stops at the last column
  // and row, 319 and 199.
  ApplyEvent(input, Move(0, 1000, 1000));
  s = MouseGetState(input.mouse);
  EXPECT_EQ(s.x, 319);
  EXPECT_EQ(s.y, 199);

  // The largest negative motion must stop at 0 as well, and not wrap round to the far side.
  ApplyEvent(input, Move(0, INT32_MIN, INT32_MIN));
  s = MouseGetState(input.mouse);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.y, 0);
}

TEST_F(ScriptDevices, MouseButtonsGoDownAndUpIndependently) {
  MouseReset(input.mouse);
  ApplyEvent(input, Button(0, MouseButton::Right, true));
  MouseState s = MouseGetState(input.mouse);
  EXPECT_EQ(s.left, 0);
  // A button that is held reads as -1 and not 1, so code that uses the state should compare with
  // 0.
  EXPECT_EQ(s.right, -1);
  ApplyEvent(input, Button(0, MouseButton::Left, true));
  // The right button is released while the left is still held; the left must keep its -1.
  ApplyEvent(input, Button(0, MouseButton::Right, false));
  s = MouseGetState(input.mouse);
  EXPECT_EQ(s.left, -1);
  EXPECT_EQ(s.right, 0);
}

}  // namespace
}  // namespace flyover::input
