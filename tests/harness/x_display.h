#pragma once
// A private virtual X display (Xvfb) for the widget tests of this folder, started before the
// first test and ended after the last, with GTK and gtkmm initialised on it. No window manager:
// these tests look at widgets, not at how a window manager treats the window.
#include <gtest/gtest.h>

#include <functional>

#include "process.h"

namespace vitrel::testing {

class XDisplay : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  e2e::Process m_xvfb;
};

// Runs the main loop until `done` holds; false when `limitMs` passed first.
bool IterateUntil(const std::function<bool()>& done, int limitMs = 5000);
// Runs whatever the main loop has to do for `ms` milliseconds.
void Settle(int ms);

}  // namespace vitrel::testing
