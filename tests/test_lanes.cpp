// The lanes: every operation on every lane set this build has gives, lane by
// lane, what its rule says, on the values at the ends of its range and on
// random ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/lanes.hpp"
#include "platform/numbers.hpp"

namespace flyover::lanes {
namespace {

// Unpacks a SetList into testing::Types, the form TYPED_TEST_SUITE takes. The primary template is
// declared but not defined, so anything other than a SetList fails to compile instead of giving an
// empty suite.
template <class List>
struct ToTypes;
template <class... L>
struct ToTypes<SetList<L...>> {
  using type = testing::Types<L...>;
};

// Carries no state: the fixture exists so that each integer lane set reaches the tests as
// TypeParam, from which they take I16, U8 or I32.
template <class L>
class Lanes : public testing::Test {};
// Names each typed instance after its lane set instead of by its index, so a failure shows at once
// which set broke the rule.
struct SetName {
  template <class L>
  static std::string GetName(int) {
    return L::kName;
  }
};
TYPED_TEST_SUITE(Lanes, ToTypes<IntegerSets>::type, SetName);

// Inputs for two-operand operations: every pair of the awkward values, then
// random ones, a lane's worth at a time.
template <class T>
std::vector<std::pair<T, T>> Pairs(std::initializer_list<int64_t> awkward) {
  // With 20 awkward values, as in Pairs16, this gives 400 pairs and then 4000 random ones, 4400 in
  // all. The awkward ones come first, so a tail dropped by ExpectLaneByLane for want of a full
  // load costs only random pairs.
  std::vector<std::pair<T, T>> pairs;
  for (int64_t a : awkward)
    for (int64_t b : awkward) pairs.emplace_back(static_cast<T>(a), static_cast<T>(b));
  // The fixed seed makes a run repeatable with the same library. The two draws inside one
  // emplace_back call have no fixed order, so another compiler may swap the halves of a random
  // pair.
  std::mt19937 random(22);
  // The draw is made in int64_t for either lane width, with bounds taken from T, so the casts
  // below lose nothing.
  std::uniform_int_distribution<int64_t> any(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  for (int k = 0; k < 4000; ++k) pairs.emplace_back(static_cast<T>(any(random)), static_cast<T>(any(random)));
  return pairs;
}

const auto& Pairs16() {
  // Built at the first call and then shared by the instances of the suite that ask for it. It is
  // const because a change made by one test would reach the others.
  static const auto pairs =
      Pairs<int16_t>({INT16_MIN, INT16_MIN + 1, -4097, -4096, -256, -129, -128,          -1,       0, 1, 2, 127,
                      128,       255,           256,   319,   4095, 4096, INT16_MAX - 1, INT16_MAX});
  return pairs;
}

// Runs `vector` on the pairs a lane's worth at a time and checks each lane
// against `rule`.
template <class V, class Vector, class Rule>
void ExpectLaneByLane(const char* name, const std::vector<std::pair<typename V::Lane, typename V::Lane>>& pairs,
                      Vector vector, Rule rule) {
  using T = typename V::Lane;
  // Both operands and the result have the same lane type here, so a comparison must give a mask as
  // wide as the lanes compared.
  constexpr int n = V::kLanes;
  // Only full loads are run: V::Load reads n lanes, so starting one nearer the end would read past
  // the arrays' worth of pairs.
  for (std::size_t at = 0; at + n <= pairs.size(); at += n) {
    std::array<T, n> a, b, out;
    for (int k = 0; k < n; ++k) a[k] = pairs[at + k].first, b[k] = pairs[at + k].second;
    Store(vector(V::Load(a.data()), V::Load(b.data())), out.data());
    for (int k = 0; k < n; ++k) {
      // The rule works in 64 bits, where no sum or product of two 16-bit or 32-bit lanes
      // overflows. The cast back to T does not saturate, so a saturating rule has to clamp first:
      // 32767 + 1 must arrive as 32767, as the cast would turn 32768 into -32768.
      const auto want = static_cast<T>(rule(int64_t{a[k]}, int64_t{b[k]}));
      // A failed ASSERT returns from this helper only, so the calling test still goes on to its
      // next operation, and each broken operation reports its first wrong lane.
      ASSERT_EQ(out[k], want) << name << "(" << a[k] << ", " << b[k] << ") in lane " << k;
    }
  }
}

// The cut to 32 bits keeps the low 16 that matter, and the values passed here fit anyway: the
// largest is -32768 * -32768, or 2 to the power 30.
int64_t Wrap16(int64_t v) { return platform::Wrap16(static_cast<int32_t>(v)); }
int64_t Saturate16(int64_t v) { return std::clamp<int64_t>(v, INT16_MIN, INT16_MAX); }
// A true lane has all its bits set, which reads as -1 in a signed lane of either width. Select and
// Any are fed masks of this shape.
int64_t Mask(bool set) { return set ? -1 : 0; }

TYPED_TEST(Lanes, EveryTwoOperandOperationFollowsItsRule) {
  using I16 = typename TypeParam::I16;
  const auto& p = Pairs16();
  ExpectLaneByLane<I16>(
      "+ (wraps)", p, [](I16 a, I16 b) { return a + b; }, [&](int64_t a, int64_t b) { return Wrap16(a + b); });
  ExpectLaneByLane<I16>(
      "- (wraps)", p, [](I16 a, I16 b) { return a - b; }, [&](int64_t a, int64_t b) { return Wrap16(a - b); });
  // Only the low half of the product is kept: 256 * 256 is 65536 and gives 0, while 256 * 255 is
  // 65280 and reads as -256.
  ExpectLaneByLane<I16>(
      "MulLow", p, [](I16 a, I16 b) { return MulLow(a, b); }, [&](int64_t a, int64_t b) { return Wrap16(a * b); });
  // The lanes are signed in type, so the rule masks them to 16 bits to read them as unsigned. For
  // -1 and -1 that is 65535 * 65535, whose upper half is 65534, stored in a signed lane as -2. A
  // signed high product would give 0 there.
  ExpectLaneByLane<I16>(
      "MulHighUnsigned", p, [](I16 a, I16 b) { return MulHighUnsigned(a, b); },
      [](int64_t a, int64_t b) { return Wrap16(((a & 0xFFFF) * (b & 0xFFFF)) >> 16); });
  ExpectLaneByLane<I16>(
      "AddSat", p, [](I16 a, I16 b) { return AddSat(a, b); }, [](int64_t a, int64_t b) { return Saturate16(a + b); });
  // Saturation holds at the lower end too: -32768 - 1 stays -32768 where the plain minus wraps to
  // 32767.
  ExpectLaneByLane<I16>(
      "SubSat", p, [](I16 a, I16 b) { return SubSat(a, b); }, [](int64_t a, int64_t b) { return Saturate16(a - b); });
  ExpectLaneByLane<I16>(
      "Min", p, [](I16 a, I16 b) { return Min(a, b); }, [](int64_t a, int64_t b) { return std::min(a, b); });
  ExpectLaneByLane<I16>(
      "Max", p, [](I16 a, I16 b) { return Max(a, b); }, [](int64_t a, int64_t b) { return std::max(a, b); });
  ExpectLaneByLane<I16>(
      "Less", p, [](I16 a, I16 b) { return Less(a, b); }, [](int64_t a, int64_t b) { return Mask(a < b); });
  ExpectLaneByLane<I16>(
      "Greater", p, [](I16 a, I16 b) { return Greater(a, b); }, [](int64_t a, int64_t b) { return Mask(a > b); });
  ExpectLaneByLane<I16>(
      "Equal", p, [](I16 a, I16 b) { return Equal(a, b); }, [](int64_t a, int64_t b) { return Mask(a == b); });
  ExpectLaneByLane<I16>(
      "&", p, [](I16 a, I16 b) { return a & b; }, [](int64_t a, int64_t b) { return a & b; });
  ExpectLaneByLane<I16>(
      "|", p, [](I16 a, I16 b) { return a | b; }, [](int64_t a, int64_t b) { return a | b; });
  ExpectLaneByLane<I16>(
      "^", p, [](I16 a, I16 b) { return a ^ b; }, [](int64_t a, int64_t b) { return a ^ b; });
  // The complement falls on the first operand, so the order matters: AndNot(1, 3) is 2, while
  // AndNot(3, 1) is 0.
  ExpectLaneByLane<I16>(
      "AndNot", p, [](I16 a, I16 b) { return AndNot(a, b); }, [](int64_t a, int64_t b) { return ~a & b; });
  // A mask from a comparison picks lane by lane.
  ExpectLaneByLane<I16>(
      "Select", p, [](I16 a, I16 b) { return Select(Less(a, b), a, b); },
      [](int64_t a, int64_t b) { return a < b ? a : b; });
  // Shifts of the first operand.
  ExpectLaneByLane<I16>(
      "ShiftLeft<3>", p, [](I16 a, I16) { return ShiftLeft<3>(a); }, [&](int64_t a, int64_t) { return Wrap16(a * 8); });
  // An arithmetic shift rounds towards minus infinity, whereas C++ division rounds towards zero,
  // so the rule handles negatives apart. For -129 it gives -((129 + 127) / 128) = -2, and for -1
  // it gives -1, not 0.
  ExpectLaneByLane<I16>(
      "ShiftRight<7>", p, [](I16 a, I16) { return ShiftRight<7>(a); },
      [](int64_t a, int64_t) { return a >= 0 ? a / 128 : -((-a + 127) / 128); });
  // Zeros come in from the top, whatever the sign: -1 is read as 65535 and gives 63, where an
  // arithmetic shift would leave -1.
  ExpectLaneByLane<I16>(
      "ShiftRightLogical<10>", p, [](I16 a, I16) { return ShiftRightLogical<10>(a); },
      [](int64_t a, int64_t) { return (a & 0xFFFF) >> 10; });
}

TYPED_TEST(Lanes, AnyTellsWhetherOneLaneIsSet) {
  using I16 = typename TypeParam::I16;
  EXPECT_FALSE(Any(I16::Splat(0)));
  // One lane at a time is set to -1, as a comparison would set it, so an Any that overlooks a
  // single position fails with that lane's number.
  for (int k = 0; k < I16::kLanes; ++k) {
    std::array<int16_t, I16::kLanes> lanes{};
    lanes[static_cast<std::size_t>(k)] = -1;
    EXPECT_TRUE(Any(I16::Load(lanes.data()))) << "lane " << k;
  }
}

TYPED_TEST(Lanes, BytesWidenWithZerosAndNarrowSaturatingToAByte) {
  using I16 = typename TypeParam::I16;
  constexpr int n = I16::kLanes;
  std::array<uint8_t, n> bytes;
  // The bytes start 200, 237, 18, 55, with 274 wrapping to 18. Those above 127 tell zero extension
  // from sign extension: 200 must widen to 200, not to -56.
  for (int k = 0; k < n; ++k) bytes[static_cast<std::size_t>(k)] = static_cast<uint8_t>(k * 37 + 200);
  std::array<int16_t, n> wide;
  Store(I16::LoadBytes(bytes.data()), wide.data());
  for (int k = 0; k < n; ++k) EXPECT_EQ(wide[static_cast<std::size_t>(k)], bytes[static_cast<std::size_t>(k)]);

  // The load takes the first n of these 16 values, so a set with more than 16 lanes of 16 bits
  // would need a longer list. They straddle both ends of a byte: -1 becomes 0, 255 stays, 256
  // becomes 255.
  const std::array<int16_t, 16> values = {-32768, -1, 0, 1, 254, 255, 256, 32767, 7, 128, -300, 300, 42, 99, 200, 13};
  std::array<uint8_t, n + 1> out;
  out[n] = 0xA5;  // one byte past the lanes: never written
  StoreBytes(I16::Load(values.data()), out.data());
  for (int k = 0; k < n; ++k)
    EXPECT_EQ(out[static_cast<std::size_t>(k)], std::clamp<int>(values[static_cast<std::size_t>(k)], 0, 255)) << k;
  EXPECT_EQ(out[n], 0xA5);
}

TYPED_TEST(Lanes, ByteLanesWrapTakeTheUnsignedLeastAndWidenToSixteenBits) {
  using U8 = typename TypeParam::U8;
  using I16 = typename TypeParam::I16;
  constexpr int n = U8::kLanes;
  // One set of byte lanes widens into exactly two sets of 16-bit lanes and is narrowed from two.
  // The offsets of n / 2 below rest on this.
  static_assert(n == 2 * I16::kLanes);
  std::mt19937 random(8);
  // The edges include 127, 128 and 129, where a signed comparison of bytes would order them
  // wrongly.
  std::vector<uint8_t> a = {0, 1, 79, 80, 127, 128, 129, 254, 255}, b;
  for (int k = 0; k < 600; ++k) a.push_back(static_cast<uint8_t>(random()));
  // Runs after a is full, since the index wraps at its final size of 609. At k = 101 the index is
  // 710 % 609 = 101, so that byte meets itself and Equal is sure of a true lane.
  for (std::size_t k = 0; k < a.size(); ++k) b.push_back(a[(k * 7 + 3) % a.size()]);
  for (std::size_t at = 0; at + n <= a.size(); at += n) {
    const U8 va = U8::Load(&a[at]), vb = U8::Load(&b[at]);
    std::array<uint8_t, n> sum, least, equal, picked;
    Store(va + vb, sum.data());
    Store(Min(va, vb), least.data());
    Store(Equal(va, vb), equal.data());
    // Min(a, b) == a is an unsigned a <= b built from the operations at hand. Used as a mask it
    // must pick the lesser byte again: for 128 and 127 the least is 127, the mask is clear and b
    // is taken.
    Store(Select(Equal(Min(va, vb), va), va, vb), picked.data());
    std::array<int16_t, n> wide;
    Store(WidenLower(va), wide.data());
    // The upper half goes right behind the lower one, so wide[k] lines up with a[at + k] across
    // the whole load.
    Store(WidenUpper(va), wide.data() + n / 2);
    for (int k = 0; k < n; ++k) {
      // Taken as int, so the sum is not cut before the rule does it: 255 + 255 is 510, and & 255
      // leaves 254.
      const int x = a[at + k], y = b[at + k];
      ASSERT_EQ(sum[k], (x + y) & 255) << x << " + " << y;
      ASSERT_EQ(least[k], std::min(x, y)) << x << ", " << y;
      // The same all-ones mask reads as 255 here, not -1, because the byte lanes are unsigned.
      ASSERT_EQ(equal[k], x == y ? 255 : 0) << x << ", " << y;
      ASSERT_EQ(picked[k], std::min(x, y)) << x << ", " << y;
      ASSERT_EQ(wide[k], x);
    }
  }
  // Two sets of 16-bit lanes narrow to bytes, saturated to 0..255.
  const std::array<int16_t, 16> values = {-32768, -1, 0, 1, 254, 255, 256, 32767, 7, 128, -300, 300, 42, 99, 200, 13};
  std::array<uint8_t, n> narrow;
  // The two loads read n neighbouring values between them, so the result must keep their order:
  // the first operand's lanes, then the second's. The list is long enough for up to 16 byte lanes.
  Store(NarrowBytes(I16::Load(values.data()), I16::Load(values.data() + n / 2)), narrow.data());
  for (int k = 0; k < n; ++k) EXPECT_EQ(narrow[k], std::clamp<int>(values[k], 0, 255)) << values[k];
}

TYPED_TEST(Lanes, ThirtyTwoBitLanesWrapCompareAndNarrowSaturating) {
  using I32 = typename TypeParam::I32;
  using I16 = typename TypeParam::I16;
  // The values around -32768 and 32767 matter for Narrow further down; the ends of 32 bits serve
  // the wrapping sums.
  const auto p = Pairs<int32_t>({INT32_MIN, INT32_MIN + 1, -32769, -32768, -1, 0, 1, 32767, 32768, INT32_MAX});
  // Goes through uint32_t to reduce modulo 2 to the power 32 and then reads the result as signed:
  // 2147483647 + 1 becomes -2147483648.
  const auto wrap = [](int64_t v) { return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v))); };
  ExpectLaneByLane<I32>(
      "+ (wraps)", p, [](I32 a, I32 b) { return a + b; }, [&](int64_t a, int64_t b) { return wrap(a + b); });
  ExpectLaneByLane<I32>(
      "- (wraps)", p, [](I32 a, I32 b) { return a - b; }, [&](int64_t a, int64_t b) { return wrap(a - b); });
  ExpectLaneByLane<I32>(
      "Less", p, [](I32 a, I32 b) { return Less(a, b); }, [](int64_t a, int64_t b) { return Mask(a < b); });
  ExpectLaneByLane<I32>(
      "Greater", p, [](I32 a, I32 b) { return Greater(a, b); }, [](int64_t a, int64_t b) { return Mask(a > b); });
  ExpectLaneByLane<I32>(
      "Equal", p, [](I32 a, I32 b) { return Equal(a, b); }, [](int64_t a, int64_t b) { return Mask(a == b); });
  ExpectLaneByLane<I32>(
      "Select", p, [](I32 a, I32 b) { return Select(Greater(a, b), a, b); },
      [](int64_t a, int64_t b) { return std::max(a, b); });
  // Floors like the 16-bit shift: -513 gives -((513 + 511) / 512) = -2. Negating INT32_MIN is fine
  // here because a is 64 bits wide.
  ExpectLaneByLane<I32>(
      "ShiftRight<9>", p, [](I32 a, I32) { return ShiftRight<9>(a); },
      [](int64_t a, int64_t) { return a >= 0 ? a / 512 : -((-a + 511) / 512); });
  // Masked to its 32 bits first, or the 64-bit sign would be shifted in: -1 gives 4294967295 >> 9
  // = 8388607.
  ExpectLaneByLane<I32>(
      "ShiftRightLogical<9>", p, [](I32 a, I32) { return ShiftRightLogical<9>(a); },
      [](int64_t a, int64_t) { return (a & 0xFFFFFFFF) >> 9; });
  ExpectLaneByLane<I32>(
      "ShiftLeft<5>", p, [](I32 a, I32) { return ShiftLeft<5>(a); }, [&](int64_t a, int64_t) { return wrap(a * 32); });

