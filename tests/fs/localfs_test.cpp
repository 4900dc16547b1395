// The local file system on temporary folder trees mapped as drives: ids of
// the path and contents lists, which entries a listing keeps, 8.3 aliases,
// drive lists and moving between drives and directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "conn/settings.h"
#include "fs/dispatch.h"
#include "fs/localfs.h"
#include "fs/xferfile.h"
#include "link/errors.h"
#include "platform/dos.h"
#include "support/testenv.h"

namespace korvan {
namespace {

namespace fsys = std::filesystem;

// Binary mode keeps the byte count equal to the string length, which the size checks rely on. An
// existing file is emptied first. The stream is a temporary, so the file is closed when the
// statement ends and a listing made right after sees its full size.
void touch(const std::string& path, const std::string& content = "x") {
    std::ofstream(path, std::ios::binary) << content;
}

// A temporary drive tree; the working directory is moved into it so that
// the current DOS directory comes from there, and put back afterwards.
class LocalFs : public ::testing::Test {
protected:
    // Saves the working directory before a test can move it, then builds a folder for C: whose
    // DOS/UTIL holds two directories and one 4-byte file. No drive is mapped yet: each test first
    // adds its own files and then calls mapDrives.
    void SetUp() override {
        char buffer[PATH_MAX];
        saved_cwd_ = ::getcwd(buffer, sizeof buffer);
        c_ = tmp_.file("c");
        fsys::create_directories(c_ + "/DOS/UTIL/ALPHA");
        fsys::create_directories(c_ + "/DOS/UTIL/BETA");
        touch(c_ + "/DOS/UTIL/TOOL.EXE", "tool");
    }
    // Leaves the temporary tree first, because tmp_ is destroyed after this method and the process
    // should not be standing in its folder then. The mapping is cleared before dos_reset, the same
    // order mapDrives uses.
    void TearDown() override {
        if (::chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << saved_cwd_;
        ::unsetenv("KXDRIVES");
        dos_reset();
    }
    // Takes letter=folder pairs joined by semicolons, as in "C=/x;D=/y". Both the variable and the
    // working directory must be in place before dos_reset. A failed ASSERT here returns from this
    // helper and not from the test that called it.
    void mapDrives(const std::string& mapping, const std::string& cwd) {
        ::setenv("KXDRIVES", mapping.c_str(), 1);
        ASSERT_EQ(::chdir(cwd.c_str()), 0);
        dos_reset();
    }
    // Calls localRequest directly, without the choice of server that fsRequest makes. The outcome
    // is left in fs.fsError, so the caller has to check it after the call.
    void request(FsContext& fs, uint16_t code, uint32_t arg = 0) {
        fs.request = code;
        fs.arg = arg;
        localRequest(fs);
    }
    // The pointers lead into fs.contents, so a map is good only until the next request rebuilds
    // that list. Looking up an absent name with [] yields a null pointer, which is why the tests
    // check the size or the count first.
    std::map<std::string, const FsEntry*> byName(const FsContext& fs) {
        std::map<std::string, const FsEntry*> m;
        for (const FsEntry& e : fs.contents) m[e.name] = &e;
        return m;
    }

    test::TempDir tmp_;
    std::string c_;
    std::string saved_cwd_;
};

TEST_F(LocalFs, PathIdsFollowTheLevelsAndSubdirectoryIdsStartAbove1000) {
    mapDrives("C=" + c_, c_ + "/DOS/UTIL");
    FsContext fs;
    request(fs, kFsOpen);
    ASSERT_EQ(fs.fsError, 0);
    std::vector<std::pair<std::string, uint32_t>> path;
    for (const FsEntry& e : fs.path) path.emplace_back(e.name, e.id);
    // An id in the path is the level itself: the drive is 0, DOS below it 1 and UTIL 2.
    EXPECT_EQ(path, (std::vector<std::pair<std::string, uint32_t>>{{"C:", 0}, {"DOS", 1}, {"UTIL", 2}}));
    EXPECT_EQ(fs.pathTail, fs.path.last());
    EXPECT_EQ(fs.path.first()->kind, kDriveEntry);
    EXPECT_GT(fs.path.first()->size, 0u);

    auto m = byName(fs);
    ASSERT_EQ(m.size(), 3u);
    // Subdirectory ids continue from the depth of the path: with three path entries the first one
    // gets 1000 + 3 = 1003 and the next 1004. In DOS, where the path has two entries, UTIL gets
    // 1002.
    EXPECT_EQ(m["ALPHA"]->id, 1003u);
    EXPECT_EQ(m["BETA"]->id, 1004u);
    EXPECT_EQ(m["TOOL.EXE"]->kind, kFileEntry);
    // A file has no id of its own above 1000: it carries 2, the same id as UTIL, the directory
    // that holds it.
    EXPECT_EQ(m["TOOL.EXE"]->id, 2u);
    EXPECT_EQ(m["TOOL.EXE"]->size, 4u);
    // 3 is the number of drive C:, counting from A: as 1.
    EXPECT_EQ(m["TOOL.EXE"]->number, 3u);
    EXPECT_EQ(m["TOOL.EXE"]->type, kLocalType);
    // Opening selects nothing. A caller has to point the cursor at an entry before it starts a
    // transfer.
    EXPECT_EQ(fs.contentsCursor, nullptr);
}

// One argument serves both directions: an id above 1000 picks a subdirectory from the contents,
// and a small id picks a level already in the path. The two ranges must therefore stay apart.
TEST_F(LocalFs, EnterDirectoryDownByContentsAndUpByPath) {
    mapDrives("C=" + c_, c_ + "/DOS/UTIL");
    FsContext fs;
    request(fs, kFsOpen);
    request(fs, kFsEnterDir, 1003);  // ALPHA
    ASSERT_EQ(fs.fsError, 0);
    EXPECT_EQ(fs.path.size(), 4u);
    EXPECT_EQ(fs.pathTail->name, "ALPHA");
    // On entering, ALPHA gives up its listing id 1003 and takes the id of its level, 3.
    EXPECT_EQ(fs.pathTail->id, 3u);
    EXPECT_TRUE(fs.contents.empty());

    // Id 1 is DOS, so the entries after it, UTIL and ALPHA, are cut off and the path shrinks from
    // four entries to two.
    request(fs, kFsEnterDir, 1);  // up to DOS
    ASSERT_EQ(fs.fsError, 0);
    EXPECT_EQ(fs.path.size(), 2u);
    EXPECT_EQ(fs.pathTail->name, "DOS");
    EXPECT_EQ(byName(fs).count("UTIL"), 1u);
    EXPECT_EQ(byName(fs)["UTIL"]->id, 1002u);

    // This id is in neither list. After the error the tail must still agree with the path, since
    // it points into that list.
    request(fs, kFsEnterDir, 4711);
    EXPECT_EQ(fs.fsError, 114);
    EXPECT_EQ(fs.pathTail, fs.path.last());

    request(fs, 9);
    EXPECT_EQ(fs.fsError, 101);
    // Closing empties the path and the contents but keeps the drive list.
    request(fs, kFsClose);
    EXPECT_TRUE(fs.path.empty());
    EXPECT_TRUE(fs.contents.empty());
    EXPECT_FALSE(fs.drives.empty());
}

TEST_F(LocalFs, ListingKeepsOnlyVisibleFilesAndPlainDirectories) {
    std::string dir = c_ + "/MIX";
    fsys::create_directories(dir + "/.hiddendir");
    touch(dir + "/.profile");
    touch(dir + "/LOCKED.TXT");
    ::chmod((dir + "/LOCKED.TXT").c_str(), 0444);
    touch(dir + "/plain.txt");
    // A link to /dev/null shows up as a character device without the privileges that making a
    // device node would need.
    ASSERT_EQ(::symlink("/dev/null", (dir + "/DEVICE").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/PIPE").c_str(), 0600), 0);
    // A link is judged by what it leads to: this one reaches a regular file and stays in the
    // listing, while DEVICE does not.
    ASSERT_EQ(::symlink((dir + "/plain.txt").c_str(), (dir + "/LINK.TXT").c_str()), 0);
    mapDrives("C=" + c_, dir);
    FsContext fs;
    request(fs, kFsOpen);
    ASSERT_EQ(fs.fsError, 0);
    auto m = byName(fs);
    std::vector<std::string> names;
    // The map is sorted by name, so the comparison does not depend on the order of the listing.
    for (auto& [name, e] : m) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"LINK.TXT", "LOCKED.TXT", "PLAIN.TXT"}));

