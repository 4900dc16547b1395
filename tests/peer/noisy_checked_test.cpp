// Files of 100 KB through a line that inverts bits, between KORVAN and the
// peer with checked frames, in both roles: a file either arrives exactly or
// its transfer fails; none arrives changed. (With the plain additive check
// one in ten such files arrived changed at one flip in 10,000 bytes.)
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "conn/settings.h"
#include "fs/hostfs.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "line/line.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "master_role.h"
#include "master_script.h"
#include "peer_fixture.h"
#include "peer_line.h"
#include "peer_log.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/format.h"
#include "platform/keyboard.h"
#include "support/fresh_session.h"
#include "support/link_fixture.h"
#include "support/master_on_cable.h"
#include "support/transfer_request.h"

namespace korvan::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "noisy";
constexpr size_t kFileBytes = 100000;
constexpr int kFilesEachWay = 6;  // a rate, a role and a direction
constexpr double kFlipRates[] = {1e-4, 3e-4};

// The far end keeps a copy of the line's own descriptors (it was forked
// while the line ran), so it would not see the line end: it is ended.
void endChild(int pid) {
    ::kill(pid, SIGKILL);
    waitChild(pid);
}

struct Tally {
    int delivered = 0, changed = 0, failed = 0;
};

class NoisyChecked : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        pc = tmp.file("c");
        mac = tmp.file("mac");
        fs::create_directories(pc);
        fs::create_directories(mac);
        ASSERT_EQ(::chdir(pc.c_str()), 0);
        ::setenv("KXDRIVES", ("C=" + pc).c_str(), 1);
        fresh_session();
        resetMasterOnCable(kPassword);
        // Ticks of 5 ms for both ends: a damaged block costs a retry, a
        // stall of a busy machine does not cost the link.
        ::setenv("KXTICKMS", "5", 1);
        clock_reset();
    }
    void TearDown() override {
        set_key_source(nullptr);
        com_close();
        ASSERT_EQ(::chdir("/"), 0);
        ::unsetenv("KXDRIVES");
        dos_reset();
    }
    static std::string fileOf(int i) { return seeded_bytes(kFileBytes, 1000 + static_cast<unsigned>(i)); }
    // Its thread is started once the far end's child is forked: a child
    // forked while another thread runs may inherit a lock that thread held
    // (the allocator's) and hang on it.
    line::SocketLine noisyLine(double flip, uint64_t seed) {
        line::LineOptions opt;
        opt.flip = flip;
        opt.seed = seed;
        return line::make_socket_line(opt, false);
    }
    void record(Tally& t, bool ok, const std::string& got, const std::string& sent) {
        if (!ok) ++t.failed;
        else if (got != sent) ++t.changed;
        else ++t.delivered;
    }
    TempDir tmp;
    std::string pc, mac;
};

// KORVAN's remote client against the peer's host role: gets and puts.
TEST_F(NoisyChecked, KorvanMasterGetsAndPutsNothingChanged) {
    for (int i = 0; i < kFilesEachWay; ++i) {
        writeFile(mac + strprintf("/Get%d", i), fileOf(i));
        writeFile(pc + strprintf("/PUT%d.BIN", i), fileOf(100 + i));
    }
    for (const double flip : kFlipRates) {
        SCOPED_TRACE(flip);
        line::SocketLine sl = noisyLine(flip, 27);
        peer::HostConfig config;
        config.password = kPassword;
        const int peer = startPeerHost(sl.b_fd, sl.a_fd, {{"Mac", mac}}, config);
        sl.line->start();
        ::close(sl.b_fd);
        FsContext local, remote;
        local.request = kFsOpen;
        localRequest(local);
        ASSERT_EQ(local.fsError, 0);
        auto linked = [&] { return test::reopenRemote(remote, sl.a_fd); };
        Tally t;
        for (int i = 0; i < kFilesEachWay; ++i) {
            for (const bool get : {true, false}) {
                if (!linked()) {
                    ++t.failed;
                    continue;
                }
                const std::string source = get ? strprintf("Get%d", i) : strprintf("PUT%d.BIN", i);
                const std::string target = get ? strprintf("GOT%d.BIN", i) : strprintf("Put%d", i);
                FsEntry* from = findEntryByName(get ? remote.contents : local.contents, source);
                ASSERT_NE(from, nullptr) << source;
                TransferRequest tr = plainCopy(get ? kFsGet : kFsPut, from, target, local, remote);
                remote.transfer = &tr;
                remote.request = get ? kFsGet : kFsPut;
                const bool ok = remoteRequest(remote) == 0;
                remote.transfer = nullptr;
                const std::string got = ok ? read_file((get ? pc : mac) + "/" + target) : "";
                record(t, ok, got, get ? fileOf(i) : fileOf(100 + i));
                if (!ok) {
                    remote.request = kFsClose;
                    remoteRequest(remote);
                }
            }
        }
        remote.request = kFsClose;
        remoteRequest(remote);
        local.request = kFsClose;
        localRequest(local);
        const line::LineStats damage = sl.line->stats();
        EXPECT_GT(damage.a_to_b.flipped + damage.b_to_a.flipped,
                  static_cast<uint64_t>(flip * kFileBytes * kFilesEachWay))
            << "the line did its damage";
        ::close(sl.a_fd);
        endChild(peer);
        std::printf("flip %g, KORVAN master: %d delivered, %d changed, %d failed\n", flip, t.delivered, t.changed,
                    t.failed);
        EXPECT_EQ(t.changed, 0);
        EXPECT_GT(t.delivered, 0) << "the line still moves files";
    }
}

