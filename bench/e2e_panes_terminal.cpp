// The file panes as a user runs them, screen included: korvan -C in a tmux
// terminal, COM1 on a loopback port, korvan-peer serving a Macintosh volume
// through this program's line simulator at 115200 bit/s. It times
//   - Start until both panes show, the left one on a PC folder of 10,000
//     files (the link's opening included);
//   - walking into that folder again from its parent (the PC side alone);
//   - walking into a Macintosh folder of 2,000 files, with the bytes that
//     crossed the line against the bytes of the folder's listing;
//   - two batches received from the Macintosh, chosen with Select all and
//     sent with F5: 200 files of 1 KiB (the cost of a file beyond its
//     bytes) and one file of 1 MiB (the share of the line rate).
//
//   build/release/bin/bench_e2e_panes_terminal [--pc-files N] [--mac-files N] [--rate BPS]
//                                              [--large-bytes N] [--wrap COMMAND]
//
// --wrap runs KORVAN under COMMAND, a program that takes the command line
// after it (strace -o FILE -e trace=read, say, to count its reads).
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench_files.h"
#include "bench_terminal.h"
#include "conn/settings.h"
#include "fs/fsutil.h"
#include "line/line.h"
#include "platform/endpoint.h"

using namespace korvan;
using namespace korvan::bench;
namespace stdfs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// KORVAN as master in a tmux terminal of its own.
class MasterInTerminal : public TerminalSession {
public:
    MasterInTerminal(const std::string& cwd, const std::string& pc, int port, const std::string& wrap)
        : TerminalSession("korvan-panes-bench",
                          "cd " + quoted(cwd) + " && exec env KXCOM1=listen:127.0.0.1:" + std::to_string(port) +
                              " KXDRIVES=C=" + quoted(pc) + " " + wrap + " " +
                              quoted(std::string(KORVAN_BIN_DIR) + "/korvan") + " -C 2>" + quoted(cwd + "/../err")) {}

    // The milliseconds from the keys until `text` shows, or a negative
    // figure when it never did.
    double time_keys(const std::string& k, const std::string& text) const {
        const auto t0 = Clock::now();
        keys(k);
        if (!shows(text)) return -1;
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
};

// The bytes of a listing of `n` entries named as make_mac_folder names them,
// as the protocol the peer announces by default encodes them.
size_t listing_bytes(int n) {
    thePeer.protoVersion = kProto1280;
    size_t bytes = 0;
    for (int i = 0; i < n; ++i) {
        FsEntry e;
        e.kind = kFileEntry;
        e.setName("Document " + std::to_string(i) + ".bin");
        bytes += encodedLength(e);
    }
    return bytes;
}

void make_pc_folder(const std::string& dir, int n) {
    stdfs::create_directories(dir);
    for (int i = 0; i < n; ++i) {
        // Half valid 8.3 names, half long names that need aliases.
        std::string path = dir;
        path.append(i % 2 ? "/F" : "/long file name ").append(std::to_string(i)).append(i % 2 ? ".TXT" : ".text");
        std::ofstream(path) << i;
    }
}

// Files of assorted sizes, as a folder of documents has them (sparse: they
// take no room). The sizes matter: a size field's bytes that happen to be
// the protocol's control characters go on the line escaped.
void make_files(const std::string& dir, int n, size_t bytes, const std::string& data) {
    stdfs::create_directories(dir);
    for (int i = 0; i < n; ++i)
        writeFile(dir + "/File " + std::to_string(i) + ".bin", data.substr(static_cast<size_t>(i) * 7 % 4096, bytes));
}

void make_mac_folder(const std::string& dir, int n) {
    stdfs::create_directories(dir);
    std::mt19937 sizes(7);
    for (int i = 0; i < n; ++i) {
        const std::string path = dir + "/Document " + std::to_string(i) + ".bin";
        std::ofstream(path).put('x');
        stdfs::resize_file(path, 1000 + sizes() % 400000);
    }
}

// The settings the panes open with, saved as KORVAN.DEF in `dir`: formats
// chosen, every file shown.
void write_settings(const std::string& dir, long rate) {
    const stdfs::path cwd = stdfs::current_path();
    stdfs::current_path(dir);
    settings_load();  // none there: only the path to save to
    settings_defaults();
    theSettings.link_role = kLinkMaster;
    theSettings.via = kViaCable;
    theSettings.speed = rate >= 115200 ? 8 : 7;
    theSettings.left_format = theSettings.right_format = 51;
    theSettings.left_all_files = theSettings.right_all_files = 1;
    // Names settled without asking: a batch runs without a dialog.
    theSettings.check_names = 1;
    theSettings.auto_rename = 1;
    settings_save();
    stdfs::current_path(cwd);
}

// Receives every file of the Macintosh folder on line `line` of the root
// into the PC pane's folder: Select all, F5, until the status window is
// finished. The milliseconds, or a negative figure on a failure.
double receive_batch(const MasterInTerminal& korvan, int line, const std::string& path, int files) {
    const auto failed = [&](const char* what) {
        std::fprintf(stderr, "the batch of %s: %s\n%s\n", path.c_str(), what, korvan.screen().c_str());
        return -1.0;
    };
    korvan.keys("Home");
    for (int i = 0; i < line; ++i) korvan.keys("Down");
    korvan.keys("Enter");
    if (!korvan.shows(path)) return failed("the folder did not open");
    korvan.keys("F10");  // the menu bar opens on File: Select is the next one
    korvan.keys("Right");
    korvan.keys("a");
    if (!korvan.shows(std::to_string(files) + " selected")) return failed("Select all did not select");
    const auto t0 = Clock::now();
    korvan.keys("F5");
    const std::string last = files > 1 ? "File " + std::to_string(files) + " of " : std::string("Transferred");
    // The button says "Please wait" until the batch is over.
    if (!korvan.shows(last, 120) || !korvan.loses("Please wait", 120)) return failed("the batch did not finish");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    korvan.keys("Enter");  // the finished window's OK
    if (!korvan.loses("File transfer")) return failed("the status window stayed");
    korvan.keys("Home");
    korvan.keys("Down");
    korvan.keys("Enter");  // back to the volume's root
    return korvan.loses(path) ? ms : failed("the pane did not go back up");
}

uint64_t line_bytes(const line::Line& cable) {
    const line::LineStats s = cable.stats();
    return s.a_to_b.bytes_out + s.b_to_a.bytes_out;
}

}  // namespace

