// One run of flyover-headless with every picture format it writes, each
// output decoded back by a decoder of its own and compared with the pictures
// the GIF shows (the run as a person saw it).
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/gif_read.hpp"
#include "support/headless_run.hpp"

namespace flyover {
namespace {

using testing::HeadlessRun;
using testing::Outcome;
using testing::ReadAll;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr std::size_t kPixels = kWidth * kHeight;

// Pictures as 8-bit red, green, blue, with the time each starts, in ms.
struct Shown {
  std::vector<std::vector<uint8_t>> rgb;
  std::vector<int64_t> start_ms;
};

// What a viewer of the GIF shows, through its global colour map.
Shown GifShown(const std::string& path) {
  const testing::Gif gif = testing::ReadGif(path);
  Shown shown;
  int64_t at = 0;
  for (std::size_t k = 0; k < gif.pictures.size() && gif.colours.size() == 768; ++k) {
    std::vector<uint8_t> rgb(kPixels * 3);
    for (std::size_t i = 0; i < kPixels; ++i) {
      const auto index = static_cast<uint8_t>(gif.pictures[k][i]);
      std::copy_n(&gif.colours[index * 3u], 3, &rgb[i * 3]);
    }
    shown.rgb.push_back(std::move(rgb));
    shown.start_ms.push_back(at);
    at += gif.delays[k] * 10;
  }
  return shown;
}

// The WebP's frames through libwebp's demuxer and decoder.
Shown ReadWebp(const std::string& path, int& loops) {
  Shown shown;
  const std::string bytes = ReadAll(path);
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return shown;
  WebPAnimInfo info{};
  WebPAnimDecoderGetInfo(decoder, &info);
  loops = static_cast<int>(info.loop_count);
  int64_t start = 0;
  while (info.canvas_width == kWidth && info.canvas_height == kHeight && WebPAnimDecoderHasMoreFrames(decoder)) {
    uint8_t* rgba = nullptr;
    int end = 0;
    if (!WebPAnimDecoderGetNext(decoder, &rgba, &end)) break;
    std::vector<uint8_t> rgb(kPixels * 3);
    for (std::size_t i = 0; i < kPixels; ++i) {
      for (std::size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = rgba[i * 4 + c];
      if (rgba[i * 4 + 3] != 255) rgb[i * 3] ^= 1;  // a see-through pixel shows what is under the page
    }
    shown.rgb.push_back(std::move(rgb));
    shown.start_ms.push_back(start);
    start = end;
  }
  WebPAnimDecoderDelete(decoder);
  return shown;
}

// The first GIF picture the other shows differently at the moment it starts
// (a picture the same as the one before may be one longer picture there);
// -1 when they show the same, -2 when the other has no pictures.
int FirstPictureShownOtherwise(const Shown& gif, const Shown& other) {
  if (other.rgb.empty()) return -2;
  std::size_t j = 0;
  for (std::size_t k = 0; k < gif.rgb.size(); ++k) {
    while (j + 1 < other.start_ms.size() && other.start_ms[j + 1] <= gif.start_ms[k]) ++j;
    if (other.start_ms[j] > gif.start_ms[k] || other.rgb[j] != gif.rgb[k]) return static_cast<int>(k);
  }
  return j + 1 == other.rgb.size() ? -1 : static_cast<int>(gif.rgb.size());
}

class HeadlessFormats : public HeadlessRun {};

TEST_F(HeadlessFormats, EveryFormatOfOneRunDecodesBackToItsPictures) {
  // Textured, through the tour's turns and a fire sequence: frames that
  // change little and frames that change whole.
  const Outcome o =
      run({"--clock", "12:00:00.50", "--frames", "60", "--frame-cs", "4", "--input",
           std::string(FLYOVER_TEST_DATA) + "/tour.txt", "--gif", at("run.gif"), "--webp", at("run.webp"), "--", "2"});
  ASSERT_EQ(o.status, 0) << o.err;
  const Shown gif = GifShown(at("run.gif"));
  ASSERT_GT(gif.rgb.size(), 60u);

  struct Format {
    const char* name;
    std::function<void()> check;
  };
  const Format formats[] = {
      {"webp",
       [&] {
         int loops = -1;
         const Shown webp = ReadWebp(at("run.webp"), loops);
         EXPECT_EQ(FirstPictureShownOtherwise(gif, webp), -1) << webp.rgb.size() << " pictures";
         EXPECT_EQ(loops, 0) << "plays for ever, as the GIF";
         EXPECT_LT(webp.rgb.size(), gif.rgb.size()) << "a picture the same as the one before lengthens its stay";
         EXPECT_LE(std::filesystem::file_size(at("run.webp")) * 10, std::filesystem::file_size(at("run.gif")) * 7);
       }},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.name);
    f.check();
  }
}

}  // namespace
}  // namespace flyover
