/*
 * Shows the progress text in bold dark grey at the top left of a see-through event box.
 */
#include "platform/progress_label.h"

#include <pangomm/attrlist.h>

namespace vitrel {

ProgressLabel::ProgressLabel() : m_label("0 %") {
  set_visible_window(false);  // transparent: the skin shows around the text
  set_can_focus(false);
  add_events(Gdk::BUTTON_PRESS_MASK);

  Pango::AttrList attributes;
  Pango::FontDescription font("Arial Bold 9.75");
  Pango::AttrFontDesc fontAttribute = Pango::Attribute::create_attr_font_desc(font);
  attributes.insert(fontAttribute);
  // Pango's colour channels have 16 bits, so 8-bit grey 64 becomes 64 * 257 = 16448.
  Pango::AttrColor colour = Pango::Attribute::create_attr_foreground(64 * 257, 64 * 257, 64 * 257);
  attributes.insert(colour);
  m_label.set_attributes(attributes);
  m_label.set_can_focus(false);
  m_label.set_xalign(0.0f);
  m_label.set_yalign(0.0f);
  add(m_label);
}

// Returning true ends the press here, before it reaches a parent widget.
bool ProgressLabel::on_button_press_event(GdkEventButton*) { return true; }

}  // namespace vitrel
