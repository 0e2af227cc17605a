#include "host/gif_lzw.hpp"

#include <algorithm>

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

}  // namespace

int LzwCoder::read(const LzwPicture& picture) {
  // Every changed pixel marks its index used, every unchanged one an entry
  // past them: stores only, none waiting for an earlier one.
  std::array<uint8_t, 512> used{};
  std::size_t n = 0;
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.pixels + static_cast<std::ptrdiff_t>(y) * picture.stride;
    uint16_t* out = stream_.data() + n;
    n += static_cast<std::size_t>(picture.width);
    if (picture.shown == nullptr) {
      std::copy(row, row + picture.width, out);
      continue;
    }
    const uint8_t* before = picture.shown + static_cast<std::ptrdiff_t>(y) * picture.stride;
    for (int x = 0; x < picture.width; ++x) {
      out[x] = static_cast<uint16_t>(row[x] | (before[x] == row[x] ? kMayBeTransparent : 0));
    }
    for (int x = 0; x < picture.width; ++x) used[out[x]] = 1;
  }
  pixels_ = n;
  if (picture.shown == nullptr) return -1;
  const auto spare = std::find(used.begin(), used.begin() + 256, 0);
  return spare == used.begin() + 256 ? -1 : static_cast<int>(spare - used.begin());
}

std::size_t LzwCoder::code(int transparent, uint8_t* out) {
  constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
  auto slot_of = [](uint32_t key) { return (key * 2654435761u) >> (32 - kSlotBits); };
  auto find = [&](uint32_t key) -> int {
    for (uint32_t slot = slot_of(key);; slot = (slot + 1) & kSlotMask) {
      const uint32_t entry = table_[slot];
      if (entry == kEmpty) return -1;
      if ((entry >> kLongestCode) == key) return static_cast<int>(entry & kCodeMask);
    }
  };
  auto insert = [&](uint32_t key, int code) {
    uint32_t slot = slot_of(key);
    while (table_[slot] != kEmpty) slot = (slot + 1) & kSlotMask;
    table_[slot] = key << kLongestCode | static_cast<uint32_t>(code);
  };
  auto clear = [&] {
    table_.fill(kEmpty);
    known_.fill(1);
    for (int i = 0; i < 256; ++i) runs_[1][static_cast<std::size_t>(i)] = static_cast<uint16_t>(i);
  };

  const uint16_t* stream = stream_.data();
  const std::size_t n = pixels_;
  // Without a transparent index no pixel has a second choice.
  const uint16_t may_be_transparent = transparent >= 0 ? kMayBeTransparent : 0;

  // How many pixels from `at` on can be written as `index`.
  auto run_length = [&](std::size_t at, int index) {
    std::size_t end = at;
    if (index == transparent) {
      while (end < n && ((stream[end] & may_be_transparent) != 0 || stream[end] == index)) ++end;
    } else {
      while (end < n && (stream[end] & 0xFF) == index) ++end;
    }
    return end - at;
  };
  // A pixel's first and second choice (-1: it has only one), after a pixel
  // written as `last`.
  auto choices = [&](uint16_t pixel, int last, int& first, int& second) {
    const int index = pixel & 0xFF;
    first = index;
    second = -1;
    if ((pixel & may_be_transparent) == 0 || index == transparent) return;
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
  choices(stream[0], last, start, second);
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
    choices(stream[at], last, first, second);
    const uint32_t prefix = static_cast<uint32_t>(string) << kCodeSize;
    int found = find(prefix | static_cast<uint32_t>(first));
    int taken = first;
    if (found < 0 && second >= 0) {
      found = find(prefix | static_cast<uint32_t>(second));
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
      insert(prefix | static_cast<uint32_t>(first), code);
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
