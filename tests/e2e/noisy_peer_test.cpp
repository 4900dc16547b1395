// The master's road through a noisy line: KORVAN's remote client against
// korvan-peer (a program of its own) through korvan-line losing and
// corrupting bytes with a fixed seed; a get and a put arrive intact.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>

#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "line/line.h"
#include "link/errors.h"
#include "link/msg.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "support/korvan_state.h"
#include "support/testenv.h"
#include "support/transfer_request.h"

namespace korvan::test {
namespace {

constexpr const char* kPassword = "noisy";

void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// Printable text with line ends: a lost STX in front of a raw ENQ byte would
// rightly read as the peer restarting the session.
std::string someText(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, ' ');
    // Roughly one character in 40 is a carriage return, about 750 in 30000, and the rest are the
    // letters A to Z, so the data itself holds no ENQ or STX.
    for (auto& c : s) c = rng() % 40 == 0 ? '\r' : static_cast<char>('A' + rng() % 26);
    return s;
}

TEST(NoisyPeer, GetAndPutArriveIntact) {
    // Writing to the line after the other end has closed then fails with an error instead of
    // killing the test process.
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    const std::string pc = dir.file("pc"), mac = dir.file("mac");
    std::filesystem::create_directories(pc);
    std::filesystem::create_directories(mac);
    // Different seeds give the two files different contents, so one delivered in place of the
    // other would not compare equal.
    const std::string fromMac = someText(30000, 1), fromPc = someText(30000, 2);
    writeFile(mac + "/Report", fromMac);
    writeFile(pc + "/NOTES.TXT", fromPc);

    line::LineOptions opt;
    opt.seed = 424242;
    opt.drop = 0.0003;
    opt.flip = 0.0001;
    auto sl = line::make_socket_line(opt);
    ::setenv("KXTICKMS", "0.5", 1);
    clock_reset();
    // The --once option lets the peer end after this session, which the waitpid below depends on.
    const pid_t peer =
        start_on_line(sl.b_fd, "korvan-peer",
                      {"--volume", "Mac=" + mac, "--password", kPassword, "--block-size", "1024", "--once"});
    ::close(sl.b_fd);

    char cwd[4096];
    ASSERT_EQ(::getcwd(cwd, sizeof cwd), cwd);
    ASSERT_EQ(::chdir(pc.c_str()), 0);
    ::setenv("KXDRIVES", ("C=" + pc).c_str(), 1);
    // Must follow the setting of KXDRIVES, so that drive C leads to the pc folder.
    dos_reset();
    resetKorvanOnLine(kLinkMaster, kPassword, "fd:" + std::to_string(sl.a_fd));

    FsContext local, remote;
    local.request = kFsOpen;
    localRequest(local);
    ASSERT_EQ(local.fsError, 0) << theError.errorText;
    remote.request = kFsOpen;
    ASSERT_EQ(remoteRequest(remote), 0) << theError.errorText;

    // Both transfers share the two open contexts. The source entry comes from the listing of the
    // side that holds the file: remote for the get, local for the put.
    auto transfer = [&](uint16_t op, FsEntry* source, const char* name) {
        TransferRequest tr = plainCopy(op, source, name, local, remote);
        remote.transfer = &tr;
        remote.request = op;
        return remoteRequest(remote);
    };
    EXPECT_EQ(transfer(kFsGet, findEntryByName(remote.contents, "Report"), "REPORT.TXT"), 0) << theError.errorText;
    EXPECT_EQ(transfer(kFsPut, findEntryByName(local.contents, "NOTES.TXT"), "Notes"), 0) << theError.errorText;
    // Closing ends the session and so lets the peer exit; the files are compared only after it is
    // gone.
    remote.request = kFsClose;
    remoteRequest(remote);
    int status = 0;
    ::waitpid(peer, &status, 0);
    ASSERT_EQ(::chdir(cwd), 0);

    EXPECT_EQ(read_file(pc + "/REPORT.TXT"), fromMac);
    EXPECT_EQ(read_file(mac + "/Notes"), fromPc);
    // Taken per byte, a drop rate of 0.0003 over the 60000 bytes of the two files gives about 18
    // losses, well above 3.
    const auto st = sl.line->stats();
    EXPECT_GT(st.a_to_b.dropped + st.a_to_b.flipped + st.b_to_a.dropped + st.b_to_a.flipped, 3u)
        << "the line must actually have damaged something";
    // Shows that the link layer met the damage and had to recover from it.
    EXPECT_GT(theLink.blockStats.send_retries + theLink.blockStats.recv_failures, 0);
    ::unsetenv("KXDRIVES");
    dos_reset();
}

}  // namespace
}  // namespace korvan::test
