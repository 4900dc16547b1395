// Moving on the peer's disks: entering directories by id, the next drive,
// and what becomes of the session when the peer restarts, the link dies or
// the peer's answers are malformed.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "fs/remotefs.h"
#include "link/errors.h"
#include "link/serial.h"
#include "remote/remote_fixture.h"
#include "resources/strings.h"

namespace korvan::test {
namespace {

using Names = std::vector<std::string>;
using RemoteNavigate = RemoteTest;

Names namesOf(const FsList& list) {
    Names n;
    for (const FsEntry& e : list) n.push_back(e.name);
    return n;
}

// One listing block with three directories and a file. The ids have one, four and five digits, to
// show how an id is written on the wire.
const std::vector<std::string> kThreeFolders{
    encodeFor(1280, {2, 1, 3, 0, "Alpha"}) + encodeFor(1280, {2, 1, 1002, 0, "Beta"}) +
    encodeFor(1280, {2, 1, 12345, 0, "Gamma"}) + encodeFor(1280, {1, 1, 0, 77, "Note"})};

TEST_F(RemoteNavigate, EnterDirectorySendsTheIdZeroFilledAndTakesTheFreeBytes) {
    struct Case {
        uint32_t id;
        std::string wire;
        std::string folder;
    };
    // Ids are padded to four digits but not cut to them: 3 goes out as "0003", while 12345 keeps
    // its five digits.
    const std::vector<Case> cases{{3, "0003", "Alpha"}, {1002, "1002", "Beta"}, {12345, "12345", "Gamma"}};
    startHost(plainOpen(kThreeFolders), [&cases](FarEnd& far) {
        for (const Case& c : cases) {
            far.expect('5', c.wire);
            far.send('Y', "00123456");
            serveListing(far, '3', 'C', {encodeFor(1280, {1, 1, c.id, 10, "Inside " + c.folder})});
            // Back up to the drive, which is on the path.
            far.expect('5', "0000");
            far.send('Y', "00000042");
            // Served again so that the next case finds its directory in the contents list; an id
            // that is in neither list is not asked for.
            serveListing(far, '3', 'C', kThreeFolders);
        }
    });
    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(request(remote_, kFsEnterDir, c.id), 0) << theError.errorText;
        EXPECT_EQ(namesOf(remote_.path), (Names{"Macintosh HD", c.folder}));
        EXPECT_EQ(remote_.pathTail, remote_.path.last());
        // The number in the "Y" answer lands in the drive entry at the head of the path, not in
        // the directory entered. It is read as decimal despite its leading zeros: "00123456" gives
        // 123456.
        EXPECT_EQ(remote_.path.first()->size, 123456u);
        EXPECT_EQ(namesOf(remote_.contents), (Names{"Inside " + c.folder}));
        EXPECT_EQ(remote_.contentsCursor, remote_.contents.last());

        ASSERT_EQ(request(remote_, kFsEnterDir, 0), 0) << theError.errorText;
        // Entering something already on the path cuts the path back to it instead of adding a
        // second entry.
        EXPECT_EQ(namesOf(remote_.path), (Names{"Macintosh HD"}));
        EXPECT_EQ(remote_.path.first()->size, 42u);
        EXPECT_EQ(remote_.contents.size(), 4u);
    }
}

TEST_F(RemoteNavigate, DirectoryInNeitherListFailsBeforeAskingAndClosesTheSession) {
    // The script's next message after the open has to be "8", so a "5" for the unknown id would
    // end it with a failure.
    startHost(plainOpen(kThreeFolders), [](FarEnd& far) { far.expect('8', ""); });
    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    // 999 matches none of the ids served: 0 for the drive and the file, and 3, 1002 and 12345 for
    // the directories.
    EXPECT_EQ(request(remote_, kFsEnterDir, 999), 114);
    EXPECT_FALSE(com_is_open());
    EXPECT_TRUE(remote_.path.empty());
}

TEST_F(RemoteNavigate, NextDriveReplacesBothListings) {
    const std::string otherDrive =
        encodeFor(1280, {4, 2, 0, 9000, "Backup", std::string(4, '\0'), std::string(4, '\0')});
    startHost(plainOpen(kThreeFolders), [&](FarEnd& far) {
        // The "4" itself brings back no entries. After the plain "Y", KORVAN asks for both
        // listings anew, with the same "9" and "3" as in an open.
        far.expect('4', "");
        far.send('Y');
        serveListing(far, '9', 'P', {otherDrive});
        serveListing(far, '3', 'C', {encodeFor(1280, {1, 2, 0, 5, "Only File"})});
    });
    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    ASSERT_EQ(request(remote_, kFsNextDrive), 0) << theError.errorText;
    EXPECT_EQ(namesOf(remote_.path), (Names{"Backup"}));
    EXPECT_EQ(remote_.pathTail, remote_.path.last());
    EXPECT_EQ(namesOf(remote_.contents), (Names{"Only File"}));
    EXPECT_EQ(remote_.contentsCursor, remote_.contents.last());
}

TEST_F(RemoteNavigate, EnqWhileABlockIsAwaitedEndsTheLinkWithCodeFour) {
    startHost(plainOpen(kThreeFolders), [](FarEnd& far) {
        far.expect('4', "");
        // The "4" has been acknowledged by now, so this bare ENQ arrives where KORVAN waits for
        // the answer block.
        far.sendRaw({0x05});
        // Not even an "8" may follow, since the restarted peer no longer knows the session.
        if (!far.silentFor(100)) throw ScriptFailure("KORVAN kept talking after the restart");
    });
    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    EXPECT_EQ(request(remote_, kFsNextDrive), 4);
    EXPECT_FALSE(com_is_open());
    EXPECT_TRUE(remote_.path.empty());
    EXPECT_TRUE(remote_.contents.empty());
    EXPECT_EQ(remote_.flags, 0);
    // A restart closes the session but does not mark the link dead, unlike the unanswered tries in
    // the next test, which leave 106 behind.
    EXPECT_EQ(thePeer.deadLinkError, 0);
}

TEST_F(RemoteNavigate, DeadLinkFailsLaterRequestsAtOnceUntilTheNextOpen) {
    int unanswered = 0;
    std::promise<void> deaf;
    startHost(plainOpen(kThreeFolders), [&unanswered, &deaf](FarEnd& far) {
        // The quiet time has to outlast the pause between two tries, or the count would stop early
        // and the script would move on while KORVAN is still repeating its block.
        unanswered = far.ignoreFrames(600);
        deaf.set_value();
        serveOpen(far, plainOpen(kThreeFolders));
    });
    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    EXPECT_EQ(request(remote_, kFsNextDrive), 106);
    EXPECT_EQ(thePeer.deadLinkError, 106);
    EXPECT_FALSE(com_is_open());

    // These requests get the stored 106 back without touching the line. A frame from one of them,
    // sent while the far end still ignores frames, would raise its count above 10.
    EXPECT_EQ(request(remote_, kFsEnterDir, 3), 106);
    EXPECT_EQ(request(remote_, kFsNextDrive), 106);
    EXPECT_EQ(request(remote_, kFsClose), 0) << "close goes on without a word to the peer";
    // Closing succeeds but does not revive the link; the open further down sets the error back to
    // 0.
    EXPECT_EQ(thePeer.deadLinkError, 106);

    // The far end listens again only once it has stopped ignoring frames.
    deaf.get_future().wait();
    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    EXPECT_EQ(thePeer.deadLinkError, 0);
    EXPECT_EQ(remote_.contents.size(), 4u);
    // finish() joins the script's thread, which also makes it correct to read the count that
    // thread wrote.
    EXPECT_EQ(far_.finish(), "");
    EXPECT_EQ(unanswered, 10) << "every try of the \"4\" block and nothing after it";
}

TEST_F(RemoteNavigate, MalformedListingDataEndTheRequestWithoutReadingPastTheBlock) {
    std::string whole = encodeFor(1280, {1, 1, 0, 1, "Complete"});
    struct Case {
        const char* what;
        uint16_t version;
        char listing;  // 'P' or 'C'
        std::string block;
    };
    const std::string good512 = encodeFor(512, {1, 1, 7, 100, "Good"});
    std::string badDigits = good512;
    badDigits[4] = 'x';  // inside the id's four digits
    // Two of the blocks start with a complete entry, and the contents must still end up empty:
    // entries decoded before the bad one are not kept. An entry under 1280 takes 20 bytes plus its
    // name, so "Complete" makes 28, and the first case's second entry stops at 25.
    const std::vector<Case> cases{
        {"name runs past the block", 1280, 'C', whole + whole.substr(0, whole.size() - 3)},
        {"fixed part cut short", 1280, 'P', whole.substr(0, 10)},
        {"name length alone", 257, 'C', encodeFor(257, {1, 1, 0, 1, "X"}).substr(0, 28)},
        {"text number with a letter", 512, 'C', good512 + badDigits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A far end for each case, because failure_ and received_ are not cleared between scripts.
        FarEnd far(line_.testEnd);
        far.start([&c](FarEnd& f) {
            HostOpen open;
            open.parameters = {{'V', std::to_string(c.version)}, {'B', "4096"}};
            serveStart(f, open);
            // A contents case first needs a valid path listing, as KORVAN asks for "9" before "3";
            // a path case goes straight to the bad block.
            if (c.listing == 'C') serveListing(f, '9', 'P', {encodeFor(c.version, {4, 1, 0, 1, "HD"})});
            f.expect(c.listing == 'P' ? '9' : '3', "");
            f.send(c.listing, c.block);
            // send() has already seen the ACK, so the frame itself was accepted. What must not
            // come is a "Y" for its data or an "8".
            if (!f.silentFor(100)) throw ScriptFailure("KORVAN answered a malformed listing block");
        });
        EXPECT_EQ(request(remote_, kFsOpen), 119);
        // The texts of the client's own errors sit at 3000 plus the error number, here 3000 + 119.
        EXPECT_EQ(std::string(theError.errorText), get_string(3119));
        EXPECT_FALSE(com_is_open());
        EXPECT_TRUE(remote_.path.empty());
        EXPECT_TRUE(remote_.contents.empty());
        // The lists are empty, so a pointer left in place would refer to an entry that is gone.
        EXPECT_EQ(remote_.pathTail, nullptr);
        EXPECT_EQ(remote_.contentsCursor, nullptr);
        EXPECT_EQ(far.finish(), "");
    }
}

TEST_F(RemoteNavigate, FreeSpaceAnswerThatIsNotANumberIsMalformed) {
    startHost(plainOpen(kThreeFolders), [](FarEnd& far) {
        far.expect('5', "0003");
        far.send('Y', "lots");
        // Here the session is ended with an "8", unlike after a malformed listing block, which is
        // met with silence.
        far.expect('8', "");
    });
    ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
    EXPECT_EQ(request(remote_, kFsEnterDir, 3), 119);
    EXPECT_FALSE(com_is_open());
}

TEST_F(RemoteNavigate, PeerErrorAnswersDecideBySeverity) {
    // What one severity letter leads to: the code returned, whether the port stays open, whether
    // an "8" is sent, and the value left in deadLinkError.
    struct Case {
        char letter;
        int error;
        bool stillOpen;
        bool quitSent;
        uint16_t dead;
    };
    // "W" fails the request and keeps the session, "S" says "8" and closes, and "F" closes without
    // a word and marks the link dead with the peer's own code.
    const std::vector<Case> cases{{'W', 103, true, false, 0},
                                  {'S', 129, false, true, 0},
                                  {'F', 122, false, false, 122}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        FarEnd far(line_.testEnd);
        far.start([&c](FarEnd& f) {
            serveOpen(f, plainOpen(kThreeFolders));
            f.expect('4', "");
            // The data of an "E" block are a two-byte code, high byte first, then the severity
            // letter, then the text: 103 goes out as 0x00 0x67, "W", "No such volume".
            f.send('E', big16(static_cast<uint16_t>(c.error)) + c.letter + "No such volume");
            if (c.quitSent) f.expect('8', "");
            if (!f.silentFor(50)) throw ScriptFailure("KORVAN said more than expected");
        });
        ASSERT_EQ(request(remote_, kFsOpen), 0) << theError.errorText;
        EXPECT_EQ(request(remote_, kFsNextDrive), c.error);
        EXPECT_EQ(std::string(theError.errorText), "No such volume");
        EXPECT_EQ(com_is_open(), c.stillOpen);
        EXPECT_EQ(remote_.contents.empty(), !c.stillOpen);
        EXPECT_EQ(thePeer.deadLinkError, c.dead);
        EXPECT_EQ(far.finish(), "");
        // The "W" case leaves the port open, and the next case has to start with a new session.
        com_close();
    }
}

}  // namespace
}  // namespace korvan::test
