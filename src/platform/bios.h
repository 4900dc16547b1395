// The simulated BIOS data area and equipment word. A COM port has a base
// address when its endpoint is configured (KXCOMn) or its default device
// exists; ports 1 and 2 sit at 0x3F8 and 0x2F8, ports 3 and 4 at 0x3E8 and
// 0x2E8.
#pragma once

#include <cstdint>
#include <string>

namespace korvan {

// Base address of COM port (1-4) as the BIOS data area holds it; 0 = none.
uint16_t bios_com_base(int port);

// Endpoint name of COM port (1-4): KXCOMn, else the device picked for it in
// the Ports dialog (platform/port_choices.h), else /dev/ttyS(n-1).
std::string com_endpoint_name(int port);
// True when KXCOMn names the port's endpoint, over any choice of the user.
bool com_from_environment(int port);
// True when the port's options ask for RTS/CTS hardware flow control.
bool com_rts_cts(int port);

// The BIOS equipment word with bits 9-11 holding the number of serial ports
// that have a base address.
uint16_t equipment_list();

}  // namespace korvan
