// The transfer dialogs on the headless toolkit: the status window's items,
// buttons and close box while a batch runs and after it, and the name
// dialog's checks of what the user types.
#include <algorithm>
#include <string>
#include <vector>

#include "resources/helpers.h"
#include "resources/strings.h"
#include "xfer/xfer_fixture.h"

namespace korvan::test {
namespace {

// Calls the xfer_status_ functions directly to test the status window, and runs whole jobs with
// keys queued beforehand to test the name dialog. Window tests post dialog codes with
// post_command, then read the result back from the item texts, the log, the beep count,
// theStopRequest and the controlling window. The stop request links many of them: a button or the
// close box sets it during a batch, and it must be clear again once the window has gone. Tests of
// the finished state call xfer_status_finished themselves, and the same codes act differently
// before and after that call.
constexpr FormatId kText = 41;

// Expected texts get the same padding to 53 characters as the window's items, so the comparisons
// cover placement as well as wording. The button's text is compared without it.
std::string centred(std::string text, size_t width = 53) { return fit_text(text, width, 1); }

class StatusWindow : public XferTest {
protected:
    // Must be the first open of a test, because xfer_status_open returns true when it creates the
    // window and false when one is already there. The checks are EXPECT since the fatal ASSERT
    // forms cannot be used in a function that returns a value; after a failed open the test goes
    // on with whatever handle it got.
    Window open() {
        EXPECT_TRUE(xfer_status_open());
        const Window w = xfer_status_window();
        EXPECT_NE(w, 0);
        return w;
    }
};

TEST_F(StatusWindow, OpensOnceWithItsTextsAndTakesControl) {
    const Window w = open();
    EXPECT_EQ(get_item_text(w, kItemDirection), centred(get_string(1401)));
    EXPECT_EQ(get_item_text(w, kItemTo), centred(get_string(1405)));
    EXPECT_EQ(get_item_text(w, kItemLine1), centred(get_string(1406)));
    EXPECT_EQ(get_item_text(w, kItemButton), get_string(1433));
    EXPECT_EQ(Controlling_Window(), kTransferStatusId);
    EXPECT_FALSE(xfer_status_open()) << "a second request only brings it to the top";
    EXPECT_EQ(xfer_status_window(), w);
    // Still one entry after two requests: bringing the window to the top must not log the
    // direction again.
    EXPECT_EQ(inLog(get_string(1401)), 1u);
    xfer_status_close();
    EXPECT_FALSE(window_exists(w));
    EXPECT_EQ(Controlling_Window(), kControllingWindowId);
}

TEST_F(StatusWindow, LinesAndCounterReachTheirItemsCentred) {
    const Window w = open();
    const std::vector<std::pair<int, int>> lines = {
        {1, kItemLine1}, {2, kItemLine2}, {3, kItemLine3}, {4, kItemLine4}, {7, kItemLine4}};
    for (const auto& [n, item] : lines) {
        const std::string text = "line " + std::to_string(n);
        xfer_status_line(n, text);
        EXPECT_EQ(get_item_text(w, item), centred(text)) << n;
    }
    xfer_status_source("REPORT.DOC", "Word");
    EXPECT_EQ(get_item_text(w, kItemSource), centred(format_resource(get_string(1404), {"REPORT.DOC", "Word"})));
    xfer_status_counter(2, 3);
    const std::string counter = format_resource(get_string(1403), {2L, 3L});
    EXPECT_EQ(xfer_counter_text(), counter);
    EXPECT_EQ(get_item_text(w, kItemCounter), centred(counter));
    xfer_status_counter_bytes(100, 300);
    // The byte part is appended to the counter text already set, and the two are centred as one
    // string.
    EXPECT_EQ(get_item_text(w, kItemCounter), centred(counter + format_resource(get_string(1436), {100L, 300L})));
    // For file 1 of 1 the counter text is empty, and the byte call after it adds nothing. The item
    // is then all padding, hence the search for a character other than a space.
    xfer_status_counter(1, 1);
    xfer_status_counter_bytes(100, 300);
    EXPECT_EQ(xfer_counter_text(), "");
    EXPECT_EQ(get_item_text(w, kItemCounter).find_first_not_of(' '), std::string::npos);
}

TEST_F(StatusWindow, WhileRunningTheButtonBeepsAndCancelAsksToStop) {
    const Window w = open();
    // The expected count goes up by one per posted code, so a missing beep and a double beep both
    // fail.
    int beeps = headless::beeps();
    post_command(w, DLG_OK);
    EXPECT_EQ(headless::beeps(), ++beeps);
    post_command(w, DLG_CHAR);
    EXPECT_EQ(headless::beeps(), ++beeps);
    EXPECT_EQ(theStopRequest.general_Status, kNoStop);
    for (int code : {DLG_CANCEL, DLG_NO}) {
        // Without the reset, the request left by DLG_CANCEL would let DLG_NO pass without doing
        // anything.
        theStopRequest.reset();
        post_command(w, code);
        EXPECT_EQ(theStopRequest.general_Status, kStopRequested) << code;
        EXPECT_EQ(theStopRequest.status_setter, kTransferStatusId) << code;
        EXPECT_TRUE(window_exists(w)) << code;
    }
}

// The close box stops the batch but keeps the window, and its Stop, until
// the batch is over: the rest of a batch never runs where no one sees it.
TEST_F(StatusWindow, TheCloseBoxStopsAndClosesOnceTheBatchIsOver) {
    const Window w = open();
    post_command(w, DLG_CLOSE);
    EXPECT_EQ(theStopRequest.general_Status, kWindowClosed);
    EXPECT_EQ(theStopRequest.status_setter, kTransferStatusId);
    EXPECT_TRUE(window_exists(w));
    xfer_status_line(2, "still seen");
    EXPECT_EQ(get_item_text(w, kItemLine2), centred("still seen"));
    xfer_status_finished();
    EXPECT_FALSE(window_exists(w));
    EXPECT_EQ(xfer_status_window(), 0);
    EXPECT_EQ(theStopRequest.general_Status, kNoStop);
    EXPECT_EQ(Controlling_Window(), kControllingWindowId);
}

// The reverse order of the test above: the batch is finished first, so the close box has nothing
// to wait for and must not record a stop.
TEST_F(StatusWindow, AfterTheBatchTheCloseBoxClosesAtOnce) {
    const Window w = open();
    xfer_status_finished();
    post_command(w, DLG_CLOSE);
    EXPECT_FALSE(window_exists(w));
    EXPECT_EQ(theStopRequest.general_Status, kNoStop) << "no stop is left for the next batch";
    EXPECT_EQ(Controlling_Window(), kControllingWindowId);
}

// Long error texts go on over line 4; the end line counts the files.
TEST_F(StatusWindow, ErrorTextsWrapAndTheEndLineCountsTheFiles) {
    const Window w = open();
    // 75 characters, so it cannot fit one line of 53. The break has to fall at a space: the two
    // items are joined with a space below, and a break inside "allowed;" would leave that space in
    // the middle of the word.
    const std::string text = "No answer from the other computer within the time allowed; the link is down";
    xfer_status_error(text);
    const std::string shown = get_item_text(w, kItemLine3) + " " + get_item_text(w, kItemLine4);
    std::string words;
    // Undoes the centring: leading spaces are dropped and runs of them shrink to one, leaving just
    // the words to compare.
    for (char c : shown)
        if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
    while (!words.empty() && words.back() == ' ') words.pop_back();
    EXPECT_EQ(words, text);
    EXPECT_LE(get_item_text(w, kItemLine3).size(), 53u);
    // With no space to break at, the text is cut at the width, and the rest comes back whole even
    // though its 6 characters exceed 4.
    EXPECT_EQ(split_line("abcdefghij", 4), (std::pair<std::string, std::string>{"abcd", "efghij"}));

    xfer_status_end(BatchTally{2, 1, 3, 4000, 9000, true, true});
    EXPECT_EQ(get_item_text(w, kItemCounter), centred(format_resource(get_string(1437), {2L, 1L, 3L}) +
                                                      format_resource(get_string(1438), {4000L, 9000L})));
    EXPECT_EQ(get_item_text(w, kItemLine1), centred(get_string(1439)));
    EXPECT_EQ(inLog(get_string(1439)), 1u);
    // A session that ended with the line still there says that instead.
    xfer_status_end(BatchTally{0, 1, 1, 0, 200, true, false});
    EXPECT_EQ(get_item_text(w, kItemLine1), centred(get_string(1441)));
}

// After the batch every button closes the window; the target pane re-reads
// its folder when its side's refresh option is set.
struct AfterCase {
    int code;
    // Direction 1 makes the right pane the target and 0 the left, so just one of the two refresh
    // options matters in each case.
    int direction, refreshLeft, refreshRight;
    bool refreshed;
};

class AfterTheBatch : public StatusWindow, public ::testing::WithParamInterface<AfterCase> {};

TEST_P(AfterTheBatch, TheButtonsCloseAndRefreshTheTargetSide) {
    const AfterCase& c = GetParam();
    theSettings.direction = static_cast<int16_t>(c.direction);
    theSettings.refresh_left = static_cast<int16_t>(c.refreshLeft);
    theSettings.refresh_right = static_cast<int16_t>(c.refreshRight);
    ASSERT_EQ(define_dialog(9500, "dialog 9500 0 1 20 4 \"Panes\"\nend"), "");
    // Static so that the lambda below can reach it without a capture. It therefore outlives each
    // parameter case and has to be cleared, or a 1203 from an earlier case would count for this
    // one.
    static std::vector<int> received;
    received.clear();
    const Window panes = create_dialog(
        kModeless, 9500,
        [](Window, int code, long) {
            received.push_back(code);
            return 1;
        },
        0);
    ASSERT_NE(panes, 0);
    xfer_status_panes(panes);
    const Window w = open();
    xfer_status_finished();
    std::string finished = get_string(1408);
    std::erase(finished, '&');  // the hot letter's mark
    EXPECT_EQ(get_item_text(w, kItemButton), finished);
    // Plants a request after the batch is over, so that the check for kNoStop proves the button
    // clears it and not merely that none was made.
    theStopRequest.request(kStopRequested, kTransferStatusId);
    post_command(w, c.code);
    EXPECT_FALSE(window_exists(w));
    EXPECT_EQ(theStopRequest.general_Status, kNoStop);
    EXPECT_EQ(Controlling_Window(), kControllingWindowId);
    // Looks for 1203 anywhere among the codes, because the dialog procedure records every code it
    // is sent.
    const bool sawRefresh = std::find(received.begin(), received.end(), 1203) != received.end();
    EXPECT_EQ(sawRefresh, c.refreshed);
    // Unregisters the panes before closing them, so the status window code is not left with the
    // handle of a closed window.
    xfer_status_panes(0);
    close_window(panes);
}

// The second and fourth cases set the option of the source side alone: with direction 1 and only
// refresh_left set, the right pane is the target and no 1203 may arrive.
INSTANTIATE_TEST_SUITE_P(Buttons, AfterTheBatch,
                         ::testing::Values(AfterCase{DLG_OK, 1, 0, 1, true}, AfterCase{DLG_CANCEL, 1, 1, 0, false},
                                           AfterCase{DLG_NO, 0, 1, 0, true}, AfterCase{DLG_OK, 0, 0, 1, false},
                                           AfterCase{DLG_OK, 1, 0, 0, false}));

// The name dialog, asked for every file when names are not checked.
struct NameCase {
    // Becomes part of the test's name through the lambda at the end, so it must be unique and made
    // of letters and digits.
    const char* what;
    int direction;                   // 1: a Macintosh target, 0: DOS
    std::vector<std::string> files;  // the source pane's files
    std::vector<std::string> existing;
    // Keys: a text is typed, "\n" is Enter, "\x1b" Esc, "\b" Backspace,
    // "^x" Alt+x.
    std::vector<std::string> keys;
    std::vector<std::string> expected;  // the names transferred
    int beeps;                          // beyond the finished window's
    bool ran;                           // the transfer pass was reached
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class NameDialog : public XferTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameDialog, ChecksWhatTheUserTypes) {
    const NameCase& c = GetParam();
    theSettings.direction = static_cast<int16_t>(c.direction);
    theSettings.check_names = 0;
    theSettings.auto_rename = 0;
    FsContext& source = c.direction == 1 ? left : right;
    FsContext& target = c.direction == 1 ? right : left;
    for (const std::string& n : c.files) addEntry(source.contents, kFileEntry, n);
    for (const std::string& n : c.existing) addEntry(target.contents, kFileEntry, n);
    // All keys are queued before run, which works through the dialogs without returning here. A
    // special key must be an element of its own: "\bX" would match no branch and be typed as text.
    for (const std::string& k : c.keys) {
        if (k == "\n") headless::feed_key(K_ENTER);
        else if (k == "\x1b") headless::feed_key(K_ESC);
        else if (k == "\b") headless::feed_key(K_BACKSPACE);
        else if (k.size() == 2 && k[0] == '^') headless::feed_key(key_alt(k[1]));
        else headless::feed_text(k);
    }
    const int before = headless::beeps();

    run(job(kText, kText));
    EXPECT_EQ(targets(kText), c.expected);
    // A key left over means that a dialog ended earlier, or asked less, than the case assumes.
    EXPECT_EQ(headless::pending(), 0u);
    EXPECT_EQ(headless::dry_cancels(), 0);
    // A batch that ran adds one beep for its finished window, which the case's own count leaves
    // out.
    EXPECT_EQ(headless::beeps() - before, c.beeps + (c.ran ? 1 : 0));
    EXPECT_EQ(xfer_status_window() != 0, c.ran) << "a cancelled naming closes the window";
}

// Typing replaces the proposed name, and a single Backspace empties it; a name already refused has
// to be deleted letter by letter, hence five Backspaces for "a.txt" or "X.TXT". In "NINECHARS" the
// final S is the ninth base character: it beeps, is taken back and leaves "NINECHAR". Names are
// matched without regard to case, both against earlier files of the batch ("a.txt" after "A.TXT")
// and against the target folder ("X.TXT" over "x.txt"). Esc at the second file drops the first one
// too, so nothing is transferred.
INSTANTIATE_TEST_SUITE_P(
    Typed, NameDialog,
    ::testing::Values(
        NameCase{"TheProposalConfirmed", 1, {"NOTES.TXT"}, {}, {"\n"}, {"NOTES.TXT"}, 0, true},
        NameCase{"AMacintoshNameTaken", 1, {"NOTES.TXT"}, {}, {"Notes of May", "\n"}, {"Notes of May"}, 0, true},
        // Each key is checked as it is typed: the one that makes the name
        // invalid is taken back at once, and typing goes on.
        NameCase{"AColonIsRefusedOnTheMacintosh", 1, {"NOTES.TXT"}, {}, {"a:b", "\n"}, {"ab"}, 1, true},
        NameCase{"ANinthBaseCharacterIsRefusedOnDos", 0, {"Notes"}, {}, {"NINECHARS", "\n"}, {"NINECHAR"}, 1, true},
        NameCase{"ASpaceIsRefusedOnDos", 0, {"Notes"}, {}, {"MY FILE", "\n"}, {"MYFILE"}, 1, true},
        NameCase{"AnEmptyNameGoesThrough", 0, {"Notes"}, {}, {"\b", "\n"}, {""}, 0, true},
        NameCase{"CancelDropsTheBatch", 1, {"A.TXT", "B.TXT"}, {}, {"\n", "\x1b"}, {}, 0, false},
        NameCase{"AnEarlierFilesNameIsRefused",
                 1,
                 {"A.TXT", "B.TXT"},
                 {},
                 {"\n", "a.txt", "\n", "\n", "\b", "\b", "\b", "\b", "\b", "C.TXT", "\n", "^c"},
                 {"A.TXT", "C.TXT"},
                 2,
                 true},
        NameCase{"AnExistingNameMayBeReplaced", 1, {"A.TXT"}, {"x.txt"}, {"X.TXT", "\n", "^r"}, {"X.TXT"}, 1, true},
        NameCase{"OrAnotherNameTyped",
                 1,
                 {"A.TXT"},
                 {"x.txt"},
                 {"X.TXT", "\n", "^a", "\b", "\b", "\b", "\b", "\b", "Y.TXT", "\n"},
                 {"Y.TXT"},
                 1,
                 true}),
    [](const ::testing::TestParamInfo<NameCase>& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace korvan::test
