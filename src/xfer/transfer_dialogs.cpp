// The transfer status window and the name, replace, duplicate and continue
// dialogs: their handlers, the texts that reach the status window through
// one buffer (only a dialog's own handler may set its controls), and the
// answers each modal dialog returns.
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

constexpr char kTransferHelp[] = "File transfer";
// Texts for the status window go into one shared buffer, and a posted code tells the window's
// handler which item to copy it to, so a code must be handled before the next text is stored. The
// modal dialogs answer through file variables: the ask functions preset the cautious answer, run
// the dialog and read what its handler left. Handlers return 1 to stay open and 0 to close. Stop
// and close requests made during a batch go to theStopRequest, while the finished flag turns the
// same buttons into ways to close the window.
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
constexpr int kEndFormat = 1437;       // files transferred, failed, not tried
constexpr int kEndBytesFormat = 1438;  // then the bytes that arrived
constexpr int kLinkLostText = 1439;
constexpr int kSessionEndedText = 1441;
constexpr int kStopButton = 2;

// Items of the name, replace, duplicate and continue dialogs.
constexpr int kNameTitle = 4, kNameSource = 5, kNameField = 6, kNameFolder = 7;
constexpr int kNameFieldAltered = 20;
constexpr int kPairFirst = 5, kPairSecond = 6;
// The name and replace dialogs: Skip, and the box that gives the answer for
// all the rest of the batch.
constexpr int kSkipButton = 8, kForAllBox = 9;
constexpr int kContinueCounter = 4;
constexpr int kContinueReason1 = 7, kContinueReason2 = 8;
constexpr size_t kContinueWidth = 46;
// These item numbers are also the answers ask_continue returns, so changing the layout changes
// what its callers see.
constexpr int kContinueGoOn = 5, kContinueStopAndClose = 6;

// The status window, the texts on their way to it, and the hook the modal
// dialogs call as they open.
struct TransferDialogs {
    Window statusWindow = 0;
    bool finished = false;
    // The close box was pressed while the batch ran: the window stays, with
    // its Stop, until the batch is over, and closes then.
    bool closeWhenDone = false;
    std::string itemBuffer;
    CodePage itemPage = CodePage::Cp437;  // how the item's text is read
    std::string counterText;
    int counterFiles = 0;
    ControlHold control{kStatusWindowId};
    // The file panes, which re-read the target folder after a batch.
    Window panesWindow = 0;
    std::function<void(int)> modalObserver;

    void reset() {
        statusWindow = 0;
        finished = false;
        closeWhenDone = false;
        itemBuffer.clear();
        itemPage = CodePage::Cp437;
        counterText.clear();
        counterFiles = 0;
        control.drop();
        panesWindow = 0;
        modalObserver = nullptr;
    }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
TransferDialogs theDialogs;

// Hands a text to the status window's item; nothing shows while it is closed.
void showInItem(int item, std::string_view text, CodePage page = CodePage::Cp437) {
    theDialogs.itemBuffer.assign(text);
    theDialogs.itemPage = page;
    if (theDialogs.statusWindow != 0) post_command(theDialogs.statusWindow, kShowItemBase + item);
}

// The button or Cancel after the batch: the target pane re-reads its folder
// if the user wants that, and the window closes.
int closeAfterBatch() {
    const bool refresh = theSettings.direction == 1 ? theSettings.refresh_right != 0 : theSettings.refresh_left != 0;
    if (refresh && theDialogs.panesWindow != 0) post_command(theDialogs.panesWindow, kRefreshPanes);
    theStopRequest.general_Status = kNoStop;
    theDialogs.statusWindow = 0;
    theDialogs.control.give_back();
    return 0;
}

// Codes 1005 and 1007 are refused on purpose of the list: the direction and the "to" text are set
// once in DLG_INIT and never travel through the buffer.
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

void logLine(int formatId, std::string_view line, CodePage page) {
    log_write(format_resource(get_string(formatId), {line}), kLogContinued, page);
}

void showNamed(int item, int logFormat, std::string_view name, std::string_view formatName, CodePage page) {
    const std::string line = format_resource(get_string(kSourceFormat), {name, formatName});
    trace_status(line);
    logLine(logFormat, line, page);
    showInItem(item, centred(line, kLineWidth), page);
}

// How the names of the batch are spelt: a Macintosh name in the
// Macintosh's characters.
CodePage sourcePage() {
    const TransferJob* job = current_job();
    return job && transfer_kind(*job) == TransferKind::Receive ? CodePage::MacRoman : CodePage::Cp437;
}
CodePage targetPage() { return naming_for_macintosh() ? CodePage::MacRoman : CodePage::Cp437; }

// The shared rule of the modal dialogs for what none of them expects; F1
// is help.
int otherCode(int dialogId, int code, long info) {
    switch (code) {
    case DLG_CHAR: unclaimed_key(static_cast<int>(info & 0xFFFF)); return 1;
    case DLG_ACTIVATE: return 1;
    default: report_unexpected_event(dialogId, code, info); return 1;
    }
}

bool validName(std::string_view text) {
    // An empty field passes, so the user can clear it before typing another name. Between batches
    // naming_for_macintosh is false and the DOS rule applies.
    if (text.empty()) return true;
    return naming_for_macintosh() ? valid_mac_name(text) : valid_dos_name(text);
}

// Takes the name field's text when it is valid, else puts the last valid
// name back; false then.
bool checkNameField(Window dialog, std::string& lastValid) {
    const std::string text = get_item_text(dialog, kNameField);
    if (validName(text)) {
        lastValid = text;
        return true;
    }
    set_item_text(dialog, kNameField, lastValid);
    sound_beep();
    return false;
}

// The replace and duplicate dialogs show the source file and the name.
void showPair(Window dialog, std::string_view first, std::string_view second) {
    set_item_codepage(dialog, kPairFirst, sourcePage());
    set_item_codepage(dialog, kPairSecond, targetPage());
    set_item_text(dialog, kPairFirst, first);
    set_item_text(dialog, kPairSecond, second);
    sound_beep();
}

// Runs modal dialog `id` and returns what closed it; 0 (reported) when it
// cannot be created.
int runModal(int id, DialogHandler handler) {
    if (theDialogs.modalObserver) theDialogs.modalObserver(id);
    select_colors(id);
    const int answer = exec_dialog(id, [&handler](Window dialog, int code, long info) {
        if (code == DLG_INIT) set_window_help(dialog, kTransferHelp);
        return handler(dialog, code, info);
    });
    if (answer == 0) report_dialog_failure(id);
    return answer;
}

}  // namespace

