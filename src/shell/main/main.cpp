// main() of korvan: runs a subcommand without the screen, or answers --help,
// --version and --list-ports before the toolkit takes the terminal, then
// hands the shell's entry points to the toolkit.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/port_choices.h"
#include "platform/serial_ports.h"
#include "platform/ui/toolkit.h"
#include "shell/command_line.h"

namespace {

// 0 when the whole text reached standard output, 1 when it did not (a
// closed pipe, a full disk): a script must not take a lost text for one.
int print(const std::string& text) {
    const bool written = std::fputs(text.c_str(), stdout) != EOF;
    return std::fflush(stdout) == 0 && written ? 0 : 1;
}

// The ports and where COM1-COM4 lead, with the devices picked in the Ports
// dialog of a run in this folder (its KORVAN.PRT); a malformed file is told
// on standard error and its choices left out.
int list_ports() {
    std::string error;
    if (!korvan::port_choices_load(korvan::kPortsFileName, error)) std::fprintf(stderr, "korvan: %s\n", error.c_str());
    return print(korvan::list_ports_text());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // A subcommand runs without the screen; the options of the full-screen
    // program never begin with a bare word of these.
    if (!args.empty() && korvan::is_subcommand(args[0])) return korvan::run_subcommand(args);
    switch (korvan::info_request(args)) {
    case korvan::InfoRequest::Help: return print(korvan::help_text() + "\n" + korvan::subcommand_help({}));
    case korvan::InfoRequest::Version: return print(korvan::version_line() + "\n");
    case korvan::InfoRequest::ListPorts: return list_ports();
    case korvan::InfoRequest::None: break;
    }
    korvan::set_application({korvan::appl_startup, korvan::appl_event, korvan::appl_cleanup});
    return korvan::run_toolkit(argc, argv);
}
