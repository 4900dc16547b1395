// Opening the link: identification, parameters in any order under each
// protocol version, the path and contents listings, and the ways an open
// fails; closing, and the requests the client does not serve.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "conn/settings.h"
#include "fs/remotefs.h"
#include "link/errors.h"
#include "link/serial.h"
#include "remote/remote_fixture.h"
#include "resources/strings.h"

namespace korvan::test {
namespace {

using Names = std::vector<std::string>;

Names namesOf(const FsList& list) {
    Names n;
    for (const FsEntry& e : list) n.push_back(e.name);
    return n;
}

// The messages KORVAN should send during an open: one "Y" for each parameter or listing block, and
// none for the closing "*". Four parameters with one path block and one contents block make 2 + 4
// + 1 + 1 + 1 + 1 = 10 messages.
std::vector<Message> openExchange(const HostOpen& open) {
    std::vector<Message> m{{'1', open.password}, {'2', ""}};
    for (size_t i = 0; i < open.parameters.size(); ++i) m.push_back({'Y', ""});
    m.push_back({'9', ""});
    for (size_t i = 0; i < open.pathBlocks.size(); ++i) m.push_back({'Y', ""});
    m.push_back({'3', ""});
    for (size_t i = 0; i < open.contentsBlocks.size(); ++i) m.push_back({'Y', ""});
    return m;
}

// The parameters in the order the host sends them, and the block size and peerS7 value that must
// come out of them.
struct VersionCase {
    uint16_t version;
    std::vector<Parameter> parameters;
    uint16_t blockBytes;
    uint16_t s7;
};

class OpenVersions : public RemoteTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(OpenVersions, ParametersInAnyOrderAndListingsDecodeUnderTheVersion) {
    const VersionCase& c = GetParam();
    // The size is a whole number of kilobytes, so it reads the same under 1024, where the file's
    // odd 10 bytes below are lost.
    const WireEntry drive{
        4, 1, 0, 3 * 1024 * 1024, "Work Disk", std::string(4, '\0'), std::string(4, '\0'), std::string(4, '\0')};
    const WireEntry folder{2, 1, 7, 0, "Projects", "fold", "MACS", "xtra"};
    const WireEntry letters{2, 1, 12, 0, "Letters", "fold", "MACS", "xtra"};
    const WireEntry readMe{1, 1, 7, 5 * 1024 + 10, "Read Me", "TEXT", "ttxt", "ABCD"};

    HostOpen open;
    open.parameters = c.parameters;
    // Two entries share one block, so the decoder has to find where the first ends under each
    // version's layout.
    open.pathBlocks = {encodeFor(c.version, drive) + encodeFor(c.version, folder)};
    open.contentsBlocks = {encodeFor(c.version, letters) + encodeFor(c.version, readMe)};
    startHost(open, [](FarEnd& far) { far.expect('8', ""); });

    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    EXPECT_EQ(thePeer.protoVersion, c.version);
    EXPECT_EQ(thePeer.peerBlockSize, c.blockBytes);
    EXPECT_EQ(thePeer.peerS7, c.s7);
    EXPECT_EQ(remote_.flags, 3);
    EXPECT_TRUE(com_is_open());

    EXPECT_EQ(namesOf(remote_.path), (Names{"Work Disk", "Projects"}));
    EXPECT_EQ(remote_.pathTail, remote_.path.last());
    EXPECT_EQ(remote_.path.first()->kind, kDriveEntry);
    EXPECT_EQ(remote_.path.first()->size, 3u * 1024 * 1024);
    EXPECT_EQ(remote_.pathTail->id, 7u);

    EXPECT_EQ(namesOf(remote_.contents), (Names{"Letters", "Read Me"}));
    EXPECT_EQ(remote_.contentsCursor, remote_.contents.last());
    const FsEntry& file = *remote_.contents.last();
    EXPECT_EQ(file.kind, kFileEntry);
    // Under 1024 the size comes back in whole kilobytes: 5 * 1024 + 10 = 5130 bytes is reported as
    // 5120.
    EXPECT_EQ(file.size, c.version == 1024 ? 5u * 1024 : 5u * 1024 + 10);
    EXPECT_EQ(std::string(file.type.begin(), file.type.end()), "TEXT");
    EXPECT_EQ(std::string(file.creator.begin(), file.creator.end()), "ttxt");
    // The entry is given "ABCD" under each version, but under 1280 the field comes back as four
    // zero bytes.
    EXPECT_EQ(std::string(file.extra.begin(), file.extra.end()), c.version == 1280 ? std::string(4, '\0') : "ABCD");
    EXPECT_EQ(remote_.contents.first()->id, 12u);

