// Reading local files with a bound: what is read, what is refused and why,
// and the master's send and script reading, which rely on it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "bounded_read.h"
#include "master_role.h"
#include "master_script.h"
#include "peer_fixture.h"

namespace korvan::test {
namespace {

using peer::ReadOutcome;

// Each row gives a path, a bound and whether only regular files are allowed, then the outcome and
// the bytes left in the buffer. The bound is inclusive: the ten-byte file is read at 10 and
// refused at 9. The UINT64_MAX row would fail if the reader added one to the bound and wrapped to
// 0.
TEST(BoundedRead, ReadsRefusesAndStopsAtTheBound) {
    TempDir tmp;
    writeFile(tmp.file("ten"), "0123456789");
    // Opening a FIFO to read normally blocks until a writer comes, and none ever does here, so a
    // reader that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(tmp.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        uint64_t limit;
        bool regular_only;
        ReadOutcome outcome;
        std::string bytes;
    };
    const Case cases[] = {
        {tmp.file("ten"), 10, true, ReadOutcome::Read, "0123456789"},
        {tmp.file("ten"), 9, true, ReadOutcome::TooLarge, ""},
        {tmp.file("ten"), 9, false, ReadOutcome::TooLarge, ""},
        {tmp.file("ten"), UINT64_MAX, false, ReadOutcome::Read, "0123456789"},
        {"/dev/zero", 1 << 20, true, ReadOutcome::NotRegular, ""},
        {"/dev/zero", 1 << 20, false, ReadOutcome::TooLarge, ""},   // stops one byte past the bound
        {tmp.file("fifo"), 10, true, ReadOutcome::NotRegular, ""},  // refused without waiting for a writer
        {tmp.path(), 10, false, ReadOutcome::CannotRead, ""},
        {tmp.file("missing"), 10, false, ReadOutcome::CannotRead, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
        // The buffer starts out filled so that a refusal has to empty it and a good read has to
        // replace it. A reader that appended would give "stale0123456789".
        std::string bytes = "stale";
        EXPECT_EQ(peer::read_bounded_file(c.path, c.limit, c.regular_only, bytes), c.outcome);
        EXPECT_EQ(bytes, c.bytes);
    }
}

// The master refuses a file it cannot send whole before it asks the host
// anything, so no line is needed to see it.
TEST(MasterSend, RefusesWhatItCannotSendWhole) {
    TempDir tmp;
    writeFile(tmp.file("eleven"), "01234567890");
    struct Case {
        std::string file;
        std::string failure;
    };
    const Case cases[] = {
        {"/dev/zero", "fail: line 1: /dev/zero is not a regular file\n"},
        {tmp.file("eleven"), "fail: line 1: " + tmp.file("eleven") + " is larger than the bound\n"},
        {tmp.file("missing"), "fail: line 1: cannot read " + tmp.file("missing") + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The path is quoted so that it stays one word of the script. A temporary path holding a
        // quote or a backslash would need escaping here.
        const auto script = peer::parse_script("send \"" + c.file + "\" Z\n");
        peer::MasterConfig config;
        // With a bound of 10, the file of eleven bytes is exactly one byte too large.
        config.max_file_bytes = 10;
        std::ostringstream report, failures;
        peer::PeerLog log;
        EXPECT_EQ(peer::run_master(script, config, report, failures, log), 1);
        EXPECT_EQ(failures.str(), c.failure);
        EXPECT_EQ(report.str(), "");
    }
}

// Standard input is /dev/null, so a line of fd:0 meets end of file at once instead of waiting.
// Standard error is folded into the output, which lets the callers search one string for both the
// message and the "status N" text.
std::string runPeer(const std::string& args) {
    return run_command_status(bin_dir() + "/korvan-peer " + args + " </dev/null 2>&1");
}

TEST(PeerProgram, ScriptLargerThanOneMebibyteIsRefused) {
    TempDir tmp;
    // Only comment lines are added, so nothing but the size can be at fault. Each is 44 bytes
    // long, and the loop ends at 23832 lines, 1048608 bytes, just 32 past the limit.
    std::string comments;
    while (comments.size() <= (1u << 20)) comments += "# a comment line that the parser would skip\n";
    writeFile(tmp.file("big"), comments);
    const std::string out = runPeer("--master " + tmp.file("big") + " fd:0");
    EXPECT_NE(out.find("the script " + tmp.file("big") + " is larger than 1 MiB"), std::string::npos) << out;
    EXPECT_NE(out.find("status 2"), std::string::npos) << out;

    const std::string missing = runPeer("--master " + tmp.file("missing") + " fd:0");
    EXPECT_NE(missing.find("cannot read the script " + tmp.file("missing")), std::string::npos) << missing;
    EXPECT_NE(missing.find("status 2"), std::string::npos) << missing;
}

}  // namespace
}  // namespace korvan::test
