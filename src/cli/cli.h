// The subcommands of korvan that need no terminal: `ls` lists a folder of
// the peer, `get` fetches files from it and `put` sends files to it, opening
// the link of the settings file like the full-screen master; `serve` runs
// host mode on it, as a service. They answer through standard output,
// standard error and the exit status, for scripts, cron, pipelines and
// service managers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvan {

// Exit statuses of a subcommand.
enum CliStatus : int {
    kCliDone = 0,  // every file moved (or the listing was written)
    kCliSomeFailed = 1,
    kCliUsage = 2,
    kCliLinkFailed = 3,  // the link could not be opened, or was lost
};

// True when `word` (the first argument) names a subcommand.
bool is_subcommand(std::string_view word);
// Runs the subcommand args[0] with the arguments after it; the exit status.
int run_subcommand(const std::vector<std::string>& args);
// The help of one subcommand, or of them all when `name` is empty.
std::string subcommand_help(std::string_view name);

}  // namespace korvan
