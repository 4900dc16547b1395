// Throughput of the block protocol: 1 MiB of text and 1 MiB of random data
// sent in 4096-byte blocks, through korvan-line at 115200 bit/s (as a share
// of the line rate) and over an unthrottled socket pair (MB/s), the latter
// with the trace off and with the trace at commit level 2 on the sending end.
//
//   build/release/bin/bench_link_throughput [--bytes N] [--skip-line]
//
// The receiver is a second process running the same block protocol.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "diag/trace.h"
#include "line/line.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"

using namespace korvan;

namespace {

// The sender cuts its data into pieces of this size and the receiver sizes its buffer by it, so
// both ends must agree.
constexpr size_t kBlockBytes = 4096;
constexpr long kLineRate = 115200;

// The fixed seed gives the same text on every run. Whole words are added until n is reached, then
// resize() cuts off the excess, possibly in mid-word. The 12 in the modulus must match the number
// of words.
std::vector<uint8_t> textData(size_t n) {
    static const char* words[] = {"the ", "file ", "transfer ",  "link ",       "between ",       "a ",
                                  "PC ",  "and ",  "Macintosh ", "translates ", "documents.\r\n", "Each "};
    std::vector<uint8_t> out;
    std::mt19937 rng(7);
    while (out.size() < n) {
        const char* w = words[rng() % 12];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(n);
    return out;
}

// Keeps the low 8 bits of each draw; the fixed seed makes runs comparable.
std::vector<uint8_t> randomData(size_t n) {
    std::vector<uint8_t> out(n);
    std::mt19937 rng(11);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Puts the process's port on fd, closing whatever port was open before. Failure ends the process
// with status 2, which timedSend() takes as a failed receiver when it happens in the child.
void openPort(int fd) {
    com_close();
    setenv("KXCOM1", ("fd:" + std::to_string(fd)).c_str(), 1);
    if (com_open(1, 8) != 0) {
        std::fprintf(stderr, "cannot open the port: %s\n", com_open_error());
        std::exit(2);
    }
}

// The receiving process: takes blocks until "Z", checks the total.
int receiver(int fd, size_t expected) {
    openPort(fd);
    try {
        // Pairs with mSync() in timedSend(); blocks flow only after both have returned. The
        // sequence numbers are then set by hand, before the first blkrecv().
        hSync();
        theLink.send_seq = 0x30;
        theLink.recv_seq = 0x37;
        std::vector<uint8_t> buf(kBlockBytes + 1);
        size_t total = 0;
        for (;;) {
            // Set afresh for each block, because total adds up what length holds after the call.
            int length = static_cast<int>(kBlockBytes);
            const int type = blkrecv(buf.data(), length, 1);
            if (type == 'Z') break;
            total += static_cast<size_t>(length);
        }
        com_close();
        // Only the byte count is checked, not the contents. The value returned here becomes the
        // child's exit status.
        return total == expected ? 0 : 3;
    } catch (const Unwind& u) {
        std::fprintf(stderr, "receiver failed: code %d, error %d\n", u.code, theError.errorNo);
        return 4;
    }
}

// Sends `data` to a receiver on `theirs` through our end `ours`; seconds.
double timedSend(int ours, int theirs, const std::vector<uint8_t>& data, bool trace) {
    // fork() copies unwritten stdio buffers, so result lines still pending would be printed twice
    // if the child left through std::exit() in openPort().
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(ours);
        // _exit() keeps the child from running the parent's exit handlers or returning into its
        // code.
        _exit(receiver(theirs, data.size()));
    }
    close(theirs);
    openPort(ours);
    // Opened after the fork, so only the sending process traces.
    if (trace) {
        trace_set_commit_level(2);
        trace_open();
    }
    // Stays -1 if the link fails, and callers print no result for a value that is not positive.
    double seconds = -1;
    try {
        mSync();
        // The clock starts after the sync and stops before the closing "Z" block, so neither
        // counts.
        const auto t0 = std::chrono::steady_clock::now();
        // The last block may be short: 10000 bytes go out as 4096, 4096 and 1808.
        for (size_t off = 0; off < data.size(); off += kBlockBytes)
            blksend('D', data.data() + off, std::min(kBlockBytes, data.size() - off));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        blksend('Z', nullptr, 0);
    } catch (const Unwind& u) {
        std::fprintf(stderr, "sender failed: code %d, error %d\n", u.code, theError.errorNo);
    }
    if (trace) trace_close();
    // Our end is closed before the wait, so it is not held open while this process blocks on the
    // child.
    com_close();
    int status = 0;
    waitpid(child, &status, 0);
    // A receiver that failed or counted a different total voids the time, even if every send
    // succeeded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "receiver did not get every byte\n");
        return -1;
    }
    return seconds;
}

// timedSend() uses up both ends of the line, so each call makes a new one.
void throughLine(const char* what, const std::vector<uint8_t>& data) {
    line::LineOptions opt;
    opt.rate_bps = kLineRate;
    auto sl = line::make_socket_line(opt);
    const double s = timedSend(sl.a_fd, sl.b_fd, data, false);
    if (s <= 0) return;
    // Ten line bits a byte: 1048576 bytes in 100 s at 115200 bit/s give 0.9102.
    const double ratio = static_cast<double>(data.size()) * 10.0 / s / kLineRate;
    std::printf("%-7s through korvan-line at %ld bit/s: %6.2f s, %.2f%% of the line rate\n", what, kLineRate, s,
                100.0 * ratio);
}

// With no rate limit on the pair, the figure shows the cost of the protocol code and, when on, of
// the trace. A megabyte here is 1e6 bytes, so 1048576 bytes in 0.01 s print as 104.9 MB/s.
void unthrottled(const char* what, const std::vector<uint8_t>& data, bool trace) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
    const double s = timedSend(sv[0], sv[1], data, trace);
    if (s <= 0) return;
    std::printf("%-7s unthrottled socket pair, trace %-8s: %8.1f MB/s\n", what, trace ? "level 2" : "off",
                static_cast<double>(data.size()) / s / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    size_t bytes = 1 << 20;
    bool skipLine = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--bytes") && i + 1 < argc) bytes = std::strtoul(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--skip-line")) skipLine = true;
    }
    const auto dir = std::filesystem::temp_directory_path() / ("korvan-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);  // the trace files go here

    const auto text = textData(bytes), random = randomData(bytes);
    // At the line rate 1 MiB takes at least 91 s, so these two runs dominate the total time.
    if (!skipLine) {
        throughLine("text", text);
        throughLine("random", random);
    }
    for (bool trace : {false, true}) {
        unthrottled("text", text, trace);
        unthrottled("random", random, trace);
    }
    // Leaves the folder before it is deleted together with the trace files.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
