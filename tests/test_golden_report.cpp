// The golden comparisons' failure reports, broken on purpose: a golden still
// frame with pixels changed, a palette and a height map with an entry changed,
// a frame list with a wrong hash. Each report must name what differs and
// leave pictures that show it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/pictures.hpp"
#include "support/data.hpp"
#include "support/digest.hpp"
#include "support/golden_report.hpp"
#include "support/png_read.hpp"

namespace flyover {
namespace {

namespace fs = std::filesystem;
using testing::AsBytes;
using testing::Bytes;
using testing::kFrameBytes;

// Works on three golden frames of mode 2 and the golden palette of 256 entries, three bytes each.
// The checks are given a folder of the test's own, so the pictures of a deliberate failure do not
// mix with those of a real one.
class GoldenReport : public ::testing::Test {
 protected:
  void SetUp() override {
    raw_ = testing::ReadTestData("still-12.00.00.50-mode2.raw");
    palette_ = testing::ReadTestData("palette.bin");
    ASSERT_EQ(raw_.size(), 3 * kFrameBytes);
    ASSERT_EQ(palette_.size(), 768u);
    // The process number keeps test processes running side by side out of each other's folder.
    // Tests in one process share the name, so the folder is removed before each test as well as
    // after it.
    folder_ = (fs::path(::testing::TempDir()) / ("golden-report-" + std::to_string(::getpid()))).string();
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The PNG shows the palette's colour of this index at (x, y).
  bool PictureShows(const testing::RgbPicture& picture, std::size_t x, std::size_t y, uint8_t index) const {
    // Three samples per pixel, row by row: (17, 42) is pixel 42 * 320 + 17 = 13,457, whose red
    // sample is at 40,371. The palette holds 6-bit values, which Expand6 widens to the 8 bits of
    // the PNG.
    const std::size_t at = 3 * (y * 320 + x);
    for (std::size_t c = 0; c < 3; ++c)
      if (picture.rgb[at + c] != host::Expand6(static_cast<uint8_t>(palette_[3 * index + c]))) return false;
    return true;
  }

  std::string raw_, palette_, folder_;
};

TEST_F(GoldenReport, EqualFramesPass) {
  const auto frames = testing::SplitFrames(AsBytes(raw_));
  // The frames are compared with themselves, so this must pass whatever they contain.
  EXPECT_TRUE(testing::FramesMatch(frames, frames, AsBytes(palette_), folder_));
  EXPECT_FALSE(fs::exists(folder_)) << "pictures are written only for a failure";
}

TEST_F(GoldenReport, AChangedFrameIsNamedWithItsFirstPixelTheCountAndPictures) {
  std::string broken = raw_;
  // Two pixels of frame 1 changed: (17, 42) first in reading order, then (3, 150).
  const std::size_t first = kFrameBytes + 42 * 320 + 17, later = kFrameBytes + 150 * 320 + 3;
  const auto expected_index = static_cast<uint8_t>(raw_[first]);
  // XOR with a value other than zero is bound to change the byte, whatever the golden pixel is.
  broken[first] = static_cast<char>(expected_index ^ 0x55);
  broken[later] = static_cast<char>(raw_[later] ^ 0x0f);

  // The golden frames come first and the presented ones second; swapping them would swap expected
  // and actual in the message and the pictures.
  const auto result = testing::FramesMatch(testing::SplitFrames(AsBytes(raw_)), testing::SplitFrames(AsBytes(broken)),
                                           AsBytes(palette_), folder_);
  ASSERT_FALSE(result);
  const std::string message = result.message();
  const std::string expected =
      "frame 1 (counting from 0) of 3 differs from the golden one: first at pixel (17, 42), "
      "expected index " +
      std::to_string(expected_index) + ", actual " + std::to_string(expected_index ^ 0x55) +
      "; 2 pixels differ; expected.png, actual.png and difference.png (white where they "
      "differ) in " +
      folder_;
  EXPECT_EQ(message, expected);

  const auto wanted = testing::ReadPng(folder_ + "/expected.png");
  const auto actual = testing::ReadPng(folder_ + "/actual.png");
  const auto difference = testing::ReadPng(folder_ + "/difference.png");
  ASSERT_EQ(wanted.rgb.size(), 3 * kFrameBytes);
  ASSERT_EQ(actual.rgb.size(), 3 * kFrameBytes);
  ASSERT_EQ(difference.rgb.size(), 3 * kFrameBytes);
  // The pictures must show the frame that differs, so both are compared with the second block of
  // 64,000 bytes, each from its own source.
  EXPECT_EQ(testing::PngSamplesOtherThan(folder_ + "/expected.png", raw_.substr(kFrameBytes, kFrameBytes), palette_),
            0);
  EXPECT_EQ(testing::PngSamplesOtherThan(folder_ + "/actual.png", broken.substr(kFrameBytes, kFrameBytes), palette_),
            0);
  EXPECT_TRUE(PictureShows(wanted, 17, 42, expected_index));
  // White and black are counted separately so that together they account for the whole picture: 2
  // and 63,998 make 64,000. A pixel of another colour would leave the black count short.
  std::size_t white = 0, black = 0;
  for (std::size_t i = 0; i < kFrameBytes; ++i) {
    const bool is_white =
        difference.rgb[3 * i] == 255 && difference.rgb[3 * i + 1] == 255 && difference.rgb[3 * i + 2] == 255;
    white += is_white;
    black += difference.rgb[3 * i] == 0 && difference.rgb[3 * i + 1] == 0 && difference.rgb[3 * i + 2] == 0;
  }
  EXPECT_EQ(white, 2u);
  EXPECT_EQ(black, kFrameBytes - 2);
  EXPECT_EQ(difference.rgb[3 * (42 * 320 + 17)], 255) << "the first differing pixel is white";
  EXPECT_EQ(difference.rgb[3 * (150 * 320 + 3)], 255) << "the second differing pixel is white";
}

TEST_F(GoldenReport, AMissingOrExtraFrameIsNamed) {
  const auto frames = testing::SplitFrames(AsBytes(raw_));
  // The two frames left are equal to their golden ones, so the number of frames is the only thing
  // to report.
  const std::vector<Bytes> fewer(frames.begin(), frames.begin() + 2);
  const auto result = testing::FramesMatch(frames, fewer, AsBytes(palette_), folder_);
  ASSERT_FALSE(result);
  EXPECT_STREQ(result.message(), "3 frames expected, 2 presented (the first 2 match)");
}

TEST_F(GoldenReport, AWrongFrameHashNamesTheFrameAndLeavesItsPicture) {
  const auto frames = testing::SplitFrames(AsBytes(raw_));
  // Hashing the frames themselves gives a list that must pass, which shows that the failure below
  // comes from the one changed hash.
  std::vector<std::string> hashes;
  for (const Bytes frame : frames) hashes.push_back(testing::Sha256Hex(frame.data(), frame.size()));
  EXPECT_TRUE(testing::FrameHashesMatch(hashes, frames, AsBytes(palette_), folder_));

  // It has the length of a SHA-256 in hexadecimal but is not this frame's. Frame 2 keeps its right
  // hash, so the report must count one differing frame and not all those that follow.
  hashes[1] = std::string(64, '0');
  const auto result = testing::FrameHashesMatch(hashes, frames, AsBytes(palette_), folder_);
  ASSERT_FALSE(result);
  EXPECT_EQ(std::string(result.message()),
            "frame 1 (counting from 0) of 3 differs from its golden SHA-256 (only hashes are kept, so no pixel can be "
            "named); 1 frame differs from there on; actual.png and previous.png (the last frame that matched) in " +
                folder_);
  EXPECT_EQ(testing::PngSamplesOtherThan(folder_ + "/actual.png", raw_.substr(kFrameBytes, kFrameBytes), palette_), 0);
  // Frame 0 is the last that matched, so it is the picture that shows where the run was still
  // right.
  EXPECT_EQ(testing::PngSamplesOtherThan(folder_ + "/previous.png", raw_.substr(0, kFrameBytes), palette_), 0);
}

TEST_F(GoldenReport, AChangedPaletteEntryIsNamedWithBothColours) {
  std::string broken = palette_;
  EXPECT_TRUE(testing::PaletteMatches(AsBytes(palette_), AsBytes(broken)));
  // Changes the green of entry 200 and the blue of entry 201. Flipping the lowest bit keeps a
  // value within 0..63, so both palettes remain valid. The report must name the first entry and
  // count both.
  broken[3 * 200 + 1] = static_cast<char>(palette_[3 * 200 + 1] ^ 1);
  broken[3 * 201 + 2] = static_cast<char>(palette_[3 * 201 + 2] ^ 1);
  const auto result = testing::PaletteMatches(AsBytes(palette_), AsBytes(broken));
  ASSERT_FALSE(result);
  // Bytes 600 to 602 are entry 200, since 3 * 200 = 600. The casts matter where char is signed, as
  // a byte of 128 or more would print as a negative number.
  auto rgb = [](const std::string& p) {
    return "(" + std::to_string(uint8_t(p[600])) + ", " + std::to_string(uint8_t(p[601])) + ", " +
           std::to_string(uint8_t(p[602])) + ")";
  };
  EXPECT_EQ(std::string(result.message()), "palette entry 200 differs: expected " + rgb(palette_) + ", actual " +
                                               rgb(broken) + " (red, green, blue, 0..63); 2 entries differ");
}

TEST_F(GoldenReport, AChangedHeightIsNamedByItsPlaceOnTheMap) {
  const std::string map = testing::ReadTestData("startup-12.00.00.50.heightmap");
  ASSERT_EQ(map.size(), 128u * 128u);
  std::string broken = map;
  EXPECT_TRUE(testing::HeightMapMatches(AsBytes(map), AsBytes(broken)));
  // The map is stored row by row, 128 entries to a row, so entry (5, 99) is at 99 * 128 + 5 =
  // 12,677. Adding 1 changes the byte even at 255, where it wraps to 0.
  broken[99 * 128 + 5] = static_cast<char>(map[99 * 128 + 5] + 1);
  const auto result = testing::HeightMapMatches(AsBytes(map), AsBytes(broken));
  ASSERT_FALSE(result);
  EXPECT_EQ(std::string(result.message()), "height map entry (5, 99) differs: expected " +
                                               std::to_string(uint8_t(map[99 * 128 + 5])) + ", actual " +
                                               std::to_string(uint8_t(broken[99 * 128 + 5])) + "; 1 entry differs");
}

}  // namespace
}  // namespace flyover
