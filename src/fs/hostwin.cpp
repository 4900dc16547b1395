// The host mode window: a modeless dialog with three status lines that host
// mode runs inside, its event handler, the line displays and the stop poll.
#include "fs/hostwin.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "conn/status.h"
#include "diag/log.h"
#include "diag/reports.h"
#include "diag/trace.h"
#include "fs/hostfs.h"
#include "link/errors.h"
#include "link/msg.h"
#include "platform/keyboard.h"
#include "platform/text.h"
#include "resources/colors.h"
#include "resources/control_record.h"
#include "resources/helpers.h"
#include "resources/strings.h"

namespace korvan {

namespace {

constexpr int kFirstLineControl = 5;  // lines 1-3 are controls 5, 6 and 7
constexpr int kShowLineBase = 1000;   // 1000 + control: show the line buffer in it
constexpr int kAlertButton = 20;
constexpr size_t kLineWidth = 53;  // on the 80x25 screen; the window widens on a wider one
constexpr int kStopButton = 2, kStopCol = 23, kStopWidth = 10, kClientWidth = 55;
constexpr int kCentred = 1;

constexpr int kMessageBase = 1200;
constexpr int kPathLabel = 1202;
constexpr int kSendingFormat = 1203;
constexpr int kReceivingFormat = 1204;
constexpr int kUnloggedMessage = 8;
constexpr size_t kResourceMax = 255;  // a 256-byte buffer
constexpr size_t kLabelMax = 63;
constexpr size_t kPathShortened = 50;  // longer paths show only the first and last names
constexpr size_t kPathMax = 60;

// The window of the run and the context host mode serves in it.
struct HostWindow {
    Window window = 0;
    // The text a line is to show, handed from hostShowText to the handler,
    // which alone may set the window's controls.
    std::string lineBuffer;
    size_t lineWidth = kLineWidth;
    ControlHold control{kHostModeWindowId};
    FsContext context;

