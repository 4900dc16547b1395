// Whole-system transfer throughput: KORVAN as master (the remote client in
// this process) gets and puts 1 MiB of text and 1 MiB of random data from and
// to korvan-peer (a separate process) through korvan-line at 115200 bit/s.
// Prints each transfer's throughput as a share of the line rate and the CPU
// time KORVAN's own thread used per MiB (the line simulator's thread is not
// counted).
//
//   build/release/bin/bench_e2e_transfer [--bytes N] [--rate BPS]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "bench_files.h"
#include "bench_peer.h"
#include "fs/remotefs.h"
#include "link/errors.h"
#include "support/transfer_request.h"

using namespace korvan;
using namespace korvan::bench;
namespace stdfs = std::filesystem;

namespace {

constexpr const char* kPassword = "bench";

// Adds the user and system time of the calling thread alone (RUSAGE_THREAD), so a difference of
// two readings is meaningful only when both are taken on the same thread.
double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// seconds is wall time and cpu is thread time, both for the whole transfer; main scales them to a
// line share and a per-MiB figure.
struct Outcome {
    bool ok = false;
    double seconds = 0, cpu = 0;
};

// Runs one get or put to its end on the calling thread. Both directions go through the remote
// context; op alone tells them apart.
Outcome transfer(FsContext& remote, FsContext& local, uint16_t op, FsEntry* source, const std::string& name) {
    TransferRequest tr = test::plainCopy(op, source, name, local, remote);
    // The request lives in this stack frame, so the pointer is good only until transfer returns;
    // each call sets a new one.
    remote.transfer = &tr;
    remote.request = op;
    const double cpu0 = threadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const int error = remoteRequest(remote);
    Outcome o;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    o.cpu = threadCpuSeconds() - cpu0;
    o.ok = error == 0;
    if (!o.ok) std::fprintf(stderr, "transfer failed: %d %s\n", error, theError.errorText);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    size_t bytes = 1 << 20;
    long rate = 115200;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--bytes") && i + 1 < argc) bytes = std::strtoul(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--rate") && i + 1 < argc) rate = std::strtol(argv[++i], nullptr, 10);
    }
    // Writing to a socket or pipe whose other end has closed then fails with EPIPE instead of
    // killing the benchmark.
    signal(SIGPIPE, SIG_IGN);
    const stdfs::path root = stdfs::temp_directory_path() / ("korvan-e2e-" + std::to_string(getpid()));
    const std::string pc = (root / "pc").string(), mac = (root / "mac").string();
    stdfs::create_directories(pc);
    stdfs::create_directories(mac);
    const std::string text = makeText(bytes), random = makeRandom(bytes);
    writeFile(mac + "/Text", text);
    writeFile(mac + "/Random", random);
    writeFile(pc + "/TEXTPC.TXT", text);
    writeFile(pc + "/RANDOMPC.BIN", random);
    if (chdir(pc.c_str()) != 0) return 1;
    const PeerSession session = startSession(pc, mac, rate, kPassword, 4096);

    FsContext local, remote;
    if (!openBothSides(local, remote)) return 1;

    // source is looked up in a listing and target is the name given to the copy, while result is
    // the host path read back for the comparison. data points at main's text or random, which
    // outlive the table.
    struct Run {
        const char* what;
        uint16_t op;
        const char* source;
        const char* target;
        const std::string* data;
        std::string result;
    };
    const Run runs[] = {
        {"get text", kFsGet, "Text", "TEXT.GOT", &text, pc + "/TEXT.GOT"},
        {"get random", kFsGet, "Random", "RANDOM.GOT", &random, pc + "/RANDOM.GOT"},
        {"put text", kFsPut, "TEXTPC.TXT", "Text put", &text, mac + "/Text put"},
        {"put random", kFsPut, "RANDOMPC.BIN", "Random put", &random, mac + "/Random put"},
    };
    int status = 0;
    for (const Run& r : runs) {
        // A get reads from the remote side's listing, a put from the local one. A missing source
        // fails this run, but the others still go ahead.
        FsEntry* source = findEntryByName(r.op == kFsGet ? remote.contents : local.contents, r.source);
        if (!source) {
            std::fprintf(stderr, "%s: %s is not listed\n", r.what, r.source);
            status = 1;
            continue;
        }
        const Outcome o = transfer(remote, local, r.op, source, r.target);
        // The result is read back only after a transfer without error, and must match the source
        // byte for byte.
        const bool intact = o.ok && readFile(r.result) == *r.data;
        const double mib = static_cast<double>(bytes) / (1 << 20);
        // A byte costs ten bits on the line: start, eight data, stop. At 115200 bit/s, 1048576
        // bytes need 91.02 s, so a transfer of 100 s prints 91.02%.
        std::printf("%-10s %7zu bytes: %6.2f s, %6.2f%% of %ld bit/s, KORVAN CPU %.3f s per MiB%s\n", r.what, bytes,
                    o.seconds, 100.0 * static_cast<double>(bytes) * 10.0 / o.seconds / static_cast<double>(rate), rate,
                    o.cpu / mib, intact ? "" : "  NOT INTACT");
        if (!intact) status = 1;
    }
    endSession(remote, session);
    // Leaves the pc folder, the current one since the start, before remove_all deletes it.
    chdir("/");
    stdfs::remove_all(root);
    return status;
}
