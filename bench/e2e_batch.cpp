// Whole batches through the transfer engine: KORVAN as master (this
// process, on the headless toolkit) sends a single 1 MiB file of random
// bytes, one of text, and a batch of 200 files of 1 KiB to korvan-peer (a
// separate process) through korvan-line at 115200 bit/s. Prints the single
// file's share of the line rate and the small batch's overhead a file, in
// milliseconds and in byte times of the line.
//
//   build/release/bin/bench_e2e_batch [--files N] [--bytes N] [--rate BPS]
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_files.h"
#include "bench_peer.h"
#include "conn/settings.h"
#include "fs/remotefs.h"
#include "link/errors.h"
#include "platform/ui/headless.h"
#include "xfer/transfer.h"
#include "xfer/transfer_dialogs.h"

using namespace korvan;
using namespace korvan::bench;
namespace stdfs = std::filesystem;

namespace {

constexpr const char* kPassword = "bench";
constexpr FormatId kBinaryFormat = 112;  // the same on both sides: a byte-for-byte copy
constexpr double kBitsPerByte = 10.0;    // start, 8 data bits, stop

// S0.BIN, S1.BIN, ...: built piece by piece (GCC 12 at -O3 warns falsely
// on a "literal" + string chain).
std::string smallName(size_t i) {
    std::string name(1, 'S');
    name += std::to_string(i);
    name += ".BIN";
    return name;
}

// Sends the listed files whose names pass `pick` as one batch; the seconds it took.
template <typename Pick>
double sendBatch(FsContext& local, FsContext& remote, Pick pick, bool& ok) {
    TransferJob job;
    job.left = &local;
    job.right = &remote;
    job.leftFormat = job.rightFormat = kBinaryFormat;
    for (const FsEntry& e : local.contents)
        if (e.kind == kFileEntry && pick(e.name)) job.selection.push_back(&e);
    xfer_status_open();
    const auto t0 = std::chrono::steady_clock::now();
    ok = run_transfer(job);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    xfer_status_close();
    if (!ok) std::fprintf(stderr, "batch failed: %s\n", theError.errorText);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    size_t files = 200, small = 1024, bytes = 1 << 20;
    long rate = 115200;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--files") && i + 1 < argc) files = std::strtoul(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--bytes") && i + 1 < argc) bytes = std::strtoul(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--rate") && i + 1 < argc) rate = std::strtol(argv[++i], nullptr, 10);
    }
    signal(SIGPIPE, SIG_IGN);
    headless::reset();
    const stdfs::path root = stdfs::temp_directory_path() / ("korvan-batch-" + std::to_string(getpid()));
    const std::string pc = (root / "pc").string(), mac = (root / "mac").string();
    stdfs::create_directories(pc);
    stdfs::create_directories(mac);
    const std::string random = makeRandom(bytes, 11), text = makeText(bytes);
    writeFile(pc + "/RANDOM.BIN", random);
    writeFile(pc + "/TEXT.BIN", text);
    for (size_t i = 0; i < files; ++i)
        writeFile(pc + "/" + smallName(i), makeRandom(small, 100 + static_cast<unsigned>(i)));
    if (chdir(root.c_str()) != 0) return 1;
    const PeerSession session = startSession(pc, mac, rate, kPassword);
    theSettings.direction = 1;
    theSettings.check_names = 1;
    theSettings.auto_rename = 1;

    FsContext local, remote;
    if (!openBothSides(local, remote)) return 1;

    const double byteSeconds = kBitsPerByte / static_cast<double>(rate);
    int status = 0;
    for (const char* name : {"RANDOM.BIN", "TEXT.BIN"}) {
        bool ok = false;
        const double s = sendBatch(
            local, remote, [name](const std::string& n) { return n == name; }, ok);
        const double share = static_cast<double>(bytes) * byteSeconds / s;
        std::printf("single %-10s %8zu bytes: %6.2f s, %6.2f%% of %ld bit/s\n", name, bytes, s, 100.0 * share, rate);
        if (!ok) status = 1;
    }
    bool ok = false;
    const double s = sendBatch(
        local, remote, [](const std::string& n) { return n[0] == 'S'; }, ok);
    const double ideal = static_cast<double>(files * small) * byteSeconds;
    const double overhead = (s - ideal) / static_cast<double>(files);
    std::printf(
        "batch  %zu files of %zu bytes: %6.2f s (%.2f s at the line rate), overhead %.1f ms a file = %.0f "
        "byte times\n",
        files, small, s, ideal, overhead * 1000.0, overhead / byteSeconds);
    if (!ok) status = 1;
    for (size_t i = 0; i < files && status == 0; ++i) {
        const std::string name = smallName(i);
        if (!stdfs::exists(stdfs::path(mac) / name)) {
            std::fprintf(stderr, "%s did not arrive\n", name.c_str());
            status = 1;
        }
    }
    endSession(remote, session);
    if (chdir("/") != 0) status = 1;
    stdfs::remove_all(root);
    return status;
}