  // Two sets of 32-bit lanes narrow to one of 16-bit lanes, the first's lanes first.
  for (std::size_t at = 0; at + 2 * I32::kLanes <= p.size(); at += 2 * I32::kLanes) {
    std::array<int32_t, 2 * I32::kLanes> wide;
    // Each pair supplies two neighbouring values, so kLanes pairs fill both loads.
    for (int k = 0; k < I32::kLanes; ++k) wide[2 * k] = p[at + k].first, wide[2 * k + 1] = p[at + k].second;
    std::array<int16_t, I16::kLanes> narrow;
    static_assert(2 * I32::kLanes == I16::kLanes);
    Store(Narrow(I32::Load(wide.data()), I32::Load(wide.data() + I32::kLanes)), narrow.data());
    // Saturated, not cut: 32768 must become 32767 and -32769 must become -32768, where keeping the
    // low 16 bits would flip the sign of both.
    for (int k = 0; k < I16::kLanes; ++k) ASSERT_EQ(narrow[k], Saturate16(wide[k])) << wide[k];
  }
}

// The real lanes, on every set of them the machine runs (with the 32-bit
// integer lanes of the same count).
template <class L>
class RealLanes : public testing::Test {
 protected:
  // The question is put to the processor at run time, since a set can be compiled in without the
  // machine being able to run it. A skip in SetUp keeps the test body from running at all.
  void SetUp() override {
    if (!L::Runs()) GTEST_SKIP() << L::kName << " does not run on this processor";
  }
};
TYPED_TEST_SUITE(RealLanes, ToTypes<RealSets>::type, SetName);

