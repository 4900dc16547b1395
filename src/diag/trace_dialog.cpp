// The trace dialog: a check box for the user's trace switch. OK opens a new
// trace file when the switch was turned on and closes the open one when it
// was turned off; an unchanged switch touches nothing.
#include "diag/trace_dialog.h"

#include "diag/reports.h"
#include "diag/trace.h"
#include "platform/ui/toolkit.h"
#include "resources/colors.h"
#include "resources/helpers.h"

namespace korvan {

bool trace_key(int key, bool shift, bool control) {
    if (key != kTraceKey) return false;
    if (shift && control) trace_dialog_open();
    return true;
}

namespace {

constexpr int kTraceBox = 4;

int handler(uint16_t& pending, Window dialog, int code, long info) {
    switch (code) {
    case DLG_INIT:
        set_window_help(dialog, "Trace");
        pending = trace_wanted();
        check_box(dialog, kTraceBox, pending != 0);
        return 1;
    case kTraceBox:
        pending = pending ? 0 : 1;
        check_box(dialog, kTraceBox, pending != 0);
        return 1;
    case DLG_OK:
        if (pending != trace_wanted()) {
            set_trace_wanted(pending);
            if (pending == 1) trace_open();
            else trace_close();
        }
        return 0;
    case DLG_CANCEL: return 0;
    case DLG_ACTIVATE: return 1;
    case DLG_CHAR: unclaimed_key(static_cast<int>(info & 0xFFFF)); return 1;
    default: report_unexpected_event(kTraceDialogId, code, info); return 1;
    }
}

}  // namespace

int trace_dialog_open() {
    uint16_t pending = 0;
    select_colors(kTraceDialogId);
    const int answer = exec_dialog(kTraceDialogId, [&pending](Window d, int code, long info) {
        return handler(pending, d, code, info);
    });
    if (answer == 0) report_dialog_failure(kTraceDialogId);
    return answer;
}

}  // namespace korvan
