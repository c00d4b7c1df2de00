// The widget tests share one private X display.
#include <gtest/gtest.h>

#include "x_display.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new vitrel::testing::XDisplay);
  return RUN_ALL_TESTS();
}
