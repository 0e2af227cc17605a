#include "host/gif_lzw.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace flyover::host {
namespace {

constexpr int kCodeSize = 8;  // 8-bit indices: codes 0..255 stand for themselves
constexpr int kClear = 1 << kCodeSize;
constexpr int kEnd = kClear + 1;
constexpr int kFirstNew = kClear + 2;
constexpr int kLongestCode = 12;
// A table that has come this far is cleared rather than given this code,
// as decoders expect (the largest code is 4,094).
constexpr int kFullTable = (1 << kLongestCode) - 1;
static_assert(kFullTable - kFirstNew == 3837, "LzwMostBytes counts a clear code per 3,837 new codes");

constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no key has the prefix 4,095
constexpr uint32_t kCodeMask = (1u << kLongestCode) - 1;
constexpr int kLongestBlock = 255;

// Codes packed from the lowest bit up into sub-blocks, each led by its length.
class CodeWriter {
 public:
  explicit CodeWriter(uint8_t* out) : out_(out) { out_[0] = kCodeSize; }

  void put(int code, int width) {
    bits_ |= static_cast<uint64_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      byte(static_cast<uint8_t>(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }

  // The last bits, the last sub-block's length and the terminator (an empty
  // sub-block); returns the bytes written.
  std::size_t finish() {
    if (count_ > 0) byte(static_cast<uint8_t>(bits_ & 0xFF));
    const std::size_t length = at_ - block_ - 1;
    if (length == 0) {
      at_ = block_;  // a sub-block just opened and left empty is the terminator itself
    } else {
      out_[block_] = static_cast<uint8_t>(length);
    }
    out_[at_++] = 0;
    return at_;
  }

 private:
  void byte(uint8_t b) {
    out_[at_++] = b;
    if (at_ - block_ - 1 == kLongestBlock) {
      out_[block_] = kLongestBlock;
      block_ = at_++;
    }
  }

  uint8_t* out_;
  std::size_t block_ = 1;  // where the current sub-block's length goes
  std::size_t at_ = 2;
  uint64_t bits_ = 0;
  int count_ = 0;
};

// Eight pixels at a time, as the bytes of a word, the first the lowest.
static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;

uint64_t Word(const uint8_t* at) {
  uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// 0xFF in each byte where the two words agree, 0 where they differ.
uint64_t SameBytes(uint64_t a, uint64_t b) {
  const uint64_t differ = a ^ b;
  const uint64_t nonzero = (((differ & ~kHighBits) + ~kHighBits) | differ) & kHighBits;
  return ((nonzero ^ kHighBits) >> 7) * 0xFF;
}

// How many bytes from `from` on, before `end`, are `value`.
std::size_t RunOf(const uint8_t* from, const uint8_t* end, uint8_t value) {
  const uint64_t pattern = kOnes * value;
  const uint8_t* at = from;
  while (end - at >= 8) {
    const uint64_t differ = Word(at) ^ pattern;
    if (differ != 0)
      return static_cast<std::size_t>(at - from) + static_cast<std::size_t>(std::countr_zero(differ) / 8);
    at += 8;
  }
  while (at < end && *at == value) ++at;
  return static_cast<std::size_t>(at - from);
}

}  // namespace

int LzwCoder::read(const LzwPicture& picture) {
  // Every changed pixel marks its index used, every unchanged one an entry
  // past them: stores only, none waiting for an earlier one.
  std::array<uint8_t, 512> used{};
  std::size_t n = 0;
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.pixels + static_cast<std::ptrdiff_t>(y) * picture.stride;
    uint8_t* index = indices_.data() + n;
    uint8_t* kept = kept_.data() + n;
    n += static_cast<std::size_t>(picture.width);
    std::copy(row, row + picture.width, index);
    if (picture.shown == nullptr) {
      std::fill(kept, kept + picture.width, 0);
      continue;
    }
    const uint8_t* before = picture.shown + static_cast<std::ptrdiff_t>(y) * picture.stride;
    int x = 0;
    for (; x + 8 <= picture.width; x += 8) {
      const uint64_t same = SameBytes(Word(row + x), Word(before + x));
      std::memcpy(kept + x, &same, sizeof same);
      if (same == ~uint64_t{0}) continue;  // eight unchanged pixels
      for (int k = x; k < x + 8; ++k) used[index[k] | (kept[k] & 1u) << 8] = 1;
    }
    for (; x < picture.width; ++x) {
      kept[x] = before[x] == row[x] ? 0xFF : 0;
      used[index[x] | (kept[x] & 1u) << 8] = 1;
    }
  }
  pixels_ = n;
  if (picture.shown == nullptr) return -1;
  const auto spare = std::find(used.begin(), used.begin() + 256, 0);
  return spare == used.begin() + 256 ? -1 : static_cast<int>(spare - used.begin());
}

std::size_t LzwCoder::code(int transparent, uint8_t* out) {
  constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
  auto slot_of = [](uint32_t key) { return (key * 2654435761u) >> (32 - kSlotBits); };
  // The code of the string `key` names, or -1 with `free` the slot it would take.
  auto find = [&](uint32_t key, uint32_t& free) -> int {
    for (uint32_t slot = slot_of(key);; slot = (slot + 1) & kSlotMask) {
      const uint32_t entry = table_[slot];
      if (entry == kEmpty) {
        free = slot;
        return -1;
      }
      if ((entry >> kLongestCode) == key) return static_cast<int>(entry & kCodeMask);
    }
  };
  auto clear = [&] {
    table_.fill(kEmpty);
    known_.fill(1);
    for (int i = 0; i < 256; ++i) runs_[1][static_cast<std::size_t>(i)] = static_cast<uint16_t>(i);
  };

  const std::size_t n = pixels_;
  const uint8_t* indices = indices_.data();
  // Where a pixel can be written as the transparent index, it is that index
  // here, otherwise its own.
  const uint8_t* as_transparent = indices;
  if (transparent >= 0) {
    const auto t = static_cast<uint8_t>(transparent);
    const uint64_t ts = kOnes * t;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const uint64_t kept = Word(kept_.data() + i);
      const uint64_t word = (Word(indices + i) & ~kept) | (ts & kept);
      std::memcpy(as_transparent_.data() + i, &word, sizeof word);
    }
    for (; i < n; ++i) as_transparent_[i] = static_cast<uint8_t>((indices[i] & ~kept_[i]) | (t & kept_[i]));
    as_transparent = as_transparent_.data();
  }

