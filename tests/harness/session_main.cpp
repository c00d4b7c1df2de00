// The main of every end-to-end test binary: one X session for all its tests.
#include <gtest/gtest.h>

#include "timing.h"
#include "x_session.h"

int main(int argc, char** argv) {
  if (e2e::timing::listIfAsked()) return 0;
  ::testing::InitGoogleTest(&argc, argv);
  e2e::addXSession();
  return RUN_ALL_TESTS();
}
