// Colour sets and display schemes: the colours every window, dialog and
// message box takes, chosen by its id just before the toolkit creates it,
// and the scheme that can replace them all and recolour the menu bar.
#pragma once

#include <cstdint>

#include "platform/ui/toolkit.h"

namespace korvan {

// Scheme codes, those of the settings and of the command line. A scheme
// other than the standard one is also the colour id of its colour set.
enum SchemeCode : int {
    kSchemeOwnColors = 0,  // the standard colours: each window its own set
    kSchemeStandard = 1,   // the same, as the settings store it
    kSchemeMixed = 2,      // dialogs dark on light, the menu bar light on dark
    kSchemeDarkOnLight = 14,
    kSchemeLightOnDark = 15,
};
// The colour ids of the boxes that have no resource id of their own.
enum ColorId : int {
    kColorsNote = 11,
    kColorsError = 12,  // error boxes and questions
    kColorsHelp = 16,
};

// The scheme windows take now; 0: each window its own colour set.
uint16_t current_scheme();

// The colour set of `id` under the current scheme (what select_colors
// hands the toolkit).
ColorSet colors_for(int id);
// Chooses the colours of the next window or dialog: its resource id or a
// ColorId.
void select_colors(int id);
// Switches the scheme of the menu bar and of windows created from now on.
void set_display_scheme(int code);
// Sets the menu bar's colours for a scheme and re-installs the bar.
void apply_menu_colors(int code);
// The menu-bar colour record of a scheme.
MenuColors menu_colors_for(int code);

// The scheme words as in a program just started.
void colors_reset_run();

}  // namespace korvan
