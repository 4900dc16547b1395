// korvan started without a terminal still runs its start-up, shows its
// boxes on stderr and says by its exit status when it declined to start.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "support/testenv.h"

namespace korvan::test {
namespace {

struct Outcome {
    int status;
    std::string err;
};

Outcome runKorvan(const std::string& args) {
    TempDir dir;
    const std::string cmd =
        "cd " + dir.path() + " && " + bin_dir() + "/korvan " + args + " </dev/null >/dev/null 2>" + dir.file("err");
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(dir.file("err"))};
}

TEST(NoTerminal, CommandLineErrorsReachStderrAndTheExitStatus) {
    struct Case {
        const char* args;
        const char* text;
    };
    for (const Case c : {Case{"-X", "-X"}, Case{"'?'", "korvan"}, Case{"one two", "two"}}) {
        const Outcome r = runKorvan(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.args << ": " << r.err;
    }
}

}  // namespace
}  // namespace korvan::test
