// The peer against KORVAN's own code: its host role serving the remote
// client (open in every protocol version, listings, drives and folders,
// the three transfer requests, refusals, a stop, each fault), and its master
// role driving the host service.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "conn/settings.h"
#include "conn/status.h"
#include "fs/hostfs.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "master_role.h"
#include "master_script.h"
#include "peer_fixture.h"
#include "peer_line.h"
#include "peer_log.h"
#include "platform/dos.h"
#include "platform/format.h"
#include "platform/keyboard.h"
#include "platform/ui/headless.h"
#include "support/fresh_session.h"
#include "support/link_fixture.h"
#include "support/master_on_cable.h"
#include "support/transfer_request.h"

namespace korvan::test {
namespace {

namespace fs = std::filesystem;
using peer::FaultKind;
using peer::HostConfig;

constexpr const char* kPassword = "secret";

// KORVAN in this process, as a master or a host, on a cable link on COM1.
class KorvanSide : public ::testing::Test {
protected:
    void SetUp() override {
        // A line the peer closes must show as a failed write, as in KORVAN.
        ::signal(SIGPIPE, SIG_IGN);
        char buffer[PATH_MAX];
        savedCwd = ::getcwd(buffer, sizeof buffer);
        pcDrive = tmp.file("c");
        macVolume = tmp.file("mac");
        fs::create_directories(pcDrive);
        fs::create_directories(macVolume + "/Letters");
        ASSERT_EQ(::chdir(pcDrive.c_str()), 0);
        ::setenv("KXDRIVES", ("C=" + pcDrive).c_str(), 1);
        fresh_session();
        resetMasterOnCable(kPassword);
        config.password = kPassword;
    }
    void TearDown() override {
        set_key_source(nullptr);
        com_close();
        if (peerPid > 0) {
            ::close(line.korvanEnd);
            line.korvanEnd = -1;
            waitChild(peerPid);
        }
        ASSERT_EQ(::chdir(savedCwd.c_str()), 0);
        ::unsetenv("KXDRIVES");
        dos_reset();
    }
    void startPeer(const peer::FaultPlan& faults = {}) {
        peerPid = startPeerHost(line.testEnd, line.korvanEnd, {{"Mac", macVolume}}, config, faults);
        ::close(line.testEnd);
        line.testEnd = -1;
    }
    int request(FsContext& c, uint16_t code, uint32_t arg = 0) {
        if (code == kFsOpen) ::setenv("KXCOM1", ("fd:" + std::to_string(::dup(line.korvanEnd))).c_str(), 1);
        c.request = code;
        c.arg = arg;
        return remoteRequest(c);
    }
    void openLocal() {
        local.request = kFsOpen;
        localRequest(local);
        ASSERT_EQ(local.fsError, 0) << theError.errorText;
    }
    // One transfer request on the remote context.
    int transfer(uint16_t op, uint16_t source, uint16_t target, FsEntry* from, const std::string& name) {
        TransferRequest tr = transferRequest(op, from, name, local, remote, source, target, 1);
        tr.sourceContext = &local;
        tr.targetContext = &local;
        remote.transfer = &tr;
        return request(remote, op);
    }

