// A get and a put across korvan-line losing bytes: the host is a second
// KORVAN link end in a child process, so both sides retry as the block
// protocol says, and the files still arrive byte for byte.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "line/line.h"
#include "link/errors.h"
#include "link/msg.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "remote/remote_fixture.h"
#include "support/link_fixture.h"
#include "xfer/progress.h"

namespace korvan::test {
namespace {

constexpr size_t kBlockBytes = 1024;

// Printable text without "%" and "E": a lost STX makes a frame's bytes
// pass through the wait for the next STX, and a line fault that turns one
// of them into ENQ would rightly restart the session.
std::string noisyText(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        const char c = static_cast<char>(' ' + rng() % 95);
        if (c != '%' && c != 'E') s += c;
    }
    return s;
}

const std::string kFetched = noisyText(9000, 21);
const std::string kStored = noisyText(7000, 22);

std::string receiveMessage(char& type) {
    std::string buffer(kBlockBytes + 1, '\0');
    int length = static_cast<int>(kBlockBytes);
    type = static_cast<char>(blkrecv(reinterpret_cast<uint8_t*>(buffer.data()), length, 1));
    return buffer.substr(0, static_cast<size_t>(length));
}

void sendMessage(char type, const std::string& data) {
    blksend(static_cast<uint8_t>(type), reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// The host's side of the session, on KORVAN's own block protocol. Returns
// 0 when everything went as expected, else the step that did not.
int serveNoisySession() {
    hSync();
    theLink.send_seq = 0x30;
    theLink.recv_seq = 0x37;
    char type = 0;
    auto expect = [&](char wanted) {
        receiveMessage(type);
        return type == wanted;
    };
    if (!expect('1')) return 1;
    sendMessage('Y', "");
    if (!expect('2')) return 2;
    for (const std::string& p : {std::string("V1280"), std::string("B1024")}) {
        sendMessage(p[0], p.substr(1));
        if (!expect('Y')) return 3;
    }
    sendMessage('*', "");
    if (!expect('9')) return 4;
    sendMessage('P', encodeFor(1280, {4, 1, 0, 100000, "Noisy Disk", std::string(4, '\0'), std::string(4, '\0')}));
    if (!expect('Y')) return 5;
    sendMessage('*', "");
    if (!expect('3')) return 6;
    sendMessage('C', encodeFor(1280, {1, 1, 0, static_cast<uint32_t>(kFetched.size()), "Fetched"}));
    if (!expect('Y')) return 7;
    sendMessage('*', "");

    if (!expect('<')) return 8;
    sendMessage('*', "");
    if (!expect('Y')) return 9;
    for (size_t at = 0; at < kFetched.size(); at += kBlockBytes) {
        sendMessage('D', kFetched.substr(at, kBlockBytes));
        if (!expect('Y')) return 10;
    }
    sendMessage('*', "");
    if (!expect('Y')) return 11;

    if (!expect('>')) return 12;
    sendMessage('Y', "");
    std::string stored;
    for (;;) {
        std::string data = receiveMessage(type);
        if (type == '*') break;
        if (type != 'D') return 13;
        stored += data;
        sendMessage('Y', "");
    }
    if (stored != kStored) return 14;
    sendMessage('*', "");
    if (!expect('8')) return 15;
    return 0;
}

using RemoteNoisyLine = RemoteTest;

TEST_F(RemoteNoisyLine, GetAndPutArriveIntactThroughLostBytes) {
    const std::string c = tmp_.file("c");
    std::filesystem::create_directories(c);
    std::ofstream(c + "/STORED.TXT", std::ios::binary) << kStored;
    ::setenv("KXDRIVES", ("C=" + c).c_str(), 1);
    ASSERT_EQ(::chdir(c.c_str()), 0);
    dos_reset();
    FsContext local;
    local.request = kFsOpen;
    localRequest(local);
    ASSERT_EQ(local.fsError, 0) << theError.errorText;

    line::LineOptions opt;
    opt.seed = 20240607;
    opt.drop = 0.0005;
    auto sl = line::make_socket_line(opt);
    // Ticks of 5 ms for both ends: a lost byte still costs a retry, a stall
    // of a busy machine does not cost the link.
    ::setenv("KXTICKMS", "5", 1);
    clock_reset();
    const int child = runChild(sl.b_fd, [] { return serveNoisySession(); });
    // The far end goes with the test, also when an assertion ends it early.
    struct Reaper {
        int pid;
        bool reaped = false;
        ~Reaper() {
            if (reaped) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{child};
    ::setenv("KXCOM1", ("fd:" + std::to_string(sl.a_fd)).c_str(), 1);
    theLink.blockStats = {};

    remote_.request = kFsOpen;
    ASSERT_EQ(remoteRequest(remote_), 0) << theError.errorText;
    ASSERT_EQ(remote_.contents.size(), 1u);

    TransferRequest get;
    get.reports = &xfer_reports();
    get.source = remote_.contents.first();
    get.target = std::make_unique<FsEntry>();
    get.target->kind = kFileEntry;
    get.target->setName("FETCHED.TXT");
    get.local = &local;
    remote_.transfer = &get;
    remote_.request = kFsGet;
    EXPECT_EQ(remoteRequest(remote_), 0) << theError.errorText;

    TransferRequest put;
    put.reports = &xfer_reports();
    put.source = findEntryByName(local.contents, "STORED.TXT");
    ASSERT_NE(put.source, nullptr);
    put.target = std::make_unique<FsEntry>();
    put.target->kind = kFileEntry;
    put.target->setName("Stored");
    put.local = &local;
    remote_.transfer = &put;
    remote_.request = kFsPut;
    EXPECT_EQ(remoteRequest(remote_), 0) << theError.errorText;

    remote_.request = kFsClose;
    EXPECT_EQ(remoteRequest(remote_), 0) << theError.errorText;
    EXPECT_EQ(waitChild(child), 0);
    reaper.reaped = true;
    EXPECT_EQ(read_file(c + "/FETCHED.TXT"), kFetched);

    const auto st = sl.line->stats();
    EXPECT_GT(st.a_to_b.dropped + st.b_to_a.dropped, 3u) << "the line must actually have lost something";
    EXPECT_GT(theLink.blockStats.send_retries + theLink.blockStats.recv_failures, 0);
}

}  // namespace
}  // namespace korvan::test
