// The record of the window in control and the rule that enables the menu
// commands for it: while a link window runs nothing on the bar can be
// chosen; otherwise each command is offered only where it makes sense.
#include "shell/control_record.h"

#include "conn/settings.h"
#include "platform/ui/toolkit.h"

namespace korvan {

int16_t Controlling_Window = -1;

void SET_Controlling_Window(int id, int16_t& saved) {
    if (Controlling_Window == -1) Controlling_Window = static_cast<int16_t>(id);
    saved = Controlling_Window;
    Controlling_Window = static_cast<int16_t>(id);
}

void RESET_Controlling_Window(int /*id*/, int16_t& saved) {
    Controlling_Window = saved;
    saved = 0;
}

void enable_menus_for(int id) {
    constexpr int kBar[] = {kMenuFile, kMenuSelect, kMenuFormats, kMenuOptions};
    bool linkWindow = id == kHostModeWindowId || id == kTransferStatusId || id == kLinkWindowId;
    for (int entry : kBar) enable_menu_item(entry, !linkWindow);
    if (linkWindow) return;
    bool panes = id == kFilePanesId;
    bool home = id == kControllingWindowId;
    enable_menu_item(kCmdSelectAll, panes);
    enable_menu_item(kCmdRebuild, panes);
    enable_menu_item(kMenuFormats, theSettings.link_role != kLinkHost);
    enable_menu_item(kCmdColors, home);
    enable_menu_item(kCmdPortOptions, home);
    enable_menu_item(kCmdRightOnPc, panes);
    enable_menu_item(kCmdRightOnPeer, panes);
}

void control_record_reset() { Controlling_Window = -1; }

}  // namespace korvan
