#include "host/gif_lzw.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace flyover::host {
namespace {

constexpr int kLongestCode = 12;
// A table that has come this far is cleared rather than given this code,
// as decoders expect (the largest code is 4,094).
constexpr int kFullTable = (1 << kLongestCode) - 1;
static_assert(kFullTable - (256 + 2) == 3837, "LzwMostBytes counts a clear code per 3,837 new codes");

constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no key has the prefix 4,095
constexpr uint32_t kCodeMask = (1u << kLongestCode) - 1;
constexpr int kLongestBlock = 255;
// How many places where a string could go either way are tried both ways.
constexpr std::size_t kForks = 2;

// Codes packed from the lowest bit up into sub-blocks, each led by its length.
class CodeWriter {
 public:
  CodeWriter(uint8_t* out, int code_size) : out_(out) { out_[0] = static_cast<uint8_t>(code_size); }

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
      for (int x = 0; x < picture.width; ++x) used[index[x]] = 1;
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
  std::copy(used.begin(), used.begin() + 256, used_.begin());
  if (picture.shown == nullptr) return -1;
  const auto spare = std::find(used.begin(), used.begin() + 256, 0);
  return spare == used.begin() + 256 ? -1 : static_cast<int>(spare - used.begin());
}

std::size_t LzwCoder::code(int transparent, uint8_t* out, const std::array<uint8_t, 256>* renumber, int code_size) {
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
  const int clear_code = 1 << code_size;
  const int end_code = clear_code + 1;
  const int first_new = clear_code + 2;
  auto clear = [&] {
    table_.fill(kEmpty);
    known_.fill(1);
    for (int i = 0; i < clear_code; ++i) runs_[1][static_cast<std::size_t>(i)] = static_cast<uint16_t>(i);
  };

  const std::size_t n = pixels_;
  const uint8_t* indices = indices_.data();
  if (renumber != nullptr) {
    for (std::size_t i = 0; i < n; ++i) renumbered_[i] = (*renumber)[indices[i]];
    indices = renumbered_.data();
  }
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

  // How many pixels from `at` on can be written as `index`. The run found
  // last for each index is kept: the strings of a long run and the strings
  // looked ahead at ask for it again and again.
  struct Run {
    std::size_t from = 0;
    std::size_t end = 0;
  };
  std::array<Run, 256> found_runs{};
  auto run_length = [&](std::size_t at, int index) {
    Run& run = found_runs[static_cast<std::size_t>(index)];
    if (at >= run.from && at < run.end) return run.end - at;
    const uint8_t* from = index == transparent ? as_transparent : indices;
    run = {at, at + RunOf(from + at, from + n, static_cast<uint8_t>(index))};
    return run.end - at;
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
  // Where a string could go on either way at a pixel: the pixels before it,
  // the code with that pixel written the other way (-1 when the table has
  // none), and what it is written as.
  struct Fork {
    std::size_t length = 0;
    int code = 0;
    int written = 0;
  };
  std::array<Fork, kForks> forks{};
  std::size_t found_forks = 0;
  // Takes the string `code`, `length` pixels from `from` on, the last
  // written as `last`, on through the table of other strings, pixel by
  // pixel, into `match`; notes forks while there is room. Returns the
  // length reached.
  auto extend = [&](std::size_t from, std::size_t length, int code, int last, Match& match) {
    for (std::size_t at = from + length; at < n; ++at) {
      int first = 0;
      int second = 0;
      choices(at, last, first, second);
      const uint32_t prefix = static_cast<uint32_t>(code) << 8;
      uint32_t unused = 0;
      int found = find(prefix | static_cast<uint32_t>(first), unused);
      last = first;
      if (second >= 0) {
        if (found < 0) {
          found = find(prefix | static_cast<uint32_t>(second), unused);
          last = second;
        } else if (found_forks < kForks) {
          const int fork = find(prefix | static_cast<uint32_t>(second), unused);
          forks[found_forks++] = {length, fork, second};
        }
      }
      if (found < 0) break;
      code = found;
      match.codes[length] = static_cast<uint16_t>(code);
      match.written[length] = static_cast<uint8_t>(last);
      ++length;
    }
    return length;
  };
  // The longest string in the table from `from` on, after a pixel written as
  // `last`: a run of the pixel's first choice (with `other`, its second) as
  // far as its run codes go, then on through the table of other strings,
  // where the first few forks are each tried the other way too.
  auto longest = [&](std::size_t from, int last, Match& match, bool other) {
    int first = 0;
    int second = 0;
    choices(from, last, first, second);
    if (other) first = second;
    const auto index = static_cast<std::size_t>(first);
    match.index = first;
    match.run = std::min<std::size_t>(run_length(from, first), known_[index]);
    found_forks = 0;
    match.length = extend(from, match.run, runs_[match.run][index], first, match);
    const std::size_t forked = found_forks;
    found_forks = kForks;  // no more forks on the way
    for (std::size_t k = 0; k < forked; ++k) {
      const Fork& fork = forks[k];
      if (fork.code < 0) continue;  // the other way is not in the table
      forked_.codes[fork.length] = static_cast<uint16_t>(fork.code);
      forked_.written[fork.length] = static_cast<uint8_t>(fork.written);
      const std::size_t length = extend(from, fork.length + 1, fork.code, fork.written, forked_);
      if (length <= match.length) continue;
      const auto begin = static_cast<std::ptrdiff_t>(fork.length);
      const auto end = static_cast<std::ptrdiff_t>(length);
      std::copy(forked_.codes.begin() + begin, forked_.codes.begin() + end, match.codes.begin() + begin);
      std::copy(forked_.written.begin() + begin, forked_.written.begin() + end, match.written.begin() + begin);
      match.length = length;
    }
  };

  CodeWriter writer(out, code_size);
  int width = code_size + 1;
  int next = first_new;
  clear();
  writer.put(clear_code, width);
  // Writes a finished string; the table takes the code that comes next, or
  // is cleared when full. Returns whether the code was taken.
  auto emit = [&](int string) {
    writer.put(string, width);
    if (next >= (1 << width)) ++width;
    if (next < kFullTable) return true;
    writer.put(clear_code, width);
    clear();
    next = first_new;
    width = code_size + 1;
    return false;
  };

  std::size_t at = 0;
  int last = -1;  // the index the previous pixel was written as
  // The string here, the one after it and the one after it were it a pixel
  // shorter; `known` when the string here was found while matching the one
  // before (with a table short of one code, which only makes it shorter).
  Match* here = &matches_[0];
  Match* after = &matches_[1];
  Match* after_shorter = &matches_[2];
  Match* spare = &matches_[3];
  // The longer of the strings from `from` on that start with either way of
  // writing its first pixel.
  auto longest_either = [&](std::size_t from, int before, Match*& match) {
    longest(from, before, *match, false);
    int first = 0;
    int second = 0;
    choices(from, before, first, second);
    if (second < 0) return;
    longest(from, before, *spare, true);
    if (spare->length > match->length) std::swap(match, spare);
  };
  bool known = false;
  while (true) {
    int start = 0;
    int second = 0;
    choices(at, last, start, second);
    if (known) start = here->index;
    const auto index = static_cast<std::size_t>(start);
    const std::size_t length = known_[index];
    if (run_length(at, start) > length) {
      // A run longer than any run code of its index: the longest, and the
      // table learns one pixel longer.
      at += length;
      last = start;
      const int code = next;
      if (emit(runs_[length][index])) {
        runs_[length + 1][index] = static_cast<uint16_t>(code);
        known_[index] = static_cast<uint16_t>(length + 1);
        ++next;
      }
      known = false;
      continue;
    }
    // The longest string here, or one pixel shorter (not into its run) where
    // the string after it then reaches further. The string after it starts
    // with its first pixel written whichever way makes it longer.
    if (!known) longest(at, last, *here, false);
    std::size_t cut = here->length;
    if (at + cut < n) {
      longest_either(at + cut, here->written_as(cut), after);
      if (cut > here->run && cut > 1) {
        longest_either(at + cut - 1, here->written_as(cut - 1), after_shorter);
        if (after_shorter->length > after->length + 1) {
          --cut;
          std::swap(after, after_shorter);
        }
      }
    }
    const int string = here->code(cut, runs_);
    last = here->written_as(cut);
    at += cut;
    if (at == n) {
      writer.put(string, width);
      break;
    }
    // The table learns the string and the pixel after it as the next string
    // starts it (after a run, the run goes on: one more of its index); a
    // string one pixel shorter than the longest and that pixel may already
    // be known, and its code is then spent on nothing.
    start = after->index;
    const uint32_t key = static_cast<uint32_t>(string) << 8 | static_cast<uint32_t>(start);
    const int code = next;
    known = emit(string);
    if (known) {
      uint32_t slot = 0;
      if (find(key, slot) < 0) table_[slot] = key << kLongestCode | static_cast<uint32_t>(code);
      ++next;
    }
    std::swap(here, after);
  }
  if (next >= (1 << width)) ++width;
  writer.put(end_code, width);
  return writer.finish();
}

}  // namespace flyover::host
