#include "host/sdl.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "host/clock_text.hpp"
#include "host/delivery.hpp"
#include "host/file_in_place.hpp"
#include "host/keymap.hpp"
#include "host/pacer.hpp"
#include "host/pictures.hpp"
#include "host/recorder.hpp"
#include "host/screenshot.hpp"
#include "host/sdl_pads.hpp"
#include "host/view.hpp"
#include "host/window_video.hpp"
#include "host/x11.hpp"
#include "input/input.hpp"
#include "input/script.hpp"
#include "platform/machine.hpp"
#include "platform/quoted.hpp"

namespace flyover::host {

// SDL's scancodes are the USB HID keyboard usages the key table is keyed by.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_ESCAPE == 0x29 && SDL_SCANCODE_F12 == 0x45);
static_assert(SDL_SCANCODE_UP == 0x52 && SDL_SCANCODE_KP_PERIOD == 0x63 && SDL_SCANCODE_NONUSBACKSLASH == 0x64);
static_assert(SDL_SCANCODE_LCTRL == 0xE0 && SDL_SCANCODE_RGUI == kUsageCount - 1);

namespace {

struct SdlDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using WindowPtr = std::unique_ptr<SDL_Window, SdlDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, SdlDeleter>;

// SDL itself, initialised for video: shut down when the last window object is gone.
struct Library {
  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() { SDL_Quit(); }
};

constexpr int kFinalWaitMs = 100;
constexpr auto kToldFor = std::chrono::seconds(
    6);  // a line told in the title stays this long  // the final wait and a pause look for input this often

// A hang-up, a quit from the keyboard or any other ending signal ends the
// session at once; the host notices at its next call. (SIGINT and SIGTERM
// are SDL's: a quit event.)
volatile std::sig_atomic_t g_stop_signal = 0;
extern "C" void OnStopSignal(int signal) { g_stop_signal = signal; }

// Where the loop is: input during the frame loop is delivered (and recorded)
// by iteration; in the final wait a key only has to reach the key queue.
enum class Phase { Loop, Final };

uint8_t MouseBit(input::MouseButton b) { return b == input::MouseButton::Left ? 1 : 2; }

}  // namespace

struct SdlHost::Window {
  Window(const WindowSettings& s, Recorder& r, const Playback* p)
      : settings(s), recorder(r), playback(p), pacer(s.fps) {}

  void show(const platform::Surface& screen, const platform::Palette& palette);
  void take_events(const platform::Surface& screen, const platform::Palette& palette);
  void handle(const SDL_Event& e, const platform::Surface& screen, const platform::Palette& palette);
  void handle_key(const SDL_KeyboardEvent& key, const platform::Surface& screen, const platform::Palette& palette);
  void handle_button(const SDL_MouseButtonEvent& button);
  void close();
  void grab(bool on);
  void toggle_fullscreen();
  void set_title(const char* title);
  void tell(const std::string& line);
  void show_title();
  void set_paused(bool on, bool by_focus);
  void hold_while_paused(const platform::Surface& screen, const platform::Palette& palette);
  void check_gone() const;
  void remember_place();
  void play(input::Input& input, int32_t iteration);
  void screenshot(const platform::Surface& screen, const platform::Palette& palette);
  void toggle_video();
  void settle_video(bool wait);

  // Declared in the order they are built; destroyed the other way round.
  std::unique_ptr<Library> library;
  WindowPtr window;
  RendererPtr renderer;
  TexturePtr texture;
  SdlPads pads;  // closed before SDL goes

  WindowSettings settings;
  Recorder& recorder;
  const Playback* playback;     // nullptr: live input
  std::size_t next_played = 0;  // the playback's next event
  Pacer pacer;

