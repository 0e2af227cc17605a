/*
 * Goes to Xlib directly for the things SDL leaves out. WatchX11 replaces Xlib's two process-wide
 * handlers, which share the globals below with XErrorSeen. The functions that take an SDL window
 * reach its display and X window through X11Of, and give up when that fails, as it does when SDL
 * runs on something other than X11. X11WindowManagerRuns opens and closes a connection of its own,
 * so it works before there is a window.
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

// Later errors are dropped, so the text XErrorSeen() hands out stays the same once set. Xlib
// ignores the value returned and carries on.
int OnError(Display* display, XErrorEvent* event) {
  if (!g_error_seen) {
    char what[96] = {};
    XGetErrorText(display, event->error_code, what, sizeof what);
    // The longest result is 29 + 95 + 1 = 125 characters, within g_error's 160.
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
  // Set before the handlers go in, so that a connection lost right afterwards finds it.
  g_lost = lost;
  XSetErrorHandler(OnError);
  XSetIOErrorHandler(OnConnectionLost);
}

const char* XErrorSeen() { return g_error_seen ? g_error : nullptr; }

bool X11WindowManagerRuns() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // A conforming manager names a window of its own on the root window.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  bool runs = false;
  // The True above asks for the atom without creating it; None means that no client of this server
  // has used the name, so no manager can have set it.
  if (check != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success)
      runs = type != None && count == 1;
    // Xlib allocates the property's data and the caller must free it, whatever the answer was.
    if (data != nullptr) XFree(data);
  }
  XCloseDisplay(display);
  return runs;
}

namespace {

bool X11Of(SDL_Window* window, Display*& display, Window& xwindow) {
  SDL_SysWMinfo info;
  // SDL reads the version to know which layout of the struct the caller has, so it must be filled
  // in before the call.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return true;
}

}  // namespace

bool X11FrameExtents(SDL_Window* window, int& top, int& left, int& bottom, int& right) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Of(window, display, xwindow)) return false;
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool known = false;
  if (XGetWindowProperty(display, xwindow, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      type == XA_CARDINAL && format == 32 && count == 4) {
    const auto* v = reinterpret_cast<const long*>(data);  // format 32 comes as longs
    // The property's order is left, right, top, bottom, unlike the parameters': a 24-pixel title
    // bar with 1-pixel borders comes as 1, 1, 24, 1.
    left = static_cast<int>(v[0]);
    right = static_cast<int>(v[1]);
    top = static_cast<int>(v[2]);
    bottom = static_cast<int>(v[3]);
    known = true;
  }
  if (data != nullptr) XFree(data);
  return known;
}

bool X11InsidePosition(SDL_Window* window, int& x, int& y) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Of(window, display, xwindow)) return false;
  Window child = 0;
  // Translates the window's own corner (0, 0) into root coordinates; zero means the two are not on
  // the same screen.
  return XTranslateCoordinates(display, xwindow, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0;
}

void X11SetTitle(SDL_Window* window, const char* title) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Of(window, display, xwindow)) return;
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const auto* bytes = reinterpret_cast<const unsigned char*>(title);
  const int length = static_cast<int>(std::strlen(title));
  // Format 8 counts bytes, so length is strlen's and the closing zero stays out.
  XChangeProperty(display, xwindow, name, utf8, 8, PropModeReplace, bytes, length);
  // SDL writes WM_NAME as text of the C locale, which turns UTF-8 into
  // Latin-1 letters; as UTF8_STRING, Xlib's readers and the managers give
  // the title back as it is.
  XChangeProperty(display, xwindow, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, length);
  // Without this the requests could sit in Xlib's buffer until some later call sends them.
  XFlush(display);
}

}  // namespace flyover::host