    // A search with attributes 0 still finds a read-only file; that bit does not have to be asked
    // for as the hidden one does. Mode 0444 gives the read-only bit, and the archive bit is there
    // without any stored attribute.
    DosFind find;
    ASSERT_EQ(find.first("C:\\MIX\\LOCKED.TXT", 0), kDosOk);
    EXPECT_EQ(find.found().attributes, kAttrReadOnly | kAttrArchive);
    // Hidden entries appear only when asked for.
    ASSERT_EQ(find.first("C:\\MIX\\*.*", kAttrHidden | kAttrDirectory), kDosOk);
    int hidden = 0;
    do {
        if (find.found().attributes & kAttrHidden) ++hidden;
    } while (find.next() == kDosOk);
    // The two are .hiddendir and .profile, hidden by their leading dot alone.
    EXPECT_EQ(hidden, 2);
}

TEST_F(LocalFs, AttributeXattrDecidesHiddenSystemAndArchive) {
    std::string dir = c_ + "/ATTR";
    fsys::create_directories(dir + "/ARCHDIR");
    touch(dir + "/SECRET.DAT");
    touch(dir + "/.shown");
    touch(dir + "/SYSTEM.SYS");
    // Stores the text without its terminating zero. It returns false where the file system does
    // not take user attributes.
    auto set = [](const std::string& path, const char* value) {
        return ::setxattr(path.c_str(), "user.DOSATTRIB", value, std::strlen(value), 0) == 0;
    };
    // The first call doubles as a probe: if it fails the test is skipped, and after it has worked
    // the later calls have to succeed. 0x2 is the DOS hidden bit.
    if (!set(dir + "/SECRET.DAT", "0x2")) GTEST_SKIP() << "no user extended attributes here";
    // The stored value has no hidden bit and outweighs the leading dot, so this file is the one
    // that stays listed.
    ASSERT_TRUE(set(dir + "/.shown", "0x20"));
    // 0x24 is archive (0x20) plus system (0x04); the system bit is enough to keep the file out.
    ASSERT_TRUE(set(dir + "/SYSTEM.SYS", "0x24"));
    ASSERT_TRUE(set(dir + "/ARCHDIR", "0x20"));
    mapDrives("C=" + c_, dir);
    FsContext fs;
    request(fs, kFsOpen);
    ASSERT_EQ(fs.fsError, 0);
    auto m = byName(fs);
    // A directory with the archive bit (0x30) is not listed either.
    EXPECT_EQ(m.size(), 1u);
    // A leading dot cannot stand in an 8.3 name, so the file is listed under a numbered alias made
    // from the rest.
    EXPECT_EQ(m.count("SHOWN~1"), 1u);
}

TEST_F(LocalFs, LongNamesGetStableUniqueAliasesThatMapBack) {
    std::string dir = c_ + "/LONG";
    fsys::create_directories(dir);
    touch(dir + "/longname one.txt", "first");
    touch(dir + "/longname two.txt", "second");
    touch(dir + "/readme.md", "lower");
    mapDrives("C=" + c_, dir);
    FsContext fs;
    request(fs, kFsOpen);
    ASSERT_EQ(fs.fsError, 0);
    auto first = byName(fs);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first.count("LONGNA~1.TXT"), 1u);
    EXPECT_EQ(first.count("LONGNA~2.TXT"), 1u);
    EXPECT_EQ(first.count("README.MD"), 1u);

