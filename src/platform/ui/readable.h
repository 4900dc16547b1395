// Legible terminal colours: a text attribute's foreground is drawn in
// another colour when the one it names would be hard to read on its
// background (dark blue on black), judged by the contrast of the PC's
// sixteen colours.
#pragma once

#include <cstdint>

namespace korvan::ui {

// The WCAG contrast ratio (1 to 21) of two of the PC's colours, 0-15.
double pc_contrast(int a, int b);
// `attr` (background in bits 4-6, foreground in bits 0-3) with its
// foreground replaced when it reads at less than 3:1 on the background:
// by the other brightness of the same colour if that reads, else by white
// or black, whichever reads better. A foreground equal to its background
// is left alone (nothing is meant to show).
uint8_t readable_attribute(uint8_t attr);

}  // namespace korvan::ui
