#include "shell/toolkit_no_writes.h"

#include <gtk/gtk.h>

namespace vitrel {

namespace {

// The recent-files list is saved by the manager's own "changed" handler as soon as a file is
// picked, even with recent files off (then as an empty list). The handler is looked up in the
// class at each emission, so one that keeps the list in memory takes its place.
void KeepRecentFilesInMemory(GtkRecentManager*) {}

}  // namespace

void ApplyNoWriteToolkitSettings() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  // The recent-files list (~/.local/share/recently-used.xbel): picking a file in a file chooser,
  // such as a page's upload field, adds to it.
  g_object_set(settings, "gtk-recent-files-enabled", FALSE, nullptr);
  auto* recent = static_cast<GtkRecentManagerClass*>(g_type_class_ref(GTK_TYPE_RECENT_MANAGER));
  recent->changed = KeepRecentFilesInMemory;
}

}  // namespace vitrel
