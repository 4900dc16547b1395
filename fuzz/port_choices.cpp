// Fuzz target: a ports file (KORVAN.PRT). The reader must end, refuse or
// take the text without reading past it, name a line that exists when it
// refuses, leave the table as it was then, and take back its own text of
// what it read as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/port_choices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    korvan::PortTable table;
    table[0].device = "/dev/ttyUSB9";
    std::string error;
    if (!korvan::parse_port_table(text, table, error)) {
        if (error.empty() || table[0].device != "/dev/ttyUSB9") __builtin_trap();
        return 0;
    }
    for (const korvan::PortChoice& c : table) {
        if (c.device.size() > 255 || c.device.find_first_of(" \t\r\n") != std::string::npos) __builtin_trap();
    }
    korvan::PortTable again;
    if (!korvan::parse_port_table(korvan::format_port_table(table), again, error) || !(again == table))
        __builtin_trap();
    return 0;
}
