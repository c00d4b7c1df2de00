// The main of every end-to-end test binary: one X session for all its tests.
#include <gtest/gtest.h>

#include "x_session.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  e2e::addXSession();
  return RUN_ALL_TESTS();
}
