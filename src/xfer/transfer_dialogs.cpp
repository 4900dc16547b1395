// The transfer status window and the name, replace, duplicate and continue
// dialogs: their handlers, the texts that reach the status window through
// one buffer (only a dialog's own handler may set its controls), and the
// answers the engine reads.
#include "xfer/transfer_dialogs.h"

#include <string>
#include <utility>

#include "conn/settings.h"
#include "conn/status.h"
#include "diag/log.h"
#include "diag/reports.h"
#include "diag/trace.h"
#include "resources/colors.h"
#include "resources/control_record.h"
#include "resources/helpers.h"
#include "resources/strings.h"
#include "xfer/naming.h"
#include "xfer/transfer.h"

namespace korvan {

namespace {

constexpr int kShowItemBase = 1000;  // 1000 + item: show the buffer in it
constexpr int kFinishCode = 1100;    // the handler's part of finishing
constexpr int kRefreshPanes = 1203;  // asks the file panes to re-read the target folder
constexpr size_t kLineWidth = 53;
constexpr size_t kNameDialogWidth = 40;
constexpr size_t kButtonTextMax = 32;

constexpr int kLeftToRightText = 1401;
constexpr int kRightToLeftText = 1402;
constexpr int kCounterFormat = 1403;
constexpr int kSourceFormat = 1404;
constexpr int kToText = 1405;
constexpr int kWaitingText = 1406;
constexpr int kFinishedButton = 1408;
constexpr int kNameTitleFormat = 1412;
constexpr int kTargetIsPc = 1425;
constexpr int kTargetIsMacintosh = 1426;
constexpr int kSourceLogFormat = 1431;
constexpr int kTargetLogFormat = 1432;
constexpr int kRunningButton = 1433;
constexpr int kCounterBytesFormat = 1436;
constexpr int kStopButton = 2;

// Items of the name, replace, duplicate and continue dialogs.
constexpr int kNameTitle = 4, kNameSource = 5, kNameField = 6, kNameFolder = 7;
constexpr int kNameFieldAltered = 20;
constexpr int kPairFirst = 5, kPairSecond = 6;
constexpr int kContinueCounter = 4;
constexpr int kContinueGoOn = 5, kContinueStopAndClose = 6;

// The status window.
Window statusWindow = 0;
bool finished = false;
std::string itemBuffer;
std::string counterText;
int counterFiles = 0;
int16_t savedControl = 0;
bool controlTaken = false;
Window panesWindow = 0;

// The answers of the modal dialogs, and the name dialog's last valid name.
int nameAnswer = 0;
std::string lastValidName;
int replaceAnswer = 0;
int continueAnswer = 0;
std::function<void(int)> modalObserver;

// Hands a text to the status window's item; nothing shows while it is closed.
void showInItem(int item, std::string_view text) {
    itemBuffer.assign(text);
    if (statusWindow != 0) post_command(statusWindow, kShowItemBase + item);
}

void giveBackControl() {
    if (!controlTaken) return;
    controlTaken = false;
    RESET_Controlling_Window(kStatusWindowId, savedControl);
    enable_menus_for(Controlling_Window());
}

// The button or Cancel after the batch: the target pane re-reads its folder
// if the user wants that, and the window closes.
int closeAfterBatch() {
    const bool refresh = theSettings.direction == 1 ? theSettings.refresh_right != 0 : theSettings.refresh_left != 0;
    if (refresh && panesWindow != 0) post_command(panesWindow, kRefreshPanes);
    theStopRequest.general_Status = kNoStop;
    statusWindow = 0;
    giveBackControl();
    return 0;
}

bool showsItem(int code) {
    switch (code - kShowItemBase) {
    case kItemButton:
    case kItemSource:
    case kItemTarget:
    case kItemLine1:
    case kItemLine2:
    case kItemLine3:
    case kItemLine4:
    case kItemCounter: return true;
    default: return false;
    }
}

void logLine(int formatId, std::string_view line) {
    log_write(format_resource(get_string(formatId), {line}), kLogContinued);
}

void showNamed(int item, int logFormat, std::string_view name, std::string_view formatName) {
    const std::string line = format_resource(get_string(kSourceFormat), {name, formatName});
    trace_status(line);
    logLine(logFormat, line);
    showInItem(item, centred(line, kLineWidth));
}

// The shared rule of the modal dialogs for what none of them expects.
int otherCode(int dialogId, int code, long info) {
    switch (code) {
    case DLG_CHAR: sound_beep(); return 1;
    case DLG_ACTIVATE: return 1;
    default: report_unexpected_event(dialogId, code, info); return 1;
    }
}

bool validName(std::string_view text) {
    if (text.empty()) return true;
    return naming_for_macintosh() ? valid_mac_name(text) : valid_dos_name(text);
}

// Takes the name field's text when it is valid, else puts the last valid
// name back; false then.
bool checkNameField(Window dialog) {
    const std::string text = get_item_text(dialog, kNameField);
    if (validName(text)) {
        lastValidName = text;
        return true;
    }
    set_item_text(dialog, kNameField, lastValidName);
    sound_beep();
    return false;
}

int replaceHandler(Window dialog, int code, long info) {
    switch (code) {
    case DLG_INIT:
        replaceAnswer = 0;
        set_item_text(dialog, kPairFirst, dialog_text(0));
        set_item_text(dialog, kPairSecond, dialog_text(1));
        sound_beep();
        return 1;
    case DLG_OK:
    case DLG_CANCEL:
    case DLG_CLOSE: replaceAnswer = 1; return 0;
    case DLG_NO: replaceAnswer = 4; return 0;
    default: return otherCode(kReplaceDialogId, code, info);
    }
}

int duplicateHandler(Window dialog, int code, long info) {
    switch (code) {
    case DLG_INIT:
        set_item_text(dialog, kPairFirst, dialog_text(0));
        set_item_text(dialog, kPairSecond, dialog_text(1));
        sound_beep();
        return 1;
    case DLG_OK:
    case DLG_CANCEL:
    case DLG_CLOSE: return 0;
    default: return otherCode(kDuplicateDialogId, code, info);
    }
}

int continueHandler(Window dialog, int code, long info) {
    switch (code) {
    case DLG_INIT:
        continueAnswer = 0;
        set_item_text(dialog, kContinueCounter, counterText);
        sound_beep();
        return 1;
    case DLG_CANCEL:
    case DLG_CLOSE: continueAnswer = 2; return 0;
    case kContinueGoOn: continueAnswer = kContinueGoOn; return 0;
    case kContinueStopAndClose: continueAnswer = kContinueStopAndClose; return 0;
    default: return otherCode(kContinueDialogId, code, info);
    }
}

// Opens modal dialog `id`; false (reported) when it cannot be created.
bool runModal(int id, const DialogHandler& handler) {
    if (modalObserver) modalObserver(id);
    select_colors(id);
    if (create_dialog(kModal, id, handler, 0) != 0) return true;
    report_dialog_failure(id);
    return false;
}

}  // namespace

int status_window_handler(Window dialog, int code, long info) {
    switch (code) {
    case DLG_INIT: {
        statusWindow = dialog;
        SET_Controlling_Window(kStatusWindowId, savedControl);
        controlTaken = true;
        theStopRequest.general_Status = kNoStop;
        finished = false;
        const std::string direction = get_string(theSettings.direction == 1 ? kLeftToRightText : kRightToLeftText);
        log_write(direction, kLogTimed);
        set_item_text(dialog, kItemDirection, centred(direction, kLineWidth));
        set_item_text(dialog, kItemTo, centred(get_string(kToText), kLineWidth));
        set_item_text(dialog, kItemLine1, centred(get_string(kWaitingText), kLineWidth));
        set_item_text(dialog, kItemButton, get_string(kRunningButton));
        return 1;
    }
    case DLG_OK:
        if (finished) return closeAfterBatch();
        sound_beep();
        return 1;
    case DLG_CANCEL:
    case DLG_NO:
        if (finished) return closeAfterBatch();
        theStopRequest.request(kStopRequested, kStatusWindowId);
        return 1;
    case DLG_CLOSE:
        theStopRequest.request(kWindowClosed, kStatusWindowId);
        statusWindow = 0;
        giveBackControl();
        return 0;
    case DLG_CHAR: sound_beep(); return 1;
    case DLG_ACTIVATE: return 1;
    case kFinishCode:
        // Stop has nothing left to stop.
        enable_item(dialog, kStopButton, false);
        return 1;
    default:
        if (showsItem(code)) {
            set_item_text(dialog, code - kShowItemBase, itemBuffer);
            return 1;
        }
        report_unexpected_event(kStatusWindowId, code, info);
        return 1;
    }
}

bool xfer_status_open() {
    if (statusWindow != 0) {
        bring_window_to_top(statusWindow);
        return false;
    }
    select_colors(kStatusWindowId);
    if (create_dialog(kModeless, kStatusWindowId, status_window_handler, 0) == 0)
        report_dialog_failure(kStatusWindowId);
    else enable_menus_for(kStatusWindowId);
    return true;
}

void xfer_status_close() {
    if (statusWindow != 0) {
        const Window closing = statusWindow;
        statusWindow = 0;
        close_window(closing);
    }
    giveBackControl();
}

void xfer_status_finished() {
    finished = true;
    sound_beep();
    theStopRequest.general_Status = kNoStop;
    std::string text = get_string(kFinishedButton);
    if (text.size() > kButtonTextMax) text.resize(kButtonTextMax);
    showInItem(kItemButton, text);
    if (statusWindow != 0) post_command(statusWindow, kFinishCode);
}

Window xfer_status_window() { return statusWindow; }
bool xfer_status_is_finished() { return finished; }

void xfer_status_panes(Window panes) { panesWindow = panes; }

void xfer_status_line(int n, std::string_view text) {
    const int item = n == 1 ? kItemLine1 : n == 2 ? kItemLine2 : n == 3 ? kItemLine3 : kItemLine4;
    showInItem(item, centred(text, kLineWidth));
    trace_status(text);
}

void xfer_status_bar(std::string_view text) { showInItem(kItemLine4, centred(text, kLineWidth)); }

void xfer_status_source(std::string_view name, std::string_view formatName) {
    showNamed(kItemSource, kSourceLogFormat, name, formatName);
}

void xfer_status_target(std::string_view name, std::string_view formatName) {
    showNamed(kItemTarget, kTargetLogFormat, name, formatName);
}

void xfer_status_counter(int j, int n) {
    counterFiles = n;
    counterText = n < 2 ? std::string()
                        : format_resource(get_string(kCounterFormat), {static_cast<long>(j), static_cast<long>(n)});
    showInItem(kItemCounter, centred(counterText, kLineWidth));
}

void xfer_status_counter_bytes(uint64_t done, uint64_t total) {
    if (counterFiles < 2) return;
    std::string text = counterText;
    text += format_resource(get_string(kCounterBytesFormat), {static_cast<long>(done), static_cast<long>(total)});
    showInItem(kItemCounter, centred(text, kLineWidth));
}

const std::string& xfer_counter_text() { return counterText; }

void set_modal_dialog_observer(std::function<void(int id)> observer) { modalObserver = std::move(observer); }

int name_dialog_handler(Window dialog, int code, long info) {
    switch (code) {
    case DLG_INIT: {
        nameAnswer = 2;
        // The system the name is for: a PC-to-PC batch names PC files either way.
        const std::string side = get_string(naming_for_macintosh() ? kTargetIsMacintosh : kTargetIsPc);
        set_item_text(dialog, kNameTitle,
                      centred(format_resource(get_string(kNameTitleFormat), {std::string_view(side)}),
                              kNameDialogWidth));
        set_item_text(dialog, kNameSource, centred(dialog_text(0), kNameDialogWidth));
        set_item_text(dialog, kNameFolder, centred(dialog_text(1), kNameDialogWidth));
        lastValidName = dialog_text(2);
        set_item_text(dialog, kNameField, lastValidName);
        set_focus(dialog, kNameField);
        select_item_text(dialog, kNameField, 0, -1);
        return 1;
    }
    case kNameField:
    case kNameFieldAltered: checkNameField(dialog); return 1;
    case DLG_OK: {
        // The field reports each change; a text put in by the program (or
        // a layout without the report) is checked here as well.
        if (!checkNameField(dialog)) return 1;
        const std::string name = get_item_text(dialog, kNameField);
        if (find_name_conflict(name, false) != kNoConflict) {
            // With automatic renaming no note told the user why.
            if (theSettings.auto_rename == 1) sound_beep();
            return 1;
        }
        set_dialog_texts("", "", name, "");
        nameAnswer = 1;
        return 0;
    }
    case DLG_CANCEL:
    case DLG_CLOSE: nameAnswer = 2; return 0;
    default: return otherCode(kNameDialogId, code, info);
    }
}

int ask_target_name() {
    nameAnswer = 2;
    if (!runModal(kNameDialogId, name_dialog_handler)) return 2;
    return nameAnswer;
}

int ask_replace() {
    replaceAnswer = 1;
    if (!runModal(kReplaceDialogId, replaceHandler)) return 1;
    return replaceAnswer == 4 ? 4 : 1;
}

void note_duplicate() { runModal(kDuplicateDialogId, duplicateHandler); }

int ask_continue() {
    continueAnswer = 2;
    if (!runModal(kContinueDialogId, continueHandler)) return 2;
    return continueAnswer == 0 ? 2 : continueAnswer;
}

}  // namespace korvan
