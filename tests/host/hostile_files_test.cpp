// Host mode against a hostile caller: requests that aim at files a listing
// does not show (dot, hidden, system and read-only files, names that differ
// from them only in case), at links that lead out of the drive, and stores
// cut off half-way. Each gets its refusal, and the drive (and the folder
// beside it) is left exactly as it was: names, kinds, sizes, contents and
// modes, compared before and after.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "platform/dos_internal.h"

namespace korvan::test {
namespace {

constexpr uint8_t kCancelKey = 0x18;  // Ctrl-X

// What a folder tree holds, entry by entry: kind, mode, size and contents
// (a link's target), without following links.
using Snapshot = std::map<std::string, std::string>;

void snap(const std::string& dir, const std::string& prefix, Snapshot& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : names) {
        std::string path = dir;
        path += '/';
        path += name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " ";
        if (S_ISREG(st.st_mode)) {
            what += read_file(path);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            what += std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        }
        out[prefix + name] = what;
        if (S_ISDIR(st.st_mode)) snap(path, prefix + name + "/", out);
    }
}

class HostileDrive : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        outside = base.file("outside");
        ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
        { std::ofstream(outside + "/secret.txt") << "outside the drive"; }
        writeFile("PLAIN.TXT", "plain");
        writeFile(".bashrc", "alias ls=rm");
        writeFile("notes.txt", "hidden by its attribute");
        writeFile("Secret.Txt", "system, in mixed case");
        writeFile("LOCKED.TXT", "read-only");
        ASSERT_EQ(::chmod(drivePath("LOCKED.TXT").c_str(), 0444), 0);
        ASSERT_EQ(::mkfifo(drivePath("pipe.txt").c_str(), 0600), 0);
        ASSERT_EQ(::mkdir(drivePath("SUB").c_str(), 0755), 0);
        ASSERT_EQ(::symlink((outside + "/secret.txt").c_str(), drivePath("OUT.TXT").c_str()), 0);
        ASSERT_EQ(::symlink("../outside/secret.txt", drivePath("REL.TXT").c_str()), 0);
        ASSERT_EQ(::symlink(outside.c_str(), drivePath("OUTDIR").c_str()), 0);
        ASSERT_EQ(::symlink("PLAIN.TXT", drivePath("INSIDE.TXT").c_str()), 0);
        ASSERT_EQ(::symlink("SUB", drivePath("INDIR").c_str()), 0);
        ASSERT_EQ(::symlink(".bashrc", drivePath("RC.TXT").c_str()), 0);
        if (!tag("notes.txt", "0x22") || !tag("Secret.Txt", "0x24")) GTEST_SKIP() << "no user extended attributes here";
    }

    bool tag(const std::string& name, const std::string& bits) const {
        return ::setxattr(drivePath(name).c_str(), "user.DOSATTRIB", bits.data(), bits.size(), 0) == 0;
    }

    Snapshot snapshot() const {
        Snapshot s;
        snap(base.path(), "", s);
        return s;
    }

    static bool open(Master& m) { return m.call() && m.identify(kPassword) && m.parameters(); }

    // Ends the call: with "8" unless the host has ended the session itself,
    // then once the host has closed its end.
    static void leave(Master& m, bool ended = false) {
        if (!ended) {
            EXPECT_TRUE(m.quit());
        }
        EXPECT_TRUE(m.closedByHost());
        m.hangUp();
    }

    // The names and sizes of the current folder's listing.
    static std::map<std::string, uint32_t> listed(Master& m) {
        std::map<std::string, uint32_t> names;
        std::optional<std::vector<Frame>> blocks = m.listing('3');
        EXPECT_TRUE(blocks);
        if (!blocks) return names;
        for (const Frame& b : *blocks) {
            std::optional<std::vector<WireEntry>> entries = decodeBlock(b.data);
            EXPECT_TRUE(entries);
            if (entries)
                for (const WireEntry& e : *entries) names[e.name] = e.size;
        }
        return names;
    }

    // "6": the first answer of the host.
    static std::optional<Frame> fetchAnswer(Master& m, const std::string& name) {
        if (!m.send('6', encodeFileEntry(name))) return std::nullopt;
        return m.recv();
    }

    // "7" with a few bytes: the host's first answer that is not "Y".
    static std::optional<Frame> storeAnswer(Master& m, const std::string& name, const std::string& bytes) {
        if (!m.send('7', encodeFileEntry(name, 99999))) return std::nullopt;
        std::optional<Frame> f = m.recv();
        if (!f || f->type != 'Y') return f;
        if (!m.send('D', bytesOf(bytes))) return std::nullopt;
        f = m.recv();
        if (!f || f->type != 'Y') return f;
        if (!m.send('*')) return std::nullopt;
        return m.recv();
    }

    std::string outside;
};