    void reset() {
        window = 0;
        lineBuffer.clear();
        lineWidth = kLineWidth;
        control.drop();
        context = FsContext{};
    }
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
HostWindow modeWindow;

void trimSpaces(std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    s = s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string resourceText(int id, size_t max) {
    std::string text = load_string(id).value_or("");
    if (text.size() > max) text.resize(max);
    return text;
}

// The lines as wide as the window, the Stop button in its middle; a line
// shown before keeps its text, centred in its new width.
void layOut(Window dialog) {
    const int width = get_client_rect(dialog).right / kUnitsPerCell;
    const int extra = std::max(0, width - kClientWidth);
    modeWindow.lineWidth = kLineWidth + static_cast<size_t>(extra);
    for (int line = 0; line < 3; ++line) {
        set_control_rect(dialog, kFirstLineControl + line, 1, 1 + line, static_cast<int>(modeWindow.lineWidth), 1);
        std::string text = get_item_text(dialog, kFirstLineControl + line);
        trimSpaces(text);
        fit_text(text, modeWindow.lineWidth, kCentred);
        set_item_text(dialog, kFirstLineControl + line, text);
    }
    set_control_rect(dialog, kStopButton, kStopCol + extra / 2, 5, kStopWidth, 1);
}

int hostWindowHandler(Window dialog, int code, long info) {
    switch (code) {
    case DLG_SIZE: layOut(dialog); return 1;
    case DLG_INIT:
        modeWindow.window = dialog;
        layOut(dialog);
        modeWindow.control.take();
        set_window_help(dialog, "Host mode");
        // The stop poll takes Ctrl+X; other keys reach the window, whose
        // Stop button is its cancel.
        set_window_keys(dialog, {{"F1", "Help"}, {"Ctrl+X", "Stop"}, {"Esc", "Stop"}, {"Tab", "Next"}});
        theStopRequest.general_Status = kNoStop;
        return 1;
    case kShowLineBase + kFirstLineControl:
    case kShowLineBase + kFirstLineControl + 1:
    case kShowLineBase + kFirstLineControl + 2:
        set_item_text(dialog, code - kShowLineBase, modeWindow.lineBuffer);
        return 1;
    case DLG_CANCEL:
    case DLG_NO: theStopRequest.request(kStopRequested, kHostModeWindowId); return 1;
    case DLG_CLOSE:
        theStopRequest.request(kWindowClosed, kHostModeWindowId);
        blkreport(0);
        modeWindow.window = 0;
        modeWindow.lineWidth = kLineWidth;
        return 0;
    case DLG_CHAR: unclaimed_key(static_cast<int>(info & 0xFFFF)); return 1;
    case DLG_OK:
    case kAlertButton: sound_beep(); return 1;
    case DLG_ACTIVATE: return 1;
    default: report_unexpected_event(kHostModeWindowId, code, info); return 1;
    }
}

void showFormatted(int formatId, std::string_view name) {
    std::string text = format_resource(resourceText(formatId, kLabelMax), {name});
    log_write(text, kLogTimed);
    hostShowText(3, text);
}

}  // namespace

Window hostWindow() { return modeWindow.window; }

FsContext& hostContext() { return modeWindow.context; }

void hostWindowReset() { modeWindow.reset(); }

int hostWindowOpen() {
    if (modeWindow.window != 0) {
        bring_window_to_top(modeWindow.window);
        return 0;
    }
    select_colors(kHostModeWindowId);
    if (create_dialog(kModeless, kHostModeWindowId, hostWindowHandler, 0) == 0) {
        // Without its window host mode could be stopped only by the cancel key.
        report_dialog_failure(kHostModeWindowId);
        return 0;
    }
    enable_menus_for(kHostModeWindowId);
    return 1;
}

void hostWindowRun() {
    flush_events();
    hostRun(hostContext(), hostPoll);
    hostWindowClose();
}

void hostWindowClose() {
    theStopRequest.general_Status = kNoStop;
    if (modeWindow.window != 0) {
        blkreport(0);
        Window closing = modeWindow.window;
        modeWindow.window = 0;
        modeWindow.lineWidth = kLineWidth;
        close_window(closing);
    }
    // Given back even when the user closed the window from its frame, so
    // that the menus do not stay disabled.
    if (modeWindow.control.held()) {
        modeWindow.control.give_back();
        enable_menus_for(kControllingWindowId);
    }
}

int host_mode_open(Window controlling) {
    if (hostWindowOpen() != 1) return 0;
    if (controlling != 0) enable_window(controlling, false);
    hostWindowRun();
    if (controlling != 0) enable_window(controlling, true);
    return 1;
}

void hostShowText(int line, std::string_view text) {
    if (line < 1 || line > 3) return;
    std::string shown = visible_text(text);
    fit_text(shown, modeWindow.lineWidth, kCentred);
    modeWindow.lineBuffer = shown;
    if (modeWindow.window != 0) post_command(modeWindow.window, kShowLineBase + kFirstLineControl + line - 1);
    flush_events();
    trace_status(text);
}

void hostShowMessage(int line, int n, bool logged) {
    std::string text = n == 0 ? std::string() : resourceText(kMessageBase + n, kResourceMax);
    if (logged && !text.empty() && n != kUnloggedMessage) log_write(text, kLogTimed);
    hostShowText(line, text);
}

void hostLogMessage(int n) {
    std::string text = n == 0 ? std::string() : resourceText(kMessageBase + n, kResourceMax);
    if (!text.empty() && n != kUnloggedMessage) log_write(text, kLogTimed);
}

void hostShowLogged(int line, std::string_view text) {
    log_write(text, kLogTimed);
    hostShowText(line, text);
}

std::string hostPathText(const FsContext& fs) {
    std::string label = resourceText(kPathLabel, kLabelMax);
    const FsEntry* first = fs.path.first();
    if (!first) return label;
    // A wider window shows as many more characters of the path.
    const size_t wider = modeWindow.lineWidth - kLineWidth;
    std::string text = label + " " + first->name;
    for (const FsEntry* e = fs.path.after(first); e && text.size() <= kPathShortened + wider; e = fs.path.after(e))
        text += "\\" + e->name;
    if (text.size() > kPathShortened + wider) text = label + " " + first->name + "\\...\\" + fs.path.last()->name;
    if (text.size() > kPathMax + wider) text.resize(kPathMax + wider);
    return text;
}

void hostShowPath(const FsContext& fs) {
    std::string text = hostPathText(fs);
    log_write(text, kLogTimed);
    hostShowText(2, text);
}

void hostShowSending(std::string_view name) { showFormatted(kSendingFormat, name); }

void hostShowReceiving(std::string_view name) { showFormatted(kReceivingFormat, name); }

int hostPoll() {
    if (kbd_cancel() != 0 || cancel_check(kCallerHostWait) != 0) return kErrSessionEnded;
    return 0;
}

}  // namespace korvan