  KeyAliases aliases{};  // keys bound to the program's keys, by usage
  std::array<uint32_t, 256> colours{};
  std::array<uint32_t, platform::kScreenWidth> row{};
  Rect picture_in_window;  // where the picture is, in the window's units (mouse motion comes in those)
  Rect first_picture;      // the picture in the first window shown: the mouse's scale
  MotionGather motion;
  Delivery delivery;    // the events taken from SDL, until a delivery applies them
  Recorder unrecorded;  // after the loop nothing is recorded
  Phase phase = Phase::Loop;

  bool delivered = false;   // deliver() showed the screen since the last presentation
  bool grabbed = false;     // the window has the mouse (relative mode where it works)
  bool focus_seen = false;  // the window has had the keyboard focus once
  bool fullscreen = false;
  bool on_x11 = false;
  bool managed = true;  // a window manager runs (on X; elsewhere there always is one)
  WindowPlace place;    // the window's place while not fullscreen
  bool paused = false;
  bool paused_by_focus = false;  // the focus coming back ends it
  Pacer::Clock::time_point pause_start;
  bool closing = false;                  // the window was closed: counts as Esc, then as the final key
  std::bitset<kUsageCount> window_keys;  // keys the window took: their release is the window's too
  uint8_t window_buttons = 0;            // the click that took the mouse back, and its release

  const char* title = "Flyover";  // what the title says, before any line told
  std::string told;               // a line told in the title, until told_until
  Pacer::Clock::time_point told_until;

  WindowVideo video;  // F9: what is shown, coded on a thread of its own

  bool clock_started = false;
  int32_t clock_start = 0;
  Pacer::Clock::time_point clock_origin;
  Pacer::Clock::duration unseen{};  // the waits of the frames not shown after the window closed
};

namespace {

// The usable area of the display a remembered window was on (the one its
// middle is on), else of the primary display.
Rect UsableArea(const WindowSettings& settings) {
  int display = 0;
  if (settings.place) {
    const SDL_Point middle{settings.place->x + settings.place->w / 2, settings.place->y + settings.place->h / 2};
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
      SDL_Rect bounds;
      if (SDL_GetDisplayBounds(i, &bounds) == 0 && SDL_PointInRect(&middle, &bounds)) display = i;
    }
  }
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
    const Rect unit = PictureUnit(settings.shape);
    return Rect{0, 0, 3 * unit.w, 3 * unit.h};
  }
  return Rect{usable.x, usable.y, usable.w, usable.h};
}

FirstWindow FirstPlace(const WindowSettings& settings, const Rect& usable, const Frame& frame) {
  const Rect remembered =
      settings.place ? Rect{settings.place->x, settings.place->y, settings.place->w, settings.place->h} : Rect{};
  return PlaceFirstWindow(settings.place ? &remembered : nullptr, settings.scale, usable, frame, settings.shape);
}

// Waits (taking SDL's events meanwhile) until `done` says so, at most `ms` milliseconds.
template <typename Done>
bool AwaitX11(int ms, Done done) {
  for (int waited = 0;; waited += 10) {
    SDL_PumpEvents();
    if (done()) return true;
    if (waited >= ms) return false;
    SDL_Delay(10);
  }
}

// SDL_Init with standard error closed to it: SDL and the libraries under it
// talk there while they look for a display ("XDG_RUNTIME_DIR is invalid or
// not set"), and what went wrong comes back from SDL_GetError as one line.
int QuietInit(Uint32 flags) {
  std::fflush(stderr);
  const int kept = ::dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const bool quiet = kept >= 0 && null >= 0 && ::dup2(null, STDERR_FILENO) >= 0;
  const int status = SDL_Init(flags);
  if (quiet) {
    std::fflush(stderr);
    ::dup2(kept, STDERR_FILENO);
  }
  if (null >= 0) ::close(null);
  if (kept >= 0) ::close(kept);
  return status;
}

}  // namespace