// false: links resolved by the kernel where it can; true: by the walk.
class HostileFiles : public HostileDrive, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        dosimpl::set_beneath_walk(GetParam());
        HostileDrive::SetUp();
    }
    void TearDown() override {
        HostileDrive::TearDown();
        dosimpl::set_beneath_walk(false);
    }
};

struct Hostile {
    char command;      // '6' fetch, '7' store
    const char* name;  // as the caller gives it
    int reply;         // the "E" it gets
    const char* why;
};

TEST_P(HostileFiles, RequestsForWhatNoListingShowsAreRefusedAndTouchNothing) {
    const std::vector<Hostile> cases = {
        {'6', "BASHRC~1", 111, "the alias of a dot-file"},
        {'7', "BASHRC~1", 116, "the alias of a dot-file"},
        {'6', "NOTES.TXT", 111, "a file hidden by its attribute"},
        {'7', "NOTES.TXT", 116, "a file hidden by its attribute"},
        {'7', "notes.txt", 116, "a hidden file in its own case"},
        {'6', "SECRET.TXT", 111, "a system file"},
        {'7', "SECRET.TXT", 116, "a system file"},
        {'7', "secret.TXT", 116, "a system file in another case"},
        {'7', "PIPE.TXT", 116, "a pipe that differs only in case"},
        {'7', "LOCKED.TXT", 116, "a read-only file, even for root"},
        {'6', "RC.TXT", 111, "a link to a dot-file"},
        {'7', "RC.TXT", 116, "a link to a dot-file"},
        {'6', "OUT.TXT", 111, "an absolute link out of the drive"},
        {'7', "OUT.TXT", 116, "an absolute link out of the drive"},
        {'6', "REL.TXT", 111, "a relative link out of the drive"},
        {'7', "REL.TXT", 116, "a relative link out of the drive"},
        {'6', "OUTDIR", 111, "a link to a folder outside"},
        {'7', "OUTDIR", 116, "a link to a folder outside"},
    };
    const Snapshot before = snapshot();
    std::map<std::string, uint32_t> shown;
    runHost([&](Master& m) {
        ASSERT_TRUE(open(m));
        shown = listed(m);
        leave(m);
        for (const Hostile& c : cases) {
            SCOPED_TRACE(std::string(1, c.command) + " " + c.name + ": " + c.why);
            ASSERT_TRUE(open(m));
            std::optional<Frame> answer =
                c.command == '6' ? fetchAnswer(m, c.name) : storeAnswer(m, c.name, "overwritten from the line");
            std::optional<ErrorBlock> e = errorOf(answer);
            ASSERT_TRUE(e) << "not refused";
            EXPECT_EQ(e->number, c.reply);
            leave(m, e->number == 111);  // a file missing from the listing ends the session
        }
    });
    EXPECT_EQ(snapshot(), before);
    // What the caller may reach: the plain files, the read-only one and the
    // links that stay inside.
    std::set<std::string> names;
    for (const auto& [name, size] : shown) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"INDIR", "INSIDE.TXT", "LOCKED.TXT", "PLAIN.TXT", "SUB"}));
}

