// The device each of COM1-COM4 stands for, as the user picked it in the
// Ports dialog, with the port's RTS/CTS option; kept in a small text file
// (KORVAN.PRT) beside the settings file, one line a port:
//
//     # comment
//     COM1 /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 rtscts
//     COM2 /dev/ttyS0
//
// A port's line names its device (a path, pty, tcp:HOST:PORT or
// listen:[HOST:]PORT) and, after it, "rtscts" for hardware flow control.
// KXCOMn in the environment still takes precedence over the device.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace korvan {

constexpr const char* kPortsFileName = "KORVAN.PRT";
// The file is small: larger ones, and longer lines, are refused unread.
constexpr size_t kPortsFileMaxBytes = 4096;
constexpr size_t kPortsLineMax = 300;

struct PortChoice {
    std::string device;  // empty: the port's default
    bool rts_cts = false;
    bool operator==(const PortChoice&) const = default;
};
using PortTable = std::array<PortChoice, 4>;  // COM1-COM4

// Reads the file's text into `table`; false with `error` ("line 3: ...")
// on the first malformed line, `table` then left as it was.
bool parse_port_table(std::string_view text, PortTable& table, std::string& error);
// The file's text for `table`, which parse_port_table reads back as it is.
std::string format_port_table(const PortTable& table);

// Loads the file at `path` and keeps its path for a save. A missing file
// is no choice made (true); an unreadable or malformed one leaves no
// choice made and puts "PATH line N: why" into `error`.
bool port_choices_load(const std::string& path, std::string& error);
// Writes `table` to the path last loaded (KORVAN.PRT when none was) and
// takes it as the choices; false with `error` when the file cannot be
// written, the file and the choices then left as they were.
bool port_choices_save(const PortTable& table, std::string& error);
const PortTable& port_choices();
const std::string& port_choices_path();
// No choice made and no path, as in a program just started.
void port_choices_reset();

}  // namespace korvan