std::unique_ptr<SdlHost> SdlHost::Open(const WindowSettings& settings, Recorder& recorder, const Playback* playback,
                                       LastWords last_words, std::string& error) {
  auto w = std::unique_ptr<Window>(new Window(settings, recorder, playback));
  // Scaling picks the nearest texel: the pixels stay sharp blocks.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  w->library = std::make_unique<Library>();  // SDL_Quit also after a failed SDL_Init
  if (QuietInit(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  // Gamepads where they can be had; the program runs without them as well.
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  // Without a display SDL falls back to drivers that draw where nobody sees;
  // only a user who asks for one by name gets it.
  const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked)) {
    error = "no display found (SDL offers only its invisible \"" + driver + "\" video driver)";
    return nullptr;
  }
  if (driver == "x11") {
    WatchX11(last_words);
    w->on_x11 = true;
    w->managed = X11WindowManagerRuns();
  }
  // Every other signal that would end the program ends the session, which
  // keeps its recording. Signals the program was started to ignore (nohup)
  // stay ignored, as SDL does with SIGINT and SIGTERM.
  const sigset_t ending = EndingSignals();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGINT || signal == SIGTERM || sigismember(&ending, signal) != 1) continue;
    struct sigaction before {
    }, action{};
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
  const Rect usable = UsableArea(settings);
  FirstWindow first = FirstPlace(settings, usable, Frame{});
  WindowPlace place{first.place.x, first.place.y, first.place.w, first.place.h};
  // Made for OpenGL where it can be, so that the renderer (OpenGL first) does
  // not have to replace the window it is given; else for the other renderers.
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  for (const Uint32 extra : {Uint32{SDL_WINDOW_OPENGL}, Uint32{0}}) {
    w->window.reset(SDL_CreateWindow("Flyover", place.x, place.y, place.w, place.h, flags | extra));
    if (w->window) break;
  }
  if (!w->window) {
    error = SDL_GetError();
    return nullptr;
  }
  w->renderer.reset(SDL_CreateRenderer(w->window.get(), -1, 0));
  if (!w->renderer) {
    error = SDL_GetError();
    return nullptr;
  }
  // Presents wait for the display's refresh where that keeps the pace: each
  // frame is shown whole, without a tear.
  SDL_DisplayMode mode{};
  const int refresh_hz = SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(w->window.get())), &mode) == 0
                             ? mode.refresh_rate
                             : 0;
  SDL_RenderSetVSync(w->renderer.get(), PresentsWaitForRefresh(settings.vsync, settings.fps, refresh_hz) ? 1 : 0);
  w->texture.reset(SDL_CreateTexture(w->renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     platform::kScreenWidth, platform::kScreenHeight));
  if (!w->texture) {
    error = SDL_GetError();
    return nullptr;
  }
  // The smallest window shows one picture.
  const Rect unit = PictureUnit(settings.shape);
  SDL_SetWindowMinimumSize(w->window.get(), unit.w, unit.h);
  if (w->on_x11 && w->managed) {
    // The window manager's frame must fit too, and the window comes back
    // exactly where it was left: its inside, whatever the frame.
    Frame frame;
    if (AwaitX11(1000,
                 [&] { return X11FrameExtents(w->window.get(), frame.top, frame.left, frame.bottom, frame.right); })) {
      first = FirstPlace(settings, usable, frame);
      place = WindowPlace{first.place.x, first.place.y, first.place.w, first.place.h};
      SDL_SetWindowSize(w->window.get(), place.w, place.h);
    }
    // Managers place a window by its frame or by its inside: where it went
    // is measured, and the difference taken off once.
    int dx = 0, dy = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      SDL_SetWindowPosition(w->window.get(), place.x - dx, place.y - dy);
      int x = place.x, y = place.y, last_x = INT32_MIN, last_y = INT32_MIN, still = 0;
      AwaitX11(500, [&] {
        if (!X11InsidePosition(w->window.get(), x, y)) return true;
        still = x == last_x && y == last_y ? still + 1 : 0;
        last_x = x;
        last_y = y;
        return (x == place.x && y == place.y) || still >= 15;
      });
      if (x == place.x && y == place.y) break;
      dx += x - place.x;
      dy += y - place.y;
    }
  }
  if (settings.scale > first.multiple)
    std::fprintf(stderr, "flyover: --scale %d does not fit the display; the window is %d multiples (%dx%d)\n",
                 settings.scale, first.multiple, place.w, place.h);
  w->place = place;
  if (settings.fullscreen) w->toggle_fullscreen();
  std::string unknown;
  w->aliases = BuildKeyAliases(
      settings.bindings,
      [](const std::string& name) { return static_cast<int>(SDL_GetScancodeFromName(name.c_str())); }, unknown);
  if (!unknown.empty()) {
    std::fprintf(stderr, "flyover: warning: %s\n", unknown.c_str());
    w->tell("warning: " + unknown);
  }
  // Keys are read as physical keys; no text input (and no input method) is wanted.
  SDL_StopTextInput();
  SDL_RaiseWindow(w->window.get());
  return std::unique_ptr<SdlHost>(new SdlHost(std::move(w)));
}

