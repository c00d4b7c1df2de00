/*
 * Builds GDK events by hand and passes each one to gtk_main_do_event, which dispatches it before
 * the sender returns, so a test can check the effect straight away. The senders share newEvent,
 * which fills in the window, the send_event mark and the seat's device; each sender then adds the
 * fields of its own event type. The event stays owned here and is freed after the dispatch.
 */
#include "synthetic_events.h"

#include <gtk/gtk.h>

#include <memory>

namespace vitrel::testing {

namespace {

struct EventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using EventPtr = std::unique_ptr<GdkEvent, EventFree>;

GdkSeat* seatOf(GdkWindow* window) {
  return gdk_display_get_default_seat(gdk_window_get_display(window));
}

EventPtr newEvent(GdkEventType type, GdkWindow* window, GdkDevice* device) {
  // GDK hands the event out zeroed, so a field no sender sets, such as the root position of a
  // scroll, reads 0.
  EventPtr event(gdk_event_new(type));
  // The event owns a reference to its window; gdk_event_free drops it.
  event->any.window = GDK_WINDOW(g_object_ref(window));
  event->any.send_event = TRUE;
  // GTK looks up device grabs by the event's device, so an event without one could not follow a
  // grab.
  gdk_event_set_device(event.get(), device);
  gdk_event_set_source_device(event.get(), device);
  return event;
}

}  // namespace

void SendKey(GdkWindow* window, guint keyval, GdkModifierType state) {
  GdkDevice* keyboard = gdk_seat_get_keyboard(seatOf(window));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  guint16 keycode = 0;
  // A keyval that the layout has on no key leaves keycode at 0, and the event still goes out with
  // its keyval. Of several matching keys the first is taken.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)),
                                        keyval, &keys, &count) &&
      count > 0) {
    keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    EventPtr event = newEvent(type, window, keyboard);
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.hardware_keycode = keycode;
    gtk_main_do_event(event.get());
  }
}

void SendButton(GdkWindow* window, GdkEventType type, double x, double y, guint button) {
  EventPtr event = newEvent(type, window, gdk_seat_get_pointer(seatOf(window)));
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = x;
  event->button.y = y;
  // Root coordinates are the window's origin plus the point: a window at (100, 50) and a point
  // (10, 5) give (110, 55).
  int originX = 0;
  int originY = 0;
  gdk_window_get_origin(window, &originX, &originY);
  event->button.x_root = originX + x;
  event->button.y_root = originY + y;
  event->button.button = button;
  // An event's state is the one from just before it, so in a release the button still counts as
  // held.
  if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
  gtk_main_do_event(event.get());
}

void SendMotion(GdkWindow* window, double x, double y) {
  EventPtr event = newEvent(GDK_MOTION_NOTIFY, window, gdk_seat_get_pointer(seatOf(window)));
  event->motion.time = GDK_CURRENT_TIME;
  event->motion.x = x;
  event->motion.y = y;
  int originX = 0;
  int originY = 0;
  gdk_window_get_origin(window, &originX, &originY);
  event->motion.x_root = originX + x;
  event->motion.y_root = originY + y;
  gtk_main_do_event(event.get());
}

void SendScroll(GdkWindow* window, double x, double y, GdkScrollDirection direction) {
  EventPtr event = newEvent(GDK_SCROLL, window, gdk_seat_get_pointer(seatOf(window)));
  event->scroll.time = GDK_CURRENT_TIME;
  event->scroll.x = x;
  event->scroll.y = y;
  event->scroll.direction = direction;
  gtk_main_do_event(event.get());
}

}  // namespace vitrel::testing
