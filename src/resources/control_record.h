// Which window is in control of the program, and the hook through which the
// program's menu rule follows it.
#pragma once

#include <cstdint>

namespace korvan {

// Ids of the windows that take control.
constexpr int kControllingWindowId = 261;
constexpr int kFilePanesId = 264;
constexpr int kHostModeWindowId = 272;
constexpr int kTransferStatusId = 273;
constexpr int kLinkWindowId = 274;

// The id of the window in control; -1 before the first window takes it.
int16_t Controlling_Window();

// A window takes control when it opens: `saved` keeps the id it displaced
// (its own id when nothing was in control yet).
void SET_Controlling_Window(int id, int16_t& saved);
// A window gives control back when it closes; the caller then calls
// enable_menus_for with the id that has control again.
void RESET_Controlling_Window(int id, int16_t& saved);
// Control held by one window: take() when it opens, give_back() when it
// closes (the menus then follow the window in control again). Each happens
// once however often it is called, so a window that closes by several roads
// gives control back exactly once. drop() forgets the hold without a word
// to the menus (a new run); going out of scope gives the record back.
class ControlHold {
public:
    explicit ControlHold(int id) : id_(id) {}
    ~ControlHold();
    ControlHold(const ControlHold&) = delete;
    ControlHold& operator=(const ControlHold&) = delete;
    void take();
    void give_back();
    void drop() { held_ = false; }
    bool held() const { return held_; }

private:
    int id_;
    int16_t saved_ = 0;
    bool held_ = false;
};

// Enables and disables the menu commands for the window `id` in control,
// through the rule the program installed (nothing without one). The rule
// knows the whole program's menus, which no window below it does.
void enable_menus_for(int id);
using MenuRule = void (*)(int id);
void set_menu_rule(MenuRule rule);

// Menu ids: the four bar entries and the commands the rule governs.
constexpr int kMenuFile = 256, kMenuSelect = 512, kMenuFormats = 769, kMenuOptions = 1024;
constexpr int kCmdSave = 263, kCmdQuit = 268, kCmdSelectAll = 519, kCmdRebuild = 520;
constexpr int kCmdUnselectAll = 521, kCmdInvertSelection = 522;
constexpr int kCmdListOptions = 1025, kCmdTransferOptions = 1026, kCmdPortOptions = 1028, kCmdOpenOptions = 1029,
              kCmdColors = 1030, kCmdRightOnPeer = 1032, kCmdRightOnPc = 1033;
// The Ports dialog: the device each COM port stands for.
constexpr int kCmdPorts = 1027;

// No window in control, as in a program just started; the rule the program
// installed stays.
void control_record_reset();

}  // namespace korvan
