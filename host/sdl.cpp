#include "host/sdl.hpp"

#include <SDL.h>

#include <array>
#include <bitset>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "host/clock_text.hpp"
#include "host/delivery.hpp"
#include "host/keymap.hpp"
#include "host/pacer.hpp"
#include "host/pictures.hpp"
#include "host/recorder.hpp"
#include "host/screenshot.hpp"
#include "host/view.hpp"
#include "input/input.hpp"
#include "input/script.hpp"
#include "platform/machine.hpp"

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

constexpr int kWindowWidth = 960;   // 3 x 320
constexpr int kWindowHeight = 720;  // 3 x 240: the 4:3 shape
constexpr int kFinalWaitMs = 100;   // the final wait looks for a key this often

// Where the loop is: input during the frame loop is delivered (and recorded)
// by iteration; in the final wait a key only has to reach the key queue.
enum class Phase { Loop, Final };

uint8_t MouseBit(input::MouseButton b) { return b == input::MouseButton::Left ? 1 : 2; }

}  // namespace

struct SdlHost::Window {
  Window(const WindowSettings& s, Recorder& r) : settings(s), recorder(r), pacer(s.fps) {}

  void show(const platform::Surface& screen, const platform::Palette& palette);
  void take_events(const platform::Surface& screen, const platform::Palette& palette);
  void handle(const SDL_Event& e, const platform::Surface& screen, const platform::Palette& palette);
  void handle_key(const SDL_KeyboardEvent& key, const platform::Surface& screen, const platform::Palette& palette);
  void handle_button(const SDL_MouseButtonEvent& button);
  void close();
  void grab(bool on);
  void toggle_fullscreen();
  void screenshot(const platform::Surface& screen, const platform::Palette& palette);

  // Declared in the order they are built; destroyed the other way round.
  std::unique_ptr<Library> library;
  WindowPtr window;
  RendererPtr renderer;
  TexturePtr texture;

  WindowSettings settings;
  Recorder& recorder;
  Pacer pacer;

  std::array<uint32_t, 256> colours{};
  std::array<uint32_t, platform::kScreenWidth> row{};
  Rect picture_in_window;  // where the picture is, in the window's units (mouse motion comes in those)
  MotionGather motion;
  Delivery delivery;    // the events taken from SDL, until a delivery applies them
  Recorder unrecorded;  // after the loop nothing is recorded
  Phase phase = Phase::Loop;

  bool delivered = false;   // deliver() showed the screen since the last presentation
  bool grabbed = false;     // the window has the mouse (relative mode where it works)
  bool focus_seen = false;  // the window has had the keyboard focus once
  bool fullscreen = false;
  bool closing = false;                  // the window was closed: counts as Esc, then as the final key
  std::bitset<kUsageCount> window_keys;  // keys the window took: their release is the window's too
  uint8_t window_buttons = 0;            // the click that took the mouse back, and its release

  bool clock_started = false;
  int32_t clock_start = 0;
  Pacer::Clock::time_point clock_origin;
};

std::unique_ptr<SdlHost> SdlHost::Open(const WindowSettings& settings, Recorder& recorder, std::string& error) {
  auto w = std::unique_ptr<Window>(new Window(settings, recorder));
  // Scaling picks the nearest texel: the pixels stay sharp blocks.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  w->library = std::make_unique<Library>();  // SDL_Quit also after a failed SDL_Init
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  // Without a display SDL falls back to drivers that draw where nobody sees;
  // only a user who asks for one by name gets it.
  const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked)) {
    error = "no display found (SDL offers only its invisible \"" + driver + "\" video driver)";
    return nullptr;
  }
  // Made for OpenGL where it can be, so that the renderer (OpenGL first) does
  // not have to replace the window it is given; else for the other renderers.
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  for (const Uint32 extra : {Uint32{SDL_WINDOW_OPENGL}, Uint32{0}}) {
    w->window.reset(SDL_CreateWindow("Flyover", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth,
                                     kWindowHeight, flags | extra));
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
  w->texture.reset(SDL_CreateTexture(w->renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     platform::kScreenWidth, platform::kScreenHeight));
  if (!w->texture) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(w->window.get(), platform::kScreenWidth / 2, platform::kScreenHeight / 2);
  // Keys are read as physical keys; no text input (and no input method) is wanted.
  SDL_StopTextInput();
  SDL_RaiseWindow(w->window.get());
  return std::unique_ptr<SdlHost>(new SdlHost(std::move(w)));
}

