// The transfer file: when the buffer reaches the disk, a received file
// taking its target's place only when complete, reading a file in pieces,
// read-only files sent, and the errors of open and write.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "fs/xferfile.h"
#include "platform/dos.h"
#include "support/testenv.h"

namespace korvan {
namespace {

class XferFile : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KXDRIVES", ("C=" + tmp_.path()).c_str(), 1);
        xferReset();
        dos_reset();
        auto drive = std::make_unique<FsEntry>();
        drive->kind = kDriveEntry;
        drive->number = 3;
        drive->name = "C:";
        fs_.path.append(std::move(drive));
    }
    void TearDown() override {
        xferClose();
        ::unsetenv("KXDRIVES");
        dos_reset();
    }
    // Points the context's cursor at a file entry of that name.
    void target(const std::string& name) {
        auto e = std::make_unique<FsEntry>();
        e->kind = kFileEntry;
        e->name = name;
        fs_.contents.clear();
        fs_.contentsCursor = fs_.contents.append(std::move(e));
    }
    uintmax_t sizeOnDisk(const std::string& name) {
        std::error_code ec;
        auto n = std::filesystem::file_size(tmp_.file(name), ec);
        return ec ? 0 : n;
    }

    // Every name in the drive's folder, dot-names included.
    std::set<std::string> namesOnDisk() {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(tmp_.path())) names.insert(e.path().filename());
        return names;
    }

    test::TempDir tmp_;
    FsContext fs_;
};

TEST_F(XferFile, WritesReachTheDiskAtEvery16KAndAtTheFlush) {
    target("RECEIVED.DAT");
    xferOpen(fs_, true);
    ASSERT_EQ(xferError(), 0);
    // The data go to a file beside the target, which appears only at the close.
    ASSERT_EQ(namesOnDisk().size(), 1u);
    const std::string beside = *namesOnDisk().begin();
    EXPECT_EQ(beside[0], '.') << "a file being received is never listed";
    std::string expected;
    std::vector<uintmax_t> sizes;
    size_t total = 40000, sent = 0;
    for (int block = 0; sent < total; ++block) {
        size_t n = std::min<size_t>(4096, total - sent);
        ASSERT_GE(xferWriteRoom(), n);
        uint8_t* at = xferWritePos();
        for (size_t i = 0; i < n; ++i) at[i] = static_cast<uint8_t>((sent + i) * 7);
        expected.append(reinterpret_cast<char*>(at), n);
        xferCommit(n);
        sent += n;
        sizes.push_back(sizeOnDisk(beside));
    }
    EXPECT_EQ(sizes, (std::vector<uintmax_t>{0, 0, 0, 16384, 16384, 16384, 16384, 32768, 32768, 32768}));
    xferFlush();
    EXPECT_EQ(sizeOnDisk(beside), 40000u);
    EXPECT_FALSE(std::filesystem::exists(tmp_.file("RECEIVED.DAT")));
    xferClose();
    EXPECT_EQ(xferError(), 0);
    EXPECT_EQ(test::read_file(tmp_.file("RECEIVED.DAT")), expected);
    EXPECT_EQ(namesOnDisk(), (std::set<std::string>{"RECEIVED.DAT"}));
}

