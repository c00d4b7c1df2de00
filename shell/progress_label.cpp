#include "shell/progress_label.h"

#include <pangomm/attrlist.h>

namespace vitrel {

ProgressLabel::ProgressLabel() : m_label("0 %") {
  set_visible_window(false);  // transparent: the skin shows around the text
  set_can_focus(false);
  add_events(Gdk::BUTTON_PRESS_MASK);

  Pango::AttrList attributes;
  // 9.75 points at the 96 dots per inch the window was laid out for: 13 pixels, held in pixels
  // so that a desktop with larger text (Xft.dpi 120, 144) doesn't push the caption over the
  // back button or off the bar, whose pixel sizes stay.
  Pango::FontDescription font("Arial Bold");
  font.set_absolute_size(9.75 * 96 / 72 * PANGO_SCALE);
  Pango::AttrFontDesc fontAttribute = Pango::Attribute::create_attr_font_desc(font);
  attributes.insert(fontAttribute);
  Pango::AttrColor colour = Pango::Attribute::create_attr_foreground(64 * 257, 64 * 257, 64 * 257);
  attributes.insert(colour);
  m_label.set_attributes(attributes);
  m_label.set_can_focus(false);
  m_label.set_xalign(0.0f);
  m_label.set_yalign(0.0f);
  add(m_label);
}

bool ProgressLabel::on_button_press_event(GdkEventButton*) { return true; }

}  // namespace vitrel
