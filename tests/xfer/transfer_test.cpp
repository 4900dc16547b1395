// The transfer engine on the headless toolkit without a line: the target
// names of a batch under each naming option, the batch built from a
// selection, the continue dialog after failed files, and the error text of
// a failed file.
#include <string>
#include <vector>

#include "diag/log.h"
#include "resources/strings.h"
#include "xfer/formats.h"
#include "xfer/progress.h"
#include "xfer/xfer_fixture.h"

namespace korvan::test {
namespace {

// The same format on both sides makes a plain copy; kWordPc with kMacWrite makes a translation,
// which changes the suffix or the extension of the target name.
constexpr FormatId kText = 41, kMacWrite = 27, kWordPc = 29;

struct Named {
    uint16_t kind;
    std::string name;
};

struct NamingCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters and digits.
    const char* what;
    int direction;  // 1 send (or PC to PC left to right), 0 receive
    bool rightIsPc;
    // These belong to the panes, not to source and target. In a receiving case the source format
    // is therefore the right one.
    FormatId leftFormat, rightFormat;
    int autoRename, replaceExisting;
    std::vector<Named> sources;   // the source pane's files, all selected
    std::vector<Named> existing;  // the target folder
    // One name for each file that is tried, in batch order. The test also takes from its length
    // how many continue dialogs to answer: one fewer than the names, because the last failure does
    // not ask.
    std::vector<std::string> expected;
};

// GoogleTest finds this overload through the namespace of NamingCase, so it has to stay beside the
// type. Without it a failure would print the case as raw bytes.
void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.what; }

class Naming : public XferTest, public ::testing::WithParamInterface<NamingCase> {};

constexpr uint16_t F = kFileEntry, D = kDirEntry;

TEST_P(Naming, GivesEveryFileItsTargetName) {
    const NamingCase& c = GetParam();
    theSettings.direction = static_cast<int16_t>(c.direction);
    theSettings.auto_rename = static_cast<int16_t>(c.autoRename);
    theSettings.replace_existing = static_cast<int16_t>(c.replaceExisting);
    // Source and target follow the direction, so the same lists of names serve for sending and
    // receiving.
    FsContext& source = c.direction == 1 ? left : right;
    FsContext& target = c.direction == 1 ? right : left;
    // A local right pane makes both sides PCs, and the target names then follow DOS rules although
    // the batch is sent to the right.
    if (c.rightIsPc) right.server = FsServer::Local;
    for (const Named& n : c.sources) addEntry(source.contents, n.kind, n.name);
    for (const Named& n : c.existing) addEntry(target.contents, n.kind, n.name);
    // Every request fails at once here; the continue dialog goes on.
    for (size_t i = 1; i < c.expected.size(); ++i) headless::feed_key(key_alt('c'));

    // The run reports failure because no request succeeds here, but by then the files have been
    // given their names, and those are what the test compares.
    EXPECT_FALSE(run(job(c.leftFormat, c.rightFormat, c.rightIsPc)));
    // The format passed here is that of the receiving pane, so it must be chosen by the same
    // direction test as `target` above.
    EXPECT_EQ(targets(c.direction == 1 ? c.rightFormat : c.leftFormat), c.expected);
    EXPECT_EQ(headless::dry_cancels(), 0);
}