// Compares bits because == would take -0.0 for 0.0 and would call a NaN different from itself. One
// NaN matches any other, whatever its payload or sign.
template <class T>
bool SameBits(T a, T b) {
  return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, sizeof a) == 0;  // a NaN's bits are not kept
}

// Awkward values of double precision (the same rounded to single for single
// precision lanes): signed zeros, ties, the ends of 16 and 32 bits, values
// that single precision cannot hold, below its normal range, past its range,
// infinities and NaN; then random ones of every size.
std::vector<double> AwkwardReals() {
  // The halves near 16 bits decide the range test after rounding to even: 32766.5 gives 32766 and
  // fits, 32767.5 gives 32768 and does not, -32768.5 gives -32768 and fits, -32769.5 gives -32770
  // and does not.
  std::vector<double> v = {0.0,          -0.0,         0.5,           -0.5,          1.5,
                           2.5,          -2.5,         1.0 / 3,       -7.0 / 3,      100.0,
                           1.0,          1e-40,        -1e-42,        3.4e38,        1e39,
                           -1e300,       32767.5,      32766.5,       -32768.5,      -32769.5,
                           2147483647.5, 2147483646.5, -2147483648.5, -2147483649.0, 4503599627370497.0,
                           1e20,         HUGE_VAL,     -HUGE_VAL,     std::nan("")};
  std::mt19937 random(2207);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-60, 60);
  // ldexp multiplies a fraction by a power of two from -60 to 60, which spreads the values over
  // magnitudes; a plain uniform draw would leave nearly all of them close to its upper bound.
  for (int k = 0; k < 600; ++k) v.push_back(std::ldexp(unit(random), exponent(random)));
  return v;
}