TEST_P(HostileFiles, LinksInsideTheDriveAreFollowedOnlyWhileTheyStayInside) {
    const std::string planted = outside + "/planted.txt";
    std::string fetched;
    runHost([&](Master& m) {
        ASSERT_TRUE(open(m));
        std::map<std::string, uint32_t> shown = listed(m);
        ASSERT_EQ(shown.count("INSIDE.TXT"), 1u);
        EXPECT_EQ(shown["INSIDE.TXT"], 5u);
        // A link that stays inside is fetched and stored through.
        std::optional<Frame> f = fetchAnswer(m, "INSIDE.TXT");
        ASSERT_TRUE(f && f->type == 'D');
        fetched.assign(f->data.begin(), f->data.end());
        ASSERT_TRUE(m.send('Y'));
        f = m.recv();
        ASSERT_TRUE(f && f->type == '*');
        ASSERT_TRUE(m.send('Y'));
        f = storeAnswer(m, "INSIDE.TXT", "through the link");
        ASSERT_TRUE(f && f->type == 'Y');

        // Links swapped for ones that lead out after the listing was made:
        // the listing still names them, the file system does not follow.
        ASSERT_EQ(::unlink(drivePath("INSIDE.TXT").c_str()), 0);
        ASSERT_EQ(::symlink((outside + "/secret.txt").c_str(), drivePath("INSIDE.TXT").c_str()), 0);
        std::optional<ErrorBlock> e = errorOf(fetchAnswer(m, "INSIDE.TXT"));
        ASSERT_TRUE(e) << "a link now leading out was fetched";
        EXPECT_EQ(e->number, 116);
        leave(m);

        ASSERT_TRUE(open(m));
        shown = listed(m);
        EXPECT_EQ(shown.count("INSIDE.TXT"), 0u) << "a link out of the drive is listed";
        // Into a folder through a link, which then leads out: nothing is
        // created outside.
        std::optional<std::vector<Frame>> blocks = m.listing('3');
        ASSERT_TRUE(blocks);
        uint32_t indir = 0;
        for (const Frame& b : *blocks)
            for (const WireEntry& w : decodeBlock(b.data).value_or(std::vector<WireEntry>{}))
                if (w.name == "INDIR") indir = w.id;
        ASSERT_NE(indir, 0u);
        ASSERT_TRUE(m.send('5', std::to_string(indir)));
        f = m.recv();
        ASSERT_TRUE(f && f->type != 'E') << "a link to a folder inside was not entered";
        ASSERT_EQ(::unlink(drivePath("INDIR").c_str()), 0);
        ASSERT_EQ(::symlink(outside.c_str(), drivePath("INDIR").c_str()), 0);
        e = errorOf(storeAnswer(m, "PLANTED.TXT", "planted"));
        ASSERT_TRUE(e) << "a store through a folder link now leading out was taken";
        EXPECT_EQ(e->number, 116);
        leave(m);

        // Entered after the link has come to lead out: refused, and the
        // caller stays in the folder it was in.
        ASSERT_EQ(::unlink(drivePath("INDIR").c_str()), 0);
        ASSERT_EQ(::symlink("SUB", drivePath("INDIR").c_str()), 0);
        ASSERT_TRUE(open(m));
        indir = 0;
        blocks = m.listing('3');
        ASSERT_TRUE(blocks);
        for (const Frame& b : *blocks)
            for (const WireEntry& w : decodeBlock(b.data).value_or(std::vector<WireEntry>{}))
                if (w.name == "INDIR") indir = w.id;
        ASSERT_NE(indir, 0u);
        ASSERT_EQ(::unlink(drivePath("INDIR").c_str()), 0);
        ASSERT_EQ(::symlink(outside.c_str(), drivePath("INDIR").c_str()), 0);
        ASSERT_TRUE(m.send('5', std::to_string(indir)));
        e = errorOf(m.recv());
        ASSERT_TRUE(e) << "a folder link now leading out was entered";
        EXPECT_EQ(e->number, 114);
        f = storeAnswer(m, "STAYED.TXT", "in the drive's own folder");
        EXPECT_TRUE(f && f->type == 'Y');
        leave(m, e->number != 114);
    });
    EXPECT_EQ(fetched, "plain");
    EXPECT_EQ(read_file(drivePath("PLAIN.TXT")), "through the link");
    EXPECT_EQ(read_file(outside + "/secret.txt"), "outside the drive");
    EXPECT_FALSE(::access(planted.c_str(), F_OK) == 0);
    EXPECT_FALSE(::access((outside + "/PLANTED.TXT").c_str(), F_OK) == 0);
    EXPECT_FALSE(::access(drivePath("SUB/PLANTED.TXT").c_str(), F_OK) == 0);
    EXPECT_EQ(read_file(drivePath("STAYED.TXT")), "in the drive's own folder");
    EXPECT_EQ(snapshot().count("outside/STAYED.TXT"), 0u);
}