int status_window_handler(Window dialog, int code, long info) {
    switch (code) {
    case DLG_INIT: {
        theDialogs.statusWindow = dialog;
        theDialogs.control.take();
        set_window_help(dialog, kTransferHelp);
        theStopRequest.general_Status = kNoStop;
        theDialogs.finished = false;
        theDialogs.closeWhenDone = false;
        const std::string direction = get_string(theSettings.direction == 1 ? kLeftToRightText : kRightToLeftText);
        log_write(direction, kLogTimed);
        set_item_text(dialog, kItemDirection, centred(direction, kLineWidth));
        set_item_text(dialog, kItemTo, centred(get_string(kToText), kLineWidth));
        set_item_text(dialog, kItemLine1, centred(get_string(kWaitingText), kLineWidth));
        set_item_text(dialog, kItemButton, get_string(kRunningButton));
        return 1;
    }
    case DLG_OK:
        if (theDialogs.finished) return closeAfterBatch();
        sound_beep();
        return 1;
    case DLG_CANCEL:
    case DLG_NO:
        if (theDialogs.finished) return closeAfterBatch();
        theStopRequest.request(kStopRequested, kStatusWindowId);
        return 1;
    case DLG_CLOSE:
        if (!theDialogs.finished) {
            // Closed now, the rest of the batch would run where no one sees
            // it and no Stop can reach it.
            theStopRequest.request(kWindowClosed, kStatusWindowId);
            theDialogs.closeWhenDone = true;
            return 1;
        }
        theDialogs.statusWindow = 0;
        theDialogs.control.give_back();
        return 0;
    case DLG_CHAR:
        // Help waits for its reader: while the batch runs it would hold the
        // line still until the far end gave up.
        if (theDialogs.finished) unclaimed_key(static_cast<int>(info & 0xFFFF));
        else sound_beep();
        return 1;
    case DLG_ACTIVATE: return 1;
    case kFinishCode:
        // Stop has nothing left to stop.
        enable_item(dialog, kStopButton, false);
        return 1;
    default:
        if (showsItem(code)) {
            set_item_codepage(dialog, code - kShowItemBase, theDialogs.itemPage);
            set_item_text(dialog, code - kShowItemBase, theDialogs.itemBuffer);
            return 1;
        }
        report_unexpected_event(kStatusWindowId, code, info);
        return 1;
    }
}

bool xfer_status_open() {
    if (theDialogs.statusWindow != 0) {
        bring_window_to_top(theDialogs.statusWindow);
        return false;
    }
    select_colors(kStatusWindowId);
    if (create_dialog(kModeless, kStatusWindowId, status_window_handler, 0) == 0)
        report_dialog_failure(kStatusWindowId);
    else enable_menus_for(kStatusWindowId);
    return true;
}

