#pragma once
// How a screen reader sees a picture button: a push button named by its tooltip, with one
// action, "click", that clicks it (or a toggle button, for one that stays down). The button itself still never takes the keyboard focus; the
// reader reaches it over the accessibility bus instead.
#include <glib-object.h>

namespace vitrel {

// The accessible object type for picture buttons. `click` is called, from the main loop and
// after the action's caller has had its answer, with the widget whose action was done.
using AccessibleClick = void (*)(void* widget);
GType PictureButtonAccessibleType(AccessibleClick click);

// The same for a button that stays down until clicked again: a toggle button named `name`,
// checked while `checked` says so of its widget, whose "click" calls `click`.
using AccessibleChecked = bool (*)(void* widget);
GType ToggleButtonAccessibleType(const char* name, AccessibleClick click,
                                 AccessibleChecked checked);

}  // namespace vitrel
