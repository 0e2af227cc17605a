// What the window needs of X itself, beyond SDL: the display's own ways of
// ending a program turned into the window's (Xlib's default handlers print a
// protocol error and exit), and whether a window manager runs. Only x11.cpp
// sees Xlib.
#pragma once

struct SDL_Window;

namespace flyover::host {

// From now on an X protocol error (a window destroyed from outside, say) is
// remembered for XErrorSeen() instead of ending the process, and a lost
// connection calls `lost`, which must not return.
void WatchX11(void (*lost)(const char* message));

// The first X error since WatchX11, as a sentence; nullptr while there was none.
const char* XErrorSeen();

// A window manager that follows the usual conventions runs on the display
// (it is what makes a window fullscreen when asked).
bool X11WindowManagerRuns();

// The frame the window manager put around the window (_NET_FRAME_EXTENTS):
// false while it has said nothing of one.
bool X11FrameExtents(SDL_Window* window, int& top, int& left, int& bottom, int& right);

// Where the window's inside is on the display, as the X server has it now.
bool X11InsidePosition(SDL_Window* window, int& x, int& y);

// The window's title in UTF-8 where window managers and tools read it
// (_NET_WM_NAME, which SDL leaves as it first set it) and in the legacy
// WM_NAME, in the text encodings that property allows.
void X11SetTitle(SDL_Window* window, const char* title);

}  // namespace flyover::host
