// The record of the window in control, and the hook to the menu rule that
// the program installs: a window that takes or gives back control asks for
// the menus to follow without knowing what they hold.
#include "resources/control_record.h"

namespace korvan {

namespace {

struct ControlRecord {
    int16_t Controlling_Window = -1;
    MenuRule menuRule = nullptr;
    // The rule is the program's, installed once: it stays.
    void reset() { Controlling_Window = -1; }
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
ControlRecord control;

}  // namespace

int16_t Controlling_Window() { return control.Controlling_Window; }

void SET_Controlling_Window(int id, int16_t& saved) {
    if (control.Controlling_Window == -1) control.Controlling_Window = static_cast<int16_t>(id);
    saved = control.Controlling_Window;
    control.Controlling_Window = static_cast<int16_t>(id);
}

void RESET_Controlling_Window(int /*id*/, int16_t& saved) {
    control.Controlling_Window = saved;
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
    enable_menus_for(control.Controlling_Window);
}

void enable_menus_for(int id) {
    if (control.menuRule) control.menuRule(id);
}

void set_menu_rule(MenuRule rule) { control.menuRule = rule; }

void control_record_reset() { control.reset(); }

}  // namespace korvan