// The peer's master role against KORVAN's host service: fetches and sends,
// each in a session of its own with a host of its own (the host opens its
// port again after each session, and the line's descriptor goes with the
// first).
TEST_F(NoisyChecked, KorvanHostSendsAndReceivesNothingChanged) {
    for (int i = 0; i < kFilesEachWay; ++i) {
        writeFile(pc + strprintf("/SEND%d.BIN", i), fileOf(i));
        writeFile(tmp.file(strprintf("up%d", i)), fileOf(100 + i));
    }
    for (const double flip : kFlipRates) {
        SCOPED_TRACE(flip);
        Tally t;
        uint64_t flipped = 0;
        for (int i = 0; i < kFilesEachWay; ++i) {
            for (const bool fetch : {true, false}) {
                line::SocketLine sl = noisyLine(flip, 28 + static_cast<uint64_t>(i));
                const int host = sl.b_fd, other = sl.a_fd;
                const int child = runChild(host, [host, other] {
                    ::close(other);
                    com_close();
                    ::setenv("KXCOM1", ("fd:" + std::to_string(::dup(host))).c_str(), 1);
                    theSettings.link_role = kLinkHost;
                    ::setenv(kLinkExtensionVariable, "ON", 1);  // a host offers it only when asked to
                    peer::watch_line_end();
                    FsContext ctx;
                    hostRun(ctx, [] { return 0; });
                    return 0;
                });
                sl.line->start();
                ::close(sl.b_fd);
                openPortOn(sl.a_fd);
                ::setenv("KXTICKMS", "5", 1);
                clock_reset();
                const std::string fetched = tmp.file(strprintf("fetched%d", i));
                const std::string stored = strprintf("UP%d.BIN", i);
                const std::string script =
                    "sync\nidentify\nparameters\npath\ncontents\n" +
                    (fetch ? strprintf("fetch SEND%d.BIN %s\n", i, fetched.c_str())
                           : strprintf("send %s %s\n", tmp.file(strprintf("up%d", i)).c_str(), stored.c_str())) +
                    "quit\n";
                std::ostringstream out, err;
                peer::PeerLog log;
                peer::MasterConfig cfg;
                cfg.password = kPassword;
                const bool ok = peer::run_master(peer::parse_script(script), cfg, out, err, log) == 0;
                if (!ok) std::printf("%s", err.str().c_str());
                const std::string got = ok ? read_file(fetch ? fetched : pc + "/" + stored) : "";
                record(t, ok, got, fetch ? fileOf(i) : fileOf(100 + i));
                com_close();
                ::close(sl.a_fd);
                endChild(child);
                flipped += sl.line->stats().a_to_b.flipped + sl.line->stats().b_to_a.flipped;
            }
        }
        std::printf("flip %g, KORVAN host: %d delivered, %d changed, %d failed\n", flip, t.delivered, t.changed,
                    t.failed);
        EXPECT_GT(flipped, static_cast<uint64_t>(flip * kFileBytes * kFilesEachWay)) << "the line did its damage";
        EXPECT_EQ(t.changed, 0);
        EXPECT_GT(t.delivered, 0) << "the line still moves files";
    }
}

}  // namespace
}  // namespace korvan::test