SdlHost::SdlHost(std::unique_ptr<Window> window) : window_(std::move(window)) {}

SdlHost::~SdlHost() = default;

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

  // Mouse motion comes in window units, which differ from output pixels on
  // high-density displays.
  int win_w = 0, win_h = 0;
  SDL_GetWindowSize(window.get(), &win_w, &win_h);
  if (out_w > 0 && out_h > 0)
    picture_in_window = Rect{picture.x * win_w / out_w, picture.y * win_h / out_h, picture.w * win_w / out_w,
                             picture.h * win_h / out_h};
}

void SdlHost::Window::toggle_fullscreen() {
  const bool on = !fullscreen;
  if (SDL_SetWindowFullscreen(window.get(), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    std::fprintf(stderr, "flyover: cannot switch to %s: %s\n", on ? "fullscreen" : "a window", SDL_GetError());
    return;
  }
  fullscreen = on;
}

void SdlHost::Window::screenshot(const platform::Surface& screen, const platform::Palette& palette) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string error;
  if (const auto path = SaveScreenshot("", local, screen, palette, error))
    std::fprintf(stderr, "flyover: screenshot saved as %s\n", path->c_str());
  else
    std::fprintf(stderr, "flyover: cannot save a screenshot: %s\n", error.c_str());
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
  } else if (window_keys.test(bit)) {
    window_keys.reset(bit);
    return;
  }
  const KeyCode code = KeyCodeOfUsage(usage);
  if (code.scancode != 0) delivery.key(code.scancode, down, code.character);
}

void SdlHost::Window::handle_button(const SDL_MouseButtonEvent& button) {
  if (button.button != SDL_BUTTON_LEFT && button.button != SDL_BUTTON_RIGHT) return;
  const auto which = button.button == SDL_BUTTON_LEFT ? input::MouseButton::Left : input::MouseButton::Right;
  const uint8_t bit = MouseBit(which);
  const bool down = button.type == SDL_MOUSEBUTTONDOWN;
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
        if (!focus_seen && phase == Phase::Loop) grab(true);
        focus_seen = true;
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        grab(false);
        // SDL lets go of the keys; the buttons held go up as well, so that
        // the camera does not walk on alone.
        delivery.release_buttons();
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      handle_key(e.key, screen, palette);
      break;
    case SDL_MOUSEMOTION:
      if (grabbed && phase == Phase::Loop) motion.add(e.motion.xrel, e.motion.yrel, picture_in_window);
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
}

// ---- the host interface ----

void SdlHost::present(const platform::Surface& screen, const platform::Palette& palette) {
  Window& w = *window_;
  // Keep the window responsive; the events wait for the next deliver().
  w.take_events(screen, palette);
  std::this_thread::sleep_until(w.pacer.next(Pacer::Clock::now()));
  // A presentation inside an iteration (the fire sequence) is shown as it
  // comes; a loop frame is shown by the next deliver() with its figure.
  if (!w.delivered) w.show(screen, palette);
  w.delivered = false;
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
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - w.clock_origin).count() / 10;
  return static_cast<int32_t>((w.clock_start + elapsed) % kDayHundredths);
}

void SdlHost::deliver(input::Input& input, const platform::Surface& screen, const platform::Palette& palette,
                      int32_t iteration) {
  Window& w = *window_;
  w.show(screen, palette);
  w.delivered = true;
  w.recorder.iteration(iteration);
  w.take_events(screen, palette);
  int32_t dx = 0, dy = 0;
  w.motion.take(dx, dy);
  w.delivery.motion(dx, dy);
  w.delivery.deliver(input, iteration, w.recorder);
}

void SdlHost::wait(input::Input& input, const platform::Surface& screen, const platform::Palette& palette) {
  Window& w = *window_;
  if (w.phase == Phase::Loop) {
    w.phase = Phase::Final;
    w.grab(false);  // the pointer is the user's again on the closing screen
    SDL_SetWindowTitle(w.window.get(), "Flyover \u2014 press any key to close");
  }
  if (w.closing) {
    input::KeyEvent(input, input::scan::kEsc, true, 27);
    return;
  }
  w.show(screen, palette);
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, kFinalWaitMs) != 0) {
    w.handle(e, screen, palette);
    w.take_events(screen, palette);
  }
  // Keys the loop did not take come first: a key typed after Esc ends the wait.
  w.delivery.deliver(input, 0, w.unrecorded);
}

}  // namespace flyover::host