    // A new name that sorts first takes a fresh number; the old ones stay.
    touch(dir + "/longname aaa.txt", "third");
    request(fs, kFsEnterDir, fs.pathTail->id);
    auto second = byName(fs);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second.count("LONGNA~3.TXT"), 1u);
    EXPECT_EQ(dos_host_path("C:\\LONG\\LONGNA~1.TXT"), dos_host_path("C:\\LONG\\longna~1.txt"));

    // Each alias opens its own host file.
    std::map<std::string, std::string> contentOf;
    for (const char* alias : {"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~3.TXT", "README.MD"}) {
        fs.contentsCursor = findEntryByName(fs.contents, alias);
        ASSERT_NE(fs.contentsCursor, nullptr) << alias;
        xferOpen(fs, false);
        ASSERT_EQ(xferError(), 0) << alias;
        const uint8_t* piece = nullptr;
        size_t n = xferRead(100, piece);
        contentOf[alias] = std::string(reinterpret_cast<const char*>(piece), n);
        xferClose();
    }
    EXPECT_EQ(contentOf["LONGNA~1.TXT"], "first");
    EXPECT_EQ(contentOf["LONGNA~2.TXT"], "second");
    EXPECT_EQ(contentOf["LONGNA~3.TXT"], "third");
    EXPECT_EQ(contentOf["README.MD"], "lower");
}

