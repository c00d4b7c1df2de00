#pragma once
// The system clipboard and the modal message box, as the pixel buffer needs them. The core has
// no toolkit, so the platform layer installs an implementation at start-up; tests install a
// fake. With none installed the clipboard can't be opened and no message is shown.
#include <string>

#include "pixelbuffer/surface.h"

namespace vitrel {

class ClipboardService {
 public:
  virtual ~ClipboardService() = default;

  // Claims the clipboard; false when it can't be had.
  virtual bool open() = 0;
  // Drops whatever the clipboard held. Only called between a successful open() and close().
  virtual void empty() = 0;
  // Hands a screen-format bitmap of the surface layer to the clipboard. On true the service
  // owns `bitmap` from then on (and must delete it when it no longer needs it); on false the
  // caller still owns it.
  virtual bool setBitmap(surface::Handle bitmap) = 0;
  virtual void close() = 0;

  // A modal box with an OK button only and no icon, captioned with the application's title;
  // returns once it has been closed.
  virtual void showMessage(const std::string& text) = 0;
};

// The process-wide service (not owned). nullptr removes it.
void setClipboardService(ClipboardService* service);
ClipboardService* clipboardService();

}  // namespace vitrel
