// korvan-peer's command line: every option, its check, and the help text.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "faults.h"
#include "host_role.h"

namespace korvan::peer {

struct PeerOptions {
    bool help = false;
    bool show_version = false;  // --version: the program's, not the protocol's (--protocol)
    std::string line;           // KXCOMn syntax; fd:0 unless given
    std::vector<std::pair<std::string, std::string>> volumes;  // NAME, DIR
    bool sample_volume = false;
    HostConfig host;
    FaultPlan faults;
    std::string master_script;  // set: the master role; "-" is standard input
    std::string output;         // the master role's report
    std::string log;
    int rate_bps = 115200;
    bool master_extension = true;  // the master role takes the link extension a host announces
};

// Reads the arguments after the program name into `out`, which starts with
// the defaults (the password the installation's default, as KORVAN's).
// Returns an error text for the user, empty when they are good.
std::string parse_peer_options(const std::vector<std::string>& args, PeerOptions& out);

std::string peer_usage();
// "korvan-peer 6.00": the program's name and the project's version.
std::string peer_version_line();

}  // namespace korvan::peer
