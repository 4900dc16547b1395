// Start-up and shutdown: the switches from the environment and the command
// line, the break handlers, the trace, the settings, the display scheme and
// the controlling window; and, at the end of the run, the trace note, the
// log and trace closed and the break handlers restored.
#include <cstdlib>
#include <string>
#include <vector>

#include "conn/ports_dialog.h"
#include "conn/settings.h"
#include "conn/status.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "fs/fsutil.h"
#include "link/msg.h"
#include "options/format_lists.h"
#include "panes/panes.h"
#include "platform/keyboard.h"
#include "platform/ui/toolkit.h"
#include "resources/colors.h"
#include "resources/control_record.h"
#include "shell/appl_state.h"
#include "shell/command_line.h"
#include "shell/control_window.h"
#include "shell/menu_rule.h"

namespace korvan {

namespace {

// Enabled again when the file panes take control.
constexpr int kRightOnPcCommand = kCmdRightOnPc;
constexpr int kTraceCommitLevel = 2;
// What the panes mark the format choice with before they open the dialog.
constexpr uint16_t kFormatsUnsettled = 99;

void apply(const StartSwitches& s) {
    set_trace_wanted(s.trace_wanted);
    theStartup.local_mode = s.local_mode;
    theStartup.link_role_override = s.link_role_override;
    theStartup.scheme_override = s.scheme_override;
    theStartup.option_string = s.option_string;
    theStartup.settings_name = s.settings_name;
}

// The panes reach the format dialog, which stands beside them, through the
// shell.
FormatChooser format_chooser() {
    auto side = [](bool rightOnPc) { return right_side_of(rightOnPc, thePeer.peerS7 != 0); };
    return FormatChooser{
        [side](bool rightOnPc) { format_dialog_open(side(rightOnPc)); },
        [side](bool rightOnPc) { return format_choice_valid(side(rightOnPc)) == 1; },
        [] { return format_pending() != 0; },
        [] { set_format_pending(kFormatsUnsettled); },
    };
}

}  // namespace

int appl_startup(int argc, char** argv) {
    set_menu_rule(menu_rule);
    set_format_chooser(format_chooser());
    // The link's waits take the user's stop requests from the windows.
    theLink.stop_check = cancel_check;
    enable_menu_item(kRightOnPcCommand, false);

    StartSwitches switches;
    switches.trace_wanted = trace_wanted();
    read_environment(switches, [](const char* name) { return std::getenv(name); });
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    if (auto message = read_command_line(switches, args)) {
        select_colors(kColorsError);
        sound_beep();
        show_error(*message);
        return 0;
    }
    apply(switches);

    install_break_handlers();
    if (trace_wanted() == 1) trace_open();
    trace_set_commit_level(kTraceCommitLevel);
    if (theStartup.local_mode == 1) trace_note("LOCAL Set");
    if (!theStartup.option_string.empty()) trace_str("OPTIONS Set", theStartup.option_string);

    settings_defaults();
    if (!settings_load(theStartup.settings_name).ok()) return 0;
    ports_file_load();

    if (theStartup.scheme_override != 0) {
        set_display_scheme(theStartup.scheme_override);
    } else if (theSettings.color_scheme != kSchemeOwnColors && theSettings.color_scheme != kSchemeStandard) {
        set_display_scheme(theSettings.color_scheme);
    }

    open_controlling_window();
    theStartup.app_ready = 1;
    return 1;
}

void appl_cleanup() {
    trace_note("appl_cleanup");
    log_close();
    trace_close();
    restore_break_handlers();
}

}  // namespace korvan