int main(int argc, char** argv) {
    int pcFiles = 10000, macFiles = 2000;
    size_t largeBytes = 1 << 20;
    long rate = 115200;
    std::string wrap;
    for (int i = 1; i < argc; ++i) {
        const auto number = [&] { return i + 1 < argc ? std::strtol(argv[++i], nullptr, 10) : 0L; };
        if (!std::strcmp(argv[i], "--pc-files")) pcFiles = static_cast<int>(number());
        else if (!std::strcmp(argv[i], "--mac-files")) macFiles = static_cast<int>(number());
        else if (!std::strcmp(argv[i], "--rate")) rate = number();
        else if (!std::strcmp(argv[i], "--large-bytes")) largeBytes = static_cast<size_t>(number());
        else if (!std::strcmp(argv[i], "--wrap") && i + 1 < argc) wrap = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--pc-files N] [--mac-files N] [--rate BPS] [--large-bytes N] [--wrap COMMAND]\n",
                         argv[0]);
            return 1;
        }
    }
    if (capture("command -v tmux").empty()) {
        std::fprintf(stderr, "tmux is needed: the benchmark runs KORVAN in a real terminal\n");
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const stdfs::path rootPath = stdfs::temp_directory_path() / ("korvan-panes-bench-" + std::to_string(getpid()));
    const std::string root = rootPath.string(), pc = root + "/pc", mac = root + "/mac";
    make_pc_folder(pc + "/BIG", pcFiles);
    make_mac_folder(mac + "/Many", macFiles);
    constexpr int kSmallFiles = 200;
    constexpr size_t kSmallBytes = 1024;
    const std::string random = makeRandom(largeBytes + 8192);
    make_files(mac + "/One", 1, largeBytes, random);
    make_files(mac + "/Small", kSmallFiles, kSmallBytes, random);
    // KORVAN starts in the big folder, which makes it drive C:'s current one.
    write_settings(pc + "/BIG", rate);

    int status = 0;
    {
        const int port = freePort();
        MasterInTerminal korvan(pc + "/BIG", pc, port, wrap);
        if (!korvan.shows("KORVAN")) {
            std::fprintf(stderr, "KORVAN did not start:\n%s\n", korvan.screen().c_str());
            return 1;
        }
        korvan.keys("Enter");  // Start, the default button, master chosen by -C
        const auto started = Clock::now();
        // The port listens from Start on; the line joins it to the peer.
        std::unique_ptr<Endpoint> com1;
        std::string error;
        for (int tries = 0; !com1 && tries < 200; ++tries) {
            com1 = open_endpoint("tcp:127.0.0.1:" + std::to_string(port), static_cast<int>(rate), error);
            if (!com1) ::poll(nullptr, 0, 5);
        }
        int sv[2];
        if (!com1 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
            std::fprintf(stderr, "cannot reach COM1: %s\n%s\n", error.c_str(), korvan.screen().c_str());
            return 1;
        }
        const pid_t peer = ::fork();
        if (peer == 0) {
            if (::dup2(sv[1], 4) < 0) ::_exit(127);
            const std::string program = std::string(KORVAN_BIN_DIR) + "/korvan-peer";
            const std::string volume = "Mac=" + mac;
            ::execl(program.c_str(), "korvan-peer", "--volume", volume.c_str(), "fd:4", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(sv[1]);
        auto near = open_endpoint("fd:" + std::to_string(sv[0]), static_cast<int>(rate), error);
        line::LineOptions opt;
        opt.rate_bps = rate;
        line::Line cable(std::move(com1), std::move(near), opt);
        cable.start();

        if (!korvan.shows("C:\\BIG") || !korvan.shows("[ Many ]")) {
            std::fprintf(stderr, "the panes did not open:\n%s\n", korvan.screen().c_str());
            status = 1;
        } else {
            const double opened = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            std::printf("Start to both panes, %d PC files on the left, the link opened at %ld bit/s: %.0f ms\n",
                        pcFiles, rate, opened);
            // The left pane (the focus starts on the source pane, the right
            // one): up to the root, then into the big folder again.
            korvan.keys("Tab");
            double worst = 0;
            for (int run = 0; run < 5 && status == 0; ++run) {
                korvan.keys("Home");
                korvan.keys("Down");
                korvan.keys("Enter");
                if (!korvan.loses("C:\\BIG")) status = 1;
                korvan.keys("Home");
                korvan.keys("Down");
                korvan.keys("Down");
                const double ms = korvan.time_keys("Enter", "C:\\BIG");
                if (ms < 0) status = 1;
                worst = std::max(worst, ms);
            }
            std::printf("walking into the folder of %d PC files, until the screen shows it: worst of 5 %.0f ms%s\n",
                        pcFiles, worst, status == 0 ? "" : "  FAILED");
            // The right pane: into the folder of many files.
            korvan.keys("Tab");
            korvan.keys("Home");
            korvan.keys("Down");
            korvan.keys("Down");
            const uint64_t before = line_bytes(cable);
            const double ms = korvan.time_keys("Enter", "Mac:\\Many");
            ::poll(nullptr, 0, 200);  // any acknowledgement still on its way
            const uint64_t crossed = line_bytes(cable) - before;
            const size_t listing = listing_bytes(macFiles);
            const double seconds = ms / 1000.0;
            std::printf(
                "walking into a Macintosh folder of %d files at %ld bit/s: %.0f ms; %llu bytes on the line for a "
                "listing of %zu bytes (%+.1f%%); the time is %.1f%% of those bytes' time on the line\n",
                macFiles, rate, ms, static_cast<unsigned long long>(crossed), listing,
                100.0 * (static_cast<double>(crossed) - static_cast<double>(listing)) / static_cast<double>(listing),
                100.0 * seconds / (static_cast<double>(crossed) * 10.0 / static_cast<double>(rate)));
            if (ms < 0) status = 1;
            // The batches: the PC pane back to the root of C:, the
            // Macintosh pane to its volume's root.
            korvan.keys("Tab");
            korvan.keys("Home");
            korvan.keys("Down");
            korvan.keys("Enter");
            if (!korvan.loses("C:\\BIG")) status = 1;
            korvan.keys("Tab");
            korvan.keys("Home");
            korvan.keys("Down");
            korvan.keys("Enter");
            if (!korvan.loses("Mac:\\Many")) status = 1;
            // The root's folders in order: Many, One, Small, after the two
            // fixed lines.
            const double one = status == 0 ? receive_batch(korvan, 3, "Mac:\\One", 1) : -1;
            const double small = status == 0 ? receive_batch(korvan, 4, "Mac:\\Small", kSmallFiles) : -1;
            const double byteMs = 10000.0 / static_cast<double>(rate);
            if (one > 0)
                std::printf("receiving one file of %zu bytes (random data) at %ld bit/s: %.2f s, %.2f%% of the line\n",
                            largeBytes, rate, one / 1000, 100.0 * static_cast<double>(largeBytes) * byteMs / one);
            if (small > 0) {
                const double perFile = (small - kSmallFiles * static_cast<double>(kSmallBytes) * byteMs) / kSmallFiles;
                std::printf(
                    "receiving %d files of 1 KiB (random data) at %ld bit/s: %.2f s, %.1f ms a file beyond its bytes "
                    "(%.0f byte times)\n",
                    kSmallFiles, rate, small / 1000, perFile, perFile / byteMs);
            }
            const bool intact = readFile(pc + "/FILE0.BIN") == random.substr(0, largeBytes) &&
                                readFile(pc + "/FILE199.BIN") == random.substr(199 * 7 % 4096, kSmallBytes);
            if (one < 0 || small < 0 || !intact) {
                std::printf("the batches FAILED%s\n%s\n", intact ? "" : " (the files differ)", korvan.screen().c_str());
                status = 1;
            }
            if (std::getenv("BENCH_SCREEN")) std::printf("%s\n", korvan.screen().c_str());
        }
        korvan.keys("M-c");  // close the panes
        cable.stop();
        ::close(sv[0]);
        ::kill(peer, SIGTERM);
        ::waitpid(peer, nullptr, 0);
    }
    std::error_code ec;
    stdfs::remove_all(rootPath, ec);
    return status;
}
