// The link window: its Stop button and its close box ask the link's waits to
// give up, as the controlling window would, which is the window the request
// is on behalf of.
#include "panes/link_window.h"

#include "conn/status.h"
#include "diag/reports.h"
#include "link/msg.h"
#include "resources/colors.h"
#include "resources/control_record.h"
#include "resources/helpers.h"

namespace korvan {

namespace {

// The window while it is open, its hold on control, and whether it counts
// among the link's windows: the link's waits look at the stop request only
// while a window of the link is open.
struct LinkWindow {
    Window window = 0;
    ControlHold control{kLinkWindowId};
    bool counted = false;

    void reset() {
        window = 0;
        control.drop();
        counted = false;
    }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
LinkWindow theLinkWindow;

void give_back() {
    if (theLinkWindow.counted) {
        theLinkWindow.counted = false;
        --theLink.link_windows_open;
    }
    theLinkWindow.control.give_back();
}

}  // namespace

int link_window_handler(Window dialog, int code, long info) {
    switch (code) {
    case DLG_INIT:
        theLinkWindow.window = dialog;
        theLinkWindow.control.take();
        if (!theLinkWindow.counted) {
            theLinkWindow.counted = true;
            ++theLink.link_windows_open;
        }
        set_window_keys(dialog, {{"Esc", "Stop"}});
        theStopRequest.general_Status = kNoStop;
        return 1;
    case DLG_OK: sound_beep(); return 1;
    case kLinkWindowStop: theStopRequest.request(kStopRequested, kControllingWindowId); return 1;
    case DLG_CLOSE:
        theStopRequest.request(kWindowClosed, kControllingWindowId);
        theLinkWindow.window = 0;
        give_back();
        return 0;
    case DLG_CHAR: unclaimed_key(static_cast<int>(info & 0xFFFF)); return 1;
    case DLG_ACTIVATE: return 1;
    default: report_unexpected_event(kLinkWindowId, code, info); return 1;
    }
}

void link_window_open() {
    if (theLinkWindow.window != 0 && window_exists(theLinkWindow.window)) return;
    select_colors(kLinkWindowId);
    if (create_dialog(kModeless, kLinkWindowId, link_window_handler, 0) == 0) report_dialog_failure(kLinkWindowId);
    else enable_menus_for(kLinkWindowId);
}

void link_window_close() {
    if (theLinkWindow.window != 0) {
        const Window closing = theLinkWindow.window;
        theLinkWindow.window = 0;
        if (window_exists(closing)) close_window(closing);
    }
    give_back();
}

Window link_window() {
    return theLinkWindow.window != 0 && window_exists(theLinkWindow.window) ? theLinkWindow.window : 0;
}

void link_window_reset() { theLinkWindow.reset(); }

}  // namespace korvan
