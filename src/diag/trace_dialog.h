// The trace dialog (Shift+Ctrl+T): switches the trace file on or off.
#pragma once

namespace korvan {

constexpr int kTraceDialogId = 286;
// Ctrl+T; with Shift it opens the trace dialog wherever the keyboard is.
constexpr int kTraceKey = 20;

// The trace key as every window takes it: true when `key` is Ctrl+T, the
// dialog opened (and closed again) when Shift was held too.
bool trace_key(int key, bool shift, bool control);

// Runs the modal trace dialog; its answer: DLG_OK or DLG_CANCEL, 0 when it
// could not be opened (which has been reported).
int trace_dialog_open();

}  // namespace korvan