// The values follow the field order of NamingCase; the two numbers after the formats are
// autoRename and replaceExisting. Names given earlier in the batch count as taken too:
// "report.txt" and "REPORT.TXT" go to an empty folder, yet the second becomes "REPORT1.TXT".
// Permission to replace covers files only, so a folder called "REPORT.DOC" still leads to
// "REPORT1.DOC". Case does not count on the Macintosh side either: "budget.doc (MacWt)" blocks
// "BUDGET.DOC (MacWt)", and the number takes the place of the space.
INSTANTIATE_TEST_SUITE_P(Batches, Naming,
                         ::testing::Values(NamingCase{"ReceiveRemovesTheSourceFormatsSuffix",
                                                      0,
                                                      false,
                                                      kWordPc,
                                                      kMacWrite,
                                                      1,
                                                      0,
                                                      {{F, "REPORT.DOC (MacWt)"}},
                                                      {},
                                                      {"REPORT.DOC"}},
                                           NamingCase{"ReceiveKeepsAnotherFormatsSuffix",
                                                      0,
                                                      false,
                                                      kWordPc,
                                                      kMacWrite,
                                                      1,
                                                      0,
                                                      {{F, "Memo (Word3)"}},
                                                      {},
                                                      {"MemoWord.DOC"}},
                                           NamingCase{"PlainCopyFillsTheExtensionAndKeepsCase",
                                                      0,
                                                      false,
                                                      kText,
                                                      kText,
                                                      1,
                                                      0,
                                                      {{F, "Memo (Word3)"}, {F, "Quarterly Report"}},
                                                      {},
                                                      {"MemoWord.3", "Quarterl.yRe"}},
                                           NamingCase{"SendAppendsTheTargetFormat",
                                                      1,
                                                      false,
                                                      kWordPc,
                                                      kMacWrite,
                                                      1,
                                                      0,
                                                      {{F, "REPORT.DOC"}},
                                                      {},
                                                      {"REPORT.DOC (MacWt)"}},
                                           NamingCase{"TakenNamesAreNumberedWithoutRegardToCase",
                                                      0,
                                                      false,
                                                      kText,
                                                      kText,
                                                      1,
                                                      0,
                                                      {{F, "REPORT.DOC"}},
                                                      {{F, "REPORT.DOC"}, {F, "report1.doc"}},
                                                      {"REPORT2.DOC"}},
                                           NamingCase{"LongBasesMakeRoomForTheNumber",
                                                      0,
                                                      false,
                                                      kText,
                                                      kText,
                                                      1,
                                                      0,
                                                      {{F, "LONGNAME.DOC"}},
                                                      {{F, "LONGNAME.DOC"}},
                                                      {"LONGNAM1.DOC"}},
                                           NamingCase{"BatchNamesDifferingInCaseAreOneName",
                                                      0,
                                                      false,
                                                      kText,
                                                      kText,
                                                      1,
                                                      0,
                                                      {{F, "report.txt"}, {F, "REPORT.TXT"}},
                                                      {},
                                                      {"report.txt", "REPORT1.TXT"}},
                                           NamingCase{"AnExistingFileIsReplacedWhenAllowed",
                                                      0,
                                                      false,
                                                      kText,
                                                      kText,
                                                      1,
                                                      1,
                                                      {{F, "REPORT.DOC"}},
                                                      {{F, "report.doc"}},
                                                      {"REPORT.DOC"}},
                                           NamingCase{"AFolderIsNeverReplaced",
                                                      0,
                                                      false,
                                                      kText,
                                                      kText,
                                                      1,
                                                      1,
                                                      {{F, "REPORT.DOC"}},
                                                      {{D, "REPORT.DOC"}},
                                                      {"REPORT1.DOC"}},
                                           NamingCase{"MacintoshNamesAreNumberedBeforeTheSuffix",
                                                      1,
                                                      false,
                                                      kWordPc,
                                                      kMacWrite,
                                                      1,
                                                      0,
                                                      {{F, "BUDGET.DOC"}},
                                                      {{F, "budget.doc (MacWt)"}},
                                                      {"BUDGET.DOC1(MacWt)"}},
                                           NamingCase{"PcToPcFollowsDosRules",
                                                      1,
                                                      true,
                                                      kText,
                                                      kText,
                                                      1,
                                                      0,
                                                      {{F, "NOTES.TXT"}},
                                                      {{F, "NOTES.TXT"}},
                                                      {"NOTES1.TXT"}},
                                           NamingCase{"OnlyFilesOfTheSelectionAreTransferred",
                                                      1,
                                                      false,
                                                      kText,
                                                      kText,
                                                      1,
                                                      0,
                                                      {{D, "LETTERS"}, {F, "A.TXT"}, {D, "OLD"}, {F, "B.TXT"}},
                                                      {},
                                                      {"A.TXT", "B.TXT"}}),
                         [](const ::testing::TestParamInfo<NamingCase>& p) { return std::string(p.param.what); });

