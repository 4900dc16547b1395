// The menu rule of the program: the bar and its commands for each window
// that can be in control.
#include "shell/menu_rule.h"

#include "conn/settings.h"
#include "platform/ui/toolkit.h"
#include "resources/control_record.h"
#include "shell/appl_state.h"

namespace korvan {

void menu_rule(int id) {
    constexpr int kBar[] = {kMenuFile, kMenuSelect, kMenuFormats, kMenuOptions};
    bool linkWindow = id == kHostModeWindowId || id == kTransferStatusId || id == kLinkWindowId;
    for (int entry : kBar) enable_menu_item(entry, !linkWindow);
    if (linkWindow) return;
    bool panes = id == kFilePanesId;
    bool home = id == kControllingWindowId;
    for (int selecting : {kCmdSelectAll, kCmdUnselectAll, kCmdInvertSelection}) enable_menu_item(selecting, panes);
    enable_menu_item(kCmdRebuild, panes);
    enable_menu_item(kMenuFormats, theSettings.link_role != kLinkHost);
    enable_menu_item(kCmdColors, home);
    enable_menu_item(kCmdPortOptions, home);
    enable_menu_item(kCmdPorts, home);
    enable_menu_item(kCmdRightOnPc, panes);
    // In local mode the right pane keeps to the PC.
    enable_menu_item(kCmdRightOnPeer, panes && theStartup.local_mode != 1);
}

}  // namespace korvan
