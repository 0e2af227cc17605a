#include "host/browser.hpp"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "host/clock_text.hpp"
#include "host/key_names.hpp"
#include "host/pictures.hpp"
#include "host/recorder.hpp"
#include "input/input.hpp"

// The page's side of the seam (web/page.js, Module.page). The functions that
// give the page its turn return only after the browser has run its own tasks
// (drawn, taken events): the program's stack is set aside meanwhile (ASYNCIFY).
// What is shown reaches the canvas only when someone can see or read it:
// before the page gets its turn, when a presentation is watched, at the end;
// frames drawn over between two turns are never converted.

// clang-format off
// The page and the host also tell each other, through the module's memory,
// what changes seldom but is asked at every iteration (BrowserHost::Shared):
// the page writes its side whenever it changes, so asking costs no call.
EM_JS(void, PageShare, (void* shared), { Module.page.share(shared); });
EM_JS(void, PageDraw, (const uint32_t* pixels, int bytes), { Module.page.draw(pixels, bytes); });
EM_JS(void, PagePresented, (int presentations), { Module.page.presented(presentations); });
EM_JS(void, PageRecording, (const char* recording), { Module.page.recordingAt(UTF8ToString(recording)); });
EM_JS(void, PageClock, (const char* text), { Module.page.clockRead(UTF8ToString(text)); });
EM_JS(void, PageFinalWait, (), { Module.page.finalWait(); });
// The gamepads are read now: what changed is queued with the rest.
EM_JS(void, PagePoll, (), { Module.page.poll(); });
// The next queued event: 0 when there is none, else its kind (1 key, 2 motion,
// 3 button, 4 pad button, 5 pad axis, 6 pad gone) with the key's name in
// `code` and the numbers in `values`.
EM_JS(int, PageNextEvent, (char* code, int code_size, double* values), {
  const e = Module.page.nextEvent();
  if (!e) return 0;
  stringToUTF8(e.code || "", code, code_size);
  const v = [e.down ? 1 : 0, e.repeat ? 1 : 0, e.dx || 0, e.dy || 0, e.width || 0, e.height || 0, e.button || 0,
             e.control || 0, e.value || 0];
  for (let i = 0; i < v.length; ++i) HEAPF64[(values >> 3) + i] = v[i];
  return e.kind;
});
// Gives the page its turn at once: no timer, whose delay browsers stretch.
EM_JS(void, PageYield, (), { Asyncify.handleSleep(wakeUp => Module.page.yieldNow(wakeUp)); });
EM_JS(void, PageSleep, (double ms), { Asyncify.handleSleep(wakeUp => Module.page.sleep(ms, wakeUp)); });
// Returns once the page goes on.
EM_JS(void, PageHold, (), { Asyncify.handleSleep(wakeUp => Module.page.hold(wakeUp)); });
// The script's name (first byte '+'), no script ('0') or why it cannot be
// had ('-'), in a malloc'ed string.
EM_JS(char*, PageOpenScript, (const char* url), {
  return Asyncify.handleAsync(async () => {
    const result = await Module.page.openScript(UTF8ToString(url));
    const text = result.none ? "0" : (result.ok ? "+" : "-") + result.text;
    const size = lengthBytesUTF8(text) + 1;
    const out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
  });
});
// Up to `size` bytes of the script into `into`: how many, 0 at its end, -1
// when they cannot be had (the reason then in `error`, malloc'ed).
EM_JS(int, PageReadScript, (char* into, int size, char** error), {
  return Asyncify.handleAsync(async () => {
    const result = await Module.page.readScript(size);
    if (result.bytes) {
      HEAPU8.set(result.bytes, into);
      return result.bytes.length;
    }
    const text = result.text || "";
    const length = lengthBytesUTF8(text) + 1;
    const out = _malloc(length);
    stringToUTF8(text, out, length);
    HEAPU32[error >> 2] = out;
    return -1;
  });
});
EM_JS(void, PageRunning, (), { Module.page.running(); });
EM_JS(void, PageFailed, (const char* message), { Module.page.failed(UTF8ToString(message)); });
EM_JS(void, PageEnded, (const char* closing_words, const char* recording), {
  Module.page.ended(UTF8ToString(closing_words), UTF8ToString(recording));
});
// clang-format on

