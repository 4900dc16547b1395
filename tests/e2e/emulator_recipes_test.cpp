// Every one-line recipe of docs/serial-endpoints.md for joining an emulator
// is run as written there, with korvan-peer standing in for the emulated
// machine on the same kind of line: a pseudo-terminal KORVAN makes and the
// emulator opens, one the emulator makes, a TCP port the emulator listens
// on, and one KORVAN listens on for the emulator to call. A recipe the test
// does not know fails it, so the page cannot gain an untried line.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/testenv.h"

namespace korvan::test {
namespace {

constexpr const char* kPtyNote = "serial line on pseudo-terminal ";
constexpr int kRunMs = 60000;

// A shell command line run in the background, ended with its owner.
class Background {
public:
    explicit Background(const std::string& command) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Background() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    // The exit status once it has ended within `timeout_ms`, else -1.
    int wait(int timeout_ms = kRunMs) {
        for (int waited = 0; waited <= timeout_ms; waited += 20) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            ::poll(nullptr, 0, 20);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
};

// The pseudo-terminal a program announced on its standard error (in
// `err`), waited for.
std::string announced_pty(const std::string& err) {
    for (int waited = 0; waited < 10000; waited += 20) {
        const std::string text = read_file(err);
        const size_t at = text.find(kPtyNote);
        const size_t end = at == std::string::npos ? at : text.find('\n', at);
        if (end != std::string::npos) return text.substr(at + std::strlen(kPtyNote), end - at - std::strlen(kPtyNote));
        ::poll(nullptr, 0, 20);
    }
    return {};
}

// True once something listens on loopback `port` (the kernel's tables),
// waited for: a test caller of its own would be taken as the emulator.
bool listening(int port) {
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X", port);
    for (int waited = 0; waited < 10000; waited += 20) {
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            std::istringstream lines(read_file(table));
            for (std::string line; std::getline(lines, line);) {
                std::istringstream words(line);
                std::string slot, local, remote, state;
                words >> slot >> local >> remote >> state;
                if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, hex) == 0) return true;
            }
        }
        ::poll(nullptr, 0, 20);
    }
    return false;
}

// The KXCOM1 values of the recipes ("    KXCOM1=VALUE korvan") in the page's
// section on emulators.
std::vector<std::string> recipe_lines() {
    const std::string page = read_file(source_dir() + "/docs/serial-endpoints.md");
    const size_t from = page.find("\n## Connecting to an emulator");
    const size_t to = from == std::string::npos ? from : page.find("\n## ", from + 1);
    std::vector<std::string> found;
    std::istringstream lines(page.substr(from, to - from));
    constexpr std::string_view kStart = "    KXCOM1=", kEnd = " korvan";
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, kStart.size(), kStart) != 0 || line.size() < kStart.size() + kEnd.size() ||
            line.compare(line.size() - kEnd.size(), kEnd.size(), kEnd) != 0)
            continue;
        found.push_back(line.substr(kStart.size(), line.size() - kStart.size() - kEnd.size()));
    }
    return found;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The number after the last ':' of a recipe's endpoint, replaced by `port`.
std::string with_port(const std::string& value, int port) {
    return value.substr(0, value.rfind(':') + 1) + std::to_string(port);
}

class EmulatorRecipes : public ::testing::Test {
protected:
    // The files of the recipe being run: each run has its own, so that no
    // run reads what an earlier one wrote (a pseudo-terminal's path).
    std::string file(const char* name) const { return dir.file(std::to_string(run) + "." + name); }
    // korvan ls on COM1 = `value`, in the background.
    std::unique_ptr<Background> korvan(const std::string& value) const {
        return std::make_unique<Background>("KXCOM1='" + value + "' exec '" + bin_dir() + "/korvan' ls >" +
                                            file("out") + " 2>" + file("err"));
    }
    // korvan-peer with the sample volume on `line`, for one caller.
    std::unique_ptr<Background> peer(const std::string& line) const {
        return std::make_unique<Background>("exec '" + bin_dir() + "/korvan-peer' --sample --once '" + line +
                                            "' >/dev/null 2>" + file("peer.err"));
    }
    // The sample volume listed: the recipe joined KORVAN to the stand-in.
    void expect_listed(Background& run) const {
        EXPECT_EQ(run.wait(), 0) << read_file(file("err"));
        EXPECT_NE(read_file(file("out")).find("folder\t0\t-\t-\tDocuments\n"), std::string::npos)
            << read_file(file("out")) << read_file(file("err")) << read_file(file("peer.err"));
    }
    TempDir dir;
    int run = 0;
};

TEST_F(EmulatorRecipes, EachKxcom1LineOfThePageJoinsKorvanToTheEmulatedMachine) {
    const std::vector<std::string> recipes = recipe_lines();
    ASSERT_FALSE(recipes.empty()) << "the page's section on emulators gives no KXCOM1 line";
    std::set<std::string> kinds;
    for (const std::string& value : recipes) {
        SCOPED_TRACE(value);
        ++run;
        if (value == "pty") {
            // KORVAN makes the pseudo-terminal; the emulator opens the path
            // it prints.
            auto run = korvan(value);
            const std::string path = announced_pty(file("err"));
            ASSERT_FALSE(path.empty()) << read_file(file("err"));
            auto far = peer(path);
            expect_listed(*run);
        } else if (starts_with(value, "/dev/pts/")) {
            // The emulator makes it and prints its path.
            auto far = peer("pty");
            const std::string path = announced_pty(file("peer.err"));
            ASSERT_FALSE(path.empty()) << read_file(file("peer.err"));
            auto run = korvan(path);
            expect_listed(*run);
        } else if (starts_with(value, "tcp:localhost:")) {
            // The emulator listens; KORVAN calls.
            const int port = free_port();
            auto far = peer("listen:" + std::to_string(port));
            ASSERT_TRUE(listening(port));
            auto run = korvan(with_port(value, port));
            expect_listed(*run);
        } else if (starts_with(value, "listen:")) {
            // KORVAN listens; the emulator calls.
            const int port = free_port();
            auto run = korvan(with_port(value, port));
            ASSERT_TRUE(listening(port));
            auto far = peer("tcp:localhost:" + std::to_string(port));
            expect_listed(*run);
        } else {
            ADD_FAILURE() << "a recipe this test does not run";
            continue;
        }
        kinds.insert(value.substr(0, value.find(':')));
    }
    EXPECT_GE(kinds.size(), 4u) << "a pty of KORVAN's, one of the emulator's, and TCP both ways";
}

}  // namespace
}  // namespace korvan::test
