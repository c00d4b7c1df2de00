#include "shell/drag_bar.h"

namespace vitrel {

DragBar::DragBar() {
  set_can_focus(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON_MOTION_MASK);
}

bool DragBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The bar's own colour, whatever the theme paints event boxes with.
  cr->set_source_rgb(192 / 255.0, 192 / 255.0, 192 / 255.0);
  cr->paint();
  return true;
}

}  // namespace vitrel
