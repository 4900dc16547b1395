// The log file: the header made by the first entry, the entry kinds, the
// 240-character cut and the wrapping at 80, the copies in the trace, the
// closing line, the failures that give the log up, and the copy of every
// entry a service sends to standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "diag_fixture.h"
#include "platform/ui/headless.h"

namespace korvan::test {
namespace {

class LogTest : public DiagTest {
protected:
    void SetUp() override {
        headless::reset();
        DiagTest::SetUp();
    }
    // The log after its header.
    std::string entries() const {
        std::string all = file("KORVAN.LOG");
        std::string header = dos(kHeader);
        if (all.compare(0, header.size(), header) != 0) return "<no header>" + all;
        return all.substr(header.size());
    }
    static constexpr char kHeader[] = "TestLog 03/04/24 05:06:07\nKORVAN 6.00\n\n";
};

TEST_F(LogTest, TheFirstEntryCreatesTheFileWithItsHeader) {
    struct stat sb;
    ASSERT_NE(stat("KORVAN.LOG", &sb), 0);
    // Moved after SetUp, so 10:05:07 in both the header and the stamp shows that the clock is read
    // when the first entry is written.
    now_ = {2024, 3, 4, 10, 5, 7};
    log_write("abc", kLogTimed);
    EXPECT_EQ(file("KORVAN.LOG"), dos("TestLog 03/04/24 10:05:07\nKORVAN 6.00\n\n10:05:07 abc\n"));
}

TEST_F(LogTest, EntryKinds) {
    struct Case {
        int kind;
        std::string expected;
    };
    // The nine blanks are as wide as "05:06:07 ", which lines the text up under a timed entry. The
    // kinds 7 and -1 come out as kLogContinued does.
    const Case cases[] = {
        {kLogPlain, "abc\n"},  {kLogTimed, "05:06:07 abc\n"}, {kLogContinued, "         abc\n"},
        {7, "         abc\n"}, {-1, "         abc\n"},
    };
    for (const Case& c : cases) {
        // The reset makes the next log_write start the file over; without it the second case would
        // also find the first one's entry.
        log_reset_run();
        log_write("abc", c.kind);
        EXPECT_EQ(entries(), dos(c.expected)) << "kind " << c.kind;
    }
}

// Entries are UTF-8 whatever the names in them were spelt in: the PC's code
// page by default, the Macintosh's when the entry says so; text that is UTF-8
// already stays, and no byte of a terminal's control range reaches the file.
TEST_F(LogTest, NamesAreWrittenInUtf8) {
    struct Case {
        std::string text;
        CodePage page;
        std::string written;
    };
    const Case cases[] = {
        {"Caf\x82 MEN\x9A.TXT", CodePage::Cp437, "Caf\xC3\xA9 MEN\xC3\x9C.TXT"},
        {"Dear Zo\x91", CodePage::MacRoman, "Dear Zo\xC3\xAB"},
        {"Dear Zo\x91", CodePage::Cp437, "Dear Zo\xC3\xA6"},
        {"\x9B"
         "2J",
         CodePage::Cp437,
         "\xC2\xA2"
         "2J"},                                            // a CSI byte is the PC's cent sign
        {"Zo\xC3\xAB", CodePage::MacRoman, "Zo\xC3\xAB"},  // already UTF-8
        {"\xC2\x9B"
         "2J",
         CodePage::Cp437,
         "\\xC2\\x9B"
         "2J"},  // UTF-8 CSI stays escaped
        {"a\x1B[2J", CodePage::Cp437, "a\\x1B[2J"},
    };
    for (const Case& c : cases) {
        log_reset_run();
        log_write(c.text, kLogPlain, c.page);
        EXPECT_EQ(entries(), dos(c.written + "\n")) << c.text;
    }
    // An entry cut at 240 bytes is cut between two characters.
    log_reset_run();
    log_write(std::string(239, 'a') + "\x82\x82", kLogPlain);
    EXPECT_EQ(entries(), dos(std::string(80, 'a') + "\n" + std::string(80, 'a') + "\n" + std::string(79, 'a') + "\n"));
}

TEST_F(LogTest, Wrapping) {
    auto with_space_at = [](size_t length, const std::vector<size_t>& positions) {
        std::string s(length, 'w');
        for (size_t p : positions) s[p - 1] = ' ';  // positions count from 1
        return s;
    };
    std::string sp50 = with_space_at(100, {50});
    std::string sp81 = with_space_at(100, {81});
    std::string sp82 = with_space_at(100, {82});
    std::string sp1 = with_space_at(100, {1});
    std::string sp2 = with_space_at(100, {2});
    std::string two = with_space_at(200, {30, 75, 140});
    struct Case {
        const char* what;
        std::string text;
        int kind;
        std::string expected;
    };
    const Case cases[] = {
        {"79 characters and the line end fit", std::string(79, 'a'), kLogPlain, std::string(79, 'a') + "\n"},
        {"80 characters wrap", std::string(80, 'a'), kLogPlain, std::string(80, 'a') + "\n\n"},
        {"no space: 80 and 20", std::string(100, 'b'), kLogPlain,
         std::string(80, 'b') + "\n" + std::string(20, 'b') + "\n"},
        {"space at 50: 49, then the space", sp50, kLogPlain, sp50.substr(0, 49) + "\n" + sp50.substr(49) + "\n"},
        {"space at 81 is looked at", sp81, kLogPlain, sp81.substr(0, 80) + "\n" + sp81.substr(80) + "\n"},
        {"space at 82 is not", sp82, kLogPlain, sp82.substr(0, 80) + "\n" + sp82.substr(80) + "\n"},
        {"a leading space is not a break", sp1, kLogPlain, sp1.substr(0, 80) + "\n" + sp1.substr(80) + "\n"},
        {"the second character is looked at", sp2, kLogPlain, "w\n" + sp2.substr(1, 80) + "\n" + sp2.substr(81) + "\n"},
        {"several pieces", two, kLogPlain,
         two.substr(0, 74) + "\n" + two.substr(74, 65) + "\n" + two.substr(139) + "\n"},
        {"the stamp counts", "x " + std::string(75, 'y'), kLogTimed, "05:06:07 x\n " + std::string(75, 'y') + "\n"},
        {"cut to 240 first", std::string(300, 'c'), kLogPlain,
         std::string(80, 'c') + "\n" + std::string(80, 'c') + "\n" + std::string(80, 'c') + "\n\n"},
        // The indent is looked back into like any other space.
        {"cut before the indent", std::string(300, 'd'), kLogContinued,
         std::string(8, ' ') + "\n " + std::string(79, 'd') + "\n" + std::string(80, 'd') + "\n" +
             std::string(80, 'd') + "\nd\n"},
    };
    for (const Case& c : cases) {
        log_reset_run();
        log_write(c.text, c.kind);
        EXPECT_EQ(entries(), dos(c.expected)) << c.what;
    }
}

TEST_F(LogTest, EveryEntryReachesTheTraceAsALogRecord) {
    trace_set_commit_level(2);
    trace_open();
    log_write("first", kLogTimed);
    // The trace takes the entry before it is wrapped and cuts it at 72 characters: nine blanks and
    // 63 of the 100 z's, with the line end lost.
    log_write(std::string(100, 'z'), kLogContinued);
    EXPECT_EQ(trace_body(), dos("\nLog:TestLog 03/04/24 05:06:07\n"
                                "\nLog:KORVAN 6.00\n\n"
                                "\nLog:05:06:07 first\n"
                                "\nLog:         " +
                                std::string(63, 'z')));
}

TEST_F(LogTest, CloseWritesTheClosingLineOnlyWhenTheLogWasOpened) {
    log_close();
    struct stat sb;
    EXPECT_NE(stat("KORVAN.LOG", &sb), 0) << "a run that logs nothing creates no log";

    log_write("entry", kLogPlain);
    log_close();
    EXPECT_EQ(entries(), dos("entry\nTestLog closed\n"));
    // The first close ended the open state, so this one must not add a second closing line.
    log_close();
    EXPECT_EQ(entries(), dos("entry\nTestLog closed\n"));
}

TEST_F(LogTest, ARunThatLogsNothingKeepsTheOldLogAndOneThatLogsReplacesIt) {
    log_write("old run", kLogPlain);
    log_close();
    // The reset forgets the earlier run but leaves its file alone. The old text goes when an entry
    // opens the log, so the close that follows here changes nothing.
    log_reset_run();
    log_close();
    EXPECT_EQ(entries(), dos("old run\nTestLog closed\n"));
    log_reset_run();
    log_write("new run", kLogPlain);
    EXPECT_EQ(entries(), dos("new run\n"));
}

TEST_F(LogTest, ALogThatCannotBeCreatedIsReportedOnceAndEntriesGoToTheTrace) {
    // A directory under the log's name makes opening it for writing fail even for root, whom
    // permission bits would not stop.
    ASSERT_EQ(mkdir("KORVAN.LOG", 0755), 0);
    trace_set_commit_level(2);
    trace_open();
    log_write("one", kLogTimed);
    log_write("two", kLogTimed);
    log_close();
    // One message, although a second entry and a close came after the failure.
    EXPECT_EQ(headless::errors(), std::vector<std::string>{"Could not open Log File KORVAN.LOG"});
    // The entry that found the failure is lost; later ones reach the trace
    // unstamped.
    EXPECT_EQ(trace_body(), dos("\nLog:two"));
}

// Here the log opens and the failure comes with the first write, because /dev/full answers writes
// with "no space left". Making a device node usually takes privileges, so the test is skipped
// where that is refused.
TEST_F(LogTest, AWriteThatStoresNothingGivesTheLogUp) {
    struct stat sb;
    if (stat("/dev/full", &sb) != 0) GTEST_SKIP() << "no /dev/full";
    // The log follows no link, so the full device takes the log's own name.
    if (mknod("KORVAN.LOG", S_IFCHR | 0600, sb.st_rdev) != 0) GTEST_SKIP() << "cannot make a device node here";
    trace_set_commit_level(2);
    trace_open();
    log_write("one", kLogTimed);
    log_write("two", kLogPlain);
    EXPECT_EQ(headless::errors(), std::vector<std::string>{"Error while writing Log File"});
    // The first header line found the failure and is lost; the second
    // header line and the later entry reach only the trace, as given.
    EXPECT_EQ(trace_body(), dos("\nLog:KORVAN 6.00\n\nLog:two"));
}

TEST_F(LogTest, TheCopyTakesEveryEntryOnALineOfItsOwnAlsoWhenTheFileIsLost) {
    // A pipe stands for a service's standard error.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    auto copied = [&] {
        ::close(pipeFds[1]);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        ::close(pipeFds[0]);
        return text;
    };
    const std::string longEntry = std::string(50, 'a') + " " + std::string(50, 'b');
    log_mirror(pipeFds[1]);
    log_write("first\x1b[2J", kLogTimed);
    log_write(longEntry, kLogContinued);
    log_close();
    log_mirror(-1);
    EXPECT_EQ(copied(), std::string(kHeader) + "05:06:07 first\\x1B[2J\n         " + longEntry + "\nTestLog closed\n")
        << "the file's entries, with the file's escapes, unwrapped and with plain line ends";
    EXPECT_EQ(entries().find(longEntry), std::string::npos) << "the file wraps it";

