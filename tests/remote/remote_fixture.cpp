// The remote client's test fixture and the independent entry encoder.
#include "remote/remote_fixture.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "conn/settings.h"
#include "conn/status.h"
#include "fs/remotefs.h"
#include "fs/xferfile.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/dos.h"
#include "platform/format.h"
#include "platform/ui/headless.h"
#include "support/fresh_session.h"
#include "support/link_fixture.h"
#include "support/master_on_cable.h"

namespace korvan::test {

namespace {
// Each cast keeps the low 8 bits of its shift, so 70000 (0x00011170) becomes the bytes 00 01 11
// 70.
std::string big32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
}  // namespace

std::string big16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// Versions 257 and 1280 carry binary numbers, 512 and 1024 decimal digits; all end in a length
// byte and the name. That byte limits a name to 255 bytes. With four-byte type and creator, 1280
// puts 19 bytes before it.
std::string encodeFor(uint16_t version, const WireEntry& e) {
    std::string s;
    switch (version) {
    case 257:
    case 1280:
        s += static_cast<char>('0' + e.kind);
        s += big16(e.number) + big32(e.id) + big32(e.size);
        if (version == 257) s += std::string(4, '\0');
        s += e.type + e.creator;
        if (version == 257) s += e.extra;
        break;
    case 512:
    case 1024:
        // Version 1024 sends the size in whole K, rounded down: 9000 becomes 00000008. The widths
        // are minimums, so a number above 99 would shift the fields after it.
        s += strprintf("%1d%02d%04lu%08lu", e.kind, e.number, static_cast<unsigned long>(e.id),
                       static_cast<unsigned long>(version == 1024 ? e.size / 1024 : e.size));
        s += e.type + e.creator + e.extra;
        break;
    default: ADD_FAILURE() << "no encoding for " << version;
    }
    s += static_cast<char>(e.name.size());
    return s + e.name;
}

void RemoteTest::SetUp() {
    char buffer[PATH_MAX];
    savedCwd_ = ::getcwd(buffer, sizeof buffer);
    ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
    fresh_session();
    // The same password as the default in HostOpen, which the scripted host uses.
    resetMasterOnCable("secret");
}

void RemoteTest::TearDown() {
    // Waits for the script before the port is closed, so the host thread doesn't lose its partner
    // midway.
    std::string failure = far_.finish();
    EXPECT_EQ(failure, "") << "the far end's script";
    com_close();
    if (::chdir(savedCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd_;
    ::unsetenv("KXDRIVES");
    dos_reset();
}

int RemoteTest::request(FsContext& fs, uint16_t code, uint32_t arg) {
    if (code == kFsOpen) {
        // The port gets a duplicate, so line_.korvanEnd stays open for a later open after a close.
        const int mine = ::dup(line_.korvanEnd);
        ::setenv("KXCOM1", ("fd:" + std::to_string(mine)).c_str(), 1);
    }
    fs.request = code;
    fs.arg = arg;
    return remoteRequest(fs);
}

void RemoteTest::startHost(const HostOpen& open, std::function<void(FarEnd&)> more) {
    // The script outlives this call in its own thread, so it holds copies, not references.
    far_.start([open, more = std::move(more)](FarEnd& far) {
        serveOpen(far, open);
        if (more) more(far);
    });
}

// The caller must encode the contents for version 1280 too, since the V parameter announces it for
// both listings.
HostOpen RemoteTest::plainOpen(std::vector<std::string> contents, int blockBytes) {
    HostOpen open;
    open.parameters = {{'M', "01"}, {'V', "1280"}, {'B', std::to_string(blockBytes)}};
    open.pathBlocks = {encodeFor(1280, {4, 1, 0, 5000000, "Macintosh HD", std::string(4, '\0'), std::string(4, '\0')})};
    open.contentsBlocks = std::move(contents);
    return open;
}

}  // namespace korvan::test