TEST_F(XferTest, SelectedFilesOfTheSourceListingAreTakenInOrder) {
    // The listing holds B before A while the selection below names A first, so the two orders can
    // be told apart. The pointers are used after more entries are added, so adding must not move
    // the entries.
    const FsEntry* fileB = addEntry(left.contents, kFileEntry, "B.TXT", 10);
    const FsEntry* fileA = addEntry(left.contents, kFileEntry, "A.TXT", 20);
    const FsEntry* folder = addEntry(left.contents, kDirEntry, "SUB");
    // A file of that name in another listing is not the source's.
    const FsEntry* elsewhere = addEntry(right.contents, kFileEntry, "A.TXT");
    TransferJob j = job(kText, kText);
    // Replaces the selection that came with the job. Of the five pointers only the two files of
    // the left listing may enter the batch; the entry of the other pane, the folder and the null
    // pointer are passed over.
    j.selection = {fileA, elsewhere, fileB, folder, nullptr};
    std::optional<Batch> b = build_batch(j);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->size(), 2u);
    EXPECT_EQ((*b)[0].sourceName, "A.TXT");
    // The size tells which "A.TXT" was taken: 20 belongs to the entry in the left listing, so
    // entries are matched by identity and not by name.
    EXPECT_EQ((*b)[0].sourceSize, 20u);
    EXPECT_EQ((*b)[1].sourceName, "B.TXT");
    // Building the batch leaves the target name empty; names are settled in a later step of the
    // run.
    EXPECT_EQ((*b)[1].targetName, "");
    // Freeing also empties the batch, so no item is left behind for a caller to use by mistake.
    free_batch(*b);
    EXPECT_TRUE(b->empty());
}

// After a failed file the continue dialog decides; the last file's failure
// ends the batch without asking.
struct ContinueCase {
    const char* what;
    int files;
    // One key for each continue dialog that should open. The test also works out the number of
    // beeps from this list, so it must not hold keys for anything else.
    std::vector<int> keys;  // the answers, in order
    // Stopping at the first failure gives 1, however many files the batch holds.
    size_t attempts;        // files the transfer pass tried
    bool windowOpen;        // the status window after the batch
};

// Placed in the same namespace as ContinueCase, so that GoogleTest prints the name of the case and
// not its bytes.
void PrintTo(const ContinueCase& c, std::ostream* os) { *os << c.what; }

class AfterAFailure : public XferTest, public ::testing::WithParamInterface<ContinueCase> {};

TEST_P(AfterAFailure, TheContinueDialogDecides) {
    const ContinueCase& c = GetParam();
    for (int i = 0; i < c.files; ++i) addEntry(left.contents, kFileEntry, "FILE" + std::to_string(i) + ".TXT");
    // The answers are queued before the run, since the run does not return until its dialogs have
    // been answered.
    for (int k : c.keys) headless::feed_key(k);
    // The counter keeps running, so only the difference counts. Two answers and a window left open
    // make 2 + 1 = 3 beeps; stopping and closing makes 1 + 0 = 1.
    const int beepsBefore = headless::beeps();

    EXPECT_FALSE(run(job(kText, kText)));
    // Each failed file writes this text to the log once, so the number of times it appears is the
    // number of files tried.
    const std::string failed = format_resource(get_string(1418), {119L});
    EXPECT_EQ(inLog(failed), c.attempts);
    // A key left over would mean that a dialog expected by the case did not open.
    EXPECT_EQ(headless::pending(), 0u) << "every answer was taken";
    EXPECT_EQ(headless::dry_cancels(), 0);
    // Only the answer that also closes the window leaves no window behind. After the others it
    // stays open and is marked as finished.
    EXPECT_EQ(xfer_status_window() != 0, c.windowOpen);
    if (c.windowOpen) {
        EXPECT_TRUE(xfer_status_is_finished());
    }
    // Each continue dialog beeps as it opens, and the finished window once.
    EXPECT_EQ(headless::beeps() - beepsBefore, static_cast<int>(c.keys.size()) + (c.windowOpen ? 1 : 0));
}

// Three files need two answers at most, since the third failure ends the batch by itself. Enter
// goes on just as Alt-C does, and Esc stops just as Alt-S does. A batch of one file opens no
// dialog, so its list of keys is empty.
INSTANTIATE_TEST_SUITE_P(
    Answers, AfterAFailure,
    ::testing::Values(ContinueCase{"ContinueGoesOnToTheLastFile", 3, {key_alt('c'), K_ENTER}, 3, true},
                      ContinueCase{"StopEndsTheBatch", 3, {key_alt('s')}, 1, true},
                      ContinueCase{"EscStopsToo", 3, {K_ESC}, 1, true},
                      ContinueCase{"StopAndCloseClosesTheWindow", 3, {key_alt('l')}, 1, false},
                      ContinueCase{"TheLastFileFailsWithoutTheDialog", 1, {}, 1, true}),
    [](const ::testing::TestParamInfo<ContinueCase>& p) { return std::string(p.param.what); });

