// korvan-modem's command line: every option, its check, and the help text.
#pragma once

#include <string>
#include <vector>

#include "modem/modem.h"
#include "modem/phone_book.h"

namespace korvan::modem {

struct ModemOptions {
    bool help = false;
    bool version = false;
    std::string computer = "fd:0";   // the endpoint the computer's COM port is joined to
    int computer_rate_bps = 115200;  // when that endpoint is a serial device
    std::string line_listen;         // where callers reach this modem
    ModemConfig config;
    PhoneBook book;
    double tick_ms = 0;  // 0: KXTICKMS (or the PC's tick) sets the time scale
    std::string log;     // file the modem notes its calls in; empty: none
    std::string dial;    // dialled at once for a computer that cannot dial
};

// Reads the arguments after the program name into `out` (which starts with
// the defaults). Returns a one-line error for the user, empty when they are
// good; --help and --version stop the reading there.
std::string parse_modem_options(const std::vector<std::string>& args, ModemOptions& out);

std::string modem_usage();
std::string modem_version_line();

}  // namespace korvan::modem
