// remotefs: the peer's disks through the request interface of a
// file-system context, each operation carried out as a dialogue of
// messages with the host over the block protocol.
#pragma once

#include <cstdint>

#include "fs/fsutil.h"

namespace korvan {

// 0, or the error the link died with; while set, every request but open
// and close fails at once with it. Open clears it.
extern uint16_t deadLinkError;
// The host's "B" parameter: the largest data block of a file transfer.
extern uint16_t peerBlockSize;
// 1 when the host's "O" parameter began with "S7".
extern uint16_t peerS7;

// Carries out fs.request on the peer's disks (1 open, 2 close, 5 next
// drive, 6 enter directory fs.arg, 15 get, 16 put, 17 translate with
// fs.transfer) and returns fs.fsError, which is 0 or the error number.
// Failures below it unwind to here and decide whether the session is
// closed or the link declared dead.
int remoteRequest(FsContext& fs);

}  // namespace korvan
