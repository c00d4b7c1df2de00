#pragma once
// The end of the program on a run-time error that no handler guards (start-up, the fade, the
// opacity steps, moving, closing).
#include <glibmm/error.h>

#include <exception>
#include <string>

namespace vitrel {

// Writes the error to standard error and, while a display is up, shows it in a modal message
// box; then ends the process with a failure status. Never returns.
[[noreturn]] void ReportRunTimeError(const std::string& message);

// Every call from a GTK callback into the window's logic goes through here: a C++ exception
// must not unwind through GTK's C frames, and one that reaches this far ends the program.
template <typename Call>
void RunHandler(Call&& call) noexcept {
  try {
    call();
  } catch (const std::exception& e) {
    ReportRunTimeError(e.what());
  } catch (const Glib::Error& e) {
    ReportRunTimeError(e.what().raw());
  } catch (...) {
    ReportRunTimeError("Unknown error");
  }
}

}  // namespace vitrel
