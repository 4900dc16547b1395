// The record of the window in control, and the hook to the menu rule that
// the program installs: a window that takes or gives back control asks for
// the menus to follow without knowing what they hold.
#include "resources/control_record.h"

namespace korvan {

int16_t Controlling_Window = -1;

namespace {
MenuRule menuRule = nullptr;
}

void SET_Controlling_Window(int id, int16_t& saved) {
    if (Controlling_Window == -1) Controlling_Window = static_cast<int16_t>(id);
    saved = Controlling_Window;
    Controlling_Window = static_cast<int16_t>(id);
}

void RESET_Controlling_Window(int /*id*/, int16_t& saved) {
    Controlling_Window = saved;
    saved = 0;
}

ControlHold::~ControlHold() {
    if (held_) RESET_Controlling_Window(id_, saved_);
}

void ControlHold::take() {
    if (held_) return;
    SET_Controlling_Window(id_, saved_);
    held_ = true;
}

void ControlHold::give_back() {
    if (!held_) return;
    held_ = false;
    RESET_Controlling_Window(id_, saved_);
    enable_menus_for(Controlling_Window);
}

void enable_menus_for(int id) {
    if (menuRule) menuRule(id);
}

void set_menu_rule(MenuRule rule) { menuRule = rule; }

void control_record_reset() { Controlling_Window = -1; }

}  // namespace korvan
