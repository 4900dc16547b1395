// Phase and progress reports of a file request, and the stop request taken
// at each block.
#include "xfer/progress.h"

#include <string>

#include "conn/status.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "resources/strings.h"

namespace korvan {

namespace {

constexpr int kStatusTextBase = 1400;     // status k: resource 1400 + k
constexpr int kReceivedFormat = 1421;     // blocks and bytes received
constexpr int kSentFormat = 1422;         // blocks and bytes sent
constexpr int kTranslatingFormat = 1423;  // the peer's progress text
constexpr int kProgressLine = 2;

// Statuses that mark a step of a transfer worth keeping in the log.
constexpr bool logged(int status) { return status == 7 || (status >= 27 && status <= 30); }

// Status lines reach the trace as status records.
// FIXME: also show them in the transfer status window once it exists.
void showStatusLine(int /*line*/, std::string_view text) { trace_status(text); }

int goOn(int caller) { return cancel_check(caller) == 0 ? 1 : 0; }

}  // namespace

void xfer_status_message(int line, int status) {
    const std::string text = status == 0 ? std::string() : get_string(kStatusTextBase + status);
    if (logged(status)) log_write(text, kLogTimed);
    showStatusLine(line, text);
}

int xfer_progress_received(uint32_t blocks, uint32_t bytes) {
    showStatusLine(kProgressLine,
                   format_resource(get_string(kReceivedFormat), {static_cast<long>(blocks), static_cast<long>(bytes)}));
    return goOn(kCallerTransfer1);
}

int xfer_progress_sent(uint32_t blocks, uint32_t bytes) {
    showStatusLine(kProgressLine,
                   format_resource(get_string(kSentFormat), {static_cast<long>(blocks), static_cast<long>(bytes)}));
    return goOn(kCallerTransfer2);
}

const TransferReports& xfer_reports() {
    static constexpr TransferReports reports{xfer_status_message, xfer_progress_received, xfer_progress_sent,
                                             xfer_progress_translating};
    return reports;
}

int xfer_progress_translating(std::string_view text) {
    showStatusLine(kProgressLine, format_resource(get_string(kTranslatingFormat), {text}));
    return goOn(kCallerTransfer3);
}

}  // namespace korvan
