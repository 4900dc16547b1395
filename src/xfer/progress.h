// The phase and progress reports of a file request: the status lines of the
// transfer, the block and byte counts, the peer's progress texts, and the
// user's stop request taken at each of them.
#pragma once

#include <cstdint>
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

}  // namespace korvan
