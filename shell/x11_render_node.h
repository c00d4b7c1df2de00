#pragma once
// Which GPU the X server's clients draw with, asked of the server itself. The engine's web
// processes want its render node for their GL; left to find it alone, the engine would set up a
// whole GL display in the window's process just to read that one name (with Mesa's software
// renderer that is LLVM: some 16 MiB, and the time to load it, before the first page).
#include <optional>
#include <string>

namespace vitrel {

// What the X server offers its clients for GL, and what the user chose.
struct ServerGraphics {
  // The render node of the device that DRI3 hands out, when it hands one out.
  std::optional<std::string> dri3RenderNode;
  // DRI2: an older way for a client to reach the server's GPU.
  bool dri2 = false;
  // A driver's own GLX (NV-GLX), whose EGL finds its device its own way.
  bool vendorGlx = false;
  // LIBGL_ALWAYS_SOFTWARE: GL on the CPU, whatever the server offers.
  bool softwareForced = false;
};

// Named in place of a node when every GL of this server's clients runs on the CPU: it names no
// device, so the web processes look for none, as when the GL driver itself reports none.
inline constexpr const char* kNoRenderNode = "none";

// The render node the web processes should use: a device's path, kNoRenderNode, or nullopt
// when only the GL driver can tell (a GPU reached through DRI2 or a driver's own GLX).
std::optional<std::string> RenderNodeFor(const ServerGraphics& server);

// Asks the server of `display` (nullptr: $DISPLAY) over a connection of its own, closed before
// returning; nullopt when the server cannot be reached. `softwareForced` comes from the
// environment.
std::optional<ServerGraphics> AskServerGraphics(const char* display);

// Mesa's reading of a boolean variable: "1", "true", "yes", "y" (any case) are true.
bool EnvironmentFlagSet(const char* value);

}  // namespace vitrel
