#pragma once
// A test that races the clock (a fade, a page that must show before its server is done or be
// stopped meanwhile, a page that must be ended before it has eaten too much) says so where it is
// defined, by the macro that defines it:
//   TIMING_TEST_F(FadeTest, OpacityClimbs...) { ... }
//   TIMING_TEST_P(ScaleTest, EveryWindowBehaviourInOneRun) { ... }
// When ctest reads the tests, cmake/VitrelTests.cmake asks the binary which ones are marked and
// gives them the label "timing", RUN_SERIAL and the lock vitrel_timing. The mark is the test's
// own definition, so a renamed test keeps it; the test timing_marks_are_labelled checks the
// sources against ctest's labels for what the mark cannot catch (a main that does not answer).
#include <gtest/gtest.h>

namespace e2e::timing {

// Registers test `suite`.`name` as racing the clock; the value only makes it a static's
// initialiser.
bool mark(const char* suite, const char* name);

// When $VITREL_LIST_TIMING is set, prints "timing: Suite.Name" for each marked test and returns
// true: the binary's main then returns at once, running nothing. Every main of a test binary
// with marked tests calls it first.
bool listIfAsked();

}  // namespace e2e::timing

#define TIMING_TEST_F(suite, name)                                                             \
  [[maybe_unused]] static const bool vitrel_timing_mark_##suite##_##name =                     \
      ::e2e::timing::mark(#suite, #name);                                                      \
  TEST_F(suite, name)

#define TIMING_TEST_P(suite, name)                                                             \
  [[maybe_unused]] static const bool vitrel_timing_mark_##suite##_##name =                     \
      ::e2e::timing::mark(#suite, #name);                                                      \
  TEST_P(suite, name)