// One answer for the rest of a batch: the name dialog's and the replace
// dialog's box keeps the answer, and Skip leaves files out. Three files are
// sent to a folder that has all three names already (when `taken`).
struct ForAllCase {
    const char* what;
    // With 0 the name dialog asks about every file. With 1 these cases see no name dialog, and
    // only a name in use brings up the replace dialog.
    int checkNames;
    bool taken;
    // All the keys are queued at once when the first naming dialog opens, so those it does not use
    // go on to the dialogs after it.
    std::vector<int> keys;  // typed into the first naming dialog
    // How often each dialog should open in the whole batch; an answer given for all the rest
    // brings this down from three to one.
    int nameDialogs, replaceDialogs;
    std::vector<std::string> expected;  // the names the transfer pass tried
};

// GoogleTest looks for this function in the namespace of ForAllCase and uses it to describe a
// failing case by name.
void PrintTo(const ForAllCase& c, std::ostream* os) { *os << c.what; }

class ForAllTheRest : public XferTest, public ::testing::WithParamInterface<ForAllCase> {};

TEST_P(ForAllTheRest, OneAnswerSettlesTheBatch) {
    const ForAllCase& c = GetParam();
    theSettings.check_names = static_cast<int16_t>(c.checkNames);
    // Automatic renaming would number a taken name without asking, and the replace dialog would
    // have nothing to settle.
    theSettings.auto_rename = 0;
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
        addEntry(left.contents, kFileEntry, name);
        if (c.taken) addEntry(right.contents, kFileEntry, name);
    }
    int nameDialogs = 0, replaceDialogs = 0;
    // A copy, because the case is const and the list is emptied once it has been typed.
    std::vector<int> keys = c.keys;
    // The observer learns the id of each modal dialog, counts the two naming dialogs and supplies
    // the answers. The key for a continue dialog is fed only when that dialog is reported, so no
    // naming dialog can take it by mistake.
    set_modal_dialog_observer([&](int id) {
        if (id == kNameDialogId) ++nameDialogs;
        if (id == kReplaceDialogId) ++replaceDialogs;
        // Every request fails here at once: the continue dialog goes on.
        if (id == kContinueDialogId) headless::feed_key(key_alt('c'));
        // Clearing the list afterwards keeps a second naming dialog from getting the keys again.
        // With Skip, Enter, Enter the three dialogs take one key each: A.TXT is left out, and
        // B.TXT and C.TXT go.
        if ((id == kNameDialogId || id == kReplaceDialogId) && !keys.empty()) {
            for (int k : keys) headless::feed_key(k);
            keys.clear();
        }
    });
    run(job(kText, kText));
    // The observer refers to local variables of this test, so it has to be removed before they go
    // out of scope.
    set_modal_dialog_observer({});
    EXPECT_EQ(nameDialogs, c.nameDialogs);
    EXPECT_EQ(replaceDialogs, c.replaceDialogs);
    EXPECT_EQ(targets(kText), c.expected);
    EXPECT_EQ(headless::dry_cancels(), 0);
    // No file succeeds here, so the summary must show 0, the files tried, and the remainder of the
    // three that were skipped. One skip gives 0, 2 and 1. The 3 below has to match the number of
    // names in the loop above.
    const int tried = static_cast<int>(c.expected.size());
    EXPECT_EQ(inLog(format_resource(get_string(1437), {0L, static_cast<long>(tried), 3L - tried})), 1u) << log();
}

// Alt-D only marks the box and leaves the dialog open; the key after it gives the answer that is
// then kept. Skip is an answer in itself. Both keys work in the name dialog and in the replace
// dialog.
const int kForAll = key_alt('d'), kSkip = key_alt('k');

