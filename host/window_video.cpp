/*
 * Records pictures into an .mp4 through a ring of slots shared by two threads: start() opens the
 * file and launches code(), picture() fills the slot behind the last one waiting, code() takes the
 * oldest. While both threads run, mutex_ guards changes to the ring's indices and the flags. A
 * recording goes start(), picture() as often as wanted, stop(), settle(); until settle() has
 * joined the thread, start() refuses another.
 */
#include "host/window_video.hpp"

#include <cerrno>
#include <cstring>

#include "host/screenshot.hpp"

namespace flyover::host {
namespace {

constexpr int kMaxNames = 99;

}  // namespace

std::string VideoName(const std::tm& when, int n) {
  const std::string picture = ScreenshotName(when, n);  // the same name, ending .png
  return picture.substr(0, picture.size() - 4) + ".mp4";
}

WindowVideo::~WindowVideo() {
  if (!busy()) return;
  stop();
  settle(true);
}

std::optional<std::string> WindowVideo::start(const std::string& folder, const std::tm& when, VideoTick tick,
                                              std::string& error) {
  if (busy()) {
    error = "a video is being made";
    return std::nullopt;
  }
  bool opened = false;
  for (int n = 1; n <= kMaxNames && !opened; ++n) {
    path_ = (folder.empty() ? std::string() : folder + "/") + VideoName(when, n);
    opened = file_.open_new(path_, error);
    // A name already taken moves on to the next n; any other failure ends the search with its own
    // reason. The test needs open_new's message to end in the system's text for EEXIST.
    if (!opened && !error.ends_with(std::strerror(EEXIST))) return std::nullopt;
  }
  if (!opened) {
    error = "no free video name for this second";
    return std::nullopt;
  }
  if (!slots_) slots_ = std::make_unique<std::array<Slot, kSlots>>();
  {
    // The encoder's threads and this one never take an ending signal.
    const EndingSignalsHeld held;
    if (!writer_.open(file_, VideoFormat::kMp4, VideoSize{}, tick, error)) {
      file_.discard();
      return std::nullopt;
    }
    // No lock is needed here, as the thread that shares these starts last.
    first_ = count_ = 0;
    stopping_ = done_ = false;
    ok_ = true;
    error_.clear();
    left_out_ = 0;
    thread_ = std::thread([this] { code(); });
  }
  return path_;
}

void WindowVideo::picture(const platform::Surface& screen, const platform::Palette& palette) {
  if (!recording()) return;
  {
    const std::lock_guard lock(mutex_);
    if (count_ == kSlots || !ok_) {
      ++left_out_;
      return;
    }
    // With first_ = 6 and count_ = 3 the picture goes into slot (6 + 3) % 8 = 1.
    Slot& slot = (*slots_)[(first_ + count_) % kSlots];
    slot.screen.pixels = screen.pixels;
    slot.palette.rgb = palette.rgb;
    ++count_;
  }
  wake_.notify_one();
}

void WindowVideo::stop() {
  if (!busy()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
}

void WindowVideo::code() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return count_ > 0 || stopping_; });
    // stop() alone does not end the loop: pictures still waiting are coded first.
    if (count_ == 0) break;
    Slot& slot = (*slots_)[first_];
    // Coding runs unlocked so that picture() need not wait for it. The slot stays counted until
    // count_ drops below, which keeps picture() from writing over it.
    lock.unlock();
    std::string error;
    // After a failure the remaining slots are emptied without coding, and the first error is the
    // one kept.
    const bool ok = ok_ && writer_.add(slot.screen, slot.palette, error);
    lock.lock();
    if (!ok && ok_) {
      ok_ = false;
      error_ = error;
    }
    first_ = (first_ + 1) % kSlots;
    --count_;
  }
  lock.unlock();
  std::string error;
  const bool ok = ok_ && writer_.finish(error);
  lock.lock();
  if (!ok && ok_) {
    ok_ = false;
    error_ = error;
  }
  done_ = true;
}

std::optional<std::string> WindowVideo::settle(bool wait) {
  if (!busy()) return std::nullopt;
  {
    const std::lock_guard lock(mutex_);
    if (!done_ && !wait) return std::nullopt;
  }
  // Once joined, the thread's results can be read without the lock.
  thread_.join();
  std::string error = error_;
  bool ok = ok_;
  if (ok) {
    Placement placement;
    OutputFile* const files[] = {&file_};
    ok = placement.apply(files, error);
  }
  if (!ok) {
    file_.discard();
    return "cannot save the video: " + error;
  }
  return "video saved as " + path_;
}

}  // namespace flyover::host
