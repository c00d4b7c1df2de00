/*
 * Construction starts FcInit on a thread without waiting; destruction joins it.
 */
#include "shell/font_setup.h"

#include <fontconfig/fontconfig.h>

namespace vitrel {

FontSetup::FontSetup() : m_thread([] { FcInit(); }) {}

FontSetup::~FontSetup() {
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace vitrel