// In the replace dialog Alt-R replaces, while Enter takes a numbered name. The targets are
// Macintosh names without a bracket, so the number goes after the extension, as in "A.TXT1". In
// the last case the first two keys settle the name dialog and the other two the replace dialog,
// because a confirmed name is not yet permission to replace a file.
INSTANTIATE_TEST_SUITE_P(
    Batches, ForAllTheRest,
    ::testing::Values(
        ForAllCase{"EveryNameConfirmedAtOnce", 0, false, {kForAll, K_ENTER}, 1, 0, {"A.TXT", "B.TXT", "C.TXT"}},
        ForAllCase{"OneSkipLeavesOneFileOut", 0, false, {kSkip, K_ENTER, K_ENTER}, 3, 0, {"B.TXT", "C.TXT"}},
        ForAllCase{"EveryFileSkippedAtOnce", 0, false, {kForAll, kSkip}, 1, 0, {}},
        ForAllCase{"EveryNameInUseReplaced", 1, true, {kForAll, key_alt('r')}, 0, 1, {"A.TXT", "B.TXT", "C.TXT"}},
        ForAllCase{"EveryNameInUseNumbered", 1, true, {kForAll, K_ENTER}, 0, 1, {"A.TXT1", "B.TXT1", "C.TXT1"}},
        ForAllCase{"EveryFileWhoseNameIsInUseSkipped", 1, true, {kForAll, kSkip}, 0, 1, {}},
        // Confirmed for all under "confirm every name": a name in use still
        // asks about replacing, once for all.
        ForAllCase{"ConfirmedNamesInUseAskOnceMore",
                   0,
                   true,
                   {kForAll, K_ENTER, kForAll, key_alt('r')},
                   1,
                   1,
                   {"A.TXT", "B.TXT", "C.TXT"}}),
    [](const ::testing::TestParamInfo<ForAllCase>& p) { return std::string(p.param.what); });

// A file the source format would not list, marked only because the pane
// lists every file, goes as a plain copy: a program through a text filter
// would come out with other bytes.
TEST_F(XferTest, FilesShownOnlyBecauseAllAreListedGoAsPlainCopies) {
    const FormatId kBinary = 51;
    // The test means something only if the text filter hides one of the files and shows the other,
    // so both conditions are checked before anything is sent.
    ASSERT_FALSE(dos_file_visible(FsEntry{.kind = kFileEntry, .name = "TOOL.EXE"}, kText, false));
    ASSERT_TRUE(dos_file_visible(FsEntry{.kind = kFileEntry, .name = "NOTE.TXT"}, kText, false));
    addEntry(left.contents, kFileEntry, "NOTE.TXT");
    addEntry(left.contents, kFileEntry, "TOOL.EXE");
    // Two files need one answer for each run, because only the first failure asks. The answer for
    // the second run is fed at the end of the first pass through the loop.
    headless::feed_key(key_alt('c'));
    // The first run lists all files and must send TOOL.EXE as binary. The second does not, and the
    // same selected file keeps the text format.
    for (int allFiles : {1, 0}) {
        theSettings.left_all_files = static_cast<int16_t>(allFiles);
        run(job(kText, kText));
        // A failed batch leaves its status window open, so it is closed here before the next run
        // begins.
        xfer_status_close();
        // The inner text pairs the file with its format, and the outer string picks one of the two
        // log lines that hold such a pair. That is why one match is expected here and not two.
        const std::string tool =
            format_resource(get_string(1431),
                            {format_resource(get_string(1404),
                                             {"TOOL.EXE", format_long_name(allFiles ? kBinary : kText, 32)})});
        // The log keeps growing over both runs. The format name differs between them, so each
        // run's line is still found exactly once.
        EXPECT_EQ(inLog(tool), 1u) << allFiles << log();
        if (allFiles == 1) headless::feed_key(key_alt('c'));
    }
    // A listed file keeps its formats: its From and To lines in both runs.
    EXPECT_EQ(inLog(format_resource(get_string(1404), {"NOTE.TXT", format_long_name(kText, 32)})), 4u) << log();
}

