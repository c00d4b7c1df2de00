#pragma once
// The platform operations the main window's logic relies on. The GTK window implements them;
// unit tests use a fake. Any of them may throw; which failures are ignored is the logic's rule.
#include <cstdint>
#include <string>

#include "shaping/modcomm.h"

namespace vitrel {

class Form1Platform {
 public:
  virtual ~Form1Platform() = default;

  // Start-up.
  virtual void AddLayeredStyle() = 0;  // makes the window's overall opacity settable
  virtual bool HasPicture() = 0;       // the window has a background (skin) picture
  virtual ShapeWindow& ShapeTarget() = 0;
  virtual void ApplyOpacity(std::uint8_t alpha) = 0;  // alpha / 255 for the whole window
  virtual void SetTimerEnabled(bool enabled) = 0;     // Timer1, 50 ms

  // The address box txtURL. Text is UTF-8; byte equality of UTF-8 is code-unit equality of
  // the same text in UTF-16.
  virtual std::string AddressText() = 0;
  virtual void FocusAddressBox() = 0;
  virtual void AppendAddressItem(const std::string& text) = 0;  // at the end of the dropdown

  // The progress label lblPro.
  virtual void SetProgressCaption(const std::string& caption) = 0;

  // Moving and ending.
  virtual void ReleaseCapture() = 0;
  virtual void BeginWindowMove() = 0;  // the window manager moves the window with the pointer
  virtual void CloseWindow() = 0;      // the normal close sequence; the program ends with it
  virtual void EndProgram() = 0;       // ends the process at once
};

}  // namespace vitrel
