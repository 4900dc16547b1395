// Connection status: the stop request that the link's windows set and the
// busy code takes through cancel_check, the stop confirmation of host mode,
// and the modeless connection status window with its three lines.
#include "conn/status.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "conn/settings.h"
#include "diag/reports.h"
#include "diag/trace.h"
#include "link/msg.h"
#include "platform/format.h"
#include "platform/ui/toolkit.h"
#include "resources/colors.h"
#include "resources/helpers.h"

namespace korvan {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
StopRequest theStopRequest;

namespace {

constexpr int kStopDialog = 276;
constexpr int kStatusDialog = 281;
constexpr int kStatusFieldWidth = 53;
constexpr int kFirstLineControl = 5;
constexpr int kAlertControl = 20;
constexpr int kShowLineBase = 1000;  // 1000 + control: show the buffer in it
constexpr int kProgramClose = 1075;  // close request posted by the program

// The connection status window's state: the window, whether its stop
// alert has sounded, and the text handed from conn_status_line to the
// window's handler, which alone may set the window's controls.
struct StatusWindowState {
    Window window = 0;
    bool alertSounded = false;
    char text[256] = {};
    void reset() { *this = StatusWindowState{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
StatusWindowState status;

// Yes and No answer the question; Cancel leaves it open.
int stopConfirmHandler(Window, int code, long) {
    switch (code) {
    case DLG_INIT: sound_beep(); return 1;
    case DLG_OK:
    case DLG_NO: return 0;
    default: return 1;
    }
}

int statusHandler(Window dialog, int code, long info) {
    switch (code) {
    case DLG_INIT:
        status.window = dialog;
        theStopRequest.general_Status = kNoStop;
        status.alertSounded = false;
        return 1;
    case DLG_OK:
    case kAlertControl: sound_beep(); return 1;
    case DLG_CANCEL:
    case DLG_NO:
        if (!status.alertSounded) sound_beep();
        status.alertSounded = true;
        theStopRequest.request(kStopRequested, kStatusDialog);
        return 1;
    case kShowLineBase + kFirstLineControl:
    case kShowLineBase + kFirstLineControl + 1:
    case kShowLineBase + kFirstLineControl + 2: set_item_text(dialog, code - kShowLineBase, status.text); return 1;
    case DLG_CLOSE:
        theStopRequest.request(kWindowClosed, kStatusDialog);
        status.window = 0;
        return 0;
    case kProgramClose: status.window = 0; return 0;
    case DLG_CHAR: unclaimed_key(static_cast<int>(info & 0xFFFF)); return 1;
    case DLG_ACTIVATE: return 1;
    default: report_unexpected_event(kStatusDialog, code, info); return 1;
    }
}

}  // namespace

int cancel_check(int caller) {
    if (theStopRequest.general_Status == kNoStop) flush_events();
    if (theStopRequest.general_Status == kNoStop) flush_events();
    if (theStopRequest.general_Status == kNoStop) return 0;
    if (theLink.link_state != kNoSession && theSettings.link_role == kLinkHost) stop_confirm();
    if (theStopRequest.general_Status != kNoStop)
        trace_note(strprintf("general_Status set to %d by %d, call from = %d", theStopRequest.general_Status,
                             theStopRequest.status_setter, caller));
    int taken = theStopRequest.general_Status;
    theStopRequest.general_Status = kNoStop;
    return taken;
}

int stop_confirm() {
    select_colors(kColorsError);
    const int answer = exec_dialog(kStopDialog, stopConfirmHandler);
    if (answer == 0) report_dialog_failure(kStopDialog);
    // Yes withdraws the stop request; No lets it stand.
    if (answer == DLG_OK) theStopRequest.general_Status = kNoStop;
    return theStopRequest.general_Status;
}

void conn_status_reset() { status.reset(); }

void conn_status_open() {
    if (status.window != 0 && window_exists(status.window)) {
        bring_window_to_top(status.window);
        return;
    }
    status.window = 0;
    select_colors(kStatusDialog);
    Window w = create_dialog(kModeless, kStatusDialog, statusHandler, 0);
    if (w == 0) {
        report_dialog_failure(kStatusDialog);
        return;
    }
    status.window = w;
}

void conn_status_close() {
    if (status.window == 0) return;
    theStopRequest.general_Status = kNoStop;
    Window w = status.window;
    status.window = 0;
    if (window_exists(w)) close_window(w);
}

void conn_status_line(int line, std::string_view text) {
    std::string_view copy = text.substr(0, std::min<size_t>(text.size(), 255));
    int control = line == 1 ? kFirstLineControl : line == 2 ? kFirstLineControl + 1 : kFirstLineControl + 2;
    // Without a window the line has nowhere to go; the trace still records it.
    if (status.window != 0 && window_exists(status.window)) {
        std::string shown(copy);
        fit_text(shown, kStatusFieldWidth, 1);
        size_t n = std::min(shown.size(), sizeof status.text - 1);
        std::memcpy(status.text, shown.data(), n);
        status.text[n] = '\0';
        post_command(status.window, kShowLineBase + control);
        flush_events();
    }
    trace_status(copy);
}

}  // namespace korvan
