// Host mode storing what korvan-peer (as master) sends through korvan-line,
// the line cut in the middle of the file: the PC file of that name stays as
// it was and no part of the new one is left behind; and the host killed in
// the middle of one, whose partial file host mode removes when it starts
// again.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "line/line.h"
#include "link/errors.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "support/korvan_state.h"
#include "support/testenv.h"

namespace korvan::test {
namespace {

constexpr const char* kPassword = "cut";
constexpr size_t kFileBytes = 200000;
constexpr size_t kCutAfter = kFileBytes / 2;  // bytes from the master, well inside the file
constexpr int kWaitMs = 30000;

// Waits for the child up to `ms`; kills it when it is still running. True
// when it ended by itself.
bool waitBounded(pid_t child, int ms) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    bool ended = false;
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        ended = ::poll(&p, 1, ms) == 1;
        ::close(fd);
    }
    if (!ended) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return ended;
}

// A child keeps only its standard descriptors: a copy of a line's end left
// open in it would keep that line from ever reading as ended.
void keepOnlyStandardDescriptors() {
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
}

// Passes bytes both ways between the master and the line until `limit`
// bytes have come from the master, then cuts both.
size_t relayUntil(int master, int line, size_t limit) {
    size_t fromMaster = 0;
    char buf[4096];
    for (;;) {
        pollfd p[2] = {{master, POLLIN, 0}, {line, POLLIN, 0}};
        if (::poll(p, 2, kWaitMs) <= 0) break;
        if (p[0].revents != 0) {
            const size_t room = std::min(sizeof buf, limit - fromMaster);
            const ssize_t n = ::read(master, buf, room);
            if (n <= 0 || ::write(line, buf, static_cast<size_t>(n)) != n) break;
            fromMaster += static_cast<size_t>(n);
            if (fromMaster >= limit) break;
        }
        if (p[1].revents != 0) {
            const ssize_t n = ::read(line, buf, sizeof buf);
            if (n <= 0 || ::write(master, buf, static_cast<size_t>(n)) != n) break;
        }
    }
    return fromMaster;
}

// korvan-peer calling in as the master on `fd`, playing `script`.
pid_t startCallingPeer(int fd, const std::string& script) {
    const pid_t peer = ::fork();
    if (peer == 0) {
        if (::dup2(fd, 0) < 0 || ::dup2(fd, 1) < 0) ::_exit(127);
        keepOnlyStandardDescriptors();
        const std::string program = bin_dir() + "/korvan-peer";
        ::execl(program.c_str(), "korvan-peer", "--master", script.c_str(), "--password", kPassword, "--output",
                "/dev/null", "fd:0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return peer;
}

// A drive folder holding an old STORE.BIN, a new file to store over it, and
// the caller's script that stores it.
struct StoreScene {
    TempDir dir;
    std::string pc = dir.file("pc"), source = dir.file("store.bin"), script = dir.file("script");
    std::string old = seeded_bytes(3000, 1);
    StoreScene() {
        std::filesystem::create_directories(pc);
        std::ofstream(pc + "/STORE.BIN", std::ios::binary) << old;
        std::ofstream(source, std::ios::binary) << seeded_bytes(kFileBytes, 2);
        std::ofstream(script) << "sync\nidentify\nparameters\nsend " << source << " STORE.BIN\nquit\n";
    }
};

TEST(HostStoreCut, LeavesTheOldFileAndNoPart) {
    std::signal(SIGPIPE, SIG_IGN);
    const StoreScene scene;
    const TempDir& dir = scene.dir;
    const std::string &pc = scene.pc, &script = scene.script, &old = scene.old;
    ::setenv("KXTICKMS", "0.5", 1);
    clock_reset();

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto sl = line::make_socket_line(line::LineOptions{});
    const pid_t host = ::fork();
    if (host == 0) {
        if (::dup2(sl.b_fd, 0) < 0) ::_exit(127);
        keepOnlyStandardDescriptors();
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        hostOnDriveC(pc, kPassword, "fd:0", [] { return com_line_ended() ? static_cast<int>(kErrSessionEnded) : 0; });
        ::_exit(0);
    }
    ::close(sl.b_fd);
    const pid_t peer = startCallingPeer(pair[0], script);
    ::close(pair[0]);

    const size_t passed = relayUntil(pair[1], sl.a_fd, kCutAfter);
    ::close(pair[1]);
    ::close(sl.a_fd);
    EXPECT_EQ(passed, kCutAfter) << "the master stopped before the cut";
    EXPECT_TRUE(waitBounded(host, kWaitMs)) << "host mode did not end with the line";
    waitBounded(peer, kWaitMs);
    sl.line->stop();
    ::unsetenv("KXTICKMS");
    clock_reset();

    EXPECT_EQ(read_file(pc + "/STORE.BIN"), old);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(pc)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"STORE.BIN"});
}

// The files of the drive folder, by name.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST(HostStoreCut, AKillDuringAStoreLeavesNoPartialFileOnceHostModeStartsAgain) {
    std::signal(SIGPIPE, SIG_IGN);
    const StoreScene scene;
    const TempDir& dir = scene.dir;
    const std::string &pc = scene.pc, &script = scene.script, &old = scene.old;

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int line[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    const pid_t host = ::fork();
    if (host == 0) {
        if (::dup2(line[1], 0) < 0) ::_exit(127);
        keepOnlyStandardDescriptors();
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        hostOnDriveC(pc, kPassword, "fd:0", [] { return 0; });
        ::_exit(0);
    }
    ::close(line[1]);
    const pid_t peer = startCallingPeer(pair[0], script);
    ::close(pair[0]);

    // Half the file has gone to the host when it is killed.
    EXPECT_EQ(relayUntil(pair[1], line[0], kCutAfter), kCutAfter);
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    ::close(pair[1]);
    ::close(line[0]);
    waitBounded(peer, kWaitMs);
    const std::string partial = "._.korvan-" + std::to_string(host) + "-";
    std::set<std::string> left = namesIn(pc);
    EXPECT_EQ(left.size(), 2u) << "the killed store left its partial file";
    bool found = false;
    for (const std::string& name : left) found = found || name.rfind(partial, 0) == 0;
    EXPECT_TRUE(found);

    // Host mode started again (on a port that cannot open, so that it ends
    // at once) clears it.
    const pid_t again = ::fork();
    if (again == 0) {
        keepOnlyStandardDescriptors();
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        hostOnDriveC(pc, kPassword, "fd:999", [] { return 0; });
        ::_exit(0);
    }
    EXPECT_TRUE(waitBounded(again, kWaitMs));
    EXPECT_EQ(namesIn(pc), std::set<std::string>{"STORE.BIN"});
    EXPECT_EQ(read_file(pc + "/STORE.BIN"), old);
}

}  // namespace
}  // namespace korvan::test