TEST_F(LocalFs, AnAliasWhoseFileHasGoneIsFreeForAFileOfThatName) {
    std::string dir = c_ + "/LONG";
    fsys::create_directories(dir);
    touch(dir + "/longfilename.txt", "long");
    mapDrives("C=" + c_, dir);
    FsContext fs;
    request(fs, kFsOpen);
    ASSERT_EQ(fs.fsError, 0);
    ASSERT_EQ(byName(fs).count("LONGFI~1.TXT"), 1u);
    // The file behind the alias moves away, and one is made under the
    // alias's own name: it is listed under that name, now and after a
    // restart alike.
    fsys::rename(dir + "/longfilename.txt", c_ + "/longfilename.txt");
    request(fs, kFsEnterDir, fs.pathTail->id);
    EXPECT_EQ(byName(fs).count("LONGFI~1.TXT"), 0u);
    touch(dir + "/LONGFI~1.TXT", "short");
    request(fs, kFsEnterDir, fs.pathTail->id);
    auto listed = byName(fs);
    EXPECT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.count("LONGFI~1.TXT"), 1u);
    EXPECT_EQ(dos_host_path("C:\\LONG\\LONGFI~1.TXT"), dir + "/LONGFI~1.TXT");
}

// Once a folder has been listed, a name its listing did not show is looked
// for among the host names alone: what a host file answers to is still
// found or refused, a name nothing answers to is free, and only a reading
// of the whole folder gives a late long name its alias.
TEST_F(LocalFs, ANameTheListingDidNotShowIsCheckedAgainstTheHostNames) {
    std::string dir = c_ + "/NEW";
    fsys::create_directories(dir);
    touch(dir + "/OLD.TXT", "old");
    mapDrives("C=" + c_, dir);
    FsContext fs;
    request(fs, kFsOpen);
    ASSERT_EQ(fs.fsError, 0);
    ASSERT_EQ(byName(fs).size(), 1u);
    // Made on the host after the listing; the link is one no listing shows.
    touch(dir + "/late arrival.txt", "long");
    touch(dir + "/LATE.TXT", "late");
    fsys::create_symlink("/nonexistent/korvan-target", dir + "/gone.txt");

    EXPECT_EQ(dos_open("C:\\NEW\\LATEAR~1.TXT", kDosRead), 0) << "an alias no listing gave yet names nothing";
    const int late = dos_open("C:\\NEW\\LATE.TXT", kDosRead);
    EXPECT_NE(late, 0) << "a host file of that very name is found";
    dos_close(late);
    const int alias = dos_open("C:\\NEW\\LATEAR~1.TXT", kDosRead);
    EXPECT_NE(alias, 0) << "finding LATE.TXT read the folder whole";
    dos_close(alias);
    EXPECT_EQ(dos_create("C:\\NEW\\GONE.TXT"), 0) << "a host entry answers to it, unlisted";
    EXPECT_TRUE(fsys::is_symlink(dir + "/gone.txt"));
    EXPECT_FALSE(fsys::exists("/nonexistent/korvan-target"));
    const int fresh = dos_create("C:\\NEW\\FRESH.TXT");
    EXPECT_NE(fresh, 0) << "nothing answers to it";
    dos_close(fresh);
    EXPECT_TRUE(fsys::exists(dir + "/FRESH.TXT"));

    request(fs, kFsEnterDir, fs.pathTail->id);
    const auto listed = byName(fs);
    EXPECT_EQ(listed.size(), 4u);
    for (const char* name : {"OLD.TXT", "LATE.TXT", "LATEAR~1.TXT", "FRESH.TXT"})
        EXPECT_EQ(listed.count(name), 1u) << name;
}