SdlHost::SdlHost(std::unique_ptr<Window> window) : window_(std::move(window)) {}

SdlHost::~SdlHost() {
  // A window destroyed from outside cannot be taken down again: X would
  // answer with an error, and SDL, shutting down, with the default handler
  // that ends the process. What is left of it goes with the process.
  Window& w = *window_;
  // A video being made is finished and put in place first.
  w.video.stop();
  w.settle_video(true);
  if (w.on_x11 && XErrorSeen() != nullptr) {
    (void)w.texture.release();
    (void)w.renderer.release();
    (void)w.window.release();
    (void)w.library.release();
  }
}

// ---- display ----

void SdlHost::Window::show(const platform::Surface& screen, const platform::Palette& palette) {
  // 1. Palette expansion: the DAC's 6-bit entries become 8-bit colours (0 -> 0, 63 -> 255).
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const uint32_t r = Expand6(palette.rgb[3 * i]);
    const uint32_t g = Expand6(palette.rgb[3 * i + 1]);
    const uint32_t b = Expand6(palette.rgb[3 * i + 2]);
    colours[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
  // 2. Texture upload: every palette index becomes its colour, row by row into
  //    the streaming texture (whose rows may be padded: pitch).
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture.get(), nullptr, &pixels, &pitch) == 0) {
    auto* out = static_cast<unsigned char*>(pixels);
    for (int y = 0; y < platform::kScreenHeight; ++y) {
      const uint8_t* in = screen.pixels.data() + y * platform::kScreenWidth;
      for (int x = 0; x < platform::kScreenWidth; ++x) row[static_cast<std::size_t>(x)] = colours[in[x]];
      std::memcpy(out + static_cast<std::ptrdiff_t>(y) * pitch, row.data(), sizeof row);
    }
    SDL_UnlockTexture(texture.get());
  }
  // 3. Fit: the 320x200 picture at the 4:3 shape of the old screen, the
  //    largest whole multiple of 320x240 that fits the window, centred.
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer.get(), &out_w, &out_h);
  const Rect picture = FitPicture(out_w, out_h, settings.shape);
  // 4. Letterbox and scale: black bars around, the texture stretched
  //    nearest-neighbour into the picture.
  SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer.get());
  const SDL_Rect target{picture.x, picture.y, picture.w, picture.h};
  SDL_RenderCopy(renderer.get(), texture.get(), nullptr, &target);
  SDL_RenderPresent(renderer.get());
  settle_video(false);

  // Mouse motion comes in window units, which differ from output pixels on
  // high-density displays.
  int win_w = 0, win_h = 0;
  SDL_GetWindowSize(window.get(), &win_w, &win_h);
  if (out_w > 0 && out_h > 0)
    picture_in_window = Rect{picture.x * win_w / out_w, picture.y * win_h / out_h, picture.w * win_w / out_w,
                             picture.h * win_h / out_h};
  if (first_picture.w <= 0 && !fullscreen) first_picture = picture_in_window;
}

