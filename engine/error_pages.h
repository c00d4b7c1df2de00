#pragma once
// The pages shown in place of one that could not be shown (a failed load, an ended web process,
// a page stopped for not answering, a certificate that does not verify) say what happened in
// plain words, and nothing from the page or its address can add markup to them: every text that
// goes in is escaped, and a long address is cut.
#include <glib.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vitrel::policy {

// Text for HTML element content and attribute values.
std::string EscapeHtml(std::string_view text);

// The page shown in place of one that could not be shown. Every argument is plain text.
std::string ErrorPageHtml(std::string_view heading, std::string_view detail,
                          std::string_view address);

// The page for a load that failed with `error`; nullopt for a failure that is none to show (a
// stopped load, a refused download, a load handed to the engine's media player): the page that
// was there stays.
std::optional<std::string> LoadFailedPageHtml(const GError* error, std::string_view address);

// Why the web process of a page ended without being asked to.
enum class PageEnd {
  Crashed,
  MemoryLimit,  // the engine's own limit, or the memory watch ended it (memory_watch.h)
};
std::string EndedPageHtml(PageEnd why, std::string_view address);

// The page for a load whose server redirected it to `target`, an address the program does not
// open.
std::string RefusedRedirectPageHtml(std::string_view target);

// The page shown after a stop ended an unresponsive page (page_watchdog.h).
std::string StoppedPageHtml(std::string_view address);

// A page that kills every new process at once would bring the ended page back in a loop: it is
// shown at most once every kPeriod.
class EndedPageRate {
 public:
  static constexpr std::chrono::seconds kPeriod{2};
  // True when the page may be shown at `now`, and counts it.
  bool allow(std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> m_lastShown;
};

}  // namespace vitrel::policy