void xfer_status_close() {
    if (theDialogs.statusWindow != 0) {
        const Window closing = theDialogs.statusWindow;
        theDialogs.statusWindow = 0;
        close_window(closing);
    }
    theDialogs.control.give_back();
}

void xfer_status_finished() {
    if (theDialogs.closeWhenDone) {
        theDialogs.closeWhenDone = false;
        theDialogs.finished = true;
        theStopRequest.general_Status = kNoStop;
        xfer_status_close();
        return;
    }
    theDialogs.finished = true;
    sound_beep();
    theStopRequest.general_Status = kNoStop;
    std::string text = get_string(kFinishedButton);
    if (text.size() > kButtonTextMax) text.resize(kButtonTextMax);
    showInItem(kItemButton, text);
    if (theDialogs.statusWindow != 0) post_command(theDialogs.statusWindow, kFinishCode);
}

Window xfer_status_window() { return theDialogs.statusWindow; }
bool xfer_status_is_finished() { return theDialogs.finished; }

void xfer_status_panes(Window panes) { theDialogs.panesWindow = panes; }

void xfer_status_line(int n, std::string_view text) {
    const int item = n == 1 ? kItemLine1 : n == 2 ? kItemLine2 : n == 3 ? kItemLine3 : kItemLine4;
    showInItem(item, centred(text, kLineWidth));
    trace_status(text);
}

void xfer_status_bar(std::string_view text) { showInItem(kItemLine4, centred(text, kLineWidth)); }

void xfer_status_source(std::string_view name, std::string_view formatName) {
    showNamed(kItemSource, kSourceLogFormat, name, formatName, sourcePage());
}

void xfer_status_target(std::string_view name, std::string_view formatName) {
    showNamed(kItemTarget, kTargetLogFormat, name, formatName, targetPage());
}

void xfer_status_counter(int j, int n) {
    theDialogs.counterFiles = n;
    theDialogs.counterText =
        n < 2 ? std::string()
              : format_resource(get_string(kCounterFormat), {static_cast<long>(j), static_cast<long>(n)});
    showInItem(kItemCounter, centred(theDialogs.counterText, kLineWidth));
}

void xfer_status_counter_bytes(uint64_t done, uint64_t total) {
    if (theDialogs.counterFiles < 2) return;
    std::string text = theDialogs.counterText;
    text += format_resource(get_string(kCounterBytesFormat), {static_cast<long>(done), static_cast<long>(total)});
    showInItem(kItemCounter, centred(text, kLineWidth));
}

const std::string& xfer_counter_text() { return theDialogs.counterText; }

std::pair<std::string, std::string> split_line(std::string_view text, size_t width) {
    if (text.size() <= width) return {std::string(text), std::string()};
    size_t cut = text.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) cut = width;
    std::string_view rest = text.substr(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    return {std::string(text.substr(0, cut)), std::string(rest)};
}

void xfer_status_error(std::string_view text) {
    const auto [first, second] = split_line(text, kLineWidth);
    xfer_status_line(3, first);
    if (!second.empty()) xfer_status_line(4, second);
}

void xfer_status_end(const BatchTally& tally) {
    std::string text =
        format_resource(get_string(kEndFormat), {static_cast<long>(tally.transferred), static_cast<long>(tally.failed),
                                                 static_cast<long>(tally.notTried)});
    const std::string bytes = format_resource(get_string(kEndBytesFormat), {static_cast<long>(tally.bytesDone),
                                                                            static_cast<long>(tally.bytesTotal)});
    if (text.size() + bytes.size() <= kLineWidth) text += bytes;
    log_write(text, kLogTimed);
    // A batch of one file has no counter: its status lines say it all.
    if (tally.transferred + tally.failed + tally.notTried >= 2) {
        theDialogs.counterText = text;
        showInItem(kItemCounter, centred(text, kLineWidth));
    }
    if (tally.linkLost) {
        const std::string lost = get_string(tally.lineDead ? kLinkLostText : kSessionEndedText);
        log_write(lost, kLogTimed);
        xfer_status_line(1, lost);
    }
}

void set_modal_dialog_observer(std::function<void(int id)> observer) { theDialogs.modalObserver = std::move(observer); }