    EXPECT_EQ(request(remote_, kFsClose), 0);
    EXPECT_FALSE(com_is_open());
    EXPECT_TRUE(remote_.path.empty());
    EXPECT_TRUE(remote_.contents.empty());
    EXPECT_EQ(remote_.flags, 0);
    EXPECT_EQ(thePeer.peerS7, 0);
    // Joining the script first makes sure that the "8" has been recorded before the messages are
    // compared.
    EXPECT_EQ(far_.finish(), "");
    std::vector<Message> expected = openExchange(open);
    expected.push_back({'8', ""});
    EXPECT_EQ(far_.received(), expected);
}

// "V" stands second, last or next to last, so nothing may depend on its coming first. Numbers are
// decimal even with a leading zero: "0257" is 257. An "O" of "S7 system" or "S7" gives 1, while
// "XS7", or no "O", gives 0. The unknown "X" is passed over but still answered with "Y".
INSTANTIATE_TEST_SUITE_P(
    Remote, OpenVersions,
    ::testing::Values(
        VersionCase{257, {{'V', "0257"}, {'B', "1024"}, {'M', "01"}, {'O', "S7 system"}}, 1024, 1},
        VersionCase{512, {{'M', "02"}, {'O', "XS7"}, {'B', "512"}, {'V', "0512"}}, 512, 0},
        VersionCase{1024, {{'B', "2048"}, {'V', "1024"}, {'M', "01"}}, 2048, 0},
        VersionCase{1280, {{'O', "S7"}, {'M', "01"}, {'X', "ignored"}, {'V', "1280"}, {'B', "4096"}}, 4096, 1}),
    [](const auto& info) { return std::string("V").append(std::to_string(info.param.version)); });

using RemoteOpen = RemoteTest;

TEST_F(RemoteOpen, ListingsThatNeedSeveralBlocksKeepEveryEntryInOrder) {
    // Three entries of 5, 8 and 12 characters under 1280 are 25 + 28 + 32 = 85 bytes.
    std::string first;
    for (std::string n : {"ABCDE", "ABCDEFGH", "ABCDEFGHIJKL"}) first += encodeFor(1280, {1, 1, 0, 1, n});
    ASSERT_EQ(first.size(), 85u);
    // Then blocks filled up to the 510 bytes a listing block may carry.
    std::vector<std::string> blocks{first};
    Names expected{"ABCDE", "ABCDEFGH", "ABCDEFGHIJKL"};
    for (int b = 0; b < 3; ++b) {
        std::string block;
        for (int i = 0; i < 12; ++i) {
            std::string name =
                std::string("F").append(std::to_string(b)).append("_").append(std::to_string(i)).append(12, 'x');
            block += encodeFor(1280, {1, 1, 0, static_cast<uint32_t>(i), name});
            expected.push_back(name);
        }
        // Ten names of 16 characters and two of 17 take 10 * 36 + 2 * 37 = 434 bytes. The filler
        // name then gets 490 - 434 = 56 characters, and with its 20 fixed bytes the block comes to
        // exactly 510.
        const std::string filler(490 - block.size(), 'd');
        block += encodeFor(1280, {2, 1, static_cast<uint32_t>(100 + b), 0, filler});
        expected.push_back(filler);
        ASSERT_EQ(block.size(), 510u);
        blocks.push_back(block);
    }
    startHost(plainOpen(blocks));

    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    // Three entries from the first block and 13 from each of the three full ones: 42 in all.
    ASSERT_EQ(remote_.contents.size(), expected.size());
    EXPECT_EQ(namesOf(remote_.contents), expected);
    EXPECT_EQ(remote_.contentsCursor, remote_.contents.last());
}

TEST_F(RemoteOpen, RefusedIdentificationIsReportedAsRefusalAndTheSessionClosed) {
    // Scripted by hand because the exchange breaks off at the password. The error block's code
    // starts with a zero byte, so its string is built with an explicit length; without one it
    // would end up empty.
    far_.start([](FarEnd& far) {
        far.acceptSession();
        far.expect('1', "secret");
        // The peer's own error is not what the user sees.
        far.send('E', std::string("\x00\x70", 2) + "SWrong password");
        far.expect('8', "");
    });
    // The peer sent 0x0070, which is 112, with a text of its own. The client replaces both with
    // 113 and the matching text.
    EXPECT_EQ(request(remote_, kFsOpen), 113);
    EXPECT_EQ(theError.errorNo, 113);
    EXPECT_EQ(std::string(theError.errorText), get_string(3113));
    EXPECT_FALSE(com_is_open());
    // A refusal ends the session but leaves the link usable, so later requests are not barred.
    EXPECT_EQ(thePeer.deadLinkError, 0);
}

TEST_F(RemoteOpen, PortThatCannotOpenKillsTheLinkUntilTheNextOpen) {
    ::setenv("KXCOM1", "fd:notanumber", 1);
    remote_.request = kFsOpen;  // without the fixture's fresh descriptor
    EXPECT_EQ(remoteRequest(remote_), 124);
    EXPECT_EQ(thePeer.deadLinkError, 124);
    // The dead link answers with the error that killed it, here 124.
    EXPECT_EQ(request(remote_, kFsNextDrive), 124);

    startHost(plainOpen());
    EXPECT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    EXPECT_EQ(thePeer.deadLinkError, 0);
}

TEST_F(RemoteOpen, AModemThatDoesNotAnswerFailsTheOpenBeforeTheSessionStart) {
    theSettings.via = 2;
    theSettings.dial = kDialTone;
    EXPECT_EQ(request(remote_, kFsOpen), 117);
    EXPECT_EQ(std::string(theError.errorText), get_string(3117));
    EXPECT_EQ(thePeer.deadLinkError, 117);
    EXPECT_FALSE(com_is_open());
    // No far end is running, so the test reads the raw bytes itself; a negative result means that
    // nothing came within 50 ms.
    Wire wire(line_.testEnd);
    std::string sent;
    for (int c = wire.recvByte(50); c >= 0; c = wire.recvByte(50)) sent.push_back(static_cast<char>(c));
    EXPECT_EQ(sent, "AT\rATE0V0X0Q0S0=0\r+++ATHZS0=0\r") << "set up and hung up; no ENQ";
}

TEST_F(RemoteOpen, ParametersThatAreNotNumbersAreMalformed) {
    struct Case {
        Parameter bad;
    };
    // "0" is a number, but a block size of zero is turned down like one that cannot be read.
    for (const Case& c : {Case{{'B', "lots"}}, Case{{'B', "0"}}, Case{{'V', "new"}}}) {
        SCOPED_TRACE(std::string(1, c.bad.type) + c.bad.data);
        FarEnd far(line_.testEnd);
        far.start([&c](FarEnd& f) {
            f.acceptSession();
            f.expect('1', "secret");
            f.send('Y');
            f.expect('2', "");
            f.send(c.bad.type, c.bad.data);
            // The bad parameter gets no "Y"; the next message is already the "8".
            f.expect('8', "");
        });
        EXPECT_EQ(request(remote_, kFsOpen), 119);
        EXPECT_FALSE(com_is_open());
        EXPECT_EQ(far.finish(), "");
    }
}

TEST_F(RemoteOpen, RequestsOutsideTheClientsServiceAndShutDown) {
    struct Case {
        uint16_t code;
        int error;
        bool stillOpen;
    };
    // Requests 8 and 9 fail with 102 and close the port, and 10 closes it without an error.
    // Requests 3 and 42 return 0 and change nothing.
    const std::vector<Case> cases{{8, 102, false}, {9, 102, false}, {10, 0, false}, {3, 0, true}, {42, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FarEnd far(line_.testEnd);
        HostOpen open = plainOpen({encodeFor(1280, {1, 1, 0, 3, "A"})});
        // The script takes a copy because open is declared after far and so destroyed before it.
        // If an assertion returns early, the thread may still be running until far's destructor
        // joins it.
        far.start([open](FarEnd& f) { serveOpen(f, open); });
        ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
        // The script has to be over before silentFor() is called below from the test's thread, or
        // both would read from the same wire.
        ASSERT_EQ(far.finish(), "");
        EXPECT_EQ(request(remote_, c.code), c.error);
        EXPECT_EQ(com_is_open(), c.stillOpen);
        EXPECT_EQ(remote_.contents.empty(), !c.stillOpen);
        // This holds for the closing requests too: they drop the port without sending an "8".
        EXPECT_TRUE(far.silentFor(30)) << "nothing is said to the peer";
        // Needed for the two requests that leave the port open.
        com_close();
    }
}

}  // namespace
}  // namespace korvan::test
