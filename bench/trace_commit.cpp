// Measures what tracing costs: dumped bytes and notes at commit level 2
// (the level the program runs at), level 3 and level 0, against the time a
// byte takes on the line at 115200 bits a second.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "diag/trace.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLineByteNs = 1e9 / (115200.0 / 10.0);  // 10 bits a byte

// Nanoseconds per unit of `run`, which does `units` units.
double timeIt(long units, const std::function<void()>& run) {
    auto start = Clock::now();
    run();
    auto ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return ns / static_cast<double>(units);
}

// A block as the block protocol dumps it: the bytes, then one commit.
void dumpBlocks(long blocks, int blockBytes) {
    uint32_t seed = 12345;
    for (long b = 0; b < blocks; ++b) {
        for (int i = 0; i < blockBytes; ++i) {
            seed = seed * 1103515245u + 12345u;
            korvan::trace_byte(static_cast<uint8_t>(seed >> 16), b % 2 ? korvan::kSent : korvan::kReceived);
        }
        korvan::trace_commit();
    }
}

void notes(long count) {
    for (long i = 0; i < count; ++i) korvan::trace_note("Local Error 105:1");
}

}  // namespace

int main(int argc, char** argv) {
    long scale = argc > 1 ? std::atol(argv[1]) : 1;
    if (scale < 1) scale = 1;
    char tmpl[] = "/tmp/korvan-bench-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) {
        std::perror("temporary directory");
        return 1;
    }
    const long blocks = 400 * scale;
    const int blockBytes = 256;
    const long noteCount = 20000 * scale;

    std::printf("trace cost (a byte on the line at 115200 bps takes %.0f ns)\n", kLineByteNs);
    std::printf("%-6s %14s %14s %14s\n", "level", "ns/dumped byte", "line share", "ns/note");
    for (int level : {0, 2, 3}) {
        korvan::trace_reset_run();
        korvan::trace_set_commit_level(level);
        korvan::trace_open();
        if (!korvan::trace_is_on()) {
            std::fprintf(stderr, "cannot create the trace file\n");
            return 1;
        }
        long bytesThisLevel = level == 3 ? blocks / 4 : blocks;
        double perByte = timeIt(bytesThisLevel * blockBytes, [&] { dumpBlocks(bytesThisLevel, blockBytes); });
        double perNote = timeIt(noteCount, [&] { notes(noteCount); });
        korvan::trace_close();
        std::printf("%-6d %14.1f %13.2f%% %14.1f\n", level, perByte, 100.0 * perByte / kLineByteNs, perNote);
    }
    korvan::trace_reset_run();
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}