// Runs `vector` on pairs of a and b, a lane's worth at a time, against `rule`.
template <class V, class Out, class Vector, class Rule>
void ExpectRealLaneByLane(const char* name, Vector vector, Rule rule) {
  using T = typename V::Lane;
  const std::vector<double> values = AwkwardReals();
  constexpr int n = V::kLanes;
  std::vector<T> a, b;
  // Every value meets every seventh one, 629 * 90 = 56610 pairs. The stride picks 0.0, 1/3, 1e39,
  // 2147483646.5 and NaN out of the 29 awkward values as second operands, so zero divisors and NaN
  // on the right are covered. Changing the list's order changes that choice.
  for (double x : values)
    for (std::size_t k = 0; k < values.size(); k += 7)
      a.push_back(static_cast<T>(x)), b.push_back(static_cast<T>(values[k]));
  for (std::size_t at = 0; at + n <= a.size(); at += n) {
    std::array<Out, n> out;
    Store(vector(V::Load(&a[at]), V::Load(&b[at])), out.data());
    for (int k = 0; k < n; ++k) {
      const Out want = rule(a[at + k], b[at + k]);
      // Real results are held to the bit, integer masks to plain equality.
      if constexpr (std::is_floating_point_v<Out>) {
        ASSERT_TRUE(SameBits(out[k], want))
            << name << "(" << a[at + k] << ", " << b[at + k] << ") in lane " << k << ": " << out[k] << ", not " << want;
      } else {
        ASSERT_EQ(out[k], want) << name << "(" << a[at + k] << ", " << b[at + k] << ") in lane " << k;
      }
    }
  }
}