namespace flyover::host {

namespace {

constexpr int kFinalWaitMs = 100;  // the final wait looks for a key this often
// Unpaced, the page still gets its turn this often, to draw and take input.
constexpr auto kUnpacedTurn = std::chrono::microseconds(1'000'000 / 60);
constexpr int kKeyNameMax = 32;
constexpr int kMostReadingStride = 256;  // presentations between two readings of the clock

}  // namespace

BrowserHost::BrowserHost(const PageOptions& options, std::vector<input::ScriptEvent> script, bool playing,
                         Recorder& recorder)
    : options_(options), script_(std::move(script)), playing_(playing), recorder_(recorder), pacer_(options.fps) {
  // Events apply by iteration, those of one iteration in file order.
  std::stable_sort(script_.begin(), script_.end(),
                   [](const input::ScriptEvent& a, const input::ScriptEvent& b) { return a.iteration < b.iteration; });
  static_assert(sizeof(Shared) == 6 * sizeof(int32_t), "the page reads and writes these words by number");
  PageShare(&shared_);
  // Where the recording is, for the page to read it as it stands.
  recording_path_ = recorder_.readable_path();
  PageRecording(recording_path_.c_str());
}

// ---- display ----

void BrowserHost::show(const platform::Surface& screen, const platform::Palette& palette) {
  unshown_ = &screen;
  unshown_palette_ = &palette;
}

void BrowserHost::settle() {
  if (unshown_ == nullptr || unshown_ == &kept_) return;
  // The next presentation gives the page its turn (always when paced) or
  // holds for a pause before the program draws on: what the canvas is to
  // show then is kept as it is now. Otherwise it is drawn over unseen.
  if (options_.fps > 0 || turn_due_ || shared_.paused != 0) {
    kept_ = *unshown_;
    kept_palette_ = *unshown_palette_;
    unshown_ = &kept_;
    unshown_palette_ = &kept_palette_;
  } else {
    unshown_ = nullptr;
  }
}

void BrowserHost::flush() {
  if (unshown_ == nullptr) return;
  const platform::Surface& screen = *unshown_;
  const platform::Palette& palette = *unshown_palette_;
  unshown_ = nullptr;
  // 1. Palette expansion: the DAC's 6-bit entries become 8-bit colours, the
  //    same as in the pictures; bytes red, green, blue, alpha in memory order.
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    const uint32_t r = Expand6(palette.rgb[3 * i]);
    const uint32_t g = Expand6(palette.rgb[3 * i + 1]);
    const uint32_t b = Expand6(palette.rgb[3 * i + 2]);
    colours_[i] = 0xFF000000u | (b << 16) | (g << 8) | r;
  }
  // 2. Every palette index becomes its colour.
  for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = colours_[screen.pixels[i]];
  // 3. The page puts them on the 320x200 canvas; CSS scales it sharp.
  PageDraw(pixels_.data(), static_cast<int>(sizeof pixels_));
}

// ---- the host interface ----

void BrowserHost::hold_while_paused() {
  if (final_phase_ || shared_.paused == 0) return;
  flush();  // what stood on the screen stays there
  const auto start = Pacer::Clock::now();
  PageHold();
  // The program's clock skips the pause: as if it had not happened. The
  // pacer, a pause behind, starts its deadlines afresh.
  clock_origin_ += Pacer::Clock::now() - start;
}

void BrowserHost::present(const platform::Surface& screen, const platform::Palette& palette) {
  // The page counts the presentations made: this one once it is made.
  const int32_t presentation = shared_.presentations + 1;
  hold_while_paused();
  // Pacing first, so that what the page shows while it waits is the screen
  // as it stands (with the frame-rate figure), the frame itself after it.
  bool turned = false;
  if (options_.fps > 0) {
    const auto now = Pacer::Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(pacer_.next(now) - now).count();
    flush();
    PageSleep(ms);
  } else if (turn_due_) {
    flush();
    PageYield();
    turned = true;
  }
  if (options_.frame_cs)
    virtual_clock_ = static_cast<int32_t>((int64_t{virtual_clock_} + *options_.frame_cs) % kDayHundredths);
  show(screen, palette);
  if (shared_.watching != 0) flush();
  // The page takes up the count at its turns; it is told of the first (for
  // timings), and of each while someone watches or a pad is read.
  shared_.presentations = presentation;
  if (presentation == 1 || shared_.watching != 0 || shared_.pads != 0) PagePresented(presentation);
  if (options_.fps == 0 && (turned || --until_reading_ <= 0)) {
    // Unpaced, a reading of the clock decides whether the next presentation
    // gives the page its turn. Reading it costs about as much as a fast
    // frame: it is read every so many presentations, as many as take a
    // small part of the turn's period, so that a turn comes at most that
    // much late.
    const auto now = Pacer::Clock::now();
    if (turned) {
      last_yield_ = now;
    } else if (now - last_reading_ < kUnpacedTurn / 32) {
      reading_stride_ = std::min(reading_stride_ * 2, kMostReadingStride);
    } else if (now - last_reading_ > kUnpacedTurn / 8) {
      reading_stride_ = std::max(reading_stride_ / 2, 1);
    }
    last_reading_ = now;
    until_reading_ = reading_stride_;
    turn_due_ = now - last_yield_ >= kUnpacedTurn;
  }
  settle();
}

