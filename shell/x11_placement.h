#pragma once
// Where the window goes when the command line places its outline.
//
// The X form (+X+Y, -X-Y, ...) counts from the screen's edges in screen pixels, and it places
// what the user sees: the skin's outline, not the transparent margin around it in the window.
// The screen counts in device pixels and GDK in logical ones; a device position that is not a
// whole number of logical pixels is reached by moving the X window itself before it maps.
#include <gdk/gdk.h>

#include "system/command_line.h"

namespace vitrel {

struct DevicePoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const DevicePoint&, const DevicePoint&) = default;
};

// The window's top-left corner, in device pixels of the screen, that puts the outline (its
// bounding box in the window: `outline`, logical pixels) at `position` on a screen of
// `screenWidth` x `screenHeight` device pixels, the window drawn at `scale`.
DevicePoint WindowOriginForOutline(const OutlinePosition& position,
                                   const cairo_rectangle_int_t& outline, int screenWidth,
                                   int screenHeight, int scale);

// The size of `window`'s X screen in device pixels; false when it is not an X11 window.
bool X11ScreenSize(GdkWindow* window, int& width, int& height);

// Moves the X window of the realized, not yet mapped `window` to `origin` (device pixels),
// where GDK's logical positions can't reach; the window manager, told by the size hints that
// the user gave the position, keeps it there.
void MoveX11Window(GdkWindow* window, DevicePoint origin);

// Where the mapped `window` is on the screen, device pixels; false when not an X11 window.
bool X11WindowOrigin(GdkWindow* window, DevicePoint& origin);

// Asks the window manager, as a pager would on the user's behalf, to move the mapped `window`
// to `origin`: most window managers push a window that a program places partly off the screen
// back onto it, but follow such a request.
void RequestX11Move(GdkWindow* window, DevicePoint origin);

}  // namespace vitrel
