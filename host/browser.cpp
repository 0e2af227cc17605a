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
EM_JS(void, PageDraw, (const uint32_t* pixels, int bytes), { Module.page.draw(pixels, bytes); });
EM_JS(void, PagePresented, (int presentations), { Module.page.presented(presentations); });
EM_JS(int, PageWatching, (), { return Module.page.watching() ? 1 : 0; });
EM_JS(void, PageDelivered, (int iteration, const char* recording), {
  Module.page.delivered(iteration, UTF8ToString(recording));
});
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
EM_JS(int, PagePaused, (), { return Module.page.paused() ? 1 : 0; });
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

}  // namespace

BrowserHost::BrowserHost(const PageOptions& options, std::vector<input::ScriptEvent> script, bool playing,
                         Recorder& recorder)
    : options_(options), script_(std::move(script)), playing_(playing), recorder_(recorder), pacer_(options.fps) {
  // Events apply by iteration, those of one iteration in file order.
  std::stable_sort(script_.begin(), script_.end(),
                   [](const input::ScriptEvent& a, const input::ScriptEvent& b) { return a.iteration < b.iteration; });
}

// ---- display ----

void BrowserHost::show(const platform::Surface& screen, const platform::Palette& palette) {
  // Kept as it is now: the program draws on over it before the page can look.
  shown_ = screen;
  shown_palette_ = palette;
  unshown_ = true;
}

void BrowserHost::flush() {
  if (!unshown_) return;
  unshown_ = false;
  // 1. Palette expansion: the DAC's 6-bit entries become 8-bit colours, the
  //    same as in the pictures; bytes red, green, blue, alpha in memory order.
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    const uint32_t r = Expand6(shown_palette_.rgb[3 * i]);
    const uint32_t g = Expand6(shown_palette_.rgb[3 * i + 1]);
    const uint32_t b = Expand6(shown_palette_.rgb[3 * i + 2]);
    colours_[i] = 0xFF000000u | (b << 16) | (g << 8) | r;
  }
  // 2. Every palette index becomes its colour.
  for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = colours_[shown_.pixels[i]];
  // 3. The page puts them on the 320x200 canvas; CSS scales it sharp.
  PageDraw(pixels_.data(), static_cast<int>(sizeof pixels_));
}

// ---- the host interface ----

void BrowserHost::hold_while_paused() {
  if (final_phase_ || PagePaused() == 0) return;
  flush();  // what stood on the screen stays there
  const auto start = Pacer::Clock::now();
  PageHold();
  // The program's clock skips the pause: as if it had not happened. The
  // pacer, a pause behind, starts its deadlines afresh.
  clock_origin_ += Pacer::Clock::now() - start;
}

void BrowserHost::present(const platform::Surface& screen, const platform::Palette& palette) {
  ++presentations_;
  hold_while_paused();
  // Pacing first, so that what the page shows while it waits is the screen
  // as it stands (with the frame-rate figure), the frame itself after it.
  const auto now = Pacer::Clock::now();
  if (options_.fps > 0) {
    const double ms = std::chrono::duration<double, std::milli>(pacer_.next(now) - now).count();
    flush();
    PageSleep(ms);
  } else if (now - last_yield_ >= kUnpacedTurn) {
    flush();
    PageYield();
    last_yield_ = Pacer::Clock::now();
  }
  if (options_.frame_cs)
    virtual_clock_ = static_cast<int32_t>((int64_t{virtual_clock_} + *options_.frame_cs) % kDayHundredths);
  show(screen, palette);
  if (PageWatching()) flush();
  PagePresented(presentations_);
}

int32_t BrowserHost::time_of_day() {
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
  if (options_.frame_cs) return virtual_clock_;
  // The browser's steady clock from there on, falling back to 0 at midnight.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - clock_origin_).count() / 10;
  return static_cast<int32_t>((*clock_start_ + elapsed) % kDayHundredths);
}

void BrowserHost::take_page_input(input::Input& input, PagePhase phase, int32_t iteration) {
  std::array<char, kKeyNameMax> code{};
  std::array<double, 9> v{};
  PagePoll();
  for (;;) {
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
  PageDelivered(iteration, recorder_.readable_path().c_str());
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
