// The peer as master: it drives a KORVAN host through a script and prints
// what it received, one line an item, in a form meant to be compared:
//
//   sync
//   identify Y
//   param M 01 | param V 1280 | param B 4096 | param O TEXT
//   parameters end
//   path KIND NUMBER ID SIZE TYPE CREATOR EXTRA NAME     (one line an entry)
//   contents KIND NUMBER ID SIZE TYPE CREATOR EXTRA NAME
//   path end | contents end
//   drive Y
//   enter ID Y DIGITS
//   fetch NAME BYTES
//   send NAME BYTES
//   quit
//   error NUMBER LETTER TEXT         (an expected "E" answer)
//
// Bytes outside printable ASCII, and "\", are shown as \xHH. The first
// unexpected answer ends the run with a "fail: line N: ..." message.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "master_script.h"
#include "peer_log.h"

namespace korvan::peer {

struct MasterConfig {
    std::string password;                 // for identify without a password
    uint64_t max_file_bytes = 64u << 20;  // the largest file fetched or sent
    bool extension = true;                // take the link extension a host announces
};

// Runs the script on the open line. Returns 0 when every answer was the one
// expected, else 1 (after writing why to `failures`).
int run_master(const std::vector<ScriptCommand>& script, const MasterConfig& config, std::ostream& report,
               std::ostream& failures, PeerLog& log);

}  // namespace korvan::peer