void SdlHost::Window::remember_place() {
  if (fullscreen) return;
  SDL_GetWindowPosition(window.get(), &place.x, &place.y);
  // What the X server says, rather than what SDL last heard of it.
  if (on_x11) X11InsidePosition(window.get(), place.x, place.y);
  SDL_GetWindowSize(window.get(), &place.w, &place.h);
}

void SdlHost::Window::toggle_fullscreen() {
  const bool on = !fullscreen;
  remember_place();
  if (managed) {
    if (SDL_SetWindowFullscreen(window.get(), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
      std::fprintf(stderr, "flyover: cannot switch to %s: %s\n", on ? "fullscreen" : "a window", SDL_GetError());
      return;
    }
  } else {
    // Without a window manager nobody makes the window fullscreen (SDL would
    // believe it is, and draw a display-sized picture into the old window):
    // it covers the display itself, without a frame, and goes back the same way.
    SDL_Rect display{place.x, place.y, place.w, place.h};
    if (on) SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window.get())), &display);
    SDL_SetWindowBordered(window.get(), on ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowSize(window.get(), display.w, display.h);
    SDL_SetWindowPosition(window.get(), display.x, display.y);
    if (on) SDL_RaiseWindow(window.get());
  }
  fullscreen = on;
}

void SdlHost::Window::set_title(const char* text) {
  title = text;
  show_title();
}

void SdlHost::Window::tell(const std::string& line) {
  told = line;
  told_until = Pacer::Clock::now() + kToldFor;
  show_title();
}

void SdlHost::Window::show_title() {
  std::string text = title;
  if (video.recording()) text += " \u2014 recording video (F9 stops)";
  if (!told.empty()) text += " \u2014 " + told;
  SDL_SetWindowTitle(window.get(), text.c_str());
  if (on_x11) X11SetTitle(window.get(), text.c_str());
}

void SdlHost::Window::set_paused(bool on, bool by_focus) {
  if (on == paused || phase != Phase::Loop) return;
  paused = on;
  paused_by_focus = on && by_focus;
  // What the user does while paused is not kept for later.
  delivery.hold_back(on);
  if (on) motion.clear();
  set_title(on ? "Flyover \u2014 paused" : "Flyover");
  const auto now = Pacer::Clock::now();
  if (on) {
    pause_start = now;
  } else {
    // The program's clock skips the pause: as if it had not happened.
    clock_origin += now - pause_start;
  }
}

void SdlHost::Window::hold_while_paused(const platform::Surface& screen, const platform::Palette& palette) {
  while (paused && !closing) {
    show(screen, palette);
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, kFinalWaitMs) != 0) handle(e, screen, palette);
    take_events(screen, palette);
  }
}

void SdlHost::Window::check_gone() const {
  if (const int signal = g_stop_signal; signal != 0) {
    if (signal == SIGHUP) throw WindowLost{"hung up (SIGHUP)"};
    if (signal == SIGQUIT) throw WindowLost{"quit from the keyboard (SIGQUIT)"};
    const char* name = sigabbrev_np(signal);
    throw WindowLost{std::string("ended by SIG") + (name != nullptr ? name : "?"), signal};
  }
  if (const char* error = XErrorSeen()) throw WindowLost{error};
}

void SdlHost::Window::screenshot(const platform::Surface& screen, const platform::Palette& palette) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string error;
  const std::string folder = ScreenshotFolder([](const char* name) { return SDL_getenv(name); }, settings.screenshots);
  if (const auto path = SaveScreenshot(folder, local, screen, palette, error)) {
    std::fprintf(stderr, "flyover: screenshot saved as %s\n", platform::NameForMessage(*path).c_str());
    tell("screenshot saved as " + platform::NameForMessage(path->substr(path->rfind('/') + 1)));
  } else {
    std::fprintf(stderr, "flyover: cannot save a screenshot: %s\n", error.c_str());
    tell("cannot save a screenshot: " + error);
  }
}