TYPED_TEST(RealLanes, SumsProductsAndQuotientsAreRoundedOnceEach) {
  using F32 = typename TypeParam::F32;
  using F64 = typename TypeParam::F64;
  ExpectRealLaneByLane<F32, float>(
      "+", [](F32 a, F32 b) { return a + b; }, [](float a, float b) { return a + b; });
  ExpectRealLaneByLane<F32, float>(
      "-", [](F32 a, F32 b) { return a - b; }, [](float a, float b) { return a - b; });
  ExpectRealLaneByLane<F32, float>(
      "*", [](F32 a, F32 b) { return a * b; }, [](float a, float b) { return a * b; });
  // The pairs include division by zero, so infinities, their signs and NaN from 0 / 0 must match
  // the scalar result too.
  ExpectRealLaneByLane<F32, float>(
      "/", [](F32 a, F32 b) { return a / b; }, [](float a, float b) { return a / b; });
  ExpectRealLaneByLane<F64, double>(
      "+", [](F64 a, F64 b) { return a + b; }, [](double a, double b) { return a + b; });
  ExpectRealLaneByLane<F64, double>(
      "-", [](F64 a, F64 b) { return a - b; }, [](double a, double b) { return a - b; });
  ExpectRealLaneByLane<F64, double>(
      "*", [](F64 a, F64 b) { return a * b; }, [](double a, double b) { return a * b; });
  ExpectRealLaneByLane<F64, double>(
      "/", [](F64 a, F64 b) { return a / b; }, [](double a, double b) { return a / b; });
  // A product and a sum in one expression stay two roundings: never fused.
  ExpectRealLaneByLane<F64, double>(
      "a * b + a", [](F64 a, F64 b) { return a * b + a; },
      [](double a, double b) {
        // The volatile store forces the product to be rounded to double before the sum; without it
        // the compiler could fuse the rule itself, and the test would expect the wrong bits.
        volatile double product = a * b;
        return product + a;
      });
}

