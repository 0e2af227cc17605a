/*
 * Talks to Xlib directly for error handling, window manager detection and the title. The error
 * handlers take no user data, so they share state with WatchX11 and XErrorSeen through globals: a
 * protocol error is stored to be asked for later, while a lost connection is reported at once.
 */
#include "host/x11.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace flyover::host {

namespace {

void (*g_lost)(const char*) = nullptr;
char g_error[160] = {};
bool g_error_seen = false;

int OnError(Display* display, XErrorEvent* event) {
  // Only the first error is kept, since later ones often just follow from it.
  if (!g_error_seen) {
    char what[96] = {};
    XGetErrorText(display, event->error_code, what, sizeof what);
    std::snprintf(g_error, sizeof g_error, "the window is gone (X error: %s)", what);
    g_error_seen = true;
  }
  return 0;
}

int OnConnectionLost(Display*) {
  if (g_lost != nullptr) g_lost("the connection to the display was lost");
  return 0;  // Xlib exits when this returns; g_lost does not
}

}  // namespace

void WatchX11(void (*lost)(const char* message)) {
  // Set before the handlers are installed, so OnConnectionLost finds it from its first call.
  g_lost = lost;
  XSetErrorHandler(OnError);
  XSetIOErrorHandler(OnConnectionLost);
}

const char* XErrorSeen() { return g_error_seen ? g_error : nullptr; }

bool X11WindowManagerRuns() {
  // A connection of its own, so this needs no SDL window.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // A conforming manager names a window of its own on the root window.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  bool runs = false;
  if (check != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success)
      runs = type != None && count == 1;
    if (data != nullptr) XFree(data);
  }
  XCloseDisplay(display);
  return runs;
}

void X11SetTitle(SDL_Window* window, const char* title) {
  SDL_SysWMinfo info;
  // SDL needs the version filled in before the call, or it refuses to answer.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, info.info.x11.window, name, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
  // Xlib only buffers the change; the flush sends it now.
  XFlush(display);
}

}  // namespace flyover::host
