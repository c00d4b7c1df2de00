/*
 * Judges dialogs and pending actions from times the caller passes in; m_heard decides whether an
 * action awaits an answer or its next question.
 */
#include "engine/page_watch_rules.h"

namespace vitrel {

bool DialogBudget::allow(WatchClock::time_point now) {
  if (m_exhausted) return false;
  while (!m_shown.empty() && now - m_shown.front() >= kPeriod) m_shown.pop_front();
  // With dialogs shown at 0, 4 and 8 s, one at 9 s exhausts the budget until reset(); one at 10 s
  // passes, the first having just lapsed.
  if (static_cast<int>(m_shown.size()) >= kMaxDialogs) {
    m_exhausted = true;
    m_shown.clear();
    return false;
  }
  m_shown.push_back(now);
  return true;
}

void DialogBudget::reset() {
  m_shown.clear();
  m_exhausted = false;
}

void UserActionWatch::asked(UserAction action, WatchClock::time_point now) {
  m_pending = action;
  m_askedAt = now;
  m_heard = false;
  m_paused = false;
}

void UserActionWatch::heard() {
  m_heard = true;
  // Other actions stay pending until done(), as an answer alone does not bring in their page.
  if (m_pending == UserAction::Stop) m_pending.reset();
}

void UserActionWatch::resume(WatchClock::time_point now) {
  if (!m_paused) return;
  m_paused = false;
  m_askedAt = now;
  m_heard = false;
}

bool UserActionWatch::askAgain(WatchClock::time_point now) {
  if (!m_pending || m_paused || !m_heard || now < m_askedAt + kAskEvery) return false;
  m_askedAt = now;
  m_heard = false;
  return true;
}

bool UserActionWatch::due(WatchClock::time_point now, bool engineSaysResponsive) const {
  if (!m_pending || m_paused) return false;
  return !engineSaysResponsive || (!m_heard && now >= m_askedAt + kAnswerLimit);
}

std::optional<WatchClock::time_point> UserActionWatch::deadline() const {
  if (!m_pending || m_paused) return std::nullopt;
  // Asked at 5 s: unanswered, due at 8 s; answered, asked again at 6 s.
  return m_askedAt + (m_heard ? kAskEvery : kAnswerLimit);
}

}  // namespace vitrel
