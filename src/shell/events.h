// The application event handler: events of plain windows, keys no dialog
// consumed, menu commands and the quit request.
#pragma once

#include <cstdint>

#include "platform/ui/toolkit.h"

namespace korvan {

// 1: closing the controlling window from its frame ends the program; 0
// while the colour command rebuilds that window.
uint16_t quit_on_control_close();

// A key that neither a dialog nor its controls took: Ctrl+Shift+T opens the
// trace dialog (Ctrl+T alone does nothing), F1 the help; any other key
// sounds the alert.
void appl_key(int key, bool shift, bool control);
// Runs menu command `id`; an id not in the command table does nothing.
void appl_command(int id);
// After the colour dialog: when the scheme changed from `before`, applies
// the new one and rebuilds the controlling window in its colours.
void scheme_change_after(int before);

// The event handler's state as in a program just started.
void events_reset();

}  // namespace korvan
