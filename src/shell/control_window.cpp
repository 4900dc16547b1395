// The controlling window (dialog 261): product texts, the settings summary,
// the Mode list that chooses master or host, and the buttons. It is open
// from the end of start-up to the end of the run.
#include "shell/control_window.h"

#include <cstring>
#include <span>
#include <vector>

#include "conn/conn_dialog.h"
#include "conn/settings.h"
#include "diag/reports.h"
#include "diag/trace.h"
#include "fs/fsutil.h"
#include "fs/hostwin.h"
#include "link/msg.h"
#include "options/format_lists.h"
#include "panes/panes.h"
#include "platform/bios.h"
#include "resources/colors.h"
#include "resources/control_record.h"
#include "resources/helpers.h"
#include "resources/strings.h"
#include "shell/appl_state.h"
#include "shell/descriptor.h"
#include "shell/events.h"

namespace korvan {

namespace {

constexpr int kDialogId = kControllingWindowId;
constexpr size_t kBannerWidth = 23;
constexpr size_t kNameBuffer = 80;
constexpr size_t kSummaryWidth = 58;  // the summary's text controls

// Value lists of the settings the summary names, and their name bases.
constexpr int kPeerKinds[] = {kRemoteMacintosh, 0};
constexpr int kMedia[] = {kViaCable, kViaHayes, kViaHayesType2, kViaHayesType3, 0};
constexpr int kPorts[] = {1, 2, 3, 4, 0};
constexpr int kSpeeds[] = {8, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr int kDialMethods[] = {kDialTone, kDialPulse, kDialPlain, kDialManual, kDialScript, 0};
constexpr int kPeerNames = 620, kMediumNames = 630, kPortNames = 640, kSpeedNames = 650, kDialNames = 660;
constexpr int kSummaryPeer = 551, kSummaryMedium = 552, kSummaryPort = 553, kSummaryDial = 554, kSummaryScript = 555;
constexpr int kHostAnswers = 667, kHostOnCable = 668;
constexpr int kVersionLabel = 516, kVersion2Label = 517;

// The Mode list: entry 0 host, entry 1 master.
constexpr int kModeValues[] = {kLinkHost, kLinkMaster, 0};
constexpr int kModeFirstText = 581, kModeLastText = 582;

constexpr int kQuitQuestion = 556, kQuitStay = 557, kQuitGo = 558;
constexpr size_t kQuitStayMax = 13, kQuitGoMax = 11;

// The window of the run.
struct ControlWindow {
    Window handle = 0;
    ControlHold control{kDialogId};
    int modeRemembered = 0;  // the Mode list's entry that stands

    void reset() {
        handle = 0;
        control.drop();
        modeRemembered = 0;
    }
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
ControlWindow controlWindow;

// Name n of a group of setting names; empty when there is none.
std::string setting_name(int base, std::span<const int> values, int value) {
    return get_indexed_string(base, value_index(values, value) + 1, kNameBuffer).value_or("");
}

void fill_banner() {
    auto centred = [](int control, const char* text) {
        std::string t(text);
        set_item_text(controlWindow.handle, control, fit_text(t, kBannerWidth, 1));
    };
    if (*app_display_name()) centred(kCwDisplayName, app_display_name());
    if (*app_subtitle()) centred(kCwSubtitle, app_subtitle());
    centred(kCwVersion, app_version());
    trace_str(get_string(kVersionLabel), app_version());
    if (*app_version2()) {
        centred(kCwVersion2, app_version2());
        trace_str(get_string(kVersion2Label), app_version2());
    }
    if (*app_notice()) centred(kCwNotice, app_notice());
}

void fill_summary() {
    for (int n = 1; n <= 4; ++n) set_item_text(controlWindow.handle, kCwSummary1 + n - 1, summary_line(n));
}

void fill_mode_list() {
    if (theStartup.link_role_override != 0) theSettings.link_role = static_cast<int16_t>(theStartup.link_role_override);
    lbox_clear(controlWindow.handle, kCwMode);
    Slist texts = load_string_list(kModeFirstText, kModeLastText);
    if (!texts || !lbox_add(controlWindow.handle, kCwMode, -1, texts)) report_list_box_failure("Mode");
    slist_dispose(texts);
    controlWindow.modeRemembered = value_index(kModeValues, theSettings.link_role);
    lbox_set_sel(controlWindow.handle, kCwMode, controlWindow.modeRemembered, true);
}

// The single-choice rule: a list that stands for one setting may hold
// several selections (or none); the remembered entry settles it.
void take_mode() {
    if (lbox_count_sel(controlWindow.handle, kCwMode) != 1)
        lbox_set_sel(controlWindow.handle, kCwMode, controlWindow.modeRemembered, false);
    std::vector<int> selected = lbox_get_sel_index(controlWindow.handle, kCwMode);
    int position = selected.empty() ? controlWindow.modeRemembered : selected.front();
    if (position < 0 || position > 1) position = controlWindow.modeRemembered;
    controlWindow.modeRemembered = position;
    theSettings.link_role = static_cast<int16_t>(kModeValues[position]);
    lbox_set_sel(controlWindow.handle, kCwMode, position, true);
}

// Keys the window's controls did not take.
void on_key(long info) {
    appl_key(static_cast<int>(info & 0xFFFF), (info & kInfoShift) != 0, (info & kInfoControl) != 0);
}

int handler(Window dialog, int code, long info) {
    switch (code) {
    case DLG_INIT:
        controlWindow.handle = dialog;
        // The window takes control afresh each time it is made (the colour
        // command makes it again); it never gives control back.
        controlWindow.control.drop();
        controlWindow.control.take();
        set_window_keys(dialog, {{"F1", "Help"}, {"Alt+Q", "Quit"}, {"Tab", "Next"}, {"Enter", "Start"}});
        set_window_help(dialog, "The controlling window");
        fill_banner();
        // The Mode list puts a role given on the command line into the
        // settings, which the summary's last line reflects: it goes first.
        fill_mode_list();
        fill_summary();
        return 1;
    case kCwStart:
        take_mode();
        if (theSettings.link_role == kLinkHost) {
            host_mode_open(dialog);  // runs host mode until it ends
        } else {
            // The panes disable this window while they are open and enable
            // it again when they close or fail to open.
            open_panes(dialog, theStartup.local_mode == 1);
        }
        return 1;
    case DLG_CANCEL: sound_beep(); return 1;
    case kCwConnection:
        conn_dialog_open();
        fill_summary();
        return 1;
    case kCwFormats:
        // The summary names no format: nothing to redraw afterwards.
        format_dialog_open(right_side_of(theStartup.local_mode == 1, thePeer.peerS7 != 0));
        return 1;
    case kCwMode:
        take_mode();
        fill_summary();
        enable_menus_for(kDialogId);
        return 1;
    case kCwQuit:
        if (confirm_quit() == 1) {
            blkreport(0);
            terminate_app();
        }
        return 1;
    case kCwRefreshSummary: fill_summary(); return 1;
    case DLG_ACTIVATE: return 1;
    case DLG_CLOSE:
        if (quit_on_control_close() == 1) terminate_app();
        controlWindow.handle = 0;
        return 0;
    case DLG_CHAR: on_key(info); return 1;
    default: report_unexpected_event(kDialogId, code, info); return 1;
    }
}

// Summary line 4: how the link is made, by the first rule that applies.
std::string dial_summary(const Settings& s) {
    std::string number(theSettingsFile.dial_string,
                       strnlen(theSettingsFile.dial_string, sizeof theSettingsFile.dial_string));
    std::string dialName = setting_name(kDialNames, kDialMethods, s.dial);
    int format = kSummaryDial;
    std::string first, second;
    if (s.link_role == kLinkHost) {
        // "Answering calls" is a modem's; on a cable the Macintosh simply
        // starts the session.
        first = get_indexed_string(s.via == kViaCable ? kHostOnCable : kHostAnswers, 0, kNameBuffer).value_or("");
    } else if (s.via != kViaCable) {
        switch (s.dial) {
        case kDialTone:
        case kDialPulse:
            first = dialName;
            second = number;
            break;
        case kDialPlain: first = number; break;
        case kDialManual: first = dialName; break;
        case kDialScript:
            format = kSummaryScript;
            first = number;
            break;
        default: break;
        }
    }
    return format_resource(get_string(format), {first, second});
}

}  // namespace

std::string summary_line(int n) {
    const Settings& s = theSettings;
    switch (n) {
    case 1: return format_resource(get_string(kSummaryPeer), {setting_name(kPeerNames, kPeerKinds, s.remote_kind)});
    case 2: return format_resource(get_string(kSummaryMedium), {setting_name(kMediumNames, kMedia, s.via)});
    case 3: {
        std::string port = setting_name(kPortNames, kPorts, s.port);
        std::string speed = setting_name(kSpeedNames, kSpeeds, s.speed);
        std::string line = format_resource(get_string(kSummaryPort), {port, speed});
        trim_spaces(line);
        // Where the port leads, so that a KXCOMn setting shows at once; a
        // long one keeps its end, which tells one device from another.
        std::string lead = com_endpoint_name(kPorts[value_index(kPorts, s.port)]);
        const size_t room = kSummaryWidth > line.size() + 2 ? kSummaryWidth - line.size() - 2 : 0;
        if (lead.size() > room && room > 3) lead.replace(0, lead.size() - (room - 3), "...");
        if (!lead.empty() && lead.size() <= room) {
            line += ": ";
            line += lead;
        }
        return line;
    }
    case 4: return dial_summary(s);
    default: return {};
    }
}

int open_controlling_window() {
    if (controlWindow.handle && window_exists(controlWindow.handle)) {
        bring_window_to_top(controlWindow.handle);
        return 0;
    }
    controlWindow.handle = 0;
    select_colors(kDialogId);
    controlWindow.handle = create_dialog(kModeless, kDialogId, handler, 0);
    if (controlWindow.handle == 0) report_dialog_failure(kDialogId);
    enable_menus_for(kDialogId);
    return 1;
}

void close_controlling_window() {
    if (controlWindow.handle && window_exists(controlWindow.handle)) close_window(controlWindow.handle);
    controlWindow.handle = 0;
}

Window controlling_window() {
    return controlWindow.handle && window_exists(controlWindow.handle) ? controlWindow.handle : 0;
}

void control_window_reset() { controlWindow.reset(); }

int confirm_quit() {
    std::string stay = get_string(kQuitStay).substr(0, kQuitStayMax);
    std::string go = get_string(kQuitGo).substr(0, kQuitGoMax);
    if (theLink.link_state == kNoSession) return 1;
    select_colors(kColorsError);
    if (ask_user(stay, go, "", get_string(kQuitQuestion)) != 2) return 0;
    theLink.link_state = kSessionClosing;
    // Host mode ends its own link before a quit can be asked for: only the
    // file panes can still hold one.
    close_panes();
    theLink.link_state = kNoSession;
    return 1;
}

}  // namespace korvan
