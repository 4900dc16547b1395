// Stores of 100 KB of binary data through korvan-line flipping bits, with
// seeds whose damage once left both ends waiting for each other for ever:
// every store must end, delivered or failed, within a bounded time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "line/line.h"
#include "link/errors.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "support/korvan_state.h"
#include "support/testenv.h"
#include "support/transfer_request.h"

namespace korvan::test {
namespace {

constexpr const char* kPassword = "noisy";
constexpr size_t kStoreBytes = 100 * 1024;
// Far beyond what a store through this line takes (well under a second
// without faults), and far below forever.
constexpr int kRunLimitMs = 60000;

// What became of one run in a child process.
struct Outcome {
    bool ended = false;  // false: still running at the limit, and killed
    int result = -1;     // what body returned; -1 when it ran another program
    int status = -1;     // the child's exit status
};

// Runs `body` in a child process and waits up to `limit_ms` for it; the
// child reports body's result through a pipe, whose end also tells a child
// that ended (or a program it became) apart from one that hangs. `forked`
// runs in this process once the child is made: a child forked while another
// thread of this process runs could inherit a lock that thread held (the
// allocator's) and hang on it, so the line's thread starts only then.
Outcome runBounded(const std::function<int()>& body, int limit_ms, const std::function<void()>& forked) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const int result = body();
        (void)!::write(fds[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(fds[1]);
    forked();
    Outcome out;
    pollfd p{fds[0], POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r > 0) {
            int result = -1;
            out.ended = true;
            if (::read(fds[0], &result, sizeof result) == sizeof result) out.result = result;
        }
        break;
    }
    if (!out.ended) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (out.ended && WIFEXITED(status)) out.status = WEXITSTATUS(status);
    ::close(fds[0]);
    return out;
}

pid_t startPeerHost(int fd, const std::string& mac) {
    return start_on_line(fd, "korvan-peer", {"--volume", "Mac=" + mac, "--password", kPassword, "--once"});
}

void endPeer(pid_t peer) {
    ::kill(peer, SIGKILL);
    ::waitpid(peer, nullptr, 0);
}

// KORVAN's remote client opens the link and stores the file; the result is
// the request's fsError (0 when it was stored), or 1000 + the open's.
int storeThroughClient(int fd, const std::string& pc) {
    if (::chdir(pc.c_str()) != 0) return 2000;
    ::setenv("KXDRIVES", ("C=" + pc).c_str(), 1);
    dos_reset();
    resetKorvanOnLine(kLinkMaster, kPassword, "fd:" + std::to_string(fd));

    FsContext local, remote;
    local.request = kFsOpen;
    localRequest(local);
    if (local.fsError != 0) return 3000 + local.fsError;
    remote.request = kFsOpen;
    if (remoteRequest(remote) != 0) return 1000 + remote.fsError;

    TransferRequest tr = plainCopy(kFsPut, findEntryByName(local.contents, "STORE.BIN"), "Store", local, remote);
    remote.transfer = &tr;
    remote.request = kFsPut;
    const int error = remoteRequest(remote);
    remote.request = kFsClose;
    remoteRequest(remote);
    return error;
}

class NoisyLine : public ::testing::TestWithParam<uint64_t> {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        ::setenv("KXTICKMS", "5", 1);
        clock_reset();
    }
    void TearDown() override {
        ::unsetenv("KXTICKMS");
        clock_reset();
    }
    // The line of this run: bits flipped under the seed of the case; its
    // thread starts once the run's programs are forked (runBounded).
    line::SocketLine flippingLine() const {
        line::LineOptions opt;
        opt.seed = GetParam();
        opt.flip = 1e-4;
        return line::make_socket_line(opt, false);
    }
};

// Seeds under which these stores once hung with both ends waiting for each
// other: a damaged STX let the host take a raw ENQ of the data for a
// session restart, and answer the master's next ENQ-like byte with ACK.
using NoisyClientStore = NoisyLine;
constexpr uint64_t kClientHangSeeds[] = {11, 28, 30, 60, 67, 75, 79, 92, 112, 173, 182, 190, 196};
using NoisyPeerStore = NoisyLine;
constexpr uint64_t kPeerHangSeeds[] = {50, 107, 123, 175, 184, 213, 262, 269};

TEST_P(NoisyClientStore, EndsInBoundedTime) {
    TempDir dir;
    const std::string pc = dir.file("pc"), mac = dir.file("mac");
    std::filesystem::create_directories(pc);
    std::filesystem::create_directories(mac);
    const std::string data = seeded_bytes(kStoreBytes, 7);
    std::ofstream(pc + "/STORE.BIN", std::ios::binary) << data;

    auto sl = flippingLine();
    const pid_t peer = startPeerHost(sl.b_fd, mac);
    ::close(sl.b_fd);
    const Outcome out =
        runBounded([&] { return storeThroughClient(sl.a_fd, pc); }, kRunLimitMs, [&] { sl.line->start(); });
    endPeer(peer);
    sl.line->stop();
    ::close(sl.a_fd);

    ASSERT_TRUE(out.ended) << "seed " << GetParam() << ": the store was still waiting after " << kRunLimitMs << " ms";
    // A store that reports success has delivered the file exactly: both ends
    // are ours, so the frames are checked. One that failed did so with the
    // dead link's error, or with the session restart that a byte flipped
    // into ENQ between frames makes.
    if (out.result == 0) {
        EXPECT_EQ(read_file(mac + "/Store"), data);
    } else {
        EXPECT_TRUE(out.result == 120 || out.result == kPeerRestarted) << "seed " << GetParam() << ": " << out.result;
    }
    const auto st = sl.line->stats();
    EXPECT_GT(st.a_to_b.flipped + st.b_to_a.flipped, 0u) << "the line must actually have damaged something";
}

// KORVAN's host service on the line until the test ends it.
pid_t startKorvanHost(int fd, const std::string& pc) {
    const pid_t host = ::fork();
    if (host == 0) {
        if (::chdir(pc.c_str()) != 0) ::_exit(127);
        hostOnDriveC(pc, kPassword, "fd:" + std::to_string(fd), [] { return 0; });
        ::_exit(0);
    }
    return host;
}

TEST_P(NoisyPeerStore, EndsInBoundedTime) {
    TempDir dir;
    const std::string pc = dir.file("pc"), script = dir.file("script"), source = dir.file("store.bin");
    const std::string failures = dir.file("failures");
    std::filesystem::create_directories(pc);
    const std::string data = seeded_bytes(kStoreBytes, 8);
    std::ofstream(source, std::ios::binary) << data;
    std::ofstream(script) << "sync\nidentify\nparameters\nsend " << source << " STORE.BIN\nquit\n";

    auto sl = flippingLine();
    const pid_t host = startKorvanHost(sl.a_fd, pc);
    ::close(sl.a_fd);
    const Outcome out = runBounded(
        [&] {
            const std::string program = bin_dir() + "/korvan-peer";
            const int log = ::open(failures.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log < 0 || ::dup2(sl.b_fd, 0) < 0 || ::dup2(sl.b_fd, 1) < 0 || ::dup2(log, 2) < 0) return 127;
            ::execl(program.c_str(), "korvan-peer", "--master", script.c_str(), "--password", kPassword, "--output",
                    "/dev/null", "fd:0", static_cast<char*>(nullptr));
            return 127;
        },
        kRunLimitMs, [&] { sl.line->start(); });
    endPeer(host);
    sl.line->stop();
    ::close(sl.b_fd);

    ASSERT_TRUE(out.ended) << "seed " << GetParam() << ": the store was still waiting after " << kRunLimitMs << " ms";
    ASSERT_EQ(out.result, -1) << "korvan-peer did not start";
    // 0: every answer as expected; 1: a link failure the run reported.
    const std::string failed = read_file(failures);
    if (out.status == 0) {
        EXPECT_EQ(read_file(pc + "/STORE.BIN"), data) << "checked frames: the file exactly";
    } else {
        EXPECT_EQ(out.status, 1) << "seed " << GetParam();
        EXPECT_TRUE(failed.find("the link failed: error 120") != std::string::npos ||
                    failed.find("restarted the session") != std::string::npos)
            << "seed " << GetParam() << ": " << failed;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, NoisyClientStore, ::testing::ValuesIn(kClientHangSeeds));
INSTANTIATE_TEST_SUITE_P(Seeds, NoisyPeerStore, ::testing::ValuesIn(kPeerHangSeeds));

}  // namespace
}  // namespace korvan::test
