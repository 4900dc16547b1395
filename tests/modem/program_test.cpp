// The korvan-modem program: its command line, and a call it places to a
// program of the phone book when started the way KORVAN starts it (exec:).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "modem_support.h"
#include "platform/endpoint.h"
#include "support/testenv.h"

namespace korvan::modem {
namespace {

using test::read_until;
using test::send_text;

std::string program() { return korvan::test::bin_dir() + "/korvan-modem"; }

bool built() {
    struct stat st {};
    return ::stat(program().c_str(), &st) == 0;
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run(const std::string& args) {
    korvan::test::TempDir dir;
    std::string cmd(1, '\'');  // built piece by piece: GCC 12 at -O3 warns falsely on "'" + string
    cmd += program() + "' " + args + " >'" + dir.file("out") + "' 2>'" + dir.file("err") + "'";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, korvan::test::read_file(dir.file("out")),
            korvan::test::read_file(dir.file("err"))};
}

TEST(ModemProgramTest, HelpVersionAndFaultyCommandLines) {
    if (!built()) GTEST_SKIP() << "korvan-modem is not built";
    // --help and --version open nothing, not even an endpoint that cannot be.
    const Outcome help = run("--help tcp:nowhere.invalid:1");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: korvan-modem", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(run("--phone-book /nonexistent/phones --help").status, 0);
    const Outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("korvan-modem ", 0), 0u) << version.out;

    for (const char* args :
         {"--bogus", "--speed fast", "--speed", "--number 12", "--set ATD1", "--line tcp:h:1", "--tick-ms 0",
          "--phone-book /nonexistent/phones", "--dial '1;2'", "--dial", "--rate 10", "fd:0 fd:1"}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.out, "") << args;
        ASSERT_FALSE(r.err.empty()) << args;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << args << ": one line, " << r.err;
        EXPECT_EQ(r.err.rfind("korvan-modem: ", 0), 0u) << args;
    }
}

TEST(ModemProgramTest, DialsAProgramOfItsPhoneBook) {
    if (!built()) GTEST_SKIP() << "korvan-modem is not built";
    std::string error;
    std::unique_ptr<Endpoint> modem =
        open_endpoint("exec:'" + program() + "' --tick-ms 1 --number 5551234=exec:cat --number 2=busy", 0, error);
    ASSERT_TRUE(modem) << error;
    const int fd = modem->fd();
    // Factory settings: echo, words.
    send_text(fd, "ATDT2\r");
    EXPECT_EQ(read_until(fd, "\r\nBUSY\r\n"), "ATDT2\r\r\nBUSY\r\n");
    send_text(fd, "ATE0V0X0DT555 1234\r");
    EXPECT_EQ(read_until(fd, "1\r"), "ATE0V0X0DT555 1234\r1\r");
    send_text(fd, "ping");
    EXPECT_EQ(read_until(fd, "ping"), "ping") << "cat sends it back";
}

}  // namespace
}  // namespace korvan::modem
