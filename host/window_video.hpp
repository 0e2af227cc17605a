// A video of what the window shows, coded off the frame loop's thread: the
// window hands each picture over (a copy into one of a few slots, never a
// wait) and a thread of its own feeds the video encoder. When the encoder
// falls behind, pictures are left out rather than the window slowed. The
// file is made complete beside its name and put in place, on the thread
// that asked, once the last picture is coded. Free of SDL.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/file_in_place.hpp"
#include "host/video.hpp"
#include "platform/machine.hpp"

namespace flyover::host {

// "flyover-YYYYMMDD-HHMMSS.mp4" of a local time, "-2", "-3", ... after it for n > 1.
std::string VideoName(const std::tm& when, int n);

class WindowVideo {
 public:
  WindowVideo() = default;
  WindowVideo(const WindowVideo&) = delete;
  WindowVideo& operator=(const WindowVideo&) = delete;
  ~WindowVideo();  // a video still being made is finished and put in place

  bool recording() const { return thread_.joinable() && !stopping_; }
  bool busy() const { return thread_.joinable(); }

  // Starts an .mp4 in `folder` (empty: the current folder) under the first
  // free name for `when`, each picture shown for `tick`. The path, or
  // nothing with the reason.
  std::optional<std::string> start(const std::string& folder, const std::tm& when, VideoTick tick, std::string& error);
  // The picture shown now; left out when every slot is still waiting.
  void picture(const platform::Surface& screen, const platform::Palette& palette);
  // No more pictures: the thread codes what it holds and ends the file.
  void stop();
  // Once the thread is done: puts the file in place (or removes it) and
  // says how it went; nothing while it is still at work. `wait` waits.
  std::optional<std::string> settle(bool wait);

  int64_t left_out() const { return left_out_; }

 private:
  static constexpr std::size_t kSlots = 8;
  struct Slot {
    platform::Surface screen;
    platform::Palette palette;
  };
  void code();

  OutputFile file_;
  std::string path_;
  VideoWriter writer_;
  std::unique_ptr<std::array<Slot, kSlots>> slots_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t first_ = 0;  // the oldest picture waiting
  std::size_t count_ = 0;  // pictures waiting
  bool stopping_ = false;
  bool done_ = false;
  bool ok_ = true;
  std::string error_;
  int64_t left_out_ = 0;
  std::thread thread_;
};

}  // namespace flyover::host
