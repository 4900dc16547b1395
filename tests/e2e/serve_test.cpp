// `korvan serve`, the real binary in a session of its own with no terminal
// and standard input from /dev/null, with korvan-peer calling in as the
// master: --once serves one caller and ends, a signal ends the service
// after the callers it served or in the middle of a store (which leaves no
// part of the file), a port that cannot be opened is status 3, and standard
// error carries the log's lines as KORVAN.LOG has them, closing lines
// included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/testenv.h"

namespace korvan::test {
namespace {

constexpr const char* kPassword = "serve";
// Ticks of 5 ms on both ends: a wait of 200 ticks outlasts a stall of a busy
// machine.
constexpr const char* kTickMs = "5";
constexpr int kWaitMs = 60000;
constexpr int kPollMs = 20;

void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The exit status of the child once it has ended, waiting at most `ms`; -1
// when it had to be killed or did not exit by itself.
int exitStatus(pid_t child, int ms) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    bool ended = false;
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        ended = ::poll(&p, 1, ms) == 1;
        ::close(fd);
    }
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A drive C: with a file to fetch, a Macintosh file to store, and the host's
// folder where korvan runs and writes KORVAN.LOG.
class Serve : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(pc);
        writeFile(pc + "/HELLO.TXT", seeded_bytes(20000, 5));
        writeFile(dir.file("mac.txt"), "from the Mac\r");
    }

    // korvan serve with `args` on the line `line`, started in a session of
    // its own (no controlling terminal), stdin /dev/null, the outputs in
    // files.
    pid_t startServe(const std::string& line, const std::vector<std::string>& args) const {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(127);
            for (int fd = 3; fd < 1024; ++fd) ::close(fd);
            if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
            ::setenv("KXCOM1", line.c_str(), 1);
            ::setenv("KXDRIVES", ("C=" + pc).c_str(), 1);
            ::setenv("KXPASSWORD", kPassword, 1);
            ::setenv("KXTICKMS", kTickMs, 1);
            const std::string program = bin_dir() + "/korvan";
            std::vector<std::string> words = {"korvan", "serve"};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            argv.reserve(words.size() + 1);
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        return child;
    }

    // Polls standard error until it holds `text`, for at most kWaitMs.
    bool saysOnStderr(const std::string& text) const {
        for (int waited = 0; waited < kWaitMs; waited += kPollMs) {
            if (read_file(dir.file("stderr")).find(text) != std::string::npos) return true;
            ::poll(nullptr, 0, kPollMs);
        }
        return false;
    }

    // The caller's script: stores mac.txt as FROMMAC.TXT and fetches `fetch`.
    std::string script(const std::string& name, const std::string& fetch) const {
        std::string path = dir.file(name);
        writeFile(path, "sync\nidentify\nparameters\ncontents\nfetch " + fetch + " " + dir.file(name + ".got") +
                            "\nsend " + dir.file("mac.txt") + " FROMMAC.TXT\nquit\n");
        return path;
    }

    std::string peer(const std::string& scriptPath, const std::string& line) const {
        return std::string("KXTICKMS=") + kTickMs + " " + bin_dir() + "/korvan-peer --master " + scriptPath +
               " --password " + kPassword + " --output " + scriptPath + ".report " + line;
    }

    // Standard error is KORVAN.LOG line for line, with plain line ends, and
    // ends with the link statistics and the closing line.
    void expectTheLogOnStderr() const {
        const std::string err = read_file(dir.file("stderr"));
        EXPECT_EQ(err, withoutCarriageReturns(read_file(dir.file("KORVAN.LOG"))));
        const size_t statistics = err.rfind("Link statistics\n");
        ASSERT_NE(statistics, std::string::npos) << err;
        EXPECT_NE(err.find("Log closed\n", statistics), std::string::npos) << err;
        EXPECT_EQ(read_file(dir.file("stdout")), "");
    }

    TempDir dir;
    const std::string pc = dir.file("pc");
};

