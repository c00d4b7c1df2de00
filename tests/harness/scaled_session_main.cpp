// The main of the end-to-end binaries that show the window at GDK_SCALE up to 3: one X session
// with a screen large enough for it, in the place of session_main.cpp.
#include <gtest/gtest.h>

#include "timing.h"
#include "x_session.h"

int main(int argc, char** argv) {
  if (e2e::timing::listIfAsked()) return 0;
  ::testing::InitGoogleTest(&argc, argv);
  e2e::addXSession(e2e::kScaledSession);
  return RUN_ALL_TESTS();
}
