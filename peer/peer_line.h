// The peer's end of the line: COM1 of the project's serial driver joined to
// the endpoint the user names, a watch that turns the end of the line into
// the cancel that ends the block protocol's waits, and the host side of the
// session start.
#pragma once

#include <string>

namespace korvan::peer {

constexpr const char* kDefaultLine = "fd:0";

// True when the line is this program's standard input or output, so that
// nothing but the line may be written to standard output.
bool line_uses_stdio(const std::string& where);

// Joins COM1 to `where` (KXCOMn syntax) and opens it at `rate_bps` (which
// only a device uses). Returns an error text, empty on success.
std::string open_line(const std::string& where, int rate_bps);
void close_line();

// Makes every character wait of the block protocol end with the cancel
// unwind once the far end has closed the line; the peer has no keyboard of
// its own. Also the break flag (SIGINT, SIGTERM) cancels.
void watch_line_end();
// True once SIGINT or SIGTERM has asked the peer to end.
bool stop_requested();

// Waits for the master's ENQ (dropping anything before it), answers ACK and
// starts the sequence numbers afresh. False when the line ends first.
bool await_session_start();

// Answers an ENQ that has already been read (the master restarted the
// session while the peer waited for a block).
void accept_session_start();

}  // namespace korvan::peer
