// The colours the next window takes, the menu bar's colours and the
// monochrome mode.
#include "platform/ui/backend.h"
#include "platform/ui/state.h"

namespace korvan {

void set_next_colors(const ColorSet& colors) { ui::ui().next_colors = colors; }
ColorSet next_colors() { return ui::ui().next_colors; }
void set_menu_colors(const MenuColors& colors) {
    ui::ui().menu_colors = colors;
    ui::screen_may_change();
}
bool display_has_color() { return !ui::ui().mono && ui::backend().has_color(); }
void set_monochrome(bool mono) {
    ui::ui().mono = mono;
    ui::screen_may_change();
}

}  // namespace korvan
