// The run-time services beside the screen: the 24-bit random generator, the
// clock, number parsing, the command tail, real-to-integer conversions and the
// system's key queue.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "platform/fatal.hpp"
#include "platform/machine.hpp"
#include "platform/numbers.hpp"
#include "support/fatal.hpp"
#include "support/test_host.hpp"

namespace flyover::platform {
namespace {

using testing::FatalOf;

class Services : public ::testing::Test {
 protected:
  // The clock counts hundredths of a second, so 12 x 360,000 is noon. The host is declared before
  // the machine because members are constructed in that order and the machine is built from it.
  testing::TestHost host{12 * 360000, 3};
  Machine m{host};
};

// ---- random numbers ----

TEST_F(Services, WithoutRandomizeTheFirstResultsAreTheKnownSequence) {
  // The tolerance is half a unit of the seventh decimal, which is the rounding in these listed
  // values. One step of the state, 1 / 2^24, is about 6e-8 and already larger.
  const std::array<double, 3> expected = {0.7055475, 0.5334240, 0.5795186};
  for (double e : expected) EXPECT_NEAR(RandomUnit(m), e, 5e-8);
}

TEST_F(Services, EachResultIsTheNewStateOver2To24) {
  // 327,680 x 16,598,013 + 12,820,163, and so on, modulo 2^24.
  const std::array<uint32_t, 4> states = {11'837'123, 8'949'370, 9'722'709, 4'858'052};
  for (uint32_t s : states) {
    const float r = RandomUnit(m);
    EXPECT_EQ(m.random_state, s);
    // Exact comparison is right here: a state below 2^24 fits the 24-bit significand of a float,
    // and dividing by a power of two changes only the exponent.
    EXPECT_EQ(r, static_cast<float>(s) / 16'777'216.0f);
  }
}

TEST_F(Services, TheStateWrapsTo24BitsWithoutLosingTheCarry) {
  // The largest state is -1 modulo 2^24, so the next one is increment minus multiplier:
  // -3,777,850, which wraps to 12,999,366.
  m.random_state = 0xFFFFFF;
  RandomUnit(m);
  // (2^24 - 1) x 16,598,013 + 12,820,163 = 12,820,163 - 16,598,013 (mod 2^24).
  EXPECT_EQ(m.random_state, (12'820'163u + (1u << 24) - 16'598'013u) & 0xFFFFFFu);
  EXPECT_LT(RandomUnit(m), 1.0f);
}

TEST_F(Services, RandomizeAtHalfPastNoonGivesState58F500AndThen0Point7998011) {
  // As a double, 43,200.5 is 0x40E5181000000000. The expected upper 16 bits equal its two top
  // words combined by exclusive or: 0x40E5 ^ 0x1810 = 0x58F5. The low byte stays 0 from the
  // starting state 327,680 = 0x050000.
  Randomize(m, 43'200.5);
  EXPECT_EQ(m.random_state, 0x58F500u);  // 5,829,888
  EXPECT_NEAR(RandomUnit(m), 0.7998011, 5e-8);
}

TEST_F(Services, RandomizeKeepsTheLowByteOfTheState) {
  // The low byte 0x56 must survive while the 0x1234 above it is replaced, not mixed in: the result
  // has the same 0x58F5 as a seed from the starting state.
  m.random_state = 0x123456;
  Randomize(m, 43'200.5);
  EXPECT_EQ(m.random_state, 0x58F556u);
  // 0.0 has no bits set: only the low byte survives.
  Randomize(m, 0.0);
  EXPECT_EQ(m.random_state, 0x56u);
}

// ---- clock ----

TEST_F(Services, ReadTimerIsTheHostsHundredthsAsSecondsInSingle) {
  // Hours, minutes, seconds and hundredths folded into one count: 4,320,050. The half second is
  // exact in binary, so this case involves no rounding.
  host.clock_ = ((12 * 60 + 0) * 60 + 0) * 100 + 50;
  EXPECT_EQ(ReadTimer(m), 43'200.5f);
  host.clock_ = 0;
  EXPECT_EQ(ReadTimer(m), 0.0f);
  // The last hundredth of the day. Singles of this size lie 1/128 apart, so both sides are the
  // single nearest to 86,399.99, not that number itself.
  host.clock_ = 8'639'999;  // 23:59:59.99
  EXPECT_EQ(ReadTimer(m), 86'399.99f);
}

TEST(TimerValue, HundredthsAreDividedOnceAndRoundedOnceToSingle) {
  // 0.1 and 1.18: a product with 0.01 in single, or whole seconds plus the
  // hundredths, each round twice and miss.
  EXPECT_EQ(TimerValue(10), 0.1f);
  EXPECT_EQ(TimerValue(118), 1.18f);
  // Every clock value of the day. The quotient in double lies close enough to
  // the exact one that rounding it to single rounds the exact quotient.
  int32_t wrong = 0, first = -1;
  // 8,640,000 is 24 x 360,000, one past the last clock value. Mismatches are counted rather than
  // reported one by one, so a broken conversion gives a single message with the lowest failing
  // value.
  for (int32_t n = 0; n < 8'640'000; ++n)
    if (TimerValue(n) != static_cast<float>(static_cast<double>(n) / 100.0)) {
      if (wrong++ == 0) first = n;
    }
  EXPECT_EQ(wrong, 0) << "first at " << first;
}

// ---- ParseNumber ----

struct ParseCase {
  std::string_view text;
  double value;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of ParseCase.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << "\"" << c.text << "\" -> " << c.value; }

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, ReadsTheNumberTheTextBeginsWith) {
  // The comparison is exact, so 2.6 and 0.025 must come out as the very doubles the compiler makes
  // of those literals. Zero and minus zero compare equal, so the sign of a zero result is not
  // checked.
  EXPECT_EQ(ParseNumber(GetParam().text), GetParam().value) << "\"" << GetParam().text << "\"";
}

// Blanks inside a number are skipped, so "1 2" is 12. Reading stops at the first character that
// cannot continue the number: "1.5.5" gives 1.5 and "1-2" gives 1. An exponent without digits is
// dropped and leaves the mantissa, and text without a usable digit gives 0, as "&O8" does because
// 8 is not octal.
INSTANTIATE_TEST_SUITE_P(
    Table, Parse,
    ::testing::Values(ParseCase{"2", 2.0}, ParseCase{"", 0.0}, ParseCase{"A", 0.0}, ParseCase{"1 2", 12.0},
                      ParseCase{"- 1", -1.0}, ParseCase{"2.6", 2.6}, ParseCase{"-1", -1.0}, ParseCase{"+3", 3.0},
                      ParseCase{".5", 0.5}, ParseCase{"-.5", -0.5}, ParseCase{"5.", 5.0}, ParseCase{"0.1", 0.1},
                      ParseCase{"2 . 5", 2.5}, ParseCase{"12A", 12.0}, ParseCase{"1.5.5", 1.5}, ParseCase{"1-2", 1.0},
                      ParseCase{"--1", 0.0}, ParseCase{".", 0.0}, ParseCase{"-", 0.0}, ParseCase{"E5", 0.0},
                      // leading blanks: space, tab, line feed
                      ParseCase{"  7", 7.0}, ParseCase{"\t7", 7.0}, ParseCase{"\n7", 7.0}, ParseCase{" \t\n 7", 7.0},
                      // exponents
                      ParseCase{"1E3", 1000.0}, ParseCase{"1D3", 1000.0}, ParseCase{"1.5D2", 150.0},
                      ParseCase{"2.5E-2", 0.025}, ParseCase{"1E+2", 100.0}, ParseCase{"1 E 2", 100.0},
                      ParseCase{"1E", 1.0}, ParseCase{"1E+", 1.0}, ParseCase{"1EX", 1.0}, ParseCase{"3E2X", 300.0},
                      // hexadecimal and octal
                      ParseCase{"&H55", 85.0}, ParseCase{"&H8B", 139.0}, ParseCase{"&HFF", 255.0},
                      ParseCase{"&HC3", 195.0}, ParseCase{"&H0A", 10.0}, ParseCase{"&HA", 10.0},
                      ParseCase{"&O17", 15.0}, ParseCase{"&O777", 511.0}, ParseCase{"&O8", 0.0}, ParseCase{"&H", 0.0},
                      ParseCase{"&HG", 0.0}, ParseCase{"&X1", 0.0}));

// ---- command tail ----

struct TailCase {
  std::string_view line;
  std::string_view tail;
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << "\"" << c.line << "\" -> \"" << c.tail << "\""; }

class Tail : public ::testing::TestWithParam<TailCase> {};

TEST_P(Tail, HasLeadingBlanksRemovedAndLettersUpperCased) {
  testing::TestHost host;
  Machine m{host};
  m.command_line.set(GetParam().line);
  std::array<char, 64> out{};
  EXPECT_EQ(CommandTail(m, out), GetParam().tail) << "\"" << GetParam().line << "\"";
}

// Only leading blanks go; "2  " keeps its trailing ones. The last case holds the neighbours of the
// letter ranges, ` and { around a to z, @ and [ around A to Z, so a range test that is off by one
// changes one of them.
INSTANTIATE_TEST_SUITE_P(Table, Tail,
                         ::testing::Values(TailCase{"", ""}, TailCase{"2", "2"}, TailCase{"   2", "2"},
                                           TailCase{"   ", ""}, TailCase{"2  ", "2  "}, TailCase{"abc xyz", "ABC XYZ"},
                                           TailCase{" &h1f", "&H1F"}, TailCase{"az{`@[AZ", "AZ{`@[AZ"}));

// ---- conversions ----

struct ConversionCase {
  double value;
  // 32 bits wide so that the one case type serves both the 16-bit and the 32-bit conversion.
  std::optional<int32_t> result;  // none: Overflow
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.value << " -> ";
  if (c.result) {
    *os << *c.result;
  } else {
    *os << "Overflow";
  }
}

class ToInt16Case : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ToInt16Case, RoundsToNearestTiesToEvenOrOverflows) {
  const ConversionCase& c = GetParam();
  int16_t got = 0;
  // The lambda writes its result through the reference capture. When the conversion ends in a
  // fatal error, got keeps its initial 0, so it is compared only in the branch that expects a
  // value.
  const auto fatal = FatalOf([&] { got = ToInt16(c.value); });
  if (c.result) {
    EXPECT_EQ(fatal, std::nullopt) << c.value;
    EXPECT_EQ(got, *c.result) << c.value;
  } else {
    EXPECT_EQ(fatal, FatalKind::Overflow) << c.value;
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares false with everything, so a range check that only asks "below the minimum or above
// the maximum" would let it through. Its table rows demand Overflow.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The range applies to the rounded value. 32767.5 is a tie that goes to the even 32768 and
// overflows, while -32768.5 goes to -32768 and still fits; -32768.51 rounds to -32769 and does
// not.
INSTANTIATE_TEST_SUITE_P(Table, ToInt16Case,
                         ::testing::Values(ConversionCase{2.5, 2}, ConversionCase{3.5, 4}, ConversionCase{-2.5, -2},
                                           ConversionCase{0.5, 0}, ConversionCase{-0.5, 0}, ConversionCase{1.5, 2},
                                           ConversionCase{2.6, 3}, ConversionCase{-2.6, -3},
                                           ConversionCase{2.4999999, 2}, ConversionCase{32767.49, 32767},
                                           ConversionCase{32766.5, 32766}, ConversionCase{32767.5, std::nullopt},
                                           ConversionCase{-32768.5, -32768}, ConversionCase{-32768.51, std::nullopt},
                                           ConversionCase{99999.0, std::nullopt}, ConversionCase{kInf, std::nullopt},
                                           ConversionCase{-kInf, std::nullopt}, ConversionCase{kNaN, std::nullopt}));

class ToInt32Case : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ToInt32Case, RoundsToNearestTiesToEvenOrOverflows) {
  const ConversionCase& c = GetParam();
  int32_t got = 0;
  const auto fatal = FatalOf([&] { got = ToInt32(c.value); });
  if (c.result) {
    EXPECT_EQ(fatal, std::nullopt) << c.value;
    EXPECT_EQ(got, *c.result) << c.value;
  } else {
    EXPECT_EQ(fatal, FatalKind::Overflow) << c.value;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ToInt32Case,
                         ::testing::Values(ConversionCase{2.5, 2}, ConversionCase{-2.5, -2},
                                           ConversionCase{40000.5, 40000}, ConversionCase{40001.5, 40002},
                                           ConversionCase{99999.0, 99999}, ConversionCase{2147483647.4, 2147483647},
                                           ConversionCase{2147483647.5, std::nullopt},
                                           ConversionCase{-2147483648.5, -2147483647 - 1},
                                           ConversionCase{-2147483649.0, std::nullopt},
                                           ConversionCase{kInf, std::nullopt}, ConversionCase{kNaN, std::nullopt}));

// Both conversions against nearbyint on values of every size: near halves,
// near the ends of the ranges, and far beyond them.
TEST(Conversions, AgreeWithNearbyintOrOverflowOnValuesOfEverySize) {
  std::mt19937_64 random(51);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Scaling by 2^-4 to 2^70 covers magnitudes from small fractions to far beyond both integer
  // ranges.
  std::uniform_int_distribution<int> exponent(-4, 70);
  // One conversion: nearbyint's value where it lies in [lo, hi], "Overflow" elsewhere.
  auto agrees = [](double value, auto convert, double lo, double hi) {
    // nearbyint follows the current rounding mode, which by default is to nearest with ties to
    // even, the rule under test.
    const double r = std::nearbyint(value);
    decltype(convert(0.0)) got = 0;
    const auto fatal = FatalOf([&] { got = convert(value); });
    if (r >= lo && r <= hi) {
      // ASSERT returns only from this lambda, so a failing value does not stop the remaining ones.
      // The cast below is reached only for values in range, where it is well defined.
      ASSERT_EQ(fatal, std::nullopt) << value;
      ASSERT_EQ(got, static_cast<decltype(got)>(r)) << value;
    } else {
      ASSERT_EQ(fatal, FatalKind::Overflow) << value;
    }
  };
  auto check = [&](double value) {
    agrees(
        value, [](double v) { return ToInt16(v); }, -32768.0, 32767.0);
    agrees(
        value, [](double v) { return ToInt32(v); }, -2147483648.0, 2147483647.0);
  };
  for (int i = 0; i < 200000; ++i) {
    const double value = std::ldexp(unit(random), exponent(random));
    check(value);
    check(std::nearbyint(value) + 0.5);  // an exact half
    // The nearest double on the zero side of the half, where the tie rule no longer applies: just
    // under 3.5 must give 3, not 4.
    check(std::nextafter(std::nearbyint(value) + 0.5, 0.0));
  }
  // From 2^52 on a double has no fraction bits, from 2^53 on it skips integers, and 2^63 no longer
  // fits a signed 64-bit integer. Rounding tricks that rely on such limits would show here.
  for (double edge : {32767.5, -32768.5, 2147483647.5, -2147483648.5, 0x1p51, 0x1p52, 0x1.8p52, 0x1p53, 0x1p63, 1e300})
    for (double sign : {1.0, -1.0}) {
      check(sign * edge);
      check(std::nextafter(sign * edge, 0.0));
      check(std::nextafter(sign * edge, sign * kInf));
    }
}

// ---- key queue ----

std::string Polled(Machine& m) {
  const KeyText k = PollKey(m);
  // The string takes its length from the view, so the zero character that starts a key without a
  // character is kept.
  return std::string(k.view());
}

TEST_F(Services, PollKeyOfAnEmptyQueueReturnsAtOnceWithNothing) {
  EXPECT_TRUE(PollKey(m).empty());
  EXPECT_EQ(Polled(m), "");
}

TEST_F(Services, PollKeyGivesACharacterOrCodeZeroAndTheScanCodeInTypingOrder) {
  QueueKey(m.key_queue, 'a', 30);
  QueueKey(m.key_queue, 0, 72);  // Up arrow: no character
  QueueKey(m.key_queue, 13, 28);
  EXPECT_EQ(Polled(m), "a");
  // Built from a list because a plain literal would end at its leading zero. 0x48 is the scan code
  // 72 queued above.
  EXPECT_EQ(Polled(m), std::string({'\0', '\x48'}));
  EXPECT_EQ(Polled(m), "\r");
  EXPECT_EQ(Polled(m), "");
}

TEST_F(Services, AFullKeyQueueDropsNewKeysInsteadOfOverwritingOldOnes) {
  const std::size_t typed = KeyQueue::kCapacity + 5;
  // The last five calls find the queue full and must leave it unchanged. Had they replaced the
  // oldest keys, the text read back would begin with F instead of A.
  for (std::size_t i = 0; i < typed; ++i) QueueKey(m.key_queue, static_cast<uint8_t>('A' + i), 30);
  std::string got;
  // Each poll removes one key, so the loop ends at the first empty result, with the queue drained
  // for the check below.
  for (std::string k = Polled(m); !k.empty(); k = Polled(m)) got += k;
  std::string first;
  for (std::size_t i = 0; i < KeyQueue::kCapacity; ++i) first.push_back(static_cast<char>('A' + i));
  EXPECT_EQ(got, first) << "the oldest keys, in order";

  // Emptied, it takes keys again, wherever its head now stands.
  QueueKey(m.key_queue, 'x', 45);
  QueueKey(m.key_queue, 'y', 21);
  EXPECT_EQ(Polled(m), "x");
  EXPECT_EQ(Polled(m), "y");
  EXPECT_EQ(Polled(m), "");
}

}  // namespace
}  // namespace flyover::platform