NameAnswer ask_target_name(std::string_view source, std::string_view folder, std::string_view proposal) {
    std::string lastValid(proposal);
    NameAnswer result;
    bool forAll = false;
    const int answer = runModal(kNameDialogId, [&](Window dialog, int code, long info) {
        switch (code) {
        case DLG_INIT: {
            // The system the name is for: a PC-to-PC batch names PC files either way.
            const std::string side = get_string(naming_for_macintosh() ? kTargetIsMacintosh : kTargetIsPc);
            set_item_text(dialog, kNameTitle,
                          centred(format_resource(get_string(kNameTitleFormat), {std::string_view(side)}),
                                  kNameDialogWidth));
            set_item_codepage(dialog, kNameSource, sourcePage());
            set_item_codepage(dialog, kNameFolder, targetPage());
            set_item_codepage(dialog, kNameField, targetPage());
            set_item_text(dialog, kNameSource, centred(source, kNameDialogWidth));
            set_item_text(dialog, kNameFolder, centred(folder, kNameDialogWidth));
            set_item_text(dialog, kNameField, lastValid);
            check_box(dialog, kForAllBox, false);
            set_focus(dialog, kNameField);
            select_item_text(dialog, kNameField, 0, -1);
            return 1;
        }
        case kNameField:
        case kNameFieldAltered: checkNameField(dialog, lastValid); return 1;
        case kForAllBox:
            forAll = !forAll;
            check_box(dialog, kForAllBox, forAll);
            return 1;
        case DLG_OK: {
            // The field reports each change; a text put in by the program (or
            // a layout without the report) is checked here as well.
            if (!checkNameField(dialog, lastValid)) return 1;
            std::string name = get_item_text(dialog, kNameField);
            const int conflict = find_name_conflict(name, false);
            if (conflict == kSkippedByUser) {
                result.choice = NameChoice::Skip;
                return 0;
            }
            if (conflict != kNoConflict) {
                // With automatic renaming no note told the user why.
                if (theSettings.auto_rename == 1) sound_beep();
                return 1;
            }
            result.choice = NameChoice::Confirmed;
            result.name = std::move(name);
            return 0;
        }
        case kSkipButton: result.choice = NameChoice::Skip; return 0;
        case DLG_CANCEL:
        case DLG_CLOSE: return 0;
        default: return otherCode(kNameDialogId, code, info);
        }
    });
    // Only an accepted name or Skip close the dialog with an answer; a
    // dialog that could not be shown cancels.
    if (answer != DLG_OK && answer != kSkipButton) return NameAnswer{};
    result.forAll = forAll;
    return result;
}

ReplaceChoice ask_replace(std::string_view source, std::string_view name) {
    bool forAll = false;
    const int answer = runModal(kReplaceDialogId, [&](Window dialog, int code, long info) {
        switch (code) {
        case DLG_INIT:
            check_box(dialog, kForAllBox, false);
            showPair(dialog, source, name);
            return 1;
        case kForAllBox:
            forAll = !forAll;
            check_box(dialog, kForAllBox, forAll);
            return 1;
        case DLG_OK:
        case DLG_CANCEL:
        case DLG_CLOSE:
        case DLG_NO:
        case kSkipButton: return 0;
        default: return otherCode(kReplaceDialogId, code, info);
        }
    });
    ReplaceChoice choice;
    choice.answer = answer == DLG_NO        ? ReplaceAnswer::Replace
                    : answer == kSkipButton ? ReplaceAnswer::Skip
                                            : ReplaceAnswer::LookAgain;
    // Closing the dialog is no answer to keep.
    choice.forAll = forAll && (answer == DLG_NO || answer == kSkipButton || answer == DLG_OK);
    return choice;
}

void note_duplicate(std::string_view source, std::string_view name) {
    runModal(kDuplicateDialogId, [&](Window dialog, int code, long info) {
        switch (code) {
        case DLG_INIT: showPair(dialog, source, name); return 1;
        case DLG_OK:
        case DLG_CANCEL:
        case DLG_CLOSE: return 0;
        default: return otherCode(kDuplicateDialogId, code, info);
        }
    });
}

ContinueAnswer ask_continue(std::string_view reason) {
    const std::pair<std::string, std::string> lines = split_line(reason, kContinueWidth);
    const int answer = runModal(kContinueDialogId, [&](Window dialog, int code, long info) {
        switch (code) {
        case DLG_INIT:
            set_item_text(dialog, kContinueCounter, theDialogs.counterText);
            set_item_text(dialog, kContinueReason1, lines.first);
            set_item_text(dialog, kContinueReason2, lines.second);
            sound_beep();
            return 1;
        case DLG_CANCEL:
        case DLG_CLOSE:
        case kContinueGoOn:
        case kContinueStopAndClose: return 0;
        default: return otherCode(kContinueDialogId, code, info);
        }
    });
    switch (answer) {
    case kContinueGoOn: return ContinueAnswer::GoOn;
    case kContinueStopAndClose: return ContinueAnswer::StopAndClose;
    default: return ContinueAnswer::Stop;
    }
}

void xfer_dialogs_reset() { theDialogs.reset(); }

}  // namespace korvan
