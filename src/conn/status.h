// Connection status: the pending stop request that the link's windows set
// and the busy code takes, the stop confirmation of host mode, and the
// connection status window.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvan {

// 0 nothing pending, 1 the user asked to stop, 2 the user closed a window.
extern uint16_t general_Status;
// Id of the window that last set it (281, 272, 273, 261).
extern uint16_t status_setter;

// Caller ids of cancel_check.
enum CancelCaller : int {
    kCallerHostSync = 3,
    kCallerHostWait = 4,
    kCallerBlockRecv = 5,
    kCallerRxchar = 7,
    kCallerTransfer1 = 8,
    kCallerTransfer2 = 9,
    kCallerTransfer3 = 10,
    kCallerDial = 20,
};

// The pending stop request (0, 1 or 2); general_Status is 0 afterwards.
int cancel_check(int caller);
int stop_confirm();

void conn_status_open();
void conn_status_close();
void conn_status_line(int line, std::string_view text);

}  // namespace korvan
