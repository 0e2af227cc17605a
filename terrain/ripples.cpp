#include "terrain/ripples.hpp"

#include "platform/lanes.hpp"

namespace flyover::terrain {

void SetRippleRoles(RippleField& f) { f.current_is_a = false; }

namespace {

// Rows 1..62 of the current grid from the source, a lane's worth of cells
// at a time in 16-bit lanes, whole 64-byte rows; the border columns 0 and 63
// are computed and then put back as they were. The division by 250 is a
// multiplication by 67109 / 2^23, exact for every value the rule can form
// (24 N + (N + 125) / 2 is at most 62,537, and adding its product with
// 1573 / 2^16 stays below 65,536).
template <class L>
void StepRows(const RippleGrid& s, RippleGrid& c) {
  using U8 = typename L::U8;
  using I16 = typename L::I16;
  constexpr int n = U8::kLanes;
  static_assert(kRippleSize % n == 0 && 2 * I16::kLanes == n);
  // Kept: made once, not at every use.
  const I16 zero = I16::Splat(0), k24 = Kept(I16::Splat(24)), k125 = Kept(I16::Splat(125));
  const I16 k1573 = Kept(I16::Splat(1573)), low_byte = Kept(I16::Splat(0xFF));
  const auto rule = [&](I16 sum, I16 old) __attribute__((always_inline)) {
    const I16 d = (sum + sum) - (ShiftLeft<2>(old) + old);
    const I16 magnitude = Max(d, zero - d);  // |2 sum - 5 old|, 0..2550
    const I16 z = MulLow(magnitude, k24) + ShiftRightLogical<1>(magnitude + k125);
    return ShiftRightLogical<7>(z + MulHighUnsigned(z, k1573)) & low_byte;  // the low 8 bits kept
  };
  // The border columns' lanes: the first of a row's first group, the last of its last.
  std::array<uint8_t, n> first{}, last{};
  first[0] = 0xFF;
  last[n - 1] = 0xFF;
  const U8 none = U8::Splat(0), first_column = U8::Load(first.data()), last_column = U8::Load(last.data());
  for (int row = 1; row <= kRippleSize - 2; ++row) {
    for (int col = 0; col < kRippleSize; col += n) {
      const std::size_t i = static_cast<std::size_t>(row * kRippleSize + col);
      const uint8_t* at = s.data() + i;
      const U8 centre = U8::Load(at), left = U8::Load(at - 1), right = U8::Load(at + 1);
      const U8 up = U8::Load(at - kRippleSize), down = U8::Load(at + kRippleSize);
      const U8 old = U8::Load(c.data() + i);
      const auto sum = [&](auto widen) __attribute__((always_inline)) {
        return widen(centre) + widen(left) + widen(right) + widen(up) + widen(down);
      };
      const auto lower = [](U8 v) __attribute__((always_inline)) { return WidenLower(v); };
      const auto upper = [](U8 v) __attribute__((always_inline)) { return WidenUpper(v); };
      const U8 next = NarrowBytes(rule(sum(lower), lower(old)), rule(sum(upper), upper(old)));
      const U8 border = col == 0 ? first_column : (col == kRippleSize - n ? last_column : none);
      Store(Select(border, old, next), c.data() + i);
    }
  }
}

template <class L>
void Step(RippleField& f) {
  f.current_is_a = !f.current_is_a;
  StepRows<L>(f.source(), f.current());
}

}  // namespace

void StepRipples(RippleField& f) { Step<lanes::Native>(f); }

const lanes::Ways<StepRipplesRun>& StepRipplesWays() {
  static const lanes::Ways<StepRipplesRun> ways(lanes::IntegerSets{}, []<class L>() { return &Step<L>; });
  return ways;
}

void RippleSplash(RippleField& f) { f.current()[kRippleCentre] = 255; }

uint8_t RippleSample(const RippleField& f, int dr, int dc) {
  // The column is not wrapped: dc = 31 reads column 0 of the next row. The
  // last patch row lies past the grid's end and reads as calm water.
  const int index = kRippleCentre + kRippleSize * dr + dc;
  if (index < 0 || index >= kRippleCells) return 0;
  return f.current()[static_cast<std::size_t>(index)];
}

}  // namespace flyover::terrain
