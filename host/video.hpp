// A video of a run through FFmpeg's libraries (libavformat, libavcodec,
// libswscale): .mp4 with H.264 in yuv420p, its index at the front so that it
// plays while it downloads, or .webm with VP9. The picture is scaled sharp
// (nearest neighbour) to the 4:3 shape at the size asked for; one video
// frame per picture, each shown for the same hundredths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine.hpp"

namespace flyover::host {

class OutputFile;

enum class VideoFormat : uint8_t { kMp4, kWebm };

// The format a file name's ending (.mp4, .webm, in any case) asks for.
std::optional<VideoFormat> VideoFormatOf(std::string_view path);

struct VideoSize {
  int width = 1280;
  int height = 960;
};

// "WxH", each even (yuv420p halves both for colour), 32..8192; false with
// a message otherwise.
bool ParseVideoSize(std::string_view text, VideoSize& size, std::string& error);

// How long each picture is shown: num / den seconds.
struct VideoTick {
  int num = 3;
  int den = 100;
};

class VideoWriter {
 public:
  VideoWriter() = default;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;
  ~VideoWriter();

  // Starts a video into an open output file, which the caller puts in place.
  // A file written as a stream (a pipe, a FIFO, standard output) cannot be
  // gone back over: an .mp4 there is fragmented, and a .webm has no index.
  // Every picture is shown for the tick (num 1..65535, den 1..1000).
  bool open(OutputFile& file, VideoFormat format, VideoSize size, VideoTick tick, std::string& error);
  // One picture, through its palette.
  bool add(const platform::Surface& screen, const platform::Palette& palette, std::string& error);
  // The frames the encoder still holds, and the file's end.
  bool finish(std::string& error);

  int64_t frames() const { return frames_; }

  struct State;  // libavformat's callbacks reach it

 private:
  void drop();
  State* state_ = nullptr;
  int64_t frames_ = 0;
};

}  // namespace flyover::host
