// destroy-window ID: destroys an X window from outside, as another client
// (a window manager's "destroy", a tool) may. The end-to-end tests use it on
// flyover's window.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: destroy-window WINDOW-ID\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("destroy-window: no display\n", stderr);
    return 1;
  }
  XDestroyWindow(display, static_cast<::Window>(std::strtoul(argv[1], nullptr, 0)));
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