TEST_F(Serve, OnceServesOneCallerAndEnds) {
    const std::string caller = script("caller", "HELLO.TXT");
    const pid_t serve = startServe("exec:" + peer(caller, "fd:0"), {"--once"});
    // No signal: the end of the session ends it.
    EXPECT_EQ(exitStatus(serve, kWaitMs), 0) << read_file(dir.file("stderr"));
    EXPECT_EQ(read_file(caller + ".got"), seeded_bytes(20000, 5));
    EXPECT_EQ(read_file(pc + "/FROMMAC.TXT"), "from the Mac\r");
    expectTheLogOnStderr();
    const std::string err = read_file(dir.file("stderr"));
    for (const char* step : {"Connected: serving", "Sending HELLO.TXT", "Receiving FROMMAC.TXT"})
        EXPECT_NE(err.find(step), std::string::npos) << step;
}

TEST_F(Serve, ASignalEndsItWithStatusZeroAfterTheCallersItServed) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove(pc + "/FROMMAC.TXT");
        const std::string port = std::to_string(free_port());
        const pid_t serve = startServe("listen:127.0.0.1:" + port, {});
        ASSERT_TRUE(saysOnStderr("Waiting for a call")) << read_file(dir.file("stderr"));

        // The first caller through korvan-line stores a file; the second,
        // after it, fetches that file: the service goes on between callers.
        const std::string first = script("first", "HELLO.TXT");
        const std::string line = "'exec:" + bin_dir() + "/korvan-line fd:0 tcp:127.0.0.1:" + port + "'";
        EXPECT_NE(run_command_status(peer(first, line) + " 2>/dev/null").find("status 0"), std::string::npos);
        const std::string second = script("second", "FROMMAC.TXT");
        EXPECT_NE(run_command_status(peer(second, "tcp:127.0.0.1:" + port)).find("status 0"), std::string::npos);
        EXPECT_EQ(read_file(first + ".got"), seeded_bytes(20000, 5));
        EXPECT_EQ(read_file(second + ".got"), "from the Mac\r");

        ::kill(serve, signal);
        EXPECT_EQ(exitStatus(serve, kWaitMs), 0);
        expectTheLogOnStderr();
    }
}

TEST_F(Serve, ASignalInTheMiddleOfAStoreLeavesNoPartOfTheFile) {
    // At 115200 bit/s the 200000 bytes would take about 17 s: the signal
    // comes while they move.
    writeFile(dir.file("big.bin"), seeded_bytes(200000, 9));
    const std::string caller = dir.file("store");
    writeFile(caller, "sync\nidentify\nparameters\nsend " + dir.file("big.bin") + " BIG.BIN\nquit\n");
    const std::string line =
        "exec:" + bin_dir() + "/korvan-line --rate 115200 fd:0 \"exec:" + peer(caller, "fd:0") + "\" 2>/dev/null";
    auto names = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(pc)) found.push_back(e.path().filename().string());
        return found;
    };
    const pid_t serve = startServe(line, {});
    ASSERT_TRUE(saysOnStderr("Receiving BIG.BIN")) << read_file(dir.file("stderr"));
    // The file being stored is open in C: (under a name of its own) when it
    // comes.
    for (int waited = 0; names().size() < 2 && waited < kWaitMs; waited += kPollMs) ::poll(nullptr, 0, kPollMs);
    ASSERT_EQ(names().size(), 2u);
    ::kill(serve, SIGTERM);
    EXPECT_EQ(exitStatus(serve, kWaitMs), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"HELLO.TXT"}) << "no part of BIG.BIN, under any name";
    expectTheLogOnStderr();
}

TEST_F(Serve, APortThatCannotBeOpenedIsALinkFailure) {
    const pid_t serve = startServe(dir.file("no-such-device"), {});
    EXPECT_EQ(exitStatus(serve, kWaitMs), 3);
    EXPECT_NE(read_file(dir.file("stderr")).find("Host mode could not start"), std::string::npos)
        << read_file(dir.file("stderr"));
}

}  // namespace
}  // namespace korvan::test
