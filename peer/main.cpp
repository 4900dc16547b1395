// korvan-peer: the companion machine's side of a KORVAN link, as a program.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bounded_read.h"
#include "conn/settings.h"
#include "host_role.h"
#include "master_role.h"
#include "master_script.h"
#include "peer_line.h"
#include "peer_log.h"
#include "peer_options.h"

#ifndef KORVAN_SAMPLE_VOLUME
#define KORVAN_SAMPLE_VOLUME ""
#endif

using namespace korvan::peer;

namespace {

// Status 1 covers a line that does not open, help or version text that was not written and,
// through run_master, a script that failed on the line. Status 2 is given for what goes wrong
// before the line is opened.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int usage_error(const std::string& text) {
    std::cerr << "korvan-peer: " << text << "\n(korvan-peer --help lists the options)\n";
    return kExitUsage;
}

// More than any script of commands needs; a larger file is not one.
constexpr uint64_t kMaxScriptBytes = 1u << 20;

// The script's text, or the reason it cannot be had.
std::string read_script(const std::string& name, std::string& text) {
    const ReadOutcome outcome = read_bounded_file(name, kMaxScriptBytes, false, text);
    if (outcome == ReadOutcome::Read) return {};
    if (outcome == ReadOutcome::TooLarge) return "the script " + name + " is larger than 1 MiB";
    return "cannot read the script " + name + ": " + std::strerror(errno);
}

// The script is parsed and the report file opened before the line, so a faulty script or an
// unwritable report ends with the usage status and the host never hears from this side.
int run_master_role(const PeerOptions& o, PeerLog& log) {
    std::string text;
    if (std::string e = read_script(o.master_script, text); !e.empty()) return usage_error(e);
    std::vector<ScriptCommand> script;
    try {
        script = parse_script(text);
    } catch (const ScriptError& e) {
        return usage_error(o.master_script + ": " + e.what());
    }
    // Declared outside the branch because the report stream may refer to it until run_master
    // returns.
    std::ofstream file;
    if (!o.output.empty()) {
        file.open(o.output, std::ios::trunc);
        if (!file) return usage_error("cannot write " + o.output);
    }
    // When the line itself runs over standard input and output, report text there would mix with
    // the link's bytes, so it goes to standard error. A named output file takes precedence over
    // both.
    std::ostream& report = !o.output.empty() ? file : line_uses_stdio(o.line) ? std::cerr : std::cout;
    if (std::string e = open_line(o.line, o.rate_bps); !e.empty()) {
        std::cerr << "korvan-peer: " << e << '\n';
        return kExitFailure;
    }
    MasterConfig config;
    config.password = o.host.password;
    config.extension = o.master_extension;
    const int rc = run_master(script, config, report, std::cerr, log);
    close_line();
    return rc;
}

// The sample volume: the installed copy when the program runs from an
// installation (PREFIX/bin/korvan-peer beside PREFIX/share/korvan), else the
// one the build wrote; empty when there is neither.
std::string sample_volume_dir() {
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the path's length is taken from n. For
    // /usr/local/bin/korvan-peer, the two parent steps give /usr/local, under which the share
    // folder is looked for.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        const std::filesystem::path installed =
            std::filesystem::path(std::string(self, static_cast<size_t>(n))).parent_path().parent_path() /
            "share/korvan/sample-volume";
        std::error_code ec;
        // The overload with an error code does not throw: a path that cannot be examined counts as
        // absent and the build's own copy is used.
        if (std::filesystem::is_directory(installed, ec)) return installed.string();
    }
    return KORVAN_SAMPLE_VOLUME;
}

int run_host_role(const PeerOptions& o, PeerLog& log) {
    VolumeSet volumes;
    try {
        for (const auto& [name, dir] : o.volumes) volumes.add(name, dir);
        if (o.sample_volume) {
            const std::string sample = sample_volume_dir();
            if (sample.empty()) return usage_error("this build knows of no sample volume");
            volumes.add("Sample", sample);
        }
    } catch (const VolumeError& e) {
        return usage_error(e.what());
    }
    // One HostRole serves all the calls of a listening line, so what it keeps in its members
    // outlives a single call. It holds a reference to the volumes, which must therefore be
    // declared before it.
    HostRole host(volumes, o.host, o.faults, log);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    const bool listening = o.line.rfind("listen:", 0) == 0;
    for (;;) {
        if (std::string e = open_line(o.line, o.rate_bps); !e.empty()) {
            std::cerr << "korvan-peer: " << e << '\n';
            return kExitFailure;
        }
        const HostEnd end = host.run();
        close_line();
        // Only a caller's hang-up on a listening line, without `once`, leads to another round. A
        // fault's hang-up, a stop signal and a finished single session all end the program with 0.
        if (end != HostEnd::LineEnded || !listening || o.host.once) return 0;
        log.line("the caller hung up; listening again");
    }
}

}  // namespace

int main(int argc, char** argv) {
    PeerOptions options;
    const std::string error = parse_peer_options(std::vector<std::string>(argv + 1, argv + argc), options);
    if (!error.empty()) return usage_error(error);
    // A text that did not reach standard output (a closed pipe, a full
    // disk) must not pass for printed.
    if (options.help) return (std::cout << peer_usage() << std::flush) ? 0 : kExitFailure;
    if (options.show_version) return (std::cout << peer_version_line() << '\n' << std::flush) ? 0 : kExitFailure;
    PeerLog log;
    if (!options.log.empty() && !log.open(options.log)) return usage_error("cannot write the log " + options.log);
    watch_line_end();
    // Naming a master script is what selects the master role; without one the peer is the host.
    return options.master_script.empty() ? run_host_role(options, log) : run_master_role(options, log);
}
