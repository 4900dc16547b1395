// Phase and progress reports of a file request, the progress bar of the
// current file, and the stop request taken at each block.
#include "xfer/progress.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "conn/status.h"
#include "diag/log.h"
#include "resources/strings.h"
#include "xfer/transfer_dialogs.h"

namespace korvan {

namespace {

constexpr int kStatusTextBase = 1400;     // status k: resource 1400 + k
constexpr int kReceivedFormat = 1421;     // blocks and bytes received
constexpr int kSentFormat = 1422;         // blocks and bytes sent
constexpr int kTranslatingFormat = 1423;  // the peer's progress text
constexpr int kBarWithRate = 1434;        // bar, percentage, rate, time left
constexpr int kBarAlone = 1435;           // bar and percentage
constexpr int kProgressLine = 2;
constexpr int64_t kRateSpanMs = 1000;  // a rate over less than a second says nothing
constexpr size_t kBarCells = 20;
constexpr size_t kLineMax = 53;
constexpr char kDoneCell = '\xDB';  // CP437 full block
constexpr char kToDoCell = '\xB0';  // CP437 light shade

// Statuses that mark a step of a transfer worth keeping in the log.
constexpr bool logged(int status) {
    return status == 7 || (status >= 27 && status <= 30) || status == kStatusVerifying;
}

using Clock = std::chrono::steady_clock;

// The file in progress: its size, the bytes of it moved so far, when its
// data began to move, and the batch's bytes around it.
struct FileProgress {
    uint32_t size = 0;
    uint64_t moved = 0;
    uint64_t batchDone = 0;
    uint64_t batchTotal = 0;
    Clock::time_point start = Clock::now();
    // Shown the bar too, where a run without a screen shows it.
    ProgressWatcher watcher;

    void reset() { *this = FileProgress{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
FileProgress theFile;

// The bar on status line 4 and to the watcher.
void showBar(std::string_view text) {
    xfer_status_bar(text);
    if (theFile.watcher) theFile.watcher(text);
}

int goOn(int caller) { return cancel_check(caller) == 0 ? 1 : 0; }

std::string timeText(uint64_t seconds) {
    const uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    std::string text;
    if (h > 0) {
        text = std::to_string(h);
        text += ':';
        if (m < 10) text += '0';
    }
    text += std::to_string(m);
    text += ':';
    if (s < 10) text += '0';
    text += std::to_string(s);
    return text;
}

// The bar and the counter after `bytes` of the current phase.
void showMoved(uint32_t bytes) {
    theFile.moved = bytes;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - theFile.start).count();
    showBar(progress_bar_text(bytes, theFile.size, elapsed));
    xfer_status_counter_bytes(theFile.batchDone + std::min<uint64_t>(bytes, theFile.size), theFile.batchTotal);
}

}  // namespace

std::string progress_bar_text(uint64_t bytes, uint64_t size, int64_t elapsedMs) {
    const uint64_t moved = std::min(bytes, size);
    const uint64_t percent = size == 0 ? 100 : moved * 100 / size;
    const size_t filled = size == 0 ? kBarCells : static_cast<size_t>(moved * kBarCells / size);
    std::string bar(filled, kDoneCell);
    bar.append(kBarCells - filled, kToDoCell);
    std::string text;
    if (bytes == 0 || elapsedMs < kRateSpanMs) {
        text = format_resource(get_string(kBarAlone), {std::string_view(bar), static_cast<long>(percent)});
    } else {
        const uint64_t rate = bytes * 1000 / static_cast<uint64_t>(elapsedMs);
        const uint64_t left = rate == 0 ? 0 : (size - moved + rate - 1) / rate;
        const std::string leftText = timeText(left);
        text = format_resource(get_string(kBarWithRate), {std::string_view(bar), static_cast<long>(percent),
                                                          static_cast<long>(rate), std::string_view(leftText)});
    }
    if (text.size() > kLineMax) text.resize(kLineMax);
    return text;
}

void xfer_progress_file(uint32_t size, uint64_t batchDone, uint64_t batchTotal) {
    theFile.size = size;
    theFile.moved = 0;
    theFile.batchDone = batchDone;
    theFile.batchTotal = batchTotal;
    theFile.start = Clock::now();
    xfer_status_counter_bytes(batchDone, batchTotal);
}

void xfer_status_message(int line, int status) {
    const std::string text = status == 0 ? std::string() : get_string(kStatusTextBase + status);
    if (logged(status)) log_write(text, kLogTimed);
    // The rate counts from when the data begin to move, not from the
    // peer's work before them.
    if (status == kStatusSending || status == kStatusReceiving || status == kStatusVerifying)
        theFile.start = Clock::now();
    xfer_status_line(line, text);
    // A done file is all there, whatever its size after the translation.
    if (status == kStatusDone) {
        theFile.moved = theFile.size;
        showBar(progress_bar_text(theFile.size, theFile.size, 0));
        xfer_status_counter_bytes(theFile.batchDone + theFile.size, theFile.batchTotal);
    }
}

void xfer_progress_ended() {
    // The rate and the time left spoke of a transfer that no longer runs.
    if (theFile.moved > 0) showBar(progress_bar_text(theFile.moved, theFile.size, 0));
}

int xfer_progress_received(uint32_t blocks, uint32_t bytes) {
    xfer_status_line(kProgressLine, format_resource(get_string(kReceivedFormat),
                                                    {static_cast<long>(blocks), static_cast<long>(bytes)}));
    showMoved(bytes);
    return goOn(kCallerTransfer1);
}

int xfer_progress_sent(uint32_t blocks, uint32_t bytes) {
    xfer_status_line(kProgressLine,
                     format_resource(get_string(kSentFormat), {static_cast<long>(blocks), static_cast<long>(bytes)}));
    showMoved(bytes);
    return goOn(kCallerTransfer2);
}

int xfer_progress_translating(std::string_view text) {
    xfer_status_line(kProgressLine, format_resource(get_string(kTranslatingFormat), {text}));
    // While the peer works, its own words stand in for the bar.
    showBar(text);
    return goOn(kCallerTransfer3);
}

void xfer_progress_watch(ProgressWatcher watcher) { theFile.watcher = std::move(watcher); }

void xfer_progress_reset() { theFile.reset(); }

const TransferReports& xfer_reports() {
    static constexpr TransferReports reports{xfer_status_message, xfer_progress_received, xfer_progress_sent,
                                             xfer_progress_translating};
    return reports;
}

}  // namespace korvan
