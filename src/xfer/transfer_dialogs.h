// The dialogs of a transfer batch: the modeless status window (273) with the
// phase, progress, result and error of the current file and the file
// counter, and the modal name (275), replace (277), duplicate (278) and
// continue (284) dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ui/toolkit.h"

namespace korvan {

constexpr int kStatusWindowId = 273;
constexpr int kNameDialogId = 275;
constexpr int kReplaceDialogId = 277;
constexpr int kDuplicateDialogId = 278;
constexpr int kContinueDialogId = 284;

// Items of the status window.
enum StatusItem : int {
    kItemButton = 1,
    kItemDirection = 5,
    kItemSource = 6,
    kItemTo = 7,
    kItemTarget = 8,
    kItemLine1 = 9,
    kItemLine2 = 10,
    kItemLine3 = 11,
    kItemLine4 = 12,
    kItemCounter = 13,
};

// Opens the status window: false when it was already open (it comes to the
// top), true otherwise, also when it could not be created (reported).
bool xfer_status_open();
void xfer_status_close();
// The batch is over: the button now closes the window.
void xfer_status_finished();
// The window while it is open, else 0.
Window xfer_status_window();
bool xfer_status_is_finished();
// The file panes' window, which the button asks to re-read the target
// folder after a batch when the settings want that.
void xfer_status_panes(Window panes);

// Status line n (1-3; any other n is line 4), centred, and the trace.
void xfer_status_line(int n, std::string_view text);
// Line 4 without a trace record: the progress bar, redrawn at every block.
void xfer_status_bar(std::string_view text);
void xfer_status_source(std::string_view name, std::string_view formatName);
void xfer_status_target(std::string_view name, std::string_view formatName);
// File j of n; empty for a batch of one file.
void xfer_status_counter(int j, int n);
// The counter with the batch's bytes: so far and in all (shown only when
// the counter is).
void xfer_status_counter_bytes(uint64_t done, uint64_t total);
// The counter text as last set (the continue dialog shows it).
const std::string& xfer_counter_text();

// A text too long for one line of `width` columns, split at the last space
// that lets its first part fit (or cut there when there is none): nothing
// is lost, the second part may be empty.
std::pair<std::string, std::string> split_line(std::string_view text, size_t width);
// The error text of a failed file on status lines 3 and 4, never cut.
void xfer_status_error(std::string_view text);

// How a batch ended: the files transferred, failed and never tried, the
// bytes of the files that arrived and of all of them, and whether the
// session was lost on the way (`lineDead`: with the line itself).
struct BatchTally {
    int transferred = 0;
    int failed = 0;
    int notTried = 0;
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0;
    bool linkLost = false;
    bool lineDead = false;
};
// The end line, in the log and, for a batch of two or more, in the
// counter's place; a lost link also on status line 1.
void xfer_status_end(const BatchTally& tally);

// Modal dialogs; each returns once it has closed, with what closed it.
// The name for the file `source` in `folder` (the text naming the target
// folder), the field holding `proposal` at first: the name the user
// confirmed, the file left out (Skip, or Skip in the replace dialog that
// the name opened), or the batch cancelled; `forAll` when the user asked
// for the same answer for the rest of the batch.
enum class NameChoice : uint8_t { Confirmed, Skip, Cancel };
struct NameAnswer {
    NameChoice choice = NameChoice::Cancel;
    std::string name;
    bool forAll = false;
};
NameAnswer ask_target_name(std::string_view source, std::string_view folder, std::string_view proposal);
// The name `name` of the file `source` is taken in the target folder.
enum class ReplaceAnswer : uint8_t { LookAgain, Replace, Skip };
struct ReplaceChoice {
    ReplaceAnswer answer = ReplaceAnswer::LookAgain;
    bool forAll = false;
};
ReplaceChoice ask_replace(std::string_view source, std::string_view name);
// An earlier file of the batch has the name `name`.
void note_duplicate(std::string_view source, std::string_view name);
// After a failed file (`reason`: its error number and text): the batch
// stops, goes on, or stops with the status window closed.
enum class ContinueAnswer : uint8_t { Stop, GoOn, StopAndClose };
ContinueAnswer ask_continue(std::string_view reason = {});

// Called with a modal dialog's id just before it opens: a scripted run types
// its answer then (keys typed earlier go to the status window while a file
// moves). An empty function removes it.
void set_modal_dialog_observer(std::function<void(int id)> observer);

// The status window's handler, for tests that drive it modeless.
int status_window_handler(Window dialog, int code, long info);

// The status window's state as in a program just started: no window, no
// texts, no hold on control, no panes, no observer (no window is closed and
// the menus are not told).
void xfer_dialogs_reset();

}  // namespace korvan
