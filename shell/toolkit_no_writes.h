#pragma once
// GTK's own part of leaving no trace on disk (see system/private_env.h for the rest).

namespace vitrel {

// Once GTK is initialised (its settings object exists): the settings that keep GTK itself from
// saving anything.
void ApplyNoWriteToolkitSettings();

}  // namespace vitrel
