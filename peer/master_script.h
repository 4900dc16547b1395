// The script language of the peer's master role: one command a line, read
// and checked as a whole before the line is touched.
//
//   # a comment; blank lines are ignored
//   sync                   start (or restart) the session with ENQ
//   identify [PASSWORD]    "1", with --password's text unless one is given
//   parameters             "2"
//   path                   "9"
//   contents               "3"
//   drive                  "4"
//   enter ID|NAME          "5", by number or by the name of an entry of the
//                          last contents or path listing
//   fetch NAME [FILE]      "6" for NAME of the last contents listing, kept in FILE
//   send FILE [NAME]       "7": FILE of this machine, as NAME (default: its base name)
//   quit                   "8"
//   expect error N         the next command must be answered by "E" with N
//
// Words are separated by spaces; a word in double quotes may hold spaces,
// with \" \\ and \xHH as escapes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::peer {

enum class ScriptOp { Sync, Identify, Parameters, Path, Contents, Drive, Enter, Fetch, Send, Quit };

struct ScriptCommand {
    int line = 0;
    ScriptOp op = ScriptOp::Sync;
    std::vector<std::string> args;
    int expect_error = 0;  // nonzero: the command must be answered by "E" with it
};

struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws ScriptError with "line N: ..." for the first faulty line.
std::vector<ScriptCommand> parse_script(std::string_view text);

std::string_view script_op_name(ScriptOp op);

}  // namespace korvan::peer
