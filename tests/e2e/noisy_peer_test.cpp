// The master's road through a noisy line: KORVAN's remote client against
// korvan-peer (a program of its own) through korvan-line losing and
// corrupting bytes with a fixed seed; a get and a put arrive intact.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "conn/settings.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "line/line.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "support/testenv.h"
#include "xfer/progress.h"

namespace korvan::test {
namespace {

constexpr const char* kPassword = "noisy";

// The temporary stream is closed at the end of the statement, so the data is in the file before
// the peer is started.
void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// Printable text with line ends: a lost STX in front of a raw ENQ byte would
// rightly read as the peer restarting the session.
std::string someText(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, ' ');
    // About one character in 40 is a carriage return and the rest are A to Z, so no ENQ or other
    // control byte gets in. The same seed gives the same text on each run.
    for (auto& c : s) c = rng() % 40 == 0 ? '\r' : static_cast<char>('A' + rng() % 26);
    return s;
}

TEST(NoisyPeer, GetAndPutArriveIntact) {
    // Writing to a line whose other end has closed then returns an error instead of killing the
    // test program.
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    const std::string pc = dir.file("pc"), mac = dir.file("mac");
    std::filesystem::create_directories(pc);
    std::filesystem::create_directories(mac);
    // Different seeds give the two files different text, so a transfer that delivered the wrong
    // one would show in the comparisons.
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
    // The child becomes korvan-peer with the line's b end as its standard input and output; the
    // parent keeps the a end and hands it to KORVAN through KXCOM1.
    const pid_t peer = ::fork();
    if (peer == 0) {
        ::dup2(sl.b_fd, 0);
        ::dup2(sl.b_fd, 1);
        const std::string program = bin_dir() + "/korvan-peer", volume = "Mac=" + mac;
        ::execl(program.c_str(), "korvan-peer", "--volume", volume.c_str(), "--password", kPassword, "--block-size",
                "1024", "--once", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(sl.b_fd);

    // Kept because the working folder is the whole process's; it is restored before the results
    // are compared.
    char cwd[4096];
    ASSERT_EQ(::getcwd(cwd, sizeof cwd), cwd);
    ASSERT_EQ(::chdir(pc.c_str()), 0);
    ::setenv("KXDRIVES", ("C=" + pc).c_str(), 1);
    dos_reset();
    settings_defaults();
    theSettings.link_role = kLinkMaster;
    theSettings.speed = 8;
    std::strcpy(theSettings.password, kPassword);
    com_close();
    ::setenv("KXCOM1", ("fd:" + std::to_string(sl.a_fd)).c_str(), 1);
    theLink.reset();
    thePeer.reset();

    FsContext local, remote;
    // The local side is opened first because both transfers lean on it: its path gives the folder
    // for the get, its contents the source of the put.
    local.request = kFsOpen;
    localRequest(local);
    ASSERT_EQ(local.fsError, 0) << theError.errorText;
    remote.request = kFsOpen;
    ASSERT_EQ(remoteRequest(remote), 0) << theError.errorText;

    // Runs one get or put over the open link and returns its error. The caller passes the source
    // entry, while the target is a new file entry built here under the given name.
    auto transfer = [&](uint16_t op, FsEntry* source, const char* name) {
        TransferRequest tr;
        tr.reports = &xfer_reports();
        tr.sourceFormat = tr.targetFormat = 41;  // one format, binary kind: a plain copy
        tr.pcKind = 2;
        tr.source = source;
        tr.target = std::make_unique<FsEntry>();
        tr.target->kind = kFileEntry;
        tr.target->setName(name);
        // The target belongs to the receiving side: a get takes the id of the last folder in the
        // local path, a put that of the remote path.
        if (const FsEntry* here = (op == kFsGet ? local : remote).path.last()) tr.target->id = here->id;
        tr.local = &local;
        remote.transfer = &tr;
        remote.request = op;
        return remoteRequest(remote);
    };
    EXPECT_EQ(transfer(kFsGet, findEntryByName(remote.contents, "Report"), "REPORT.TXT"), 0) << theError.errorText;
    EXPECT_EQ(transfer(kFsPut, findEntryByName(local.contents, "NOTES.TXT"), "Notes"), 0) << theError.errorText;
    // The peer is not killed, so the link has to be closed before waitpid, which blocks until the
    // peer exits by itself.
    remote.request = kFsClose;
    remoteRequest(remote);
    int status = 0;
    ::waitpid(peer, &status, 0);
    ASSERT_EQ(::chdir(cwd), 0);

    EXPECT_EQ(read_file(pc + "/REPORT.TXT"), fromMac);
    EXPECT_EQ(read_file(mac + "/Notes"), fromPc);
    const auto st = sl.line->stats();
    // Adds losses and flips in both directions, so that the test cannot pass on a line that
    // happened to stay clean.
    EXPECT_GT(st.a_to_b.dropped + st.a_to_b.flipped + st.b_to_a.dropped + st.b_to_a.flipped, 3u)
        << "the line must actually have damaged something";
    // Damage on the line is not enough: KORVAN's own block layer must have resent a block or
    // failed to receive one, which shows that recovery was exercised.
    EXPECT_GT(theLink.blockStats.send_retries + theLink.blockStats.recv_failures, 0);
    ::unsetenv("KXDRIVES");
    dos_reset();
}

}  // namespace
}  // namespace korvan::test