int32_t BrowserHost::time_of_day() {
  if (clock_start_ && options_.frame_cs) return virtual_clock_;
  const auto now = Pacer::Clock::now();
  if (!clock_start_) {
    // The first reading seeds the terrain: the page shows which it is, so
    // that the same terrain can be had again.
    clock_start_ = options_.clock ? *options_.clock : LocalTimeOfDay();
    clock_origin_ = now;
    virtual_clock_ = *clock_start_;
    PageClock(FormatClockText(*clock_start_).c_str());
    recorder_.clock_read(*clock_start_);
    return *clock_start_;
  }
  // The browser's steady clock from there on, falling back to 0 at midnight.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - clock_origin_).count() / 10;
  return static_cast<int32_t>((*clock_start_ + elapsed) % kDayHundredths);
}

void BrowserHost::take_page_input(input::Input& input, PagePhase phase, int32_t iteration) {
  std::array<char, kKeyNameMax> code{};
  std::array<double, 9> v{};
  if (shared_.pads != 0) PagePoll();
  while (shared_.queued != 0) {
    const int kind = PageNextEvent(code.data(), static_cast<int>(code.size()), v.data());
    if (kind == 0) break;
    // A script being played is all the loop gets; the final wait takes a key.
    if (playing_ && phase == PagePhase::Loop) continue;
    PageEvent e;
    e.down = v[0] != 0;
    if (kind == 1) {
      e.kind = PageEvent::Kind::Key;
      e.usage = UsageOfKeyName(code.data());
      e.repeat = v[1] != 0;
    } else if (kind == 2) {
      e.kind = PageEvent::Kind::Motion;
      e.dx = v[2];
      e.dy = v[3];
      e.picture = Rect{0, 0, static_cast<int>(v[4]), static_cast<int>(v[5])};
    } else if (kind == 3) {
      e.kind = PageEvent::Kind::Button;
      e.button = v[6] == 0 ? input::MouseButton::Left : input::MouseButton::Right;
    } else if (kind == 4 || kind == 5) {
      e.kind = kind == 4 ? PageEvent::Kind::PadButton : PageEvent::Kind::PadAxis;
      e.control = static_cast<int>(v[7]);
      e.value = static_cast<int16_t>(std::clamp(v[8], -32768.0, 32767.0));
    } else {
      e.kind = PageEvent::Kind::PadGone;
    }
    page_input_.push(e, phase);
  }
  page_input_.deliver(input, phase, iteration, recorder_);
}

void BrowserHost::deliver(input::Input& input, const platform::Surface& screen, const platform::Palette& palette,
                          int32_t iteration) {
  show(screen, palette);
  hold_while_paused();
  shared_.iteration = iteration;
  recorder_.iteration(iteration);
  if (playing_) {
    // As flyover-headless applies them: those of iterations never run are skipped.
    while (next_event_ < script_.size() && script_[next_event_].iteration < iteration) ++next_event_;
    while (next_event_ < script_.size() && script_[next_event_].iteration == iteration)
      input::ApplyEvent(input, script_[next_event_++]);
  }
  take_page_input(input, PagePhase::Loop, iteration);
  if (options_.frames && iteration >= *options_.frames)
    DeliverEvent(input, input::ScriptEvent::Key(iteration, input::scan::kEsc, true), 27, recorder_);
  // The recording is flushed at every delivery; the page is told again
  // where it is only if that changes.
  const std::string& recording = recorder_.readable_path();
  if (recording != recording_path_) {
    recording_path_ = recording;
    PageRecording(recording_path_.c_str());
  }
  settle();
}

void BrowserHost::wait(input::Input& input, const platform::Surface& screen, const platform::Palette& palette) {
  if (!final_phase_) {
    final_phase_ = true;
    PageFinalWait();  // the pointer is the user's again on the closing screen
  }
  show(screen, palette);
  flush();  // the closing screen, to be seen
  if (options_.frames) {
    // A run of a fixed length ends by itself, as flyover-headless does.
    input::KeyEvent(input, input::scan::kEnter, true, 13);
    return;
  }
  PageSleep(kFinalWaitMs);
  take_page_input(input, PagePhase::Final, 0);
}

// ---- the page around the run ----

PageScript OpenPageScript(const std::string& url, std::string& name, std::string& error) {
  char* result = PageOpenScript(url.c_str());
  const PageScript script = result[0] == '0'   ? PageScript::None
                            : result[0] == '+' ? PageScript::Open
                                               : PageScript::Failed;
  if (script != PageScript::None) (script == PageScript::Open ? name : error) = std::string(result + 1);
  std::free(result);
  return script;
}

long ReadPageScript(std::span<char> into, std::string& error) {
  char* why = nullptr;
  const int n = PageReadScript(into.data(), static_cast<int>(into.size()), &why);
  if (n < 0) {
    error = why != nullptr ? why : "";
    std::free(why);
  }
  return n;
}

void ShowPageRunning() { PageRunning(); }
void ShowPageFailed(const std::string& message) { PageFailed(message.c_str()); }
void ShowPageEnded(const std::string& closing_words, const std::string& recording) {
  PageEnded(closing_words.c_str(), recording.c_str());
}

}  // namespace flyover::host