    // The file cannot be made: the copy still holds the entries and the
    // closing line.
    log_reset_run();
    ASSERT_EQ(remove("KORVAN.LOG"), 0);
    ASSERT_EQ(mkdir("KORVAN.LOG", 0755), 0);
    ASSERT_EQ(pipe(pipeFds), 0);
    log_mirror(pipeFds[1]);
    log_write("one", kLogTimed);
    log_write("two", kLogPlain);
    log_close();
    log_mirror(-1);
    EXPECT_EQ(copied(), "05:06:07 one\ntwo\nTestLog closed\n");
}

TEST_F(LogTest, TheFileIsPrivateWhateverTheUmask) {
    const mode_t saved = umask(022);
    {
        std::FILE* f = std::fopen("KORVAN.LOG", "w");  // an earlier run's, readable by all
        ASSERT_NE(f, nullptr);
        EXPECT_NE(std::fputs("old", f), EOF);
        EXPECT_EQ(std::fclose(f), 0);
    }
    ASSERT_EQ(chmod("KORVAN.LOG", 0644), 0);
    log_write("one", kLogTimed);
    struct stat sb;
    ASSERT_EQ(stat("KORVAN.LOG", &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    log_reset_run();
    ASSERT_EQ(unlink("KORVAN.LOG"), 0);
    log_write("two", kLogTimed);  // a new file
    ASSERT_EQ(stat("KORVAN.LOG", &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    umask(saved);
}

TEST_F(LogTest, ALinkInPlaceOfTheLogIsNotFollowed) {
    {
        std::FILE* f = std::fopen("elsewhere", "w");
        ASSERT_NE(f, nullptr);
        EXPECT_NE(std::fputs("not the log's", f), EOF);
        EXPECT_EQ(std::fclose(f), 0);
    }
    ASSERT_EQ(symlink("elsewhere", "KORVAN.LOG"), 0);
    log_write("one", kLogTimed);
    EXPECT_EQ(file("elsewhere"), "not the log's");
    EXPECT_EQ(headless::errors(), std::vector<std::string>{"Could not open Log File KORVAN.LOG"});
}

}  // namespace
}  // namespace korvan::test