// A receive that is given up, into an existing file or a new one, leaves
// the folder as it was; one that completes replaces the file and keeps its
// permissions, and a new file gets the mode of any new file.
TEST_F(XferFile, OnlyACompleteReceiveTakesTheTargetsPlace) {
    const mode_t mask = ::umask(022);
    std::ofstream(tmp_.file("OLD.TXT"), std::ios::binary) << "the old contents";
    ASSERT_EQ(::chmod(tmp_.file("OLD.TXT").c_str(), 0600), 0);
    struct Case {
        const char* name;
        bool exists;
    };
    for (const Case c : {Case{"OLD.TXT", true}, Case{"NEW.TXT", false}}) {
        target(c.name);
        xferOpen(fs_, true);
        ASSERT_EQ(xferError(), 0) << c.name;
        std::fill_n(xferWritePos(), 20000, uint8_t{'n'});
        xferCommit(20000);  // part of it reaches the disk
        xferDiscard();
        EXPECT_EQ(namesOnDisk(), (std::set<std::string>{"OLD.TXT"})) << c.name;
        EXPECT_EQ(test::read_file(tmp_.file("OLD.TXT")), "the old contents") << c.name;
    }
    for (const Case c : {Case{"OLD.TXT", true}, Case{"NEW.TXT", false}}) {
        target(c.name);
        xferOpen(fs_, true);
        ASSERT_EQ(xferError(), 0) << c.name;
        std::fill_n(xferWritePos(), 3, uint8_t{'n'});
        xferCommit(3);
        xferFlush();
        xferClose();
        EXPECT_EQ(xferError(), 0) << c.name;
        EXPECT_EQ(test::read_file(tmp_.file(c.name)), "nnn") << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(tmp_.file(c.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.exists ? 0600u : 0644u) << c.name;
    }
    EXPECT_EQ(namesOnDisk(), (std::set<std::string>{"NEW.TXT", "OLD.TXT"}));
    // A write error drops the file at the close as well.
    target("OLD.TXT");
    xferOpen(fs_, true);
    ASSERT_EQ(xferError(), 0);
    xferCommit(xferWriteRoom() + 1);
    EXPECT_EQ(xferError(), kXferShortWrite);
    xferClose();
    EXPECT_EQ(test::read_file(tmp_.file("OLD.TXT")), "nnn");
    EXPECT_EQ(namesOnDisk(), (std::set<std::string>{"NEW.TXT", "OLD.TXT"}));
    ::umask(mask);
}

// A received file read back from its start before it is kept: what was
// written, the part still in the buffer included, and the old file stays
// until the close keeps the new one (or the discard drops it).
TEST_F(XferFile, AReceivedFileIsReadBackBeforeItTakesItsPlace) {
    std::ofstream(tmp_.file("OLD.TXT"), std::ios::binary) << "the old contents";
    const std::string data = test::seeded_bytes(20000, 3);  // past the 16 KB buffer: some on the disk, some not
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "discarded");
        target("OLD.TXT");
        xferOpen(fs_, true);
        ASSERT_EQ(xferError(), 0);
        std::copy(data.begin(), data.end(), xferWritePos());
        xferCommit(data.size());
        xferReadBack();
        EXPECT_EQ(xferError(), 0);
        std::string back;
        const uint8_t* piece = nullptr;
        while (const size_t n = xferRead(4096, piece)) back.append(reinterpret_cast<const char*>(piece), n);
        EXPECT_TRUE(back == data) << "read back: " << back.size() << " bytes";
        EXPECT_EQ(test::read_file(tmp_.file("OLD.TXT")), "the old contents");
        if (keep) xferClose();
        else xferDiscard();
        EXPECT_EQ(xferError(), 0);
        EXPECT_TRUE(test::read_file(tmp_.file("OLD.TXT")) == (keep ? data : "the old contents"));
        EXPECT_EQ(namesOnDisk(), (std::set<std::string>{"OLD.TXT"}));
    }
}

TEST_F(XferFile, AReadOnlyFileIsSentInPieces) {
    std::string content(20000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
    std::ofstream(tmp_.file("SEND.BIN"), std::ios::binary) << content;
    ASSERT_EQ(::chmod(tmp_.file("SEND.BIN").c_str(), 0444), 0);
    target("SEND.BIN");
    xferOpen(fs_, false);
    ASSERT_EQ(xferError(), 0);
    std::string got;
    std::vector<size_t> pieces;
    const uint8_t* piece = nullptr;
    while (size_t n = xferRead(3000, piece)) {
        got.append(reinterpret_cast<const char*>(piece), n);
        pieces.push_back(n);
    }
    EXPECT_EQ(got, content);
    // A piece never crosses the end of what one disk read brought in.
    EXPECT_EQ(pieces[5], 16384u - 5 * 3000);
    EXPECT_EQ(xferRead(3000, piece), 0u);
}

TEST_F(XferFile, OpenFailuresAndShortWrites) {
    target("ABSENT.DAT");
    xferOpen(fs_, false);
    EXPECT_EQ(xferError(), kXferOpenFailed);
    EXPECT_FALSE(xferIsOpen());

    // A disk that fills up: the file may grow to 1000 bytes only.
    target("FULL.DAT");
    xferOpen(fs_, true);
    ASSERT_EQ(xferError(), 0);
    std::fill_n(xferWritePos(), 5000, uint8_t{'z'});
    xferCommit(5000);
    EXPECT_EQ(xferError(), 0);  // still waiting in the buffer
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    xferFlush();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(xferError(), kXferShortWrite);
}

TEST_F(XferFile, ANewNameIsNeverMadeThroughALinkOrOutsideItsFolder) {
    // A dangling link is not listed, so its name counts as new; creating it
    // must not make the file it points to, outside the drive.
    std::filesystem::create_directories(tmp_.file("drive"));
    std::filesystem::create_directories(tmp_.file("outside"));
    std::filesystem::create_symlink(tmp_.file("outside/planted.txt"), tmp_.file("drive/EVIL.TXT"));
    ::setenv("KXDRIVES", ("C=" + tmp_.file("drive")).c_str(), 1);
    dos_reset();
    struct Case {
        const char* name;
    };
    for (const Case c : {Case{"EVIL.TXT"}, Case{"SUB\\X.TXT"}, Case{"A/B.TXT"}, Case{"D:X.TXT"}}) {
        target(c.name);
        xferOpen(fs_, true);
        EXPECT_EQ(xferError(), kXferOpenFailed) << c.name;
        EXPECT_FALSE(xferIsOpen()) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(tmp_.file("outside/planted.txt")));
}

}  // namespace
}  // namespace korvan
