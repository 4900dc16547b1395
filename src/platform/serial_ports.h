// The serial ports of the machine, as a user picks one: the stable
// /dev/serial/by-id names with the devices they lead to, the USB adapters
// (ttyUSB, ttyACM), the built-in ports that answer as a UART, and what each
// of COM1-COM4 stands for. The roots are KXDEVDIR (default /dev),
// KXSERIALBYID (default DEVDIR/serial/by-id) and KXSYSTTY (the kernel's tty
// class, default /sys/class/tty), so that tests point the list at folders
// of their own.
#pragma once

#include <string>
#include <vector>

namespace korvan {

struct SerialPortInfo {
    std::string device;      // the path to open
    std::string by_id;       // its /dev/serial/by-id name, if it has one
    std::string by_id_path;  // that name's whole path, which stays when the adapter is plugged in again
    std::string kind;        // "USB adapter", "USB modem", "built-in"
};

// The ports found, in the order of their device paths.
std::vector<SerialPortInfo> find_serial_ports();

// Where COM `port` (1-4) leads, as one line: "COM1: /dev/ttyUSB0", and
// "COM1: /dev/ttyUSB0 is not connected" for a device path that is missing;
// "COM1: pty /dev/pts/7" once the pseudo-terminal of a pty port is made,
// and where it will be before.
std::string com_port_line(int port);

// The text of korvan --list-ports: the ports found, then COM1-COM4.
std::string list_ports_text();

}  // namespace korvan
