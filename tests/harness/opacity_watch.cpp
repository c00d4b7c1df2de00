/*
 * Records window opacity on a private X connection and thread, then turns one window's samples
 * into a timed series. The constructor subscribes to the root window before it starts the thread,
 * so it must finish before the program creates its windows. The thread subscribes to each new
 * window and appends what it reads under a mutex; readers take copies. Without a connection no
 * thread starts and the sample list stays empty.
 */
#include "opacity_watch.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "x_session.h"

namespace e2e {

OpacityWatch::OpacityWatch() {
  xcb_connection_t* c = xcb_connect(XSession::get().display().c_str(), nullptr);
  if (xcb_connection_has_error(c) != 0) {
    // xcb_connect returns an object even on failure, and it must still be released. m_connection
    // stays null, so the destructor does not release it again.
    xcb_disconnect(c);
    ADD_FAILURE() << "the opacity watch could not connect to " << XSession::get().display();
    return;
  }
  m_connection = c;
  const char name[] = "_NET_WM_WINDOW_OPACITY";
  // The 0 asks the server to create the atom if it does not exist, so it can be compared with
  // events even when this runs before the program has used the name.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (atom != nullptr) m_opacity = atom->atom;
  std::free(atom);
  // Told of every window made on the root from now on, before the program is started.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_generic_error_t* error =
      xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
  if (error != nullptr) ADD_FAILURE() << "the opacity watch could not watch the root window";
  std::free(error);
  m_thread = std::thread([this] { run(); });
}

OpacityWatch::~OpacityWatch() {
  m_stop = true;
  // The thread must end before the disconnect, since it uses the connection until then.
  if (m_thread.joinable()) m_thread.join();
  if (m_connection != nullptr) xcb_disconnect(m_connection);
}

std::vector<OpacityWatch::Sample> OpacityWatch::samples(unsigned long window) const {
  std::vector<Sample> out;
  const std::lock_guard<std::mutex> hold(m_mutex);
  for (const auto& [w, sample] : m_samples)
    if (w == window) out.push_back(sample);
  return out;
}

void OpacityWatch::run() {
  const int fd = xcb_get_file_descriptor(m_connection);
  while (!m_stop && xcb_connection_has_error(m_connection) == 0) {
    pollfd wait{fd, POLLIN, 0};
    ::poll(&wait, 1, 5);
    // Drains the queue fully: waiting for a property reply in read can move events from the socket
    // into xcb's own queue, where poll would not see them.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
      // The top bit marks events sent by another client and is masked off to leave the type.
      switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
          const xcb_window_t window = reinterpret_cast<xcb_create_notify_event_t*>(event)->window;
          const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
          // Subscribing comes before the first read. In the other order, a change between the two
          // steps would be missed; this way it is at worst read twice.
          xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
          // What it holds already: the program may have set it in the same breath.
          read(window);
          break;
        }
        case XCB_PROPERTY_NOTIFY: {
          const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
          if (change->atom == m_opacity) read(change->window);
          break;
        }
        default:
          break;
      }
      std::free(event);
    }
  }
}

void OpacityWatch::read(xcb_window_t window) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      m_connection,
      xcb_get_property(m_connection, 0, window, m_opacity, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  if (reply == nullptr) return;  // the window is gone
  Sample sample{Clock::now(), std::nullopt};
  // An unset property comes back with format 0, so the sample keeps nullopt.
  if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    // For example, 0xf5f5f5f5 becomes 245, because 0xffffffff / 255 is 0x01010101.
    uint32_t raw = 0;
    std::memcpy(&raw, xcb_get_property_value(reply), sizeof raw);
    // A fraction of 0xffffffff.
    sample.value = static_cast<int>(std::lround(raw * 255.0 / 4294967295.0));
  }
  std::free(reply);
  const std::lock_guard<std::mutex> hold(m_mutex);
  m_samples.emplace_back(window, sample);
}

std::vector<std::pair<double, std::optional<int>>> WatchedFade(const OpacityWatch& watch,
                                                               unsigned long window,
                                                               std::chrono::milliseconds hold) {
  // Holds the time of the first 245 sample, so the hold is measured from when it was read, not
  // from when this loop noticed it.
  std::optional<Clock::time_point> reached;
  const auto limit = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < limit) {
    for (const auto& sample : watch.samples(window))
      if (!reached && sample.value == 245) reached = sample.at;
    if (reached && Clock::now() - *reached > hold) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::pair<double, std::optional<int>>> out;
  // If nothing was read, the loop below does not run, front() is not called and the result is
  // empty.
  const std::vector<OpacityWatch::Sample> samples = watch.samples(window);
  for (const auto& sample : samples)
    out.emplace_back(std::chrono::duration<double>(sample.at - samples.front().at).count(),
                     sample.value);
  return out;
}

}  // namespace e2e
