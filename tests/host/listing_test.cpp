// Host listings and folders: contents and path listings in blocks of at most
// 500 bytes, entering folders ("5") with its free-space answer, and next
// drive ("4").
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fs/catalogue.h"
#include "host/host_fixture.h"
#include "platform/dos.h"

namespace korvan::test {
namespace {

// Each test lays out files and folders on the test drive, then passes runHost a script that plays
// the master through call(), identify() and parameters(), in that order, before its first request.
// Listing blocks are flattened by entriesOf() into entries whose names, kinds, sizes and ids are
// checked. A contents listing supplies the folder id used to enter a folder, and a path listing
// shows where the session then stands. endSession() closes each script.
class HostListing : public HostTest {};

// Entries keep the order in which they were sent, across block borders. A block that does not
// decode fails the test but is skipped, so the others are still returned; EXPECT is used because
// ASSERT cannot return from a function with a result.
std::vector<WireEntry> entriesOf(const std::vector<Frame>& blocks) {
    std::vector<WireEntry> all;
    for (const Frame& b : blocks) {
        std::optional<std::vector<WireEntry>> entries = decodeBlock(b.data);
        EXPECT_TRUE(entries) << "a block ends inside an entry";
        if (entries) all.insert(all.end(), entries->begin(), entries->end());
    }
    return all;
}

TEST_F(HostListing, ContentsGoOutInBlocksOfAtMost500Bytes) {
    // 80 files of 12-character names take 80 * 32 bytes: several blocks.
    std::set<std::string> names;
    for (int i = 0; i < 80; ++i) {
        std::string name = "FILE" + std::to_string(1000 + i) + ".TXT";
        writeFile(name, std::string(static_cast<size_t>(i), 'x'));
        names.insert(name);
    }
    ASSERT_EQ(::mkdir(drivePath("SUB").c_str(), 0755), 0);
    std::vector<Frame> blocks;
    // A failed ASSERT in the script returns from the lambda alone, not from the test. Blocks then
    // stays empty, and the size check after runHost stops the test.
    runHost([&](Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        std::optional<std::vector<Frame>> got = m.listing('3');
        ASSERT_TRUE(got);
        blocks = *got;
        endSession(m);
    });
    ASSERT_GE(blocks.size(), 2u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].type, 'C');
        // The 1 added here counts the block's type byte, which the frame keeps apart from its
        // data.
        EXPECT_LE(blocks[i].data.size() + 1, 500u) << "block " << i;
        if (i + 1 < blocks.size()) {
            // A block closes only when the next entry would not fit.
            std::optional<std::vector<WireEntry>> next = decodeBlock(blocks[i + 1].data);
            ASSERT_TRUE(next && !next->empty());
            // An entry counts as its name plus 28 bytes, so 40 for a 12-character name. Twelve of
            // them and the type byte make 481 bytes, and a thirteenth would make 521, over the
            // limit.
            EXPECT_GT(blocks[i].data.size() + 1 + next->front().name.size() + 28, 500u) << "block " << i;
        }
    }
    std::vector<WireEntry> all = entriesOf(blocks);
    std::set<std::string> files;
    int dirs = 0;
    for (const WireEntry& e : all) {
        if (e.kind == 1) {
            files.insert(e.name);
            // The size is recovered from the name: FILE1007.TXT was written with 7 bytes, and 1007
            // - 1000 gives 7. FILE1000.TXT covers the empty file.
            EXPECT_EQ(e.size, static_cast<uint32_t>(std::stoi(e.name.substr(4, 4)) - 1000)) << e.name;
        } else if (e.kind == 2) {
            ++dirs;
            EXPECT_EQ(e.name, "SUB");
            EXPECT_GT(e.id, 1000u);
        }
    }
    EXPECT_EQ(files, names);
    EXPECT_EQ(dirs, 1);
}

