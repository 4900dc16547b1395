// The trace file: names, header and closing line, every record form, the
// dump line rules, commit levels and what survives a crash.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "diag_fixture.h"

namespace korvan::test {
namespace {

using TraceTest = DiagTest;

// Covers the naming, with the first file plain and later ones numbered from 1, and the two stamps.
// The header takes the time of the open and the closing line the time of the close.
TEST_F(TraceTest, EachOpenStartsTheNextFileWithHeaderAndClosingLine) {
    trace_set_commit_level(2);
    trace_open();
    ASSERT_EQ(trace_is_on(), 1);
    trace_open();  // already open: nothing happens
    // The fixture's clock hands out now_ at each call, so moving it after the open tells the two
    // stamps apart.
    now_.second = 59;
    trace_close();
    EXPECT_EQ(trace_is_on(), 0);
    EXPECT_EQ(file("Trace"), dos("Varnex Trace 03/04/24 05:06:07\n\n\nTrace Closed At 05:06:59\n"));

    trace_open();
    trace_close();
    trace_open();
    trace_close();
    EXPECT_NE(file("Trace.1").find("Varnex Trace"), std::string::npos);
    EXPECT_NE(file("Trace.2").find("Trace Closed At"), std::string::npos);
    struct stat sb;
    // The first file carries no number, so Trace.0 must not exist. Trace.3 would exist if the open
    // made while the trace was already on had used up a name.
    EXPECT_NE(stat("Trace.0", &sb), 0);
    EXPECT_NE(stat("Trace.3", &sb), 0);
}

TEST_F(TraceTest, OpenReplacesAnExistingFile) {
    {
        std::FILE* f = std::fopen("Trace", "w");
        std::fputs("old contents that must go", f);
        std::fclose(f);
    }
    trace_open();
    trace_close();
    EXPECT_EQ(file("Trace").find("old"), std::string::npos);
}

// A failed open still moves on to the next name, so the second try makes Trace.1 instead of
// stumbling over the folder again.
TEST_F(TraceTest, ACreateFailureLeavesTheTraceOffAndUsesUpTheName) {
    ASSERT_EQ(mkdir("Trace", 0755), 0);  // a folder cannot be opened for writing
    trace_open();
    EXPECT_EQ(trace_is_on(), 0);
    trace_note("lost");  // must do nothing while off
    trace_open();
    EXPECT_EQ(trace_is_on(), 1);
    trace_close();
    EXPECT_NE(file("Trace.1").find("Varnex Trace 03/04/24"), std::string::npos);
}

TEST_F(TraceTest, TextRecords) {
    // Behind the 12 characters of "\nStr:<L(70):" these 70 make 82, past the limit of 80, so the
    // text moves to a continuation line.
    std::string seventy(70, 'x');
    std::string hundred;
    // The letters cycle, so a cut shows where it fell: a cut at 72 ends in 't', since 71 % 26 is
    // 19.
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>('a' + i % 26);
    struct Case {
        const char* what;
        std::function<void()> write;
        std::string expected;
    };
    // Integers keep their low 16 bits as a signed value: 70000 - 65536 = 4464, and 0xFFFF is -1.
    // The cut at 72 counts a line end as one character, so 71 letters keep theirs although it is
    // stored as two bytes. The lambdas hold the long strings by reference, so those must outlive
    // the table.
    const Case cases[] = {
        {"note", [] { trace_note("hello"); }, "\nNote:<hello>\n"},
        {"int", [] { trace_int("count", -5); }, "\nInt:<count = -5>\n"},
        {"int is 16 bits", [] { trace_int("big", 70000); }, "\nInt:<big = 4464>\n"},
        {"int negative wrap", [] { trace_int("w", 0xFFFF); }, "\nInt:<w = -1>\n"},
        {"short str", [] { trace_str("OPTIONS Set", "xyz"); }, "\nStr:<OPTIONS Set(3):xyz>\n"},
        {"long str continues", [&] { trace_str("L", seventy); }, "\nStr:<L(70):\n   :" + seventy + ">\n"},
        {"longjump", [] { trace_longjump("msg", 12, 3); }, "\nLongJump:<longjmp from 'msg', line: 12, error = 3>\n"},
        {"setjump", [] { trace_setjump("remotefs", 4, 111); },
         "\nSetJump:<Return to setjmp in 'remotefs', line: 4, value = 111>\n"},
        {"log keeps its line end", [] { trace_log("10:05:07 abc\n"); }, "\nLog:10:05:07 abc\n"},
        {"log cut at 72", [&] { trace_log(hundred + "\n"); }, "\nLog:" + hundred.substr(0, 72)},
        {"72 with the line end keep it", [&] { trace_log(hundred.substr(0, 71) + "\n"); },
         "\nLog:" + hundred.substr(0, 71) + "\n"},
        {"73 with the line end lose it", [&] { trace_log(hundred.substr(0, 72) + "\n"); },
         "\nLog:" + hundred.substr(0, 72)},
        {"status cut at 72", [&] { trace_status(hundred); }, "\nStatus:" + hundred.substr(0, 72)},
        {"status short", [] { trace_status("Sending X"); }, "\nStatus:Sending X"},
    };
    for (const Case& c : cases) {
        // The reset starts the names over, so each case writes to "Trace", the name trace_body()
        // reads by default.
        trace_reset_run();
        // At level 2 a finished record is on disk at once, so the body can be read while the trace
        // is still open.
        trace_set_commit_level(2);
        trace_open();
        c.write();
        EXPECT_EQ(trace_body(), dos(c.expected)) << c.what;
    }
}

TEST_F(TraceTest, StrWrapsWhenHeadAndTextExceedEighty) {
    // "\nStr:<L(NN):" is 12 characters: 68 characters of text make 80 and
    // stay on the line, 69 make 81 and move to a continuation line.
    trace_set_commit_level(2);
    trace_open();
    // The leading line end is one of the 12 head characters and the closing ">" is not counted, so
    // the visible line comes to 11 + 68 + 1 = 80 columns.
    trace_str("L", std::string(68, 'a'));
    trace_str("L", std::string(69, 'b'));
    EXPECT_EQ(trace_body(),
              dos("\nStr:<L(68):" + std::string(68, 'a') + ">\n\nStr:<L(69):\n   :" + std::string(69, 'b') + ">\n"));
}

TEST_F(TraceTest, RecordsAreCutToTheirBuffer) {
    trace_set_commit_level(2);
    trace_open();
    // The head "\nNote:<" takes 7 of the 255 characters, which leaves room for 248 of these 300.
    // The cut comes before line ends are widened to CR LF.
    std::string text(300, 'n');
    trace_note(text);
    // 256 bytes hold 255 characters: the closing ">\n" is lost.
    EXPECT_EQ(trace_body(), dos(("\nNote:<" + text).substr(0, 255)));
}

// One run of bytes in one direction. A case with two runs changes direction inside the same open
// trace.
struct Dumped {
    std::vector<uint8_t> bytes;
    int direction;
};

TEST_F(TraceTest, DumpLines) {
    // A string_view made from a literal stops at its first zero byte, so the case that needs 0x00
    // lists its bytes instead.
    auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    struct Case {
        const char* what;
        std::vector<Dumped> dumps;
        std::string expected;
    };
    // A space is shown as "." and a real period as <Pd>, so the two stay distinct. The break after
    // a line end waits for the next byte that is neither CR nor LF, so a run breaks once and a
    // trailing one not at all. Columns count from 0 and the prefix takes two: after 68 letters an
    // escape starts at column 70 and stays, after 69 it starts at 71 and moves.
    const Case cases[] = {
        {"swap and names, break after a line end", {{bytes("A .\r\nB"), kReceived}}, "\nI:A.<Pd><Cr><Lf>\n :B"},
        {"hex forms", {{{0x00, 0x7F, 0xFF, 0x80}, kReceived}}, "\nI:<00><7f><ff><80>"},
        {"named bytes", {{{0x08, 0x09, 0x1B, 0x9B, 0x01}, kSent}}, "\nO:<Bs><Ht><Esc><Csi><01>"},
        {"direction change", {{bytes("ab"), kReceived}, {bytes("cd"), kSent}}, "\nI:ab\nO:cd"},
        {"a run of line ends breaks once", {{bytes("x\r\r\n\nY\nZ"), kSent}}, "\nO:x<Cr><Cr><Lf><Lf>\n :Y<Lf>\n :Z"},
        {"no byte starts beyond column 80",
         {{bytes(std::string(81, 'q')), kSent}},
         "\nO:" + std::string(79, 'q') + "\n :qq"},
        {"a wide byte may run past 80",
         {{bytes(std::string(78, 'q') + "\x01\x02"), kSent}},
         "\nO:" + std::string(78, 'q') + "<01>\n :<02>"},
        {"escape at column 70 stays",
         {{bytes(std::string(68, 'e') + "\x1b"), kReceived}},
         "\nI:" + std::string(68, 'e') + "<Esc>"},
        {"escape beyond column 70 moves",
         {{bytes(std::string(69, 'e') + "\x1b"), kReceived}},
         "\nI:" + std::string(69, 'e') + "\n :<Esc>"},
        {"csi beyond column 70 moves",
         {{bytes(std::string(69, 'e') + "\x9b"), kReceived}},
         "\nI:" + std::string(69, 'e') + "\n :<Csi>"},
    };
    for (const Case& c : cases) {
        trace_reset_run();
        trace_set_commit_level(2);
        trace_open();
        for (const Dumped& d : c.dumps) {
            for (uint8_t b : d.bytes) trace_byte(b, d.direction);
        }
        // Plain dump bytes are not committed at level 2, so the close is what brings the rest of
        // the line to the file.
        trace_close();
        EXPECT_EQ(trace_body(), dos(c.expected + "\nTrace Closed At 05:06:07\n")) << c.what;
    }
}

TEST_F(TraceTest, ARecordBetweenBytesStartsANewDumpLine) {
    trace_set_commit_level(2);
    trace_open();
    trace_byte('a', kReceived);
    trace_note("n");
    trace_byte('b', kReceived);
    // Without this the last byte would still be unwritten at level 2 when the body is read.
    trace_commit();
    EXPECT_EQ(trace_body(), dos("\nI:a\nNote:<n>\n\nI:b"));
}

TEST_F(TraceTest, NothingIsWrittenWhileOff) {
    trace_note("n");
    trace_byte('a', kSent);
    trace_str("a", "b");
    trace_close();
    struct stat sb;
    EXPECT_NE(stat("Trace", &sb), 0);
}

// What another reader sees in the file right after each write, by level.
TEST_F(TraceTest, CommitLevels) {
    struct Case {
        int level;
        // Each flag says whether that item can be read from the file straight after the call that
        // wrote it, before any close.
        bool note_on_disk, int_on_disk, byte_on_disk, break_on_disk;
    };
    // At level 2 a single byte stays back, but the break before the next dump line commits
    // everything ahead of it, the earlier 'z' included.
    const Case cases[] = {
        {0, false, false, false, false}, {1, true, false, false, false}, {2, true, true, false, true},
        {3, true, true, true, true},     {9, true, false, false, false},  // any other value means 1
    };
    for (const Case& c : cases) {
        trace_reset_run();
        trace_set_commit_level(c.level);
        trace_open();
        trace_note("n");
        EXPECT_EQ(trace_body().find(dos("Note:<n>\n")) != std::string::npos, c.note_on_disk) << c.level;
        trace_int("i", 1);
        EXPECT_EQ(trace_body().find(dos("Int:<i = 1>\n")) != std::string::npos, c.int_on_disk) << c.level;
        trace_byte('z', kSent);
        EXPECT_EQ(trace_body().find(dos("\nO:z")) != std::string::npos, c.byte_on_disk) << c.level;
        trace_byte('\n', kSent);
        trace_byte('y', kSent);  // starts a continuation line: committed from level 2
        EXPECT_EQ(trace_body().find(dos("<Lf>\n :")) != std::string::npos, c.break_on_disk) << c.level;
        trace_close();
        // The close writes out whatever the level had held back, so the file ends up complete even
        // at level 0.
        EXPECT_NE(trace_body().find(dos("\n :y\nTrace Closed At")), std::string::npos) << c.level;
    }
}

TEST_F(TraceTest, ExplicitCommitWritesEvenAtLevelZero) {
    trace_set_commit_level(0);
    trace_open();
    trace_byte('k', kReceived);
    trace_commit();
    EXPECT_EQ(trace_body(), dos("\nI:k"));
}

TEST_F(TraceTest, CommittedRecordsSurviveACrash) {
    trace_set_commit_level(2);
    // The child inherits the working directory, so its trace file lands where the parent can read
    // it. The parent's own trace stays off.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        trace_open();
        trace_note("before the crash");
        trace_byte('x', kSent);  // not committed at level 2
        // An abort runs no destructors or exit handlers, so neither a closing line nor the
        // fixture's clean-up happens in the child.
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(trace_body(), dos("\nNote:<before the crash>\n"));
}

TEST_F(TraceTest, TracingStopsWhenTheFileCannotBeReopened) {
    trace_set_commit_level(2);
    trace_open();
    // The commit after a record reopens the file by its name, so removing the name makes the next
    // note's commit fail and turns the trace off.
    ASSERT_EQ(unlink("Trace"), 0);
    trace_note("gone");
    EXPECT_EQ(trace_is_on(), 0);
    trace_note("after");
    trace_close();
    struct stat sb;
    EXPECT_NE(stat("Trace", &sb), 0) << "a reopen must not create a new file";
}

TEST_F(TraceTest, ABoundCutsTheTraceOffWithOneNoteAndItsLiftCountsWhatWasLeftOut) {
    trace_set_commit_level(2);
    trace_open();
    trace_bound(40);
    trace_note("kept");          // 14 bytes with its line ends
    trace_note("kept too");      // 18: 32 in all
    trace_note("one too many");  // 21 would pass 40: left out, and all that follows
    trace_note("x");             // 10 would fit, but the cut is clean
    // Kept to show later that lifting the bound only appends and leaves the earlier text as it
    // was.
    const std::string bounded = trace_body();
    EXPECT_EQ(bounded,
              dos("\nNote:<kept>\n\nNote:<kept too>\n\nNote:<Trace bound reached: what follows is left out>\n"));
    // The lift reports the two dropped notes before anything new is written: 21 + 10 = 31 bytes,
    // with each line end counted as one.
    trace_unbounded();
    trace_note("after");
    EXPECT_EQ(trace_body(), bounded + dos("\nNote:<31 bytes were left out of the trace>\n\nNote:<after>\n"));
    // A lift with nothing left out says nothing.
    const std::string before = trace_body();
    trace_bound(1000);
    trace_note("small");
    trace_unbounded();
    EXPECT_EQ(trace_body(), before + dos("\nNote:<small>\n"));
}

TEST_F(TraceTest, ABoundHoldsAgainstAnyAmountOfDump) {
    trace_set_commit_level(2);
    trace_open();
    const size_t start = trace_body().size();
    trace_bound(100);
    // Changing direction on every byte forces a new dump line each time, so each 'z' costs a line
    // end and a prefix as well, the costliest dump per byte.
    for (int i = 0; i < 100000; ++i) trace_byte('z', i % 2 == 0 ? kReceived : kSent);
    // Brings any held-back bytes to disk, so that the size measured next is the whole growth.
    trace_commit();
    const size_t grown = trace_body().size() - start;
    // Doubling covers the extreme where every bounded byte is a line end stored as CR LF. The note
    // that marks the cut is 56 bytes as stored, within the 64.
    EXPECT_LE(grown, 100u * 2 + 64) << "the bound, its line ends and the note";
    trace_unbounded();
    EXPECT_NE(trace_body().find("bytes were left out of the trace"), std::string::npos);
}

TEST_F(TraceTest, TheFileIsPrivateWhateverTheUmaskAndANameThatIsALinkIsNotFollowed) {
    // Under this umask a file made with the usual 0666 would come out as 0644, so 0600 below
    // cannot be the umask's doing.
    const mode_t saved = umask(022);
    {
        std::FILE* f = std::fopen("Trace", "w");  // an earlier run's, readable by all
        std::fputs("old", f);
        std::fclose(f);
    }
    ASSERT_EQ(chmod("Trace", 0644), 0);
    trace_open();
    struct stat sb;
    ASSERT_EQ(stat("Trace", &sb), 0);
    // A creation mode has no effect on a file that already exists, so this shows that the open
    // also narrows the permissions of an old file.
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    trace_close();
    // The next file is new: made 0600, not 0666 less the umask.
    trace_open();
    ASSERT_EQ(stat("Trace.1", &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    trace_close();
    // A link in place of the next name is refused; its target stays.
    {
        std::FILE* f = std::fopen("target", "w");
        std::fputs("not the trace's", f);
        std::fclose(f);
    }
    // Trace and Trace.1 are used up, so this is the name the next open will try.
    ASSERT_EQ(symlink("target", "Trace.2"), 0);
    trace_open();
    EXPECT_EQ(trace_is_on(), 0);
    // Opening through the link would have emptied the target, so its unchanged text shows the
    // refusal came before any truncation.
    EXPECT_EQ(file("target"), "not the trace's");
    umask(saved);
}

}  // namespace
}  // namespace korvan::test