TEST_F(LocalFs, PathsCannotLeaveTheirDrive) {
    mapDrives("C=" + c_, c_);
    // An empty result means refused. The cases climb above the root at once, climb out after going
    // down one level, pass through a directory that does not exist, and use a letter that is not
    // mapped.
    for (const char* path : {"C:\\..\\ETC", "C:\\DOS\\..\\..\\X", "C:\\NOSUCH\\FILE.TXT", "Q:\\FILE.TXT"})
        EXPECT_EQ(dos_host_path(path, true), "") << path;
    // With true as the second argument the last part may be a file that does not exist yet, but
    // its directory must exist and, as the next case shows, the name must be a valid DOS one.
    EXPECT_EQ(dos_host_path("C:\\DOS\\NEW.TXT", true), c_ + "/DOS/NEW.TXT");
    EXPECT_EQ(dos_host_path("C:\\DOS\\not valid name.txt", true), "");
}

TEST_F(LocalFs, NextDriveSkipsDrivesThatAreNotReadyAndWraps) {
    std::string d = tmp_.file("d");
    fsys::create_directories(d + "/DATA");
    // E: is mapped to a folder that does not exist, which makes it a drive that is not ready. D:
    // stands last in the mapping, yet the list comes out in letter order.
    mapDrives("C=" + c_ + ";E=" + tmp_.file("missing") + ";D=" + d, c_ + "/DOS");
    FsContext fs;
    request(fs, kFsOpen);
    std::vector<std::string> drives;
    for (const FsEntry& e : fs.drives) drives.push_back(e.name);
    EXPECT_EQ(drives, (std::vector<std::string>{"C:", "D:"}));

    request(fs, kFsNextDrive);
    ASSERT_EQ(fs.fsError, 0);
    EXPECT_EQ(fs.path.first()->name, "D:");
    // The working directory is not on D:, so that drive opens at its root and the path holds the
    // drive alone.
    EXPECT_EQ(fs.path.size(), 1u);
    EXPECT_EQ(byName(fs).count("DATA"), 1u);
    // D: is the last ready drive, so the next one is C: again.
    request(fs, kFsNextDrive);
    EXPECT_EQ(fs.path.first()->name, "C:");
    EXPECT_EQ(fs.pathTail->name, "DOS");  // the drive's current directory
}

TEST_F(LocalFs, NextDriveWithOneReadyDriveChangesNothing) {
    mapDrives("C=" + c_ + ";D=" + tmp_.file("missing"), c_ + "/DOS/UTIL");
    FsContext fs;
    request(fs, kFsOpen);
    // Addresses are kept, not names: the request must leave the very same entries in place,
    // because a pane may hold pointers to them.
    const FsEntry* tail = fs.pathTail;
    const FsEntry* firstItem = fs.contents.first();
    size_t count = fs.contents.size();
    request(fs, kFsNextDrive);
    EXPECT_EQ(fs.fsError, 0);
    EXPECT_EQ(fs.pathTail, tail);
    EXPECT_EQ(fs.contents.first(), firstItem);
    EXPECT_EQ(fs.contents.size(), count);
}