    TempDir tmp;
    std::string savedCwd, pcDrive, macVolume;
    LinePair line;
    HostConfig config;
    FsContext remote, local;
    int peerPid = -1;
};

std::vector<std::string> names(const FsList& list) {
    std::vector<std::string> out;
    for (const FsEntry& e : list) out.push_back(e.name);
    return out;
}

TEST_F(KorvanSide, RemoteClientOpensInEveryVersion) {
    for (int i = 0; i < 30; ++i) writeFile(macVolume + strprintf("/Document number %02d", i), std::string(1500, 'x'));
    struct Case {
        int version;
        std::string order;
        std::string options;
        uint16_t s7;
    };
    const Case cases[] = {{257, "MVBO", "S7 and more", 1},
                          {512, "VB", "", 0},
                          {1024, "OBV", "S6", 0},
                          {1280, "MVBO", "S7", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        LinePair pair;
        std::swap(pair.korvanEnd, line.korvanEnd);
        std::swap(pair.testEnd, line.testEnd);
        config.version = c.version;
        config.parameter_order = c.order;
        config.options = c.options;
        config.block_bytes = 1000;
        startPeer();
        FsContext ctx;
        ASSERT_EQ(request(ctx, kFsOpen), 0) << theError.errorText;
        EXPECT_EQ(thePeer.protoVersion, c.version);
        EXPECT_EQ(thePeer.peerBlockSize, 1000);
        EXPECT_EQ(thePeer.peerS7, c.s7);
        ASSERT_EQ(ctx.path.size(), 1u);
        EXPECT_EQ(ctx.path.first()->name, "Mac");
        EXPECT_EQ(ctx.path.first()->kind, kDriveEntry);
        ASSERT_EQ(ctx.contents.size(), 31u) << "several contents blocks";
        const FsEntry* doc = findEntryByName(ctx.contents, "Document number 07");
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->size, c.version == 1024 ? 1024u : 1500u);
        EXPECT_EQ(request(ctx, kFsClose), 0);
        ::close(line.korvanEnd);
        line.korvanEnd = -1;
        EXPECT_EQ(waitChild(peerPid), 10);
        peerPid = -1;
        std::swap(pair.korvanEnd, line.korvanEnd);
        std::swap(pair.testEnd, line.testEnd);
    }
}

TEST_F(KorvanSide, RemoteClientWalksFoldersAndVolumesAndIsRefused) {
    writeFile(macVolume + "/Letters/To Anna", "Dear Anna\r");
    startPeer();
    ASSERT_EQ(request(remote, kFsOpen), 0) << theError.errorText;
    const FsEntry* letters = findEntryByName(remote.contents, "Letters");
    ASSERT_NE(letters, nullptr);
    ASSERT_EQ(request(remote, kFsEnterDir, letters->id), 0) << theError.errorText;
    EXPECT_EQ(names(remote.path), (std::vector<std::string>{"Mac", "Letters"}));
    EXPECT_EQ(names(remote.contents), std::vector<std::string>{"To Anna"});
    EXPECT_EQ(request(remote, kFsNextDrive), 0) << theError.errorText;
    EXPECT_EQ(names(remote.path), std::vector<std::string>{"Mac"}) << "the only volume again";
    EXPECT_EQ(request(remote, kFsClose), 0);

    std::strcpy(theSettings.password, "wrong");
    EXPECT_EQ(request(remote, kFsOpen), 113);
}

TEST_F(KorvanSide, RemoteClientGetsPutsAndTranslates) {
    writeFile(macVolume + "/Budget", "ID;P\rC;Y1;X1;K\"Rent\"\rC;Y1;X2;K700\rE\r");
    writeFile(pcDrive + "/NOTE.TXT", "Caf\x82 au lait\r\n");
    config.block_bytes = 16;
    startPeer();
    openLocal();
    ASSERT_EQ(request(remote, kFsOpen), 0) << theError.errorText;

    // SYLK on the Macintosh into a CSV file on the PC.
    ASSERT_EQ(transfer(kFsGet, 7, 76, findEntryByName(remote.contents, "Budget"), "BUDGET.CSV"), 0)
        << theError.errorText;
    EXPECT_EQ(read_file(pcDrive + "/BUDGET.CSV"), "Rent,700\r\n");

    // PC text into an RTF document on the Macintosh.
    ASSERT_EQ(transfer(kFsPut, 41, 112, findEntryByName(local.contents, "NOTE.TXT"), "Note"), 0) << theError.errorText;
    const std::string rtf = read_file(macVolume + "/Note");
    EXPECT_EQ(rtf.rfind("{\\rtf1\\mac", 0), 0u);
    EXPECT_NE(rtf.find("Caf\\'8e au lait"), std::string::npos) << rtf;

    // PC text to RTF for the PC, and back through the peer.
    ASSERT_EQ(transfer(kFsTranslate, 41, 112, findEntryByName(local.contents, "NOTE.TXT"), "NOTE.RTF"), 0)
        << theError.errorText;
    const std::string pcRtf = read_file(pcDrive + "/NOTE.RTF");
    EXPECT_EQ(pcRtf.rfind("{\\rtf1\\pc", 0), 0u) << pcRtf;
    EXPECT_NE(pcRtf.find("Caf\\'82 au lait"), std::string::npos) << pcRtf;

    // A pair the peer cannot translate, and a stop at the first progress
    // message: the request fails, the link stays.
    EXPECT_EQ(transfer(kFsGet, 41, 76, findEntryByName(remote.contents, "Budget"), "X.CSV"), 103);
    EXPECT_TRUE(std::string(theError.errorText).find("cannot translate") != std::string::npos) << theError.errorText;
    theStopRequest.general_Status = 1;
    EXPECT_EQ(transfer(kFsGet, 7, 76, findEntryByName(remote.contents, "Budget"), "Y.CSV"), 105);
    EXPECT_TRUE(com_is_open());
    EXPECT_EQ(request(remote, kFsEnterDir, remote.path.first()->id), 0) << theError.errorText << " the session goes on";
    EXPECT_EQ(request(remote, kFsClose), 0);
}

// The peer's host, in a checked session and waiting for a command, still
// takes the master's ENQ as the start of a new session.
TEST_F(KorvanSide, AHostOnACheckedLinkTakesTheMastersRestart) {
    startPeer();
    ASSERT_EQ(request(remote, kFsOpen), 0) << theError.errorText;
    ASSERT_TRUE(theLink.checked_frames);
    try {
        mSync();
    } catch (const Unwind& u) {
        ADD_FAILURE() << "the session start failed: " << u.code << " " << theError.errorText;
    }
    EXPECT_FALSE(theLink.checked_frames) << "a new session is plain until it agrees";
    EXPECT_EQ(request(remote, kFsClose), 0);
}

TEST_F(KorvanSide, RemoteClientMeetsEachFault) {
    struct Case {
        const char* name;
        FaultKind kind;
        std::string value;
        int expected;  // fsError of the next drive request, message 13
        bool linkDead;
        bool checked = true;  // the link extension on
    };
    // The open takes messages 1-12: "1", "2" and five "Y" (the last to the
    // extension's announcement), "X", "9" and "Y", "3" and "Y".
    const Case cases[] = {
        {"fail", FaultKind::Fail, "13:127", 127, false},
        {"enq, plain", FaultKind::Enq, "11", 4, true, false},  // the open takes 1-10 without the extension
        // A host of ours never restarts a session: on a checked link an ENQ
        // is taken for a damaged byte, and the answer that never comes is
        // a dead link.
        {"enq, checked", FaultKind::Enq, "13", 120, true},
        {"hangup", FaultKind::Hangup, "13", 120, true},  // nothing more can arrive: a dead link
    };
    writeFile(macVolume + "/File", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinePair pair;
        std::swap(pair.korvanEnd, line.korvanEnd);
        std::swap(pair.testEnd, line.testEnd);
        peer::FaultPlan plan;
        ASSERT_EQ(plan.add(c.kind, c.value), "");
        config.extension = c.checked;
        startPeer(plan);
        FsContext ctx;
        ASSERT_EQ(request(ctx, kFsOpen), 0) << theError.errorText;
        EXPECT_EQ(request(ctx, kFsNextDrive), c.expected) << theError.errorText;
        EXPECT_EQ(com_is_open(), !c.linkDead);
        request(ctx, kFsClose);
        com_close();
        ::close(line.korvanEnd);
        line.korvanEnd = -1;
        waitChild(peerPid);
        peerPid = -1;
        std::swap(pair.korvanEnd, line.korvanEnd);
        std::swap(pair.testEnd, line.testEnd);
    }
}

// A tap on the line between KORVAN and the peer: it passes every byte on
// and keeps what went each way.
class WireTap {
public:
    WireTap(int korvan_side, int peer_side) : a_(korvan_side), b_(peer_side) {
        if (::pipe(stop_) != 0) throw std::runtime_error("pipe failed");
        thread_ = std::thread([this] { run(); });
    }
    ~WireTap() {
        join();
        ::close(stop_[0]);
    }
    WireTap(const WireTap&) = delete;
    WireTap& operator=(const WireTap&) = delete;
    // Ends the line (the peer then sees it closed) and waits for the tap.
    void join() {
        if (stop_[1] >= 0) ::close(stop_[1]);
        stop_[1] = -1;
        if (thread_.joinable()) thread_.join();
    }
    std::string toPeer, toKorvan;

private:
    static bool writeAll(int fd, const char* p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    void run() {
        pollfd p[3] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        char buf[4096];
        bool open = true;
        while (open && ::poll(p, 3, kPeerWaitMs) > 0 && p[2].revents == 0) {
            for (int i = 0; i < 2 && open; ++i) {
                if (p[i].revents == 0) continue;
                const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                open = n > 0 && writeAll(i == 0 ? b_ : a_, buf, static_cast<size_t>(n));
                if (open) (i == 0 ? toPeer : toKorvan).append(buf, static_cast<size_t>(n));
            }
        }
        ::close(a_);
        ::close(b_);
    }
    int a_, b_;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// A line's bytes one way, read back as what they carry: each frame's kind,
// type and data, and each byte between frames. Sequence characters and
// checks are left out, so that two wires compare by what they say.
std::vector<std::string> itemsOf(const std::string& wire) {
    std::vector<std::string> items;
    size_t i = 0;
    auto next = [&]() -> int { return i < wire.size() ? static_cast<uint8_t>(wire[i++]) : -1; };
    while (i < wire.size()) {
        const int start = next();
        if (start != STX && start != SOH) {
            items.push_back(strprintf("byte %02x", start));
            continue;
        }
        const bool checked = start == SOH;
        next();  // sequence
        next();  // length
        if (checked) next();
        std::string item = std::string(checked ? "checked " : "plain ") + static_cast<char>(next()) + " ";
        for (int c = next(); c >= 0 && c != ETX; c = next()) item += static_cast<char>(c == ESC ? next() ^ 0x21 : c);
        for (int k = 0; k < (checked ? 4 : 1); ++k) next();
        items.push_back(item);
    }
    return items;
}

bool hasChecked(const std::vector<std::string>& items) {
    return std::any_of(items.begin(), items.end(), [](const std::string& s) { return s.rfind("checked", 0) == 0; });
}

// One session of the remote client with the peer through a tap: open, a
// get and a put that the peer translates, close.
class RecordedSession : public KorvanSide {
protected:
    struct Wires {
        std::string toHost, toMaster;
    };
    Wires record(bool masterTakes, bool hostOffers) {
        if (masterTakes) ::unsetenv(kLinkExtensionVariable);
        else ::setenv(kLinkExtensionVariable, "OFF", 1);
        config.extension = hostOffers;
        std::error_code ec;
        fs::remove(pcDrive + "/BUDGET.CSV", ec);
        fs::remove(macVolume + "/Note", ec);
        LinePair peerSide;
        peerPid = startPeerHost(peerSide.testEnd, peerSide.korvanEnd, {{"Mac", macVolume}}, config);
        ::close(peerSide.testEnd);
        peerSide.testEnd = -1;
        WireTap tap(line.testEnd, peerSide.korvanEnd);
        line.testEnd = peerSide.korvanEnd = -1;  // the tap's now

        openLocal();
        EXPECT_EQ(request(remote, kFsOpen), 0) << theError.errorText;
        EXPECT_EQ(transfer(kFsGet, 7, 76, findEntryByName(remote.contents, "Budget"), "BUDGET.CSV"), 0)
            << theError.errorText;
        EXPECT_EQ(transfer(kFsPut, 41, 112, findEntryByName(local.contents, "NOTE.TXT"), "Note"), 0)
            << theError.errorText;
        EXPECT_EQ(request(remote, kFsClose), 0);
        EXPECT_EQ(read_file(pcDrive + "/BUDGET.CSV"), "Rent,700\r\n");
        EXPECT_NE(read_file(macVolume + "/Note").find("Caf\\'8e au lait"), std::string::npos);
        local.request = kFsClose;
        localRequest(local);
        ::close(line.korvanEnd);
        line.korvanEnd = -1;
        tap.join();
        EXPECT_EQ(waitChild(peerPid), 10);
        peerPid = -1;
        LinePair next;
        std::swap(next.korvanEnd, line.korvanEnd);
        std::swap(next.testEnd, line.testEnd);
        ::unsetenv(kLinkExtensionVariable);
        return {tap.toPeer, tap.toKorvan};
    }
};

// What one session with the extension switched off on one side or both
// puts on the wire, against the wire of the plain protocol: a host that
// does not offer it changes not a byte; a master that does not take it sees
// only the announcement, which it answers "Y" like any parameter it does
// not know, every frame stays plain, and apart from that block and its
// answer the wire says what the plain one says. With both of ours the
// frames are checked from the agreement on.
struct RecordedWires {
    std::string toHost, toMaster;
};
void expectPlainUnlessBothAgree(const RecordedWires& plain, const RecordedWires& hostOff,
                                const RecordedWires& masterOff, const RecordedWires& both) {
    ASSERT_FALSE(plain.toHost.empty());
    ASSERT_FALSE(plain.toMaster.empty());
    EXPECT_FALSE(hasChecked(itemsOf(plain.toHost)));
    EXPECT_EQ(hostOff.toHost, plain.toHost);
    EXPECT_EQ(hostOff.toMaster, plain.toMaster);

    std::vector<std::string> toMaster = itemsOf(masterOff.toMaster), toHost = itemsOf(masterOff.toHost);
    EXPECT_FALSE(hasChecked(toMaster));
    EXPECT_FALSE(hasChecked(toHost));
    const std::string ack = strprintf("byte %02x", ACK);
    // The announcement, and the host's ACK of the "Y" to it.
    const auto announcement = std::find(toMaster.begin(), toMaster.end(), "plain X C");
    ASSERT_NE(announcement, toMaster.end());
    ASSERT_LT(announcement + 1, toMaster.end());
    EXPECT_EQ(*(announcement + 1), ack);
    toMaster.erase(announcement, announcement + 2);
    // The "Y" to it is the sixth block the master sends ("1", "2", and the
    // answers to M, V and B come first), after its ACK of the announcement.
    std::vector<size_t> blocks;
    for (size_t k = 0; k < toHost.size(); ++k)
        if (toHost[k].rfind("plain", 0) == 0) blocks.push_back(k);
    ASSERT_GT(blocks.size(), 6u);
    EXPECT_EQ(toHost[blocks[5]], "plain Y ");
    EXPECT_EQ(toHost[blocks[5] - 1], ack);
    toHost.erase(toHost.begin() + static_cast<std::ptrdiff_t>(blocks[5] - 1),
                 toHost.begin() + static_cast<std::ptrdiff_t>(blocks[5] + 1));
    EXPECT_EQ(toMaster, itemsOf(plain.toMaster));
    EXPECT_EQ(toHost, itemsOf(plain.toHost));

    const std::vector<std::string> bothToHost = itemsOf(both.toHost), bothToMaster = itemsOf(both.toMaster);
    EXPECT_TRUE(hasChecked(bothToHost));
    EXPECT_TRUE(hasChecked(bothToMaster));
    const auto request = std::find(bothToHost.begin(), bothToHost.end(), "plain X C");
    ASSERT_NE(request, bothToHost.end()) << "the master asks in a plain frame";
    EXPECT_TRUE(std::all_of(request + 1, bothToHost.end(), [](const std::string& s) {
        return s.rfind("plain", 0) != 0;
    })) << "nothing plain after the agreement";
}

TEST_F(RecordedSession, WithTheExtensionOffOnEitherSideTheWireIsThePlainOne) {
    writeFile(macVolume + "/Budget", "ID;P\rC;Y1;X1;K\"Rent\"\rC;Y1;X2;K700\rE\r");
    writeFile(pcDrive + "/NOTE.TXT", "Caf\x82 au lait\r\n");
    auto wires = [&](bool masterTakes, bool hostOffers) {
        const Wires w = record(masterTakes, hostOffers);
        return RecordedWires{w.toHost, w.toMaster};
    };
    const RecordedWires plain = wires(false, false), hostOff = wires(true, false);
    const RecordedWires masterOff = wires(false, true), both = wires(true, true);
    expectPlainUnlessBothAgree(plain, hostOff, masterOff, both);
}

// The host service in a child, the peer's master role here.
class PeerMaster : public KorvanSide {
protected:
    int startHost() {
        const int host = line.korvanEnd;
        const int other = line.testEnd;
        return runChild(host, [host, other] {
            ::close(other);
            com_close();
            ::setenv("KXCOM1", ("fd:" + std::to_string(::dup(host))).c_str(), 1);
            theSettings.link_role = kLinkHost;
            peer::watch_line_end();  // the host ends when the line does
            FsContext ctx;
            hostRun(ctx, [] { return 0; });
            return 0;
        });
    }
    int runScript(const std::string& text, std::string& report, std::string& failures) {
        const int host = startHost();
        openPortOn(line.testEnd);
        ::close(line.korvanEnd);
        line.korvanEnd = -1;
        std::ostringstream out, err;
        peer::PeerLog log;
        peer::MasterConfig cfg;
        cfg.password = kPassword;
        const int rc = peer::run_master(peer::parse_script(text), cfg, out, err, log);
        com_close();
        ::close(line.testEnd);
        line.testEnd = -1;
        EXPECT_EQ(waitChild(host), 0);
        report = out.str();
        failures = err.str();
        return rc;
    }
};

// The other way round: the peer's master role driving KORVAN's host
// service through a tap, the extension switched off on either side (the
// host by KXLINKEXT, the master by --plain-link).
TEST_F(PeerMaster, WithTheExtensionOffOnEitherSideTheWireIsThePlainOne) {
    fs::create_directories(pcDrive + "/DOCS");
    writeFile(pcDrive + "/DOCS/A.TXT", "hello\r\n");
    const std::string sent = tmp.file("upload.bin");
    writeFile(sent, std::string(9000, '\x1B'));
    auto wires = [&](bool masterTakes, bool hostOffers) {
        if (hostOffers) ::setenv(kLinkExtensionVariable, "ON", 1);
        else ::unsetenv(kLinkExtensionVariable);  // a host offers nothing unless asked to
        std::error_code ec;
        fs::remove(pcDrive + "/DOCS/UP.BIN", ec);
        const int host = startHost();  // on line.korvanEnd
        ::unsetenv(kLinkExtensionVariable);
        ::close(line.korvanEnd);
        line.korvanEnd = -1;
        LinePair masterSide;
        WireTap tap(masterSide.korvanEnd, line.testEnd);
        masterSide.korvanEnd = line.testEnd = -1;  // the tap's now
        openPortOn(masterSide.testEnd);
        std::ostringstream out, err;
        peer::PeerLog log;
        peer::MasterConfig cfg;
        cfg.password = kPassword;
        cfg.extension = masterTakes;
        const std::string script = "sync\nidentify\nparameters\npath\ncontents\nenter DOCS\ncontents\nfetch A.TXT " +
                                   tmp.file("fetched") + "\nsend " + sent + " UP.BIN\nquit\n";
        EXPECT_EQ(peer::run_master(peer::parse_script(script), cfg, out, err, log), 0) << err.str();
        com_close();
        tap.join();
        EXPECT_EQ(waitChild(host), 0);
        EXPECT_EQ(read_file(tmp.file("fetched")), "hello\r\n");
        EXPECT_EQ(read_file(pcDrive + "/DOCS/UP.BIN"), std::string(9000, '\x1B'));
        LinePair next;
        std::swap(next.korvanEnd, line.korvanEnd);
        std::swap(next.testEnd, line.testEnd);
        return RecordedWires{tap.toPeer, tap.toKorvan};  // the tap's first side is the master here
    };
    const RecordedWires plain = wires(false, false), hostOff = wires(true, false);
    const RecordedWires masterOff = wires(false, true), both = wires(true, true);
    expectPlainUnlessBothAgree(plain, hostOff, masterOff, both);
}

TEST_F(PeerMaster, DrivesTheHostService) {
    fs::create_directories(pcDrive + "/DOCS");
    writeFile(pcDrive + "/DOCS/A.TXT", "hello\r\n");
    const std::string sent = tmp.file("upload.bin");
    writeFile(sent, std::string(9000, '\x1B'));
    const std::string fetched = tmp.file("fetched.txt");
    const std::string script =
        "sync\n"
        "identify\n"
        "parameters\n"
        "path\n"
        "contents\n"
        "enter DOCS\n"
        "contents\n"
        "fetch A.TXT " +
        fetched +
        "\n"
        "send " +
        sent +
        " UP.BIN\n"
        "drive\n"
        "quit\n";
    std::string report, failures;
    EXPECT_EQ(runScript(script, report, failures), 0) << failures;
    for (const char* line :
         {"identify Y\n", "param V 1280\n", "param B 4096\n", "parameters end\n", "contents 2 3 ", " DOCS\n",
          "contents 1 3 ", " A.TXT\n", "fetch A.TXT 7\n", "send UP.BIN 9000\n", "drive Y\n", "quit\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << " in\n" << report;
    EXPECT_EQ(read_file(fetched), "hello\r\n");
    EXPECT_EQ(read_file(pcDrive + "/DOCS/UP.BIN"), std::string(9000, '\x1B'));
}

TEST_F(PeerMaster, ExpectedAndUnexpectedErrors) {
    std::string report, failures;
    EXPECT_EQ(runScript("sync\nexpect error 113\nidentify wrong\n", report, failures), 0) << failures;
    EXPECT_EQ(report.rfind("sync\nerror 113 S ", 0), 0u) << report;

    LinePair fresh;
    std::swap(fresh.korvanEnd, line.korvanEnd);
    std::swap(fresh.testEnd, line.testEnd);
    EXPECT_EQ(runScript("sync\nidentify wrong\nparameters\n", report, failures), 1);
    EXPECT_NE(failures.find("line 2:"), std::string::npos) << failures;
    EXPECT_NE(failures.find("error 113"), std::string::npos) << failures;
    EXPECT_EQ(report, "sync\n") << "nothing after the failure";
}

}  // namespace
}  // namespace korvan::test
