// The dialogs of a transfer batch: the modeless status window (273) with the
// phase, progress, result and error of the current file and the file
// counter, and the modal name (275), replace (277), duplicate (278) and
// continue (284) dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// Modal dialogs; the caller sets their texts with set_dialog_texts first.
// 1 confirmed (dialog_text(2) is the name), 2 cancelled.
int ask_target_name();
// 1 look for another name, 4 replace.
int ask_replace();
void note_duplicate();
// 2 stop, 5 continue, 6 stop and close the status window.
int ask_continue();

// Called with a modal dialog's id just before it opens: a scripted run types
// its answer then (keys typed earlier go to the status window while a file
// moves). An empty function removes it.
void set_modal_dialog_observer(std::function<void(int id)> observer);

// The handlers, for tests that drive a dialog modeless.
int status_window_handler(Window dialog, int code, long info);
int name_dialog_handler(Window dialog, int code, long info);

}  // namespace korvan