  // How many pixels from `at` on can be written as `index`.
  auto run_length = [&](std::size_t at, int index) {
    const uint8_t* from = index == transparent ? as_transparent : indices;
    return RunOf(from + at, from + n, static_cast<uint8_t>(index));
  };
  // A pixel's first and second choice (-1: it has only one), after a pixel
  // written as `last`.
  auto choices = [&](std::size_t at, int last, int& first, int& second) {
    const int index = indices[at];
    first = index;
    second = -1;
    if (as_transparent[at] != transparent || index == transparent) return;
    if (last == index) {
      second = transparent;
    } else {
      first = transparent;
      second = index;
    }
  };

  CodeWriter writer(out);
  int width = kCodeSize + 1;
  int next = kFirstNew;
  clear();
  writer.put(kClear, width);
  // Writes the finished string; the table takes the code that comes next,
  // or is cleared when full. Returns whether the code was taken.
  auto emit = [&](int string) {
    writer.put(string, width);
    if (next >= (1 << width)) ++width;
    if (next < kFullTable) return true;
    writer.put(kClear, width);
    clear();
    next = kFirstNew;
    width = kCodeSize + 1;
    return false;
  };

  int string = -1;  // the code of the pixels matched so far
  int last = -1;    // the index the previous pixel was written as
  int start = -1;   // the index a new string starts with at `at`
  std::size_t at = 0;
  int first = 0;
  int second = 0;
  choices(0, last, start, second);
  while (true) {
    if (start >= 0) {
      // A new string: a run of `start`, taken a known run code at a time.
      const auto index = static_cast<std::size_t>(start);
      std::size_t run = run_length(at, start);
      while (run > known_[index]) {
        const std::size_t length = known_[index];
        at += length;
        run -= length;
        const int code = next;
        if (emit(runs_[length][index])) {
          runs_[length + 1][index] = static_cast<uint16_t>(code);
          known_[index] = static_cast<uint16_t>(length + 1);
          ++next;
        }
      }
      string = runs_[run][index];
      at += run;
      last = start;
      start = -1;
    }
    if (at == n) break;
    // The run is over: the string goes on through the table of other strings.
    choices(at, last, first, second);
    const uint32_t prefix = static_cast<uint32_t>(string) << kCodeSize;
    uint32_t slot = 0;
    uint32_t unused = 0;
    int found = find(prefix | static_cast<uint32_t>(first), slot);
    int taken = first;
    if (found < 0 && second >= 0) {
      found = find(prefix | static_cast<uint32_t>(second), unused);
      taken = second;
    }
    if (found >= 0) {
      string = found;
      last = taken;
      ++at;
      if (at == n) break;
      continue;
    }
    const int code = next;
    if (emit(string)) {
      table_[slot] = (prefix | static_cast<uint32_t>(first)) << kLongestCode | static_cast<uint32_t>(code);
      ++next;
    }
    start = first;
  }
  writer.put(string, width);
  if (next >= (1 << width)) ++width;
  writer.put(kEnd, width);
  return writer.finish();
}

}  // namespace flyover::host
