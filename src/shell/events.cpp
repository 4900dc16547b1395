// The application event handler and the dispatcher of menu commands. The
// program has no main window of its own, so what reaches here are keys no
// dialog took, menu commands, the quit request and repaints of plain
// windows.
#include "shell/events.h"

#include "conn/dialing_terminal.h"
#include "conn/ports_dialog.h"
#include "conn/settings.h"
#include "diag/trace_dialog.h"
#include "fs/fsutil.h"
#include "link/msg.h"
#include "options/format_lists.h"
#include "options/option_dialogs.h"
#include "panes/panes.h"
#include "platform/keyboard.h"
#include "resources/colors.h"
#include "resources/control_record.h"
#include "resources/helpers.h"
#include "shell/appl_state.h"
#include "shell/control_window.h"

namespace korvan {

namespace {

struct EventState {
    uint16_t quitOnControlClose = 1;
    void reset() { *this = EventState{}; }
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
EventState events;

void quit() {
    if (confirm_quit() != 1) return;
    blkreport(0);
    terminate_app();
}

// A save that fails has said why and left the file as it was; the program
// goes on with the settings it has.
void save_settings() { settings_save(); }

// The windows an option dialog tells when its fields change.
OptionWindows option_windows() { return OptionWindows{controlling_window(), panes_window(), format_dialog_window()}; }

void to_panes(int code) {
    if (Window panes = panes_window()) post_command(panes, code);
}

}  // namespace

void appl_key(int key, bool shift, bool control) {
    if (!trace_key(key, shift, control)) unclaimed_key(key);
}

void scheme_change_after(int before) {
    if (theSettings.color_scheme == before) return;
    set_display_scheme(theSettings.color_scheme);
    events.quitOnControlClose = 0;
    close_controlling_window();
    flush_events();
    open_controlling_window();
    events.quitOnControlClose = 1;
}

uint16_t quit_on_control_close() { return events.quitOnControlClose; }

void events_reset() { events.reset(); }

void appl_command(int id) {
    switch (id) {
    case kCmdSave: save_settings(); break;
    case kCmdQuit: quit(); break;
    case kCmdColors: {
        int before = theSettings.color_scheme;
        option_dialog_open(kColorOptionsId, option_windows());
        scheme_change_after(before);
        break;
    }
    case kCmdListOptions: option_dialog_open(kListOptionsId, option_windows()); break;
    case kCmdTransferOptions: option_dialog_open(kNameOptionsId, option_windows()); break;
    case kCmdPortOptions: option_dialog_open(kPortOptionsId, option_windows()); break;
    case kCmdPorts:
        // The summary names the device the port leads to.
        if (ports_dialog_open() != 0 && controlling_window() != 0)
            post_command(controlling_window(), kCwRefreshSummary);
        break;
    case kCmdOpenOptions: option_dialog_open(kOpenOptionsId, option_windows()); break;
    case kMenuFormats:
        // The panes open the dialog themselves and then take up its choice.
        if (Window panes = panes_window()) post_command(panes, kPanesFormats);
        else format_dialog_open(right_side_of(theStartup.local_mode == 1, thePeer.peerS7 != 0));
        break;
    case kCmdSelectAll: to_panes(kPanesSelectAll); break;
    case kCmdUnselectAll: to_panes(kPanesUnselectAll); break;
    case kCmdInvertSelection: to_panes(kPanesInvertSelection); break;
    case kCmdRebuild: to_panes(kPanesRebuildLists); break;
    case kCmdRightOnPc:
        if (!right_pane_on_pc()) to_panes(kPanesRightOnPc);
        break;
    case kCmdRightOnPeer:
        if (right_pane_on_pc()) to_panes(kPanesRightOnPeer);
        break;
    default: break;
    }
}

void appl_event(Window w, const Event& e) {
    if (e.type > E_QUIT) return;
    if (!theStartup.app_ready) {
        sound_beep();
        return;
    }
    switch (e.type) {
    case E_CHAR:
        // While the dialing terminal is open it takes every key but help and
        // the trace key.
        if (e.key != kTraceKey && e.key != K_F1 && term_window() != 0) term_key(e.key);
        else appl_key(e.key, e.shift, e.control);
        break;
    case E_UPDATE:
        if (w != 0 && w == term_window()) term_paint(w);
        break;
    case E_COMMAND: appl_command(e.command); break;
    case E_QUIT:
        // A query only asks whether quitting is possible; the answer is yes
        // and nothing else happens. A quit signal (SIGTERM, SIGHUP, the
        // terminal gone) ends the run as the Quit command does.
        if (e.query) break;
        if (quit_signalled()) quit();
        else terminate_app();
        break;
    default: break;
    }
}

}  // namespace korvan