// How a store is cut off after its first block.
enum class CutOff { MasterError, SessionRestart, DeadLine, UserStop };

struct CutCase {
    CutOff how;
    const char* name;
    const char* why;
    const char* label;  // the test's name
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.label; }

class HostileCutOff : public HostileDrive, public ::testing::WithParamInterface<CutCase> {};

TEST_P(HostileCutOff, AStoreCutOffLeavesTheFolderAsItWas) {
    const CutCase& c = GetParam();
    SCOPED_TRACE(c.why);
    writeFile("OLD.TXT", randomBytes(30000, 7));
    const Snapshot before = snapshot();
    std::map<std::string, uint32_t> after;
    runHost([&](Master& m) {
        ASSERT_TRUE(open(m));
        ASSERT_TRUE(m.send('7', encodeFileEntry(c.name, 99999)));
        std::optional<Frame> f = m.recv();
        ASSERT_TRUE(f && f->type == 'Y');
        // More than the buffer holds, so that part of it has reached the disk.
        for (int block = 0; block < 9; ++block) {
            ASSERT_TRUE(m.send('D', bytesOf(randomBytes(4096, 100 + static_cast<unsigned>(block)))));
            f = m.recv();
            ASSERT_TRUE(f && f->type == 'Y');
        }
        switch (c.how) {
        case CutOff::MasterError:
            ASSERT_TRUE(m.send('E', Bytes{0x00, 0x68, 'W'}));  // a warning: the session goes on
            after = listed(m);
            leave(m);
            break;
        case CutOff::SessionRestart:
            ASSERT_TRUE(m.enq());
            ASSERT_TRUE(m.identify(kPassword) && m.parameters());
            after = listed(m);
            leave(m);
            break;
        case CutOff::DeadLine: m.hangUp(); break;
        case CutOff::UserStop:
            keys.type(kCancelKey);
            EXPECT_TRUE(m.closedByHost());
            break;
        }
    });
    EXPECT_EQ(snapshot(), before);
    if (c.how == CutOff::MasterError || c.how == CutOff::SessionRestart) {
        // The listing tells the sizes on disk, never the size claimed.
        EXPECT_EQ(after.count("NEW.TXT"), 0u);
        EXPECT_EQ(after["OLD.TXT"], 30000u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, HostileCutOff,
    ::testing::Values(
        CutCase{CutOff::MasterError, "OLD.TXT", "an E from the caller, into an existing file",
                "MasterErrorIntoExisting"},
        CutCase{CutOff::MasterError, "NEW.TXT", "an E from the caller, into a new file", "MasterErrorIntoNew"},
        CutCase{CutOff::SessionRestart, "OLD.TXT", "the caller starting again, into an existing file",
                "RestartIntoExisting"},
        CutCase{CutOff::SessionRestart, "NEW.TXT", "the caller starting again, into a new file", "RestartIntoNew"},
        CutCase{CutOff::DeadLine, "OLD.TXT", "a dead line, into an existing file", "DeadLineIntoExisting"},
        CutCase{CutOff::DeadLine, "NEW.TXT", "a dead line, into a new file", "DeadLineIntoNew"},
        CutCase{CutOff::UserStop, "OLD.TXT", "the user's stop, into an existing file", "UserStopIntoExisting"},
        CutCase{CutOff::UserStop, "NEW.TXT", "the user's stop, into a new file", "UserStopIntoNew"}),
    [](const ::testing::TestParamInfo<CutCase>& p) { return std::string(p.param.label); });

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, HostileFiles, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Walk" : "Kernel"; });

}  // namespace
}  // namespace korvan::test