// A: and B: are both mapped to existing folders, so whether B: is listed depends on the equipment
// word alone.
TEST_F(LocalFs, OneFloppyDriveListsANeverB) {
    std::string a = tmp_.file("a"), b = tmp_.file("b");
    fsys::create_directories(a);
    fsys::create_directories(b);
    mapDrives("A=" + a + ";B=" + b + ";C=" + c_, c_);
    struct Case {
        // In the PC equipment word bit 0 says that floppy drives exist, and bits 6 and 7 hold
        // their number less one: 0x0041 has bit 0 set and 1 in the upper field, so two drives.
        uint16_t equipment;
        std::vector<std::string> drives;
    };
    const Case cases[] = {
        {0x0000, {"A:", "B:", "C:"}},  // no floppy: every letter is tested
        {0x0001, {"A:", "C:"}},        // one floppy: B: stands for A:
        {0x0041, {"A:", "B:", "C:"}},  // two floppies
    };
    for (const Case& c : cases) {
        FsContext fs;
        buildDriveList(fs, c.equipment);
        std::vector<std::string> names;
        for (const FsEntry& e : fs.drives) names.push_back(e.name);
        EXPECT_EQ(names, c.drives) << c.equipment;
        // Building the list leaves the cursor on its last drive, C: in each of these cases.
        EXPECT_EQ(fs.driveCursor, fs.drives.last());
    }
}

TEST_F(LocalFs, FreeSpaceSaturatesAt32Bits) {
    // The three factors give 4,096,000, which fits in 32 bits and comes back exact.
    EXPECT_EQ(freeBytes(8, 1000, 512), 8u * 1000 * 512);
    EXPECT_EQ(freeBytes(8, 0xFFFFFFFF, 512), 0xFFFFFFFFu);
    // 8 * 1048576 * 512 is 2^32, one more than 32 bits can hold. Plain 32-bit arithmetic would
    // wrap to 0 and report a full disk.
    EXPECT_EQ(freeBytes(8, 1048576, 512), 0xFFFFFFFFu);  // exactly 4 GiB
}

}  // namespace
}  // namespace korvan

namespace korvan {
namespace {

// The one dispatch of the panes: a context is served by the file system it
// names, whichever that is.
TEST_F(LocalFs, ARequestGoesToTheFileSystemTheContextNames) {
    mapDrives("C=" + c_, c_ + "/DOS/UTIL");
    FsContext direct, dispatched;
    request(direct, kFsOpen);
    dispatched.request = kFsOpen;
    // A context that names no server is served by the local file system.
    ASSERT_EQ(dispatched.server, FsServer::Local);
    EXPECT_EQ(fsRequest(dispatched), 0);
    // Equal sizes together with each name being found show that both lists hold the same names,
    // whatever their order.
    ASSERT_EQ(dispatched.contents.size(), direct.contents.size());
    for (const FsEntry& e : direct.contents) EXPECT_NE(findEntryByName(dispatched.contents, e.name), nullptr) << e.name;

    // The remote client on a port that does not exist fails its open with
    // the port error, and the local drive is left alone.
    theSettings = {};
    theSettings.port = 9;
    theSettings.speed = 8;
    theSettings.via = kViaCable;
    FsContext remote;
    remote.server = FsServer::Remote;
    remote.request = kFsOpen;
    EXPECT_EQ(fsRequest(remote), kErrPortFailed);
    EXPECT_TRUE(remote.contents.empty());
    EXPECT_TRUE(fsys::exists(c_ + "/DOS/UTIL/TOOL.EXE"));
}

}  // namespace
}  // namespace korvan