TYPED_TEST(RealLanes, ComparisonsGiveMasksOfThirtyTwoBitLanesFalseForNaN) {
  using F32 = typename TypeParam::F32;
  // The scalar < is false when either side is NaN, so the expected mask is 0 there, as it is for
  // -0.0 against 0.0.
  ExpectRealLaneByLane<F32, int32_t>(
      "Less", [](F32 a, F32 b) { return Less(a, b); }, [](float a, float b) { return a < b ? -1 : 0; });
  ExpectRealLaneByLane<F32, int32_t>(
      "Greater", [](F32 a, F32 b) { return Greater(a, b); }, [](float a, float b) { return a > b ? -1 : 0; });
}

TYPED_TEST(RealLanes, WidensNarrowsAndRoundsToIntegersAsTheProcessorDoes) {
  using F32 = typename TypeParam::F32;
  using F64 = typename TypeParam::F64;
  using I32 = typename TypeParam::I32;
  // Two sets of double lanes cover one set of float lanes; half is the offset at which the second
  // one is loaded or stored.
  constexpr int n = F32::kLanes, half = F64::kLanes;
  const std::vector<double> values = AwkwardReals();
  for (std::size_t at = 0; at + n <= values.size(); at += n) {
    std::array<double, n> wide;
    std::array<float, n> single;
    for (int k = 0; k < n; ++k) wide[k] = values[at + k], single[k] = static_cast<float>(values[at + k]);
    // Single to double and back, each half in place.
    std::array<double, n> widened;
    Store(WidenLower(F32::Load(single.data())), widened.data());
    Store(WidenUpper(F32::Load(single.data())), widened.data() + half);
    std::array<float, n> narrowed;
    Store(NarrowToFloat(F64::Load(wide.data()), F64::Load(wide.data() + half)), narrowed.data());
    // Nearest, ties to even, the lanes outside 16 bits (or NaN) marked, their
    // values open; 32-bit lanes saturated to 16.
    const auto rounded16 = RoundToI16(F64::Load(wide.data()), F64::Load(wide.data() + half));
    // Though the input is double, both results hold n lanes of 32 bits, one for each lane of the
    // two operands together.
    std::array<int32_t, n> rounded, outside;
    Store(rounded16.value, rounded.data());
    Store(rounded16.outside, outside.data());
    std::array<int32_t, n> thirty_two;
    for (int k = 0; k < n; ++k) {
      const double r = std::nearbyint(wide[k]);
      // Converting a double outside the range of int32_t is undefined in C++, so the range is
      // checked first. NaN fails both comparisons and becomes INT32_MIN as well. 2147483647.5
      // rounds to 2147483648 and lands there too, while 2147483646.5 rounds to even and stays
      // 2147483646.
      thirty_two[k] = r >= -2147483648.0 && r <= 2147483647.0 ? static_cast<int32_t>(r) : INT32_MIN;
    }
    std::array<int16_t, n> saturated;
    StoreSaturated16(I32::Load(thirty_two.data()), saturated.data());
    for (int k = 0; k < n; ++k) {
      const double x = wide[k];
      ASSERT_TRUE(SameBits(widened[k], static_cast<double>(single[k]))) << single[k];
      ASSERT_TRUE(SameBits(narrowed[k], static_cast<float>(x))) << x;
      const double r = std::nearbyint(x);
      // Judged after rounding, not before: -32768.5 lies below the range but rounds into it. NaN
      // fits nowhere, so its lane must be marked.
      const bool fits = r >= INT16_MIN && r <= INT16_MAX;
      ASSERT_EQ(outside[k], fits ? 0 : -1) << x;
      if (fits) {
        ASSERT_EQ(rounded[k], static_cast<int32_t>(r)) << x;
      }
      ASSERT_EQ(saturated[k], std::clamp<int32_t>(thirty_two[k], INT16_MIN, INT16_MAX)) << thirty_two[k];
    }
  }
}

