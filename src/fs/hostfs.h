// hostfs: host mode, where the peer is the master and this PC serves its own
// disks: the line is opened, a caller awaited, and the master's requests
// "1" to "9" answered with the local file system until the user stops.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "fs/fsutil.h"

namespace korvan {

// The largest file data block the host sends and accepts ("B4096").
constexpr int kHostBlockSize = 4096;
// The protocol version the host announces ("V1280"); its listings use the
// 1280 entry encoding.
constexpr uint16_t kHostProtoVersion = kProto1280;

// Called between commands: 0, or an error number when the user wants host
// mode to stop.
using HostPoll = std::function<int()>;

// How host mode ended.
enum class HostEnd : uint8_t {
    Stopped,         // the user's stop: the cancel key, a window, a quit signal
    SessionsServed,  // the number of sessions asked for has ended
    LineFailed,      // the line could not be opened (at the start or for the next caller)
};

// Runs host mode on `fs` (the left pane's context) until it ends: a failure
// to open the line, a stop through the cancel key or a window, or, when
// `sessions` is above 0, the end of that many sessions.
HostEnd hostRun(FsContext& fs, const HostPoll& poll, int sessions = 0);
// Host mode's state as in a program just started (hostRun starts from it).
void hostReset();

// True for a name that a request from the line may use: a valid DOS 8.3
// name of the current folder (no drive, no separator, no "." or "..").
bool hostNameAcceptable(std::string_view name);

}  // namespace korvan
