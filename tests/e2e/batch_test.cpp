// Whole batches of the transfer engine against korvan-peer (a program of its
// own) through korvan-line with a short tick, on the headless toolkit: files
// sent, received and translated PC to PC, name conflicts settled, failed
// files and the continue dialog, a stop from the status window, and a line
// cut during a receive.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "line/line.h"
#include "link/errors.h"
#include "platform/dos.h"
#include "platform/ui/headless.h"
#include "resources/strings.h"
#include "support/korvan_state.h"
#include "support/testenv.h"
#include "xfer/progress.h"
#include "xfer/transfer.h"
#include "xfer/transfer_dialogs.h"

namespace korvan::test {
namespace {

// The tests drive the master side of the engine inside this process against a peer running as a
// child process. Batches holds the shared state: the temporary folders, three panes, the line and
// the peer's process id; the parameterised fixtures add a case type to it. A test writes its
// files, calls connect, adjusts theSettings, builds a job and runs it, then compares folder
// contents with what it expected. That order matters, because connect resets the settings and
// lists the panes, and job reads both.
constexpr const char* kPassword = "batch";
constexpr FormatId kText = 41, kRtf = 112, kSylkPc = 5, kCsv = 76;

void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// Folders are listed as well as files, so OUT turns up in any listing of pc and callers have to
// allow for it.
std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A master session with korvan-peer serving `mac`: the left pane on C: (the
// folder pc), the right pane on the peer's volume, or on C:\OUT for PC to PC.
class Batches : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(pc);
        std::filesystem::create_directories(out);
        std::filesystem::create_directories(mac);
        // The log goes beside the drive's folder, not into it.
        ASSERT_NO_FATAL_FAILURE(startHeadlessMaster(dir_.path(), savedCwd_));
    }
    void TearDown() override {
        xfer_status_close();
        if (peer_ > 0) {
            if (remote.flags != 0) {
                remote.request = kFsClose;
                remoteRequest(remote);
            }
            ::kill(peer_, SIGKILL);
            ::waitpid(peer_, nullptr, 0);
        }
        if (line_.line) line_.line->stop();
        endHeadlessMaster(savedCwd_);
    }

    // Starts the peer (with `extra` options) and opens both panes.
    void connect(const std::vector<std::string>& extra = {}) {
        line_ = line::make_socket_line(line::LineOptions{});
        std::vector<std::string> args = {"--volume",     "Mac=" + mac, "--password", kPassword,
                                         "--block-size", "1024",       "--once"};
        args.insert(args.end(), extra.begin(), extra.end());
        peer_ = start_on_line(line_.b_fd, "korvan-peer", args);
        ::close(line_.b_fd);
        ::setenv("KXDRIVES", ("C=" + pc).c_str(), 1);
        dos_reset();
        resetKorvanOnLine(kLinkMaster, kPassword, "fd:" + std::to_string(line_.a_fd));
        theSettings.check_names = 1;
        theSettings.auto_rename = 1;
        theSettings.replace_existing = 0;
        installProgramStopCheck();
        left.request = kFsOpen;
        localRequest(left);
        ASSERT_EQ(left.fsError, 0) << theError.errorText;
        remote.request = kFsOpen;
        ASSERT_EQ(remoteRequest(remote), 0) << theError.errorText;
        pcRight.request = kFsOpen;
        localRequest(pcRight);
        const FsEntry* sub = findEntryByName(pcRight.contents, "OUT");
        ASSERT_NE(sub, nullptr);
        localEnterDir(pcRight, sub->id);
    }

    // Every file of the source side, selected.
    TransferJob job(FormatId leftFormat, FormatId rightFormat, bool pcToPc = false) {
        TransferJob j;
        j.left = &left;
        j.right = pcToPc ? &pcRight : &remote;
        j.rightIsPc = pcToPc;
        j.leftFormat = leftFormat;
        j.rightFormat = rightFormat;
        const FsContext& source = theSettings.direction == 1 ? left : *j.right;
        for (const FsEntry& e : source.contents)
            if (e.kind == kFileEntry) j.selection.push_back(&e);
        return j;
    }

