// Colour sets and display schemes: the colours every window, dialog and
// message box takes, chosen by its id just before the toolkit creates it,
// and the scheme that can replace them all and recolour the menu bar.
#pragma once

#include <cstdint>

#include "platform/ui/toolkit.h"

namespace korvan {

// Scheme codes: 0 and 1 standard, 14 dark on light, 15 light on dark,
// 2 dialogs as 14 with the menu bar as 15.
extern uint16_t current_scheme;  // 0: each window its own colour set
extern uint16_t mono_scheme;     // the scheme of a monochrome display

// The colour set of `id` under the current scheme (what select_colors
// hands the toolkit).
ColorSet colors_for(int id);
// Chooses the colours of the next window or dialog: its resource id, 12
// for error boxes and questions, 11 for notes, 16 for help.
void select_colors(int id);
// Switches the scheme of the menu bar and of windows created from now on.
void set_display_scheme(int code);
// Sets the menu bar's colours for a scheme and re-installs the bar.
void apply_menu_colors(int code);
// The menu-bar colour record of a scheme.
MenuColors menu_colors_for(int code);

// Scheme words back to their initial values (a new run).
void colors_reset_run();

}  // namespace korvan
