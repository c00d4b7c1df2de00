#pragma once
// The user's hands: pointer and keyboard through xdotool (XTEST), on the session's display.
#include <string>
#include <vector>

#include "app.h"

namespace e2e::input {

// Runs xdotool with `args` and waits for it; false (with a message on stderr) when it failed.
bool xdotool(const std::vector<std::string>& args);

// Moves the pointer and waits (polling) until the server reports it there.
bool moveTo(Point p);
bool press(int button);
bool release(int button);
bool click(int button = 1);
// Two clicks `delayMs` apart at the current position: a double-click for the toolkit.
bool doubleClick(int delayMs = 80, int button = 1);
bool key(const std::string& keysym);  // e.g. "Return", "Down", "ctrl+a"
bool type(const std::string& text, int delayMs = 8);

Point pointer();

// A press at `from`, moves in a few steps to `to`, calling `whileHeld` (if any) before the
// release, then the release.
template <class F>
bool drag(Point from, Point to, int button, F&& whileHeld);

// Moves the pointer off every window of the program (a corner of the screen), so no tooltip
// covers what a screenshot looks at.
bool park();

}  // namespace e2e::input

#include "input_inl.h"