TEST_F(HostListing, EnteringFoldersAnswersFreeSpaceAndMovesThePath) {
    ASSERT_EQ(::mkdir(drivePath("EMPTY").c_str(), 0755), 0);
    writeFile("TOP.TXT", "top");
    runHost([&](Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        std::optional<std::vector<Frame>> contents = m.listing('3');
        ASSERT_TRUE(contents);
        // A separate copy of the root's entries: sub points into it, and its count is still needed
        // after contents is overwritten below.
        std::vector<WireEntry> entries = entriesOf(*contents);
        auto sub = std::find_if(entries.begin(), entries.end(), [](const WireEntry& e) { return e.kind == 2; });
        ASSERT_NE(sub, entries.end());

        std::optional<std::vector<Frame>> rootPath = m.listing('9');
        ASSERT_TRUE(rootPath && rootPath->size() == 1);
        std::vector<WireEntry> drive = entriesOf(*rootPath);
        ASSERT_EQ(drive.size(), 1u);
        EXPECT_EQ(drive[0].kind, 4);
        EXPECT_EQ(drive[0].name, "C:");

        // Down into the folder by its id: "Y" and the drive's free bytes in
        // eight digits (saturated), the same bytes the path listing carries.
        ASSERT_TRUE(m.send('5', msgEnterDir(sub->id).substr(1)));
        std::optional<Frame> answer = m.recv();
        ASSERT_TRUE(answer);
        // The type is put back in front of the data, because msgFreeSpace() yields the complete
        // message.
        EXPECT_EQ(std::string(1, static_cast<char>(answer->type)) +
                      std::string(answer->data.begin(), answer->data.end()),
                  msgFreeSpace(drive[0].size));
        EXPECT_EQ(answer->data.size(), 8u);

        std::optional<std::vector<Frame>> empty = m.listing('3');
        ASSERT_TRUE(empty);
        EXPECT_TRUE(empty->empty()) << "an empty folder is answered by \"*\" alone";
        std::optional<std::vector<Frame>> path = m.listing('9');
        ASSERT_TRUE(path);
        std::vector<WireEntry> levels = entriesOf(*path);
        ASSERT_EQ(levels.size(), 2u);
        EXPECT_EQ(levels[1].name, "EMPTY");
        // The path listing gives the folder id 1, while a contents listing numbers folders above
        // 1000.
        EXPECT_EQ(levels[1].id, 1u);

        // Back up to the root by the drive's id 0.
        ASSERT_TRUE(m.send('5', std::string("0000")));
        answer = m.recv();
        ASSERT_TRUE(answer && answer->type == 'Y');
        contents = m.listing('3');
        ASSERT_TRUE(contents);
        // Two entries again, EMPTY and TOP.TXT, where the folder just left gave none.
        EXPECT_EQ(entriesOf(*contents).size(), entries.size());
        endSession(m);
    });
}

TEST_F(HostListing, AFailedEnterIsToldAndTheSessionGoesOn) {
    struct Case {
        std::string data;
        int error;
    };
    // A well-formed number that belongs to no folder gets 114; data that is not a number, empty
    // data included, gets 119.
    const std::vector<Case> cases = {{"4242", 114}, {"abc", 119}, {"", 119}};
    runHost([&](Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        for (const Case& c : cases) {
            SCOPED_TRACE("\"5\" with '" + c.data + "'");
            ASSERT_TRUE(m.send('5', c.data));
            std::optional<ErrorBlock> e = errorOf(m.recv());
            ASSERT_TRUE(e);
            EXPECT_EQ(e->number, c.error);
            // Still served.
            std::optional<std::vector<Frame>> path = m.listing('9');
            ASSERT_TRUE(path);
            // A single level means the refused request left the session at the drive's root.
            EXPECT_EQ(entriesOf(*path).size(), 1u);
        }
        endSession(m);
    });
}

TEST_F(HostListing, NextDriveMovesToTheNextReadyDrive) {
    // Must outlive runHost, since the host serves this folder as D: during the session.
    TempDir second;
    ::setenv("KXDRIVES", ("C=" + driveDir + ";D=" + second.path()).c_str(), 1);
    dos_reset();
    runHost([&](Master& m) {
        ASSERT_TRUE(m.call());
        ASSERT_TRUE(m.identify(kPassword));
        ASSERT_TRUE(m.parameters());
        // Starting on C:, the first request moves to D: and the second wraps round to C:.
        for (const char* expected : {"D:", "C:"}) {
            ASSERT_TRUE(m.send('4'));
            std::optional<Frame> answer = m.recv();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->type, 'Y');
            std::optional<std::vector<Frame>> path = m.listing('9');
            ASSERT_TRUE(path);
            std::vector<WireEntry> levels = entriesOf(*path);
            ASSERT_EQ(levels.size(), 1u);
            EXPECT_EQ(levels[0].name, expected);
        }
        endSession(m);
    });
}

}  // namespace
}  // namespace korvan::test
