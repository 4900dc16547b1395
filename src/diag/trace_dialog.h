// The trace dialog (Shift+Ctrl+T): switches the trace file on or off.
#pragma once

namespace korvan {

constexpr int kTraceDialogId = 286;

// Opens the modal trace dialog and returns when it has closed.
void trace_dialog_open();

}  // namespace korvan