// The argument is there only to deduce the pack; the names come out in the order of the list.
template <class... L>
std::vector<std::string> Names(SetList<L...>) {
  return {L::kName...};
}

// The set this build draws in is the one its target calls for, and the tests
// above hold it to the rule beside the arrays: a build that lost its vector
// flag (-msimd128 in the browser build) would fall back to the arrays unseen,
// with only the arrays tested.
TEST(LaneChoice, TheBuildDrawsInItsTargetsSetAndTestsIt) {
#if defined(FLYOVER_PORTABLE)
  // Tested before the targets, so a portable build expects the arrays even on a processor with a
  // vector set.
  const std::string expected = "array16";
#elif defined(__EMSCRIPTEN__)
  const std::string expected = "wasm";
#elif defined(__x86_64__)
  const std::string expected = "sse2";
#else
  // The skip returns from the test at once; the empty string after it only lets the lines below
  // compile.
  GTEST_SKIP() << "no vector set is called for on this target";
  const std::string expected;
#endif
  EXPECT_EQ(Native::kName, expected);
  // The set must stand in both lists, as the integer and the real suites are instantiated from
  // them separately and could each miss it.
  for (const auto& sets : {Names(IntegerSets{}), Names(RealSets{})})
    EXPECT_NE(std::find(sets.begin(), sets.end(), expected), sets.end()) << expected << " is not tested";
}

}  // namespace
}  // namespace flyover::lanes
