// The phase and progress reports of a file request: the status lines of the
// transfer, the block and byte counts, the progress bar of the current file,
// the peer's progress texts, and the user's stop request taken at each of
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fs/fsutil.h"

namespace korvan {

// Shows string resource 1400 + status on status line `line` (status 0: an
// empty line); statuses 7 and 27-30 also go to the log.
void xfer_status_message(int line, int status);

// Each shows its progress on status line 2, then takes a pending stop
// request: 0 when the user asked to stop, else 1.
int xfer_progress_received(uint32_t blocks, uint32_t bytes);
int xfer_progress_sent(uint32_t blocks, uint32_t bytes);
int xfer_progress_translating(std::string_view text);

// These four as the reports a transfer request carries.
const TransferReports& xfer_reports();

// The file about to move: its size (from its source entry) for the progress
// bar, and the batch's bytes before it and in all for the file counter.
void xfer_progress_file(uint32_t size, uint64_t batchDone, uint64_t batchTotal);
// The current file failed or was stopped: its bar stays where it got to,
// without the rate and the time left.
void xfer_progress_ended();
// Called with the text of line 4 (the bar, or the peer's words while it
// translates) each time it is shown: a run without a screen shows it its own
// way. An empty function: none. The reset removes it.
using ProgressWatcher = std::function<void(std::string_view text)>;
void xfer_progress_watch(ProgressWatcher watcher);

// The file in progress as in a program just started: none.
void xfer_progress_reset();

// The progress bar of a file of `size` bytes of which `bytes` have moved in
// `elapsedMs`: the bar, the percentage and, once a rate can be told, the
// rate in bytes a second and the time left, reckoned over at least a
// second. At most 53 characters.
std::string progress_bar_text(uint64_t bytes, uint64_t size, int64_t elapsedMs);

}  // namespace korvan
