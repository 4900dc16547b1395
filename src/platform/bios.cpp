// The simulated BIOS data area (COM port base addresses) and equipment word.
#include "platform/bios.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include "platform/format.h"
#include "platform/port_choices.h"

namespace korvan {

namespace {

constexpr std::array<uint16_t, 4> kComBase = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// The rest of the equipment word describes a plain modern PC: no diskette
// drive (bit 0 clear, so the drive list tests every letter for readiness),
// a maths coprocessor (bit 1), the full motherboard memory (bits 2-3), an
// 80x25 colour display (bits 4-5 = 10), no game port and no printer.
constexpr uint16_t kEquipmentBase = 0x0002 | 0x000C | 0x0020;

const char* environment_endpoint(int port) {
    const char* value = std::getenv(strprintf("KXCOM%d", port).c_str());
    return (value && *value) ? value : nullptr;
}

// KXCOMn, else the device the user picked for the port.
const char* configured_endpoint(int port) {
    if (const char* where = environment_endpoint(port)) return where;
    const std::string& picked = port_choices()[static_cast<size_t>(port - 1)].device;
    return picked.empty() ? nullptr : picked.c_str();
}

}  // namespace

std::string com_endpoint_name(int port) {
    if (port < 1 || port > 4) return {};
    if (const char* where = configured_endpoint(port)) return where;
    return strprintf("/dev/ttyS%d", port - 1);
}

bool com_from_environment(int port) { return port >= 1 && port <= 4 && environment_endpoint(port) != nullptr; }

bool com_rts_cts(int port) { return port >= 1 && port <= 4 && port_choices()[static_cast<size_t>(port - 1)].rts_cts; }

uint16_t bios_com_base(int port) {
    if (port < 1 || port > 4) return 0;
    if (configured_endpoint(port)) return kComBase[static_cast<size_t>(port - 1)];
    struct stat st {};
    if (::stat(com_endpoint_name(port).c_str(), &st) == 0) return kComBase[static_cast<size_t>(port - 1)];
    return 0;
}

uint16_t equipment_list() {
    uint16_t ports = 0;
    for (int port = 1; port <= 4; ++port) {
        if (bios_com_base(port) != 0) ++ports;
    }
    return static_cast<uint16_t>(kEquipmentBase | (ports << 9));
}

}  // namespace korvan