    // The job is built before the status window opens, and the result is that of run_transfer.
    // Tests that must act on the window before the transfer call the two steps themselves.
    bool run(const TransferJob& j) {
        EXPECT_TRUE(xfer_status_open());
        return run_transfer(j);
    }

    // The search resumes one character after each hit, so overlapping matches count: "aa" is found
    // twice in "aaa".
    size_t inLog(const std::string& text) const {
        const std::string all = read_file(dir_.file("KORVAN.LOG"));
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

    // dir_ has to stay declared ahead of the paths, which are initialised from it in declaration
    // order.
    TempDir dir_;
    const std::string pc = dir_.file("pc"), out = dir_.file("pc/OUT"), mac = dir_.file("mac");
    FsContext left, remote, pcRight;

private:
    line::SocketLine line_;
    pid_t peer_ = -1;
    std::string savedCwd_;
};

// A batch of three of each kind; the peer recodes text, turns RTF into text
// and SYLK into CSV, and copies other formats byte for byte.
struct BatchCase {
    const char* what;
    int direction;
    bool pcToPc;
    // These belong to the panes, not to source and target: with direction 0, left kText and right
    // kRtf mean that RTF is read and text is written.
    FormatId leftFormat, rightFormat;
    std::map<std::string, std::string> sources;   // source folder: name -> bytes
    std::map<std::string, std::string> expected;  // target folder: name -> bytes
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.what; }

class BatchKinds : public Batches, public ::testing::WithParamInterface<BatchCase> {};

// With 1024-byte blocks, 5000 bytes make four full blocks and one of 904, 3000 make two and one of
// 952, and the last file is a single byte.
const std::string kBinaryA = seeded_bytes(5000, 1), kBinaryB = seeded_bytes(3000, 2), kBinaryC = seeded_bytes(1, 3);

TEST_P(BatchKinds, MoveEveryFileTranslatedOrIntact) {
    const BatchCase& c = GetParam();
    const std::string& sourceDir = c.pcToPc ? pc : c.direction == 1 ? pc : mac;
    const std::string& targetDir = c.pcToPc ? out : c.direction == 1 ? mac : pc;
    for (const auto& [name, bytes] : c.sources) writeFile((std::filesystem::path(sourceDir) / name).string(), bytes);
    connect();
    // Set after connect, which restores the defaults, and before job, which picks the source pane
    // by it.
    theSettings.direction = static_cast<int16_t>(c.direction);
    EXPECT_TRUE(run(job(c.leftFormat, c.rightFormat, c.pcToPc))) << theError.errorText;
    for (const auto& [name, bytes] : c.expected)
        EXPECT_EQ(read_file((std::filesystem::path(targetDir) / name).string()), bytes) << name;
    EXPECT_TRUE(xfer_status_is_finished());
    EXPECT_EQ(headless::dry_cancels(), 0);
}

// Text is recoded even between equal formats: 0x82 in code page 437 becomes 0x8E in Mac Roman and
// CR LF becomes CR, while "abc" gains no line end. In A.SLK the second cell gives no Y, so 12
// stays in row 1 beside the first cell. A sheet without cells yields an empty CSV.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BatchKinds,
    ::testing::Values(
        BatchCase{"SendRecodesAccentedText",
                  1,
                  false,
                  kText,
                  kText,
                  {{"CAFE.TXT", "Caf\x82\r\n"}, {"NAIVE.TXT", "na\x8Bve\r\nfin\r\n"}, {"PLAIN.TXT", "abc"}},
                  {{"CAFE.TXT", "Caf\x8E\r"}, {"NAIVE.TXT", "na\x95ve\rfin\r"}, {"PLAIN.TXT", "abc"}}},
        BatchCase{"SendCopiesBinaryFilesIntact",
                  1,
                  false,
                  kRtf,
                  kRtf,
                  {{"A.RTF", kBinaryA}, {"B.RTF", kBinaryB}, {"C.RTF", kBinaryC}},
                  {{"A.RTF", kBinaryA}, {"B.RTF", kBinaryB}, {"C.RTF", kBinaryC}}},
        BatchCase{"ReceiveTurnsRtfIntoText",
                  0,
                  false,
                  kText,
                  kRtf,
                  {{"One", "{\\rtf1\\mac Caf\\'8e}"}, {"Two", "{\\rtf1 Hello\\par World}"}, {"Three", "{\\rtf1 x}"}},
                  {{"ONE.TXT", "Caf\x82"}, {"TWO.TXT", "Hello\r\nWorld"}, {"THREE.TXT", "x"}}},
        BatchCase{"PcToPcTurnsSylkIntoCsv",
                  1,
                  true,
                  kSylkPc,
                  kCsv,
                  {{"A.SLK", "ID;P\r\nC;Y1;X1;K\"Caf\x82\"\r\nC;X2;K12\r\nE\r\n"},
                   {"B.SLK", "ID;P\r\nC;Y1;X1;K1\r\nC;Y2;X1;K2\r\nE\r\n"},
                   {"C.SLK", "ID;P\r\nE\r\n"}},
                  {{"A.CSV", "Caf\x82,12\r\n"}, {"B.CSV", "1\r\n2\r\n"}, {"C.CSV", ""}}}),
    [](const ::testing::TestParamInfo<BatchCase>& p) { return std::string(p.param.what); });

// A received file whose name the PC folder already has.
struct ConflictCase {
    const char* what;
    int autoRename;
    // Queued before the transfer starts, in the order the dialogs will take them.
    std::vector<int> keys;
    std::map<std::string, std::string> expected;  // the PC folder afterwards
};

void PrintTo(const ConflictCase& c, std::ostream* os) { *os << c.what; }

class Conflicts : public Batches, public ::testing::WithParamInterface<ConflictCase> {};

// The two differ in length and content, so a swapped, mixed or cut file cannot pass for either.
const std::string kOld = seeded_bytes(2000, 4), kNew = seeded_bytes(7000, 5);

TEST_P(Conflicts, AreSettledBeforeAnyFileMoves) {
    const ConflictCase& c = GetParam();
    // The PC folder stores this name in capitals, which is what makes it collide with DATA.
    writeFile(mac + "/Data", kNew);
    writeFile(pc + "/DATA", kOld);
    connect();
    theSettings.direction = 0;
    // connect left replace_existing at 0, so this value decides between renaming and asking.
    theSettings.auto_rename = static_cast<int16_t>(c.autoRename);
    for (int k : c.keys) headless::feed_key(k);
    EXPECT_TRUE(run(job(kRtf, kRtf))) << theError.errorText;
    std::set<std::string> expectedNames = {"OUT"};
    for (const auto& [name, bytes] : c.expected) {
        expectedNames.insert(name);
        EXPECT_EQ(read_file(pc + "/" + name), bytes) << name;
    }
    // Comparing the whole set also catches a stray extra file, which the loop above would miss.
    EXPECT_EQ(namesIn(pc), expectedNames);
    EXPECT_EQ(headless::pending(), 0u);
    EXPECT_EQ(headless::dry_cancels(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settled, Conflicts,
    ::testing::Values(ConflictCase{"Automatically", 1, {}, {{"DATA", kOld}, {"DATA1", kNew}}},
                      ConflictCase{"ByTheReplaceDialog", 0, {key_alt('r')}, {{"DATA", kNew}}},
                      // F1 is the dialog's help, and Esc there closes the help alone.
                      ConflictCase{"ByTheReplaceDialogAfterItsHelp", 0, {K_F1, K_ESC, key_alt('r')}, {{"DATA", kNew}}},
                      ConflictCase{"ByTheNameDialog",
                                   0,
                                   {key_alt('a'), K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, 'N', 'E', 'W',
                                    K_ENTER},
                                   {{"DATA", kOld}, {"NEW", kNew}}}),
    [](const ::testing::TestParamInfo<ConflictCase>& p) { return std::string(p.param.what); });

// One of three received RTF files is damaged: the peer refuses it.
struct FailureCase {
    const char* what;
    const char* damaged;  // which of A, B, C
    std::vector<int> keys;
    std::set<std::string> arrived;
    // result is what run_transfer returns; windowOpen tells whether the status window still exists
    // afterwards.
    bool result, windowOpen;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class FailedFile : public Batches, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedFile, LeavesTheRestToTheContinueDialog) {
    const FailureCase& c = GetParam();
    for (const char* name : {"A", "B", "C"})
        writeFile(mac + "/" + name, std::strcmp(name, c.damaged) == 0 ? "not a document" : "{\\rtf1 ok}");
    connect();
    theSettings.direction = 0;
    // The answer is typed once the dialog is up: keys typed earlier would
    // reach the status window during the first file.
    std::vector<int> keys = c.keys;
    // The observer holds a reference to the local keys, so it is removed before the test returns.
    // Each continue dialog takes one key, and a dialog beyond those expected gets none.
    set_modal_dialog_observer([&keys](int id) {
        if (id != kContinueDialogId || keys.empty()) return;
        headless::feed_key(keys.front());
        keys.erase(keys.begin());
    });
    EXPECT_EQ(run(job(kText, kRtf)), c.result);
    set_modal_dialog_observer({});
    std::set<std::string> arrived = namesIn(pc);
    arrived.erase("OUT");
    EXPECT_EQ(arrived, c.arrived);
    EXPECT_EQ(xfer_status_window() != 0, c.windowOpen);
    EXPECT_EQ(headless::pending(), 0u);
    EXPECT_EQ(headless::dry_cancels(), 0) << "the continue dialog opened only where expected";
}

// Continuing after B fails still returns true, although one file is missing. When C fails nothing
// is left to ask about, so no dialog appears and the result is false.
INSTANTIATE_TEST_SUITE_P(
    Answers, FailedFile,
    ::testing::Values(FailureCase{"ContinueTakesTheRest", "B", {key_alt('c')}, {"A.TXT", "C.TXT"}, true, true},
                      FailureCase{"StopLeavesTheRest", "B", {key_alt('s')}, {"A.TXT"}, false, true},
                      FailureCase{"StopAndCloseClosesTheWindow", "B", {key_alt('l')}, {"A.TXT"}, false, false},
                      FailureCase{"TheLastFileFailsWithoutTheDialog", "C", {}, {"A.TXT", "B.TXT"}, false, true}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.what); });

// The user stops the first of two files from the status window, by its
// Stop (Esc) or its close box; the continue dialog then takes the second.
enum class StopBy { Key, CloseBox };

class StopDuringAFile : public Batches, public ::testing::WithParamInterface<StopBy> {};

TEST_P(StopDuringAFile, EndsTheFileKeepsTheOldOneAndAsksAboutTheRest) {
    // 200000 bytes make 196 blocks of 1024, which leaves plenty of the file still to come when the
    // stop is noticed.
    writeFile(mac + "/Big", seeded_bytes(200000, 6));
    writeFile(mac + "/Small", kNew);
    writeFile(pc + "/BIG", kOld);
    connect();
    theSettings.direction = 0;
    theSettings.auto_rename = 1;
    // Replacing is allowed, so the existing BIG raises no question and becomes the target of the
    // stopped file.
    theSettings.replace_existing = 1;
    // Opened here and not through run, because the close box must be on the screen before its
    // position can be looked up.
    ASSERT_TRUE(xfer_status_open());
    // Taken by the status window at the first wait of the first request.
    if (GetParam() == StopBy::Key) {
        headless::feed_key(K_ESC);
    } else {
        const int row = headless::find_row("File transfer");
        ASSERT_GE(row, 0);
        const int col = headless::find_in_row(row, "[\xFE]");
        ASSERT_GE(col, 0);
        // The match starts at the left bracket, so one column further is the box's glyph.
        headless::feed_click(col + 1, row);
    }
    int asked = 0;
    set_modal_dialog_observer([&asked](int id) {
        if (id != kContinueDialogId) return;
        ++asked;
        headless::feed_key(key_alt('c'));
    });
    EXPECT_TRUE(run_transfer(job(kRtf, kRtf)));
    set_modal_dialog_observer({});
    EXPECT_EQ(asked, 1);
    // The cancelled file must be logged exactly once, with the cancel error's number in the text.
    EXPECT_EQ(inLog(format_resource(get_string(1418), {static_cast<long>(kErrCancelled)})), 1u);
    EXPECT_EQ(read_file(pc + "/BIG"), kOld);
    EXPECT_EQ(read_file(pc + "/SMALL"), kNew);
    EXPECT_EQ(namesIn(pc), (std::set<std::string>{"BIG", "OUT", "SMALL"}));
    // The close box closed the window for good; updates after it go nowhere.
    EXPECT_EQ(xfer_status_window() != 0, GetParam() == StopBy::Key);
    EXPECT_EQ(headless::dry_cancels(), 0);
}

INSTANTIATE_TEST_SUITE_P(From, StopDuringAFile, ::testing::Values(StopBy::Key, StopBy::CloseBox),
                         [](const ::testing::TestParamInfo<StopBy>& p) {
                             return std::string(p.param == StopBy::Key ? "StopKey" : "CloseBox");
                         });

// What the status window says once a batch is over: the counter counts the
// bytes of the files that arrived and the end line the files transferred,
// failed and never tried; the bar of a done file stands at 100 %, and no
// rate or time left outlives a failure or a stop.
struct EndCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> sources;  // the peer's files, in list order
    std::vector<std::string> peerOptions;
    bool stopAtOnce;           // Esc is waiting as the first file starts
    std::vector<int> answers;  // typed into each continue dialog
    int transferred, failed, notTried;
    std::vector<size_t> arrived;  // indexes of the sources whose bytes count
    bool barDone, linkLost;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class EndOfABatch : public Batches, public ::testing::WithParamInterface<EndCase> {};

const std::string kRtfDoc = "{\\rtf1\\ansi Some {\\b bold} text and more text\\par}";
const std::string kBigRtf = "{\\rtf1 " + std::string(60000, 'x') + "}";

TEST_P(EndOfABatch, CountsWhatMovedAndLeavesNoStaleFigures) {
    const EndCase& c = GetParam();
    for (const auto& [name, bytes] : c.sources) writeFile(mac + "/" + name, bytes);
    connect(c.peerOptions);
    theSettings.direction = 0;
    theSettings.auto_rename = 1;
    ASSERT_TRUE(xfer_status_open());
    const Window w = xfer_status_window();
    if (c.stopAtOnce) headless::feed_key(K_ESC);
    std::vector<int> answers = c.answers;
    int asked = 0;
    set_modal_dialog_observer([&](int id) {
        if (id != kContinueDialogId) return;
        ++asked;
        if (answers.empty()) return;
        headless::feed_key(answers.front());
        answers.erase(answers.begin());
    });
    run_transfer(job(kText, kRtf));
    set_modal_dialog_observer({});
    EXPECT_EQ(asked, static_cast<int>(c.answers.size()));

    uint64_t total = 0, done = 0;
    for (const auto& [name, bytes] : c.sources) total += bytes.size();
    for (size_t i : c.arrived) done += c.sources[i].second.size();
    std::string end = format_resource(get_string(1437), {static_cast<long>(c.transferred), static_cast<long>(c.failed),
                                                         static_cast<long>(c.notTried)});
    end += format_resource(get_string(1438), {static_cast<long>(done), static_cast<long>(total)});
    ASSERT_NE(xfer_status_window(), 0);
    EXPECT_EQ(get_item_text(w, kItemCounter).find(end), get_item_text(w, kItemCounter).find_first_not_of(' '))
        << get_item_text(w, kItemCounter);
    const std::string bar = get_item_text(w, kItemLine4);
    EXPECT_EQ(bar.find("bytes/s"), std::string::npos) << bar;
    EXPECT_EQ(bar.find("left"), std::string::npos) << bar;
    if (c.barDone) {
        EXPECT_NE(bar.find(progress_bar_text(1, 1, 0)), std::string::npos) << bar;
    }
    EXPECT_EQ(get_item_text(w, kItemLine1).find(get_string(1439)) != std::string::npos, c.linkLost)
        << get_item_text(w, kItemLine1);
    EXPECT_EQ(inLog(end), 1u);
    EXPECT_EQ(headless::dry_cancels(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, EndOfABatch,
                         ::testing::Values(
                             // Translated files are smaller than their sources: the bar still ends full.
                             EndCase{"AllDone",
                                     {{"A", kRtfDoc}, {"B", kRtfDoc}, {"C", kRtfDoc}},
                                     {},
                                     false,
                                     {},
                                     3,
                                     0,
                                     0,
                                     {0, 1, 2},
                                     true,
                                     false},
                             EndCase{"AFailureThenStop",
                                     {{"A", kRtfDoc}, {"B", "not a document"}, {"C", kRtfDoc}},
                                     {},
                                     false,
                                     {key_alt('s')},
                                     1,
                                     1,
                                     1,
                                     {0},
                                     false,
                                     false},
                             EndCase{"AFailureThenContinue",
                                     {{"A", kRtfDoc}, {"B", "not a document"}, {"C", kRtfDoc}},
                                     {},
                                     false,
                                     {key_alt('c')},
                                     2,
                                     1,
                                     0,
                                     {0, 2},
                                     true,
                                     false},
                             EndCase{"UserStopOnTheFirstOfTwo",
                                     {{"Big", kBigRtf}, {"Small", kRtfDoc}},
                                     {},
                                     true,
                                     {key_alt('s')},
                                     0,
                                     1,
                                     1,
                                     {},
                                     false,
                                     false},
                             // The opening takes fewer than 20 messages, file A a few, and every
                             // 1 KiB block of B one more: the line goes in the middle of B.
                             EndCase{"LinkLostOnTheSecondOfThree",
                                     {{"A", kRtfDoc}, {"B", kBigRtf}, {"C", kRtfDoc}},
                                     {"--hangup-at", "50"},
                                     false,
                                     {},
                                     1,
                                     1,
                                     1,
                                     {0},
                                     false,
                                     true}),
                         [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.what); });

TEST_F(Batches, ALineCutDuringAReceiveLeavesTheOldFileAndNoPart) {
    // At 196 blocks the file far outlasts message 60: with fewer than 20 messages spent on
    // opening, the cut comes after some 40 to 60 blocks.
    writeFile(mac + "/Big", seeded_bytes(200000, 7));
    writeFile(pc + "/BIG", kOld);
    // The session's opening takes fewer than 20 messages; each 1 KiB block of
    // the file is answered by one more.
    connect({"--hangup-at", "60"});
    theSettings.direction = 0;
    theSettings.auto_rename = 1;
    theSettings.replace_existing = 1;
    EXPECT_FALSE(run(job(kRtf, kRtf)));
    EXPECT_NE(theError.errorNo, 0);
    EXPECT_EQ(read_file(pc + "/BIG"), kOld);
    // An exact match of names shows that no partly received file stays behind under another name.
    EXPECT_EQ(namesIn(pc), (std::set<std::string>{"BIG", "OUT"}));
}

// Verified transfers against a peer that changes a byte of a file, with a
// good block check, the first times it sends or stores it (--damage-once,
// a different byte each time): what a line can do that the check misses.
struct VerifyCase {
    const char* what;
    int direction;
    FormatId format;  // both sides
    int damages;      // how often the peer damages the file
    bool arrives;
    int verifying;   // times the status window said so
    int puts, gets;  // requests the peer saw
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.what; }

constexpr FormatId kBinary = 51;

class Verified : public Batches, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(Verified, AChangedFileMovesAgainUntilTwoCopiesAgree) {
    const VerifyCase& c = GetParam();
    const std::string bytes = seeded_bytes(6000, 8);
    const bool send = c.direction == 1;
    writeFile(send ? pc + "/DATA.TXT" : mac + "/DATA.TXT", bytes);
    std::vector<std::string> options = {"--log", dir_.file("peer.log")};
    for (int i = 0; i < c.damages; ++i) options.insert(options.end(), {"--damage-once", "DATA.TXT"});
    connect(options);
    theSettings.direction = static_cast<int16_t>(c.direction);
    theSettings.verify_transfers = 1;
    EXPECT_EQ(run(job(c.format, c.format)), c.arrives) << theError.errorText;
    const std::string target = send ? mac + "/DATA.TXT" : pc + "/DATA.TXT";
    EXPECT_EQ(inLog(get_string(1400 + kStatusVerifying)), static_cast<size_t>(c.verifying));
    if (c.arrives && c.format == kBinary) {
        EXPECT_EQ(read_file(target), bytes);
    } else if (!c.arrives) {
        EXPECT_EQ(theError.errorNo, kErrCopiesDiffer);
        // The log may wrap the text: its first words say it.
        const std::string differ = get_string(3000 + kErrCopiesDiffer);
        EXPECT_EQ(inLog(differ.substr(0, differ.find(':'))), 1u);
        // Nothing of a receive that never agreed takes the file's place.
        if (!send) {
            EXPECT_EQ(namesIn(pc), (std::set<std::string>{"OUT"}));
        }
    }
    const std::string log = read_file(dir_.file("peer.log"));
    auto count = [&log](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return static_cast<int>(n);
    };
    EXPECT_EQ(count("\nput DATA.TXT"), c.puts);
    EXPECT_EQ(count("\nget DATA.TXT"), c.gets);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, Verified,
    ::testing::Values(VerifyCase{"ReceiveIntactIsFetchedTwice", 0, kBinary, 0, true, 1, 0, 2},
                      VerifyCase{"ReceiveDamagedOnceIsFetchedAgain", 0, kBinary, 1, true, 2, 0, 4},
                      VerifyCase{"ReceiveDamagedEveryTimeFailsAfterThreeMore", 0, kBinary, 8, false, 4, 0, 8},
                      VerifyCase{"SendDamagedOnceIsSentAgain", 1, kBinary, 1, true, 2, 2, 2},
                      VerifyCase{"SendDamagedEveryTimeFailsAfterThreeMore", 1, kBinary, 8, false, 4, 4, 4},
                      // Text is recoded on the way: nothing comes back to compare.
                      VerifyCase{"TranslatedSendIsNotFetchedBack", 1, kText, 0, true, 0, 1, 0}),
    [](const ::testing::TestParamInfo<VerifyCase>& p) { return std::string(p.param.what); });

// The peer's record of one batch: every message both ways, in order, without
// the running numbers; everything after the `from`th line of the log.
std::vector<std::string> exchangeIn(const std::string& logPath, size_t from) {
    std::vector<std::string> lines;
    std::ifstream in(logPath);
    std::string line;
    for (size_t n = 0; std::getline(in, line); ++n) {
        if (n < from) continue;
        if (line.starts_with("> ")) lines.push_back(line);
        else if (line.starts_with("#") && line.find(" < ") != std::string::npos)
            lines.push_back(line.substr(line.find(" < ") + 1));
    }
    return lines;
}

size_t linesIn(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) ++n;
    return n;
}

// The same file received and sent with the option off, then on: off, the
// peer sees one request and its exchange; on, that exchange message for
// message, and once more the same fetch.
TEST_F(Batches, VerifyOffIsOneExchangeAndOnRepeatsTheFetchAlone) {
    const std::string bytes = seeded_bytes(5000, 9);
    writeFile(mac + "/IN.BIN", bytes);
    const std::string peerLog = dir_.file("peer.log");
    connect({"--log", peerLog});
    theSettings.replace_existing = 1;  // the second run takes the same name
    for (int direction : {0, 1}) {
        SCOPED_TRACE(direction == 0 ? "receive" : "send");
        theSettings.direction = static_cast<int16_t>(direction);
        std::vector<std::string> runs[2];
        for (int verify : {0, 1}) {
            theSettings.verify_transfers = static_cast<int16_t>(verify);
            const size_t before = linesIn(peerLog);
            ASSERT_TRUE(run(job(kBinary, kBinary))) << theError.errorText;
            xfer_status_close();
            runs[verify] = exchangeIn(peerLog, before);
        }
        ASSERT_FALSE(runs[0].empty());
        EXPECT_EQ(read_file(pc + "/IN.BIN"), bytes);
        // Receive: the fetch twice; send: the put, then the fetch back.
        std::vector<std::string> expected = runs[0];
        if (direction == 0) {
            expected.insert(expected.end(), runs[0].begin(), runs[0].end());
        } else {
            ASSERT_GT(runs[1].size(), runs[0].size());
            EXPECT_EQ(runs[1][runs[0].size()].substr(0, 3), "< <") << "the fetch back follows the put";
            expected.insert(expected.end(), runs[1].begin() + static_cast<std::ptrdiff_t>(runs[0].size()),
                            runs[1].end());
        }
        EXPECT_EQ(runs[1], expected);
    }
}

}  // namespace
}  // namespace korvan::test
