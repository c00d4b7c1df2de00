#pragma once
// Label1: the light grey bar without caption that the window is dragged by.
#include <gtkmm/eventbox.h>

namespace vitrel {

class DragBar : public Gtk::EventBox {
 public:
  DragBar();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

}  // namespace vitrel