TEST_F(XferTest, ABatchOfOneShowsNoCounterAndAFailureTellsItsError) {
    addEntry(left.contents, kFileEntry, "ONLY.TXT");
    EXPECT_FALSE(run(job(kText, kText)));
    const Window w = xfer_status_window();
    ASSERT_NE(w, 0);
    // The item may be padded with spaces; finding no other character is what counts as empty.
    EXPECT_EQ(get_item_text(w, kItemCounter).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(xfer_counter_text(), "");
    // Line 3 holds the error text the request left.
    std::string error(theError.errorText);
    EXPECT_NE(error, "");
    // Searches within the line instead of comparing all of it, so other text or padding around the
    // error does no harm.
    EXPECT_NE(get_item_text(w, kItemLine3).find(error), std::string::npos);
    EXPECT_EQ(inLog(error), 1u);
}

TEST_F(XferTest, ErrorsThatNameAFormatGetTheSourceFormatsLongName) {
    BatchItem item;
    // The source format is the only field this test sets, as it is the one whose long name goes
    // into the message.
    item.sourceFormat = kMacWrite;
    const std::string longName = format_long_name(kMacWrite, 32);
    // With an empty name the messages would lose the very part that shows the substitution, and
    // the checks below would prove little.
    ASSERT_NE(longName, "");
    struct Case {
        int error;
        const char* stored;
        std::string shown;
    };
    // The error number decides whether the name is put in, not the presence of "%s": 205 and 209
    // get it wherever the mark stands, while the text of 104 keeps its "%s" as it is.
    const std::vector<Case> cases = {
        {205, "Cannot translate %s", "Cannot translate " + longName},
        {209, "%s is damaged", longName + " is damaged"},
        {104, "Disk full %s", "Disk full %s"},
    };
    // No batch runs here, so the window whose third line is read below has to be opened by hand.
    xfer_status_open();
    for (const Case& c : cases) {
        // The stored text goes in as an argument and not as the format, so its own "%s" reaches
        // the buffer unchanged. The size given keeps the copy within the array.
        std::snprintf(theError.errorText, sizeof theError.errorText, "%s", c.stored);
        report_item_error(c.error, item);
        EXPECT_EQ(inLog(c.shown), 1u) << c.error;
        EXPECT_NE(get_item_text(xfer_status_window(), kItemLine3).find(c.shown), std::string::npos) << c.error;
    }
}

TEST(ProgressBar, ShowsShareRateAndTimeLeft) {
    // The bar has 20 cells, so each stands for 5 percent, and a cell is filled only when its share
    // is complete.
    const std::string full(20, '\xDB'), empty(20, '\xB0');
    struct Case {
        uint64_t bytes, size;
        int64_t ms;
        std::string shown;
    };
    // Percent and cells round down and the time left rounds up. For 11520 of 1048576 bytes the
    // share is 1.09 percent, which shows 1% and no filled cell; the remaining 1037056 bytes at
    // 11520 a second take 90.02 seconds, shown as 1:31. A size of zero counts as complete. Beyond
    // the source size the bar and percentage stop at 100 and the time at 0:00, while the rate
    // still counts every byte. Rate and time appear from 1000 ms on.
    const std::vector<Case> cases = {
        {0, 1000, 0, empty + "   0%"},
        {250, 1000, 0, std::string(5, '\xDB') + std::string(15, '\xB0') + "  25%"},
        {500, 1000, 1000, std::string(10, '\xDB') + std::string(10, '\xB0') + "  50%  500 bytes/s  0:01 left"},
        {1000, 1000, 2000, full + " 100%  500 bytes/s  0:00 left"},
        // A translated file may come out longer than its source.
        {3000, 1000, 1000, full + " 100%  3000 bytes/s  0:00 left"},
        {0, 0, 0, full + " 100%"},
        {11520, 1048576, 1000, empty + "   1%  11520 bytes/s  1:31 left"},
        {1, 100000, 1000, empty + "   0%  1 bytes/s  27:46:39 left"},
        // Less than a second of data tells no rate: 59392 bytes in 1 ms
        // would read 59392000 bytes/s.
        {59392, 1048576, 1, std::string(1, '\xDB') + std::string(19, '\xB0') + "   5%"},
        {59392, 1048576, 999, std::string(1, '\xDB') + std::string(19, '\xB0') + "   5%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progress_bar_text(c.bytes, c.size, c.ms), c.shown) << c.bytes << " of " << c.size;
        // The text must stay within 53 characters even with hours in the time left; the 27:46:39
        // case comes to 51.
        EXPECT_LE(progress_bar_text(c.bytes, c.size, c.ms).size(), 53u);
    }
}

}  // namespace
}  // namespace korvan::test
