// The window's video: pictures handed over without waiting, coded on a
// thread of its own, the file put in place under a name never taken.
extern "C" {
#include <libavformat/avformat.h>
}
#include "host/window_video.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/scratch_folder.hpp"

namespace flyover::host {
namespace {

namespace fs = std::filesystem;

// The video packets of a file, or -1 when it does not open as a video.
int64_t VideoPackets(const std::string& path) {
  AVFormatContext* format = nullptr;
  // A failed open leaves nothing to close, so returning straight away leaks nothing.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
  int64_t packets = -1;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    // From here on the result is a count: a file that opens but has no video stream gives 0, not
    // -1, because a negative index keeps the loop from running.
    packets = 0;
    while (index >= 0 && av_read_frame(format, packet) >= 0) {
      // Adds 1 for a packet of the chosen stream and 0 for others. The same packet is reused for
      // each read, so its data has to be released every time round.
      packets += packet->stream_index == index;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return packets;
}

// A fixed time, so the file names can be predicted. tm_year counts from 1900 and tm_mon from 0, so
// 127, 0 and 4 are 4 January 2027, written as 20270104-010203.
std::tm When() {
  std::tm when{};
  when.tm_year = 127;
  when.tm_mon = 0;
  when.tm_mday = 4;
  when.tm_hour = 1;
  when.tm_min = 2;
  when.tm_sec = 3;
  return when;
}

TEST(WindowVideo, EveryPictureIsCodedOrCountedAsLeftOutAndTheFileGoesInPlace) {
  const testing::ScratchFolder folder("flyover-window-video");
  // The first name is taken: the video takes the next and leaves it alone.
  std::ofstream(folder.path() / "flyover-20270104-010203.mp4") << "earlier";
  WindowVideo video;
  std::string error;
  const auto path = video.start(folder.path().string(), When(), VideoTick{1, 35}, error);
  ASSERT_TRUE(path) << error;
  EXPECT_EQ(*path, (folder.path() / "flyover-20270104-010203-2.mp4").string());
  EXPECT_TRUE(video.recording());
  EXPECT_FALSE(video.start(folder.path().string(), When(), VideoTick{1, 35}, error)) << "one video at a time";

  platform::Surface screen;
  platform::Palette palette;
  // Keeps the colour values within 0 to 63.
  for (std::size_t i = 0; i < palette.rgb.size(); ++i) palette.rgb[i] = static_cast<uint8_t>(i % 64);
  for (int k = 0; k < 60; ++k) {
    // Each run of 320 pixels shares one value, and k shifts them all by one per picture, so
    // successive pictures differ.
    for (std::size_t i = 0; i < screen.pixels.size(); ++i) screen.pixels[i] = static_cast<uint8_t>(i / 320 + k);
    video.picture(screen, palette);
  }
  video.stop();
  EXPECT_FALSE(video.recording());
  const auto said = video.settle(true);
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "video saved as " + *path);
  EXPECT_FALSE(video.busy());
  // Pictures may be left out, so the packet count alone is not fixed. Only the sum is: 57 packets
  // would need 3 left out. The next check rules out a video in which none was coded.
  EXPECT_EQ(VideoPackets(*path) + video.left_out(), 60) << video.left_out() << " left out";
  EXPECT_GT(VideoPackets(*path), 0);
  std::ifstream earlier(folder.path() / "flyover-20270104-010203.mp4");
  std::string text;
  earlier >> text;
  EXPECT_EQ(text, "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2)
      << "no temporary is left";
}

TEST(WindowVideo, AFolderThatCannotBeWrittenIsSaidAtOnce) {
  WindowVideo video;
  std::string error;
  // The missing folder is not created; start itself reports the failure, with the full file name
  // and the system's reason, and nothing stays busy.
  EXPECT_FALSE(video.start("/nonexistent/flyover", When(), VideoTick{1, 35}, error));
  EXPECT_EQ(error, "cannot write /nonexistent/flyover/flyover-20270104-010203.mp4: No such file or directory");
  EXPECT_FALSE(video.busy());
}

}  // namespace
}  // namespace flyover::host
