#include "engine/find_in_page.h"

namespace vitrel {

namespace {

constexpr guint32 kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

}  // namespace

unsigned StepMatch(unsigned current, unsigned count, bool forward) {
  if (count == 0) return 0;
  if (current == 0 || current > count) return forward ? 1 : count;
  if (forward) return current == count ? 1 : current + 1;
  return current == 1 ? count : current - 1;
}

FindInPage::FindInPage(WebKitWebView* view, std::function<void(const FindMatches&)> handler)
    : m_controller(webkit_web_view_get_find_controller(view)), m_handler(std::move(handler)) {
  g_signal_connect(m_controller, "found-text", G_CALLBACK(onFoundText), this);
  g_signal_connect(m_controller, "failed-to-find-text", G_CALLBACK(onFailedToFindText), this);
  g_signal_connect(m_controller, "counted-matches", G_CALLBACK(onCountedMatches), this);
}

FindInPage::~FindInPage() { g_signal_handlers_disconnect_by_data(m_controller, this); }

void FindInPage::find(const std::string& text) {
  if (text.empty()) {
    end();
    report();
    return;
  }
  m_text = text;
  m_step = Step::New;
  m_matches = {};
  // The search goes to the first match; the count asked for with it says how many there are.
  webkit_find_controller_search(m_controller, m_text.c_str(), kOptions, kMostCounted);
  webkit_find_controller_count_matches(m_controller, m_text.c_str(), kOptions, kMostCounted);
}

void FindInPage::next() {
  if (m_text.empty()) return;
  m_step = Step::Next;
  webkit_find_controller_search_next(m_controller);
}

void FindInPage::previous() {
  if (m_text.empty()) return;
  m_step = Step::Previous;
  webkit_find_controller_search_previous(m_controller);
}

void FindInPage::end() {
  webkit_find_controller_search_finish(m_controller);
  m_text.clear();
  m_matches = {};
  m_step = Step::New;
}

void FindInPage::report() {
  if (m_handler) m_handler(m_matches);
}

void FindInPage::setCount(guint count) {
  // More than were counted: the count says so.
  m_matches.more = count == G_MAXUINT;
  m_matches.count = m_matches.more ? kMostCounted : count;
}

void FindInPage::onFoundText(WebKitFindController*, guint, gpointer data) {
  auto& self = *static_cast<FindInPage*>(data);
  if (self.m_text.empty()) return;
  // The number this signal carries is not the page's count (the engine reports the one match
  // it went to); the count comes from the counting asked for with the search, which may come
  // before or after. Until it has come, the match found is one at least.
  if (self.m_matches.count == 0) self.m_matches.count = 1;
  switch (self.m_step) {
    case Step::New:
      self.m_matches.current = 1;
      break;
    case Step::Next:
      self.m_matches.current = StepMatch(self.m_matches.current, self.m_matches.count, true);
      break;
    case Step::Previous:
      self.m_matches.current = StepMatch(self.m_matches.current, self.m_matches.count, false);
      break;
  }
  self.report();
}

void FindInPage::onFailedToFindText(WebKitFindController*, gpointer data) {
  auto& self = *static_cast<FindInPage*>(data);
  if (self.m_text.empty()) return;
  self.m_matches = {};
  self.report();
}

void FindInPage::onCountedMatches(WebKitFindController*, guint count, gpointer data) {
  auto& self = *static_cast<FindInPage*>(data);
  if (self.m_text.empty()) return;
  self.setCount(count);
  if (self.m_matches.count == 0) {
    self.m_matches.current = 0;
  } else if (self.m_matches.current > self.m_matches.count) {
    self.m_matches.current = self.m_matches.count;
  }
  self.report();
}

}  // namespace vitrel
