// Connection status: the pending stop request that the link's windows set
// and the busy code takes, the stop confirmation of host mode, and the
// connection status window.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/msg.h"

namespace korvan {

// Values of general_Status.
enum StopStatus : uint16_t {
    kNoStop = 0,
    kStopRequested = 1,  // the user asked to stop
    kWindowClosed = 2,   // the user closed a window
};

// The stop request that the link's windows set and the busy code takes.
struct StopRequest {
    uint16_t general_Status = kNoStop;
    // Id of the window that last set it (281, 272, 273, 261).
    uint16_t status_setter = 0;
    // Window `setter` asks for a stop.
    void request(StopStatus status, int setter) {
        general_Status = status;
        status_setter = static_cast<uint16_t>(setter);
    }
    void reset() { *this = StopRequest{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
extern StopRequest theStopRequest;

// The pending stop request (0, 1 or 2); general_Status is 0 afterwards.
// Processes pending events first, so that a click or key can make one. The
// link's waits call it through theLink.stop_check.
int cancel_check(int caller);
int stop_confirm();

void conn_status_open();
void conn_status_close();
void conn_status_line(int line, std::string_view text);
// The state of a program just started: no status window (the stop request
// is theStopRequest's own).
void conn_status_reset();

}  // namespace korvan