void SdlHost::Window::toggle_video() {
  if (video.recording()) {
    video.stop();
    show_title();
    return;
  }
  if (video.busy()) {
    tell("the last video is still being saved");
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string error;
  const std::string folder = ScreenshotFolder([](const char* name) { return SDL_getenv(name); }, settings.screenshots);
  // Each picture shown for a frame of the pace; unpaced, as at 60 frames a second.
  const VideoTick tick{1, settings.fps > 0 ? std::min(settings.fps, 1000) : 60};
  if (const auto path = video.start(folder, local, tick, error)) {
    std::fprintf(stderr, "flyover: recording a video into %s\n", platform::NameForMessage(*path).c_str());
    show_title();
  } else {
    std::fprintf(stderr, "flyover: cannot record a video: %s\n", error.c_str());
    tell("cannot record a video: " + error);
  }
}

void SdlHost::Window::settle_video(bool wait) {
  const auto said = video.settle(wait);
  if (!said) return;
  std::string line = *said;
  if (video.left_out() > 0) line += " (" + std::to_string(video.left_out()) + " pictures left out)";
  std::fprintf(stderr, "flyover: %s\n", line.c_str());
  if (wait) return;  // the window is going
  constexpr std::string_view kSaved = "video saved as ";
  tell(line.rfind(kSaved, 0) == 0 ? std::string(kSaved) + platform::NameForMessage(said->substr(said->rfind('/') + 1))
                                  : line);
}

// ---- input ----

void SdlHost::Window::grab(bool on) {
  if (on == grabbed) return;
  // Relative mode hides the pointer and reports motion without limits. Where
  // it cannot be had, the visible pointer's motion serves.
  SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
  grabbed = on;
  motion.clear();
}

void SdlHost::Window::close() {
  if (closing) return;
  closing = true;
  set_paused(false, false);
  // During the loop the hook takes it as Esc; after shutdown it reaches the
  // key queue and ends the final wait.
  delivery.key(input::scan::kEsc, true, 27);
}

void SdlHost::Window::handle_key(const SDL_KeyboardEvent& key, const platform::Surface& screen,
                                 const platform::Palette& palette) {
  const int usage = key.keysym.scancode;
  if (usage < 0 || usage >= kUsageCount) return;
  const auto bit = static_cast<std::size_t>(usage);
  const bool down = key.type == SDL_KEYDOWN;
  if (down) {
    // Auto-repeat would only write 1 again.
    if (key.repeat != 0) return;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    const bool enter = usage == SDL_SCANCODE_RETURN || usage == SDL_SCANCODE_KP_ENTER;
    if (usage == SDL_SCANCODE_F11 || (alt && enter)) {
      window_keys.set(bit);
      toggle_fullscreen();
      return;
    }
    if (usage == SDL_SCANCODE_F12) {
      window_keys.set(bit);
      screenshot(screen, palette);
      return;
    }
    if (usage == SDL_SCANCODE_F9) {
      window_keys.set(bit);
      toggle_video();
      return;
    }
    // P is the program's key while a recording is shown; Pause is always the window's.
    if (usage == SDL_SCANCODE_PAUSE || (usage == SDL_SCANCODE_P && phase == Phase::Loop && playback == nullptr)) {
      window_keys.set(bit);
      set_paused(!paused, false);
      return;
    }
  } else if (window_keys.test(bit)) {
    window_keys.reset(bit);
    return;
  }
  // A key bound to one of the program's keys is that key to the program.
  const uint8_t alias = aliases[bit];
  const KeyCode code = KeyCodeOfUsage(alias != 0 ? alias : usage);
  if (code.scancode == 0) return;
  // A recording being shown is the only input, but Esc ends it.
  if (playback != nullptr && phase == Phase::Loop && code.scancode != input::scan::kEsc) return;
  delivery.key(code.scancode, down, code.character);
}

void SdlHost::Window::handle_button(const SDL_MouseButtonEvent& button) {
  if (button.button != SDL_BUTTON_LEFT && button.button != SDL_BUTTON_RIGHT) return;
  const auto which = button.button == SDL_BUTTON_LEFT ? input::MouseButton::Left : input::MouseButton::Right;
  const uint8_t bit = MouseBit(which);
  const bool down = button.type == SDL_MOUSEBUTTONDOWN;
  if (playback != nullptr) return;
  if (down && !grabbed && phase == Phase::Loop) {
    // A click into the window takes the mouse back; the click itself is the window's.
    grab(true);
    window_buttons = static_cast<uint8_t>(window_buttons | bit);
    return;
  }
  if (!down && (window_buttons & bit) != 0) {
    window_buttons = static_cast<uint8_t>(window_buttons & ~bit);
    return;
  }
  if (phase == Phase::Loop) delivery.button(which, down);
}

void SdlHost::Window::handle(const SDL_Event& e, const platform::Surface& screen, const platform::Palette& palette) {
  // On the closing screen any button of a pad closes it, as any key does.
  if (phase == Phase::Final && e.type == SDL_CONTROLLERBUTTONDOWN) {
    delivery.key(input::scan::kEnter, true, 13);
    delivery.key(input::scan::kEnter, false, 0);
    return;
  }
  switch (pads.handle(e, delivery, playback != nullptr && phase == Phase::Loop)) {
    case SdlPads::Result::Pause:
      set_paused(!paused, false);
      return;
    case SdlPads::Result::Taken:
      return;
    case SdlPads::Result::None:
      break;
  }
  switch (e.type) {
    case SDL_QUIT:
      close();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        close();
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        // The mouse is the window's from the start; after a focus loss it
        // comes back with a click.
        if (!focus_seen && phase == Phase::Loop && playback == nullptr) grab(true);
        focus_seen = true;
        if (paused_by_focus) set_paused(false, false);
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        grab(false);
        // SDL lets go of the keys; the buttons held go up as well, so that
        // the camera does not walk on alone.
        delivery.release_buttons();
        set_paused(true, true);
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      handle_key(e.key, screen, palette);
      break;
    case SDL_MOUSEMOTION:
      // Counted against the first window's picture, in window points: the
      // same hand movement turns as far in any window, fullscreen too.
      if (grabbed && phase == Phase::Loop && !paused)
        motion.add(e.motion.xrel * settings.mouse_sensitivity, e.motion.yrel * settings.mouse_sensitivity,
                   first_picture.w > 0 ? first_picture : picture_in_window);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      handle_button(e.button);
      break;
    default:
      break;
  }
}

void SdlHost::Window::take_events(const platform::Surface& screen, const platform::Palette& palette) {
  SDL_PumpEvents();
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(e, screen, palette);
  if (!told.empty() && Pacer::Clock::now() >= told_until) {
    told.clear();
    show_title();
  }
  check_gone();
}

void SdlHost::Window::play(input::Input& input, int32_t iteration) {
  // The script's events for this iteration, as flyover-headless applies them.
  const auto& events = playback->events;
  for (; next_played < events.size() && events[next_played].iteration <= iteration; ++next_played) {
    if (events[next_played].iteration < iteration) continue;
    input::ApplyEvent(input, events[next_played]);
    recorder.event(events[next_played]);
  }
  if (playback->frames && iteration == *playback->frames) {
    const auto esc = input::ScriptEvent::Key(iteration, input::scan::kEsc, true);
    input::ApplyEvent(input, esc);
    recorder.event(esc);
  }
}

// ---- the host interface ----

void SdlHost::present(const platform::Surface& screen, const platform::Palette& palette) {
  Window& w = *window_;
  // Keep the window responsive; the events wait for the next deliver().
  w.take_events(screen, palette);
  w.hold_while_paused(screen, palette);
  const bool shown = w.delivered;
  w.delivered = false;
  // Once the window is closed the fire sequence runs out unseen and at once,
  // as its replay will; the program's clock moves on as if each frame had
  // waited for its turn, so its pace (and the average it prints) is kept.
  if (w.closing) {
    const auto now = Pacer::Clock::now() + w.unseen;
    w.unseen += std::max(Pacer::Clock::duration::zero(), w.pacer.next(now) - now);
    return;
  }
  std::this_thread::sleep_until(w.pacer.next(Pacer::Clock::now()));
  // A presentation inside an iteration (the fire sequence) is shown as it
  // comes; a loop frame is shown by the next deliver() with its figure.
  if (!shown) {
    w.show(screen, palette);
    w.video.picture(screen, palette);  // a picture of the fire sequence
  }
}

int32_t SdlHost::time_of_day() {
  Window& w = *window_;
  const auto now = Pacer::Clock::now();
  if (!w.clock_started) {
    // The first reading seeds the terrain: say which it is, so that the same
    // terrain can be had again.
    w.clock_started = true;
    w.clock_origin = now;
    w.clock_start = w.settings.clock ? *w.settings.clock : LocalTimeOfDay();
    std::printf("terrain clock %s\n", FormatClockText(w.clock_start).c_str());
    std::fflush(stdout);
    w.recorder.clock_read(w.clock_start);
    return w.clock_start;
  }
  // From there on the clock runs with the machine's steady clock, falling
  // back to 0 at midnight.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(now + w.unseen - w.clock_origin).count() / 10;
  return static_cast<int32_t>((w.clock_start + elapsed) % kDayHundredths);
}

void SdlHost::deliver(input::Input& input, const platform::Surface& screen, const platform::Palette& palette,
                      int32_t iteration) {
  Window& w = *window_;
  w.show(screen, palette);
  w.video.picture(screen, palette);  // the frame as seen, with its figure
  w.delivered = true;
  w.recorder.iteration(iteration);
  w.take_events(screen, palette);
  w.hold_while_paused(screen, palette);
  if (w.playback != nullptr)
    w.play(input, iteration);
  else
    w.pads.deliver(w.delivery);
  int32_t dx = 0, dy = 0;
  w.motion.take(dx, dy);
  w.delivery.motion(dx, dy);
  w.delivery.deliver(input, iteration, w.recorder);
}

WindowPlace SdlHost::place() const {
  window_->remember_place();
  return window_->place;
}

bool SdlHost::fullscreen() const { return window_->fullscreen; }

void SdlHost::tell(const std::string& line) { window_->tell(line); }

void SdlHost::crater_blown() {
  // Felt as it is seen: not in the unseen rest of a flight after a close.
  if (window_->settings.rumble && !window_->closing) window_->pads.rumble();
}

void SdlHost::wait(input::Input& input, const platform::Surface& screen, const platform::Palette& palette) {
  Window& w = *window_;
  if (w.phase == Phase::Loop) {
    w.phase = Phase::Final;
    w.grab(false);  // the pointer is the user's again on the closing screen
    w.set_title("Flyover \u2014 press any key to close");
  }
  if (w.closing) {
    input::KeyEvent(input, input::scan::kEsc, true, 27);
    return;
  }
  w.show(screen, palette);
  w.check_gone();
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, kFinalWaitMs) != 0) w.handle(e, screen, palette);
  w.take_events(screen, palette);
  // Keys the loop did not take come first: a key typed after Esc ends the wait.
  w.delivery.deliver(input, 0, w.unrecorded);
}

}  // namespace flyover::host
