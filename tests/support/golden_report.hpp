// Golden comparisons that say what is wrong when they fail: the first frame
// that differs, its first differing pixel with both indices, how many pixels
// differ, and pictures of both frames and of the difference in a folder named
// in the message; for a palette or a height map the first differing entry.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace flyover::testing {

inline constexpr std::size_t kFrameBytes = 64000;
using Bytes = std::span<const uint8_t>;

// The frames of a raw recording, 64,000 bytes each (a short tail is left out).
std::vector<Bytes> SplitFrames(Bytes raw);
inline Bytes AsBytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Where a failing comparison of the running test leaves its pictures:
// golden-failures/SUITE.TEST in the test build's folder.
std::string FailureFolder();

// The frames equal the golden ones, frame by frame. On the first frame that
// differs, writes expected.png, actual.png (both through `palette`, 768 DAC
// bytes) and difference.png (white where they differ) into `folder`.
::testing::AssertionResult FramesMatch(const std::vector<Bytes>& expected, const std::vector<Bytes>& actual,
                                       Bytes palette, const std::string& folder = FailureFolder());

// The frames' SHA-256 equal the golden list. The golden side holds only
// hashes, so the first wrong frame is written as actual.png (and the one
// before it, the last that matched, as previous.png) into `folder`.
::testing::AssertionResult FrameHashesMatch(const std::vector<std::string>& expected, const std::vector<Bytes>& actual,
                                            Bytes palette, const std::string& folder = FailureFolder());

// 768 DAC bytes; the first differing entry is named with both colours.
::testing::AssertionResult PaletteMatches(Bytes expected, Bytes actual);

// The 16,384 heights, row by row; the first differing entry is named by (x, y).
::testing::AssertionResult HeightMapMatches(Bytes expected, Bytes actual);

}  // namespace flyover::testing
