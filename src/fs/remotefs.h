// remotefs: the peer's disks through the request interface of a
// file-system context, each operation carried out as a dialogue of
// messages with the host over the block protocol.
#pragma once

#include <cstdint>

#include "fs/fsutil.h"

namespace korvan {

// Carries out fs.request on the peer's disks (1 open, 2 close, 5 next
// drive, 6 enter directory fs.arg, 15 get, 16 put, 17 translate with
// fs.transfer) and returns fs.fsError, which is 0 or the error number.
// Failures below it unwind to here and decide whether the session is
// closed or the link declared dead.
int remoteRequest(FsContext& fs);
// The remote client's state as in a program just started.
void remoteReset();

}  // namespace korvan
