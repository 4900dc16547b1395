// Dialling through korvan-modem as a user meets it in the real program: by
// hand, cancelled with Alt+X and started again into the peer's volume, a
// second link after the first; a dial script seen while it waits; a busy
// number told in words at once, on the screen and in the log.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>

#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan::test {
namespace {

constexpr const char* kEndOfLine = "\u00ab";  // the terminal's mark of a carriage return
constexpr const char* kCursor = "\u25ba";     // a list's cursor

class DiallingInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    }

    // korvan as master, COM1 a factory-fresh korvan-modem whose number
    // 5551234 reaches korvan-peer with the sample volume and 2 is busy.
    void launch() {
        const std::string peer = bin_dir() + "/korvan-peer --sample";
        const std::string modem =
            "exec:" + bin_dir() + "/korvan-modem --number '5551234=exec:" + peer + "' --number 2=busy";
        ASSERT_TRUE(t.launch(dir.path(), "LC_ALL=C.UTF-8 KXCOM1=\"" + modem + "\" " + bin_dir() + "/korvan 2>" +
                                             dir.file("err") + "; echo exit=$?; exec cat"));
        ASSERT_TRUE(t.shows("KORVAN 6.00")) << t.pane();
    }

    // The connection dialog: the first modem kind, the dialling method
    // `method` (`downs` below tone dialling), and `number` when one applies.
    void chooseDialling(const std::string& method, int downs, const std::string& number = "") {
        t.keys("M-c");  // the Connection button
        ASSERT_TRUE(t.shows("Connection settings")) << t.pane();
        t.keys("Down");  // the link: the first modem kind
        ASSERT_TRUE(t.shows("Tone dialling")) << t.pane();
        for (int i = 0; i < 3; ++i) t.keys("Tab");  // port, speed, dialling
        ASSERT_TRUE(t.shows(std::string(kCursor) + "Tone dialling")) << t.pane();
        for (int i = 0; i < downs; ++i) t.keys("Down");
        ASSERT_TRUE(t.shows(kCursor + method)) << t.pane();
        if (!number.empty()) {
            t.keys("Tab");
            t.keys("-l '" + number + "'");
            ASSERT_TRUE(t.shows(number)) << t.pane();
        }
        t.keys("Enter");
        ASSERT_TRUE(t.shows("Connection settings", false)) << t.pane();
        t.keys("BTab");  // from Connection... back to Start
    }

    // In the controlling window with nothing else open, korvan still running.
    void atHome() {
        ASSERT_TRUE(t.shows("Varnex/PC", true, 15000)) << t.pane();
        EXPECT_FALSE(t.shows("Alt+A: connected", true, 0)) << "the dialing terminal is gone\n" << t.pane();
        EXPECT_FALSE(t.shows("Dial by hand", true, 0)) << t.pane();
        EXPECT_FALSE(t.shows("exit=", true, 0)) << t.pane();
    }

    // Start, dial by hand, Alt+A, the peer's volume in the panes, Close.
    void dialByHandIntoTheVolume() {
        t.keys("Enter");  // Start
        ASSERT_TRUE(t.shows("Dial by hand")) << t.pane();
        t.keys("ATDT5551234");
        t.keys("Enter");
        ASSERT_TRUE(t.shows("CONNECT")) << t.pane();
        t.keys("M-a");
        ASSERT_TRUE(t.shows("Macintosh format", true, 15000)) << "the first opening asks for formats\n" << t.pane();
        EXPECT_FALSE(t.shows("Dial by hand", true, 0)) << "closed once the link has started\n" << t.pane();
        t.keys("Escape");
        ASSERT_TRUE(t.shows("[ Letters ]")) << "the peer's volume is listed\n" << t.pane();
        t.keys("M-c");  // the panes' Close
        atHome();
    }

    TempDir dir;
    TmuxSession t;
};

TEST_F(DiallingInTmux, AltXCancelsTheDialByHandAndASecondLinkStartsAfterTheFirst) {
    launch();
    chooseDialling("Manual dialling", 3);
    ASSERT_TRUE(t.shows("Manual dialling")) << t.pane();

    t.keys("Enter");  // Start
    ASSERT_TRUE(t.shows("Dial by hand")) << t.pane();
    EXPECT_TRUE(t.shows("Alt+X Cancel")) << "the key line names the terminal's keys\n" << t.pane();
    t.keys("AT");
    t.keys("Enter");
    ASSERT_TRUE(t.shows(std::string("OK") + kEndOfLine)) << t.pane();
    t.keys("M-x");  // cancel: not the menus' Quit
    ASSERT_TRUE(t.shows("Dial by hand", false)) << t.pane();
    atHome();
    EXPECT_FALSE(t.shows("105", true, 0)) << "a cancel is not reported\n" << t.pane();
    const std::string log = read_file(dir.file("KORVAN.LOG"));
    EXPECT_EQ(log.find("error"), std::string::npos) << log;

    dialByHandIntoTheVolume();
    dialByHandIntoTheVolume();

    t.keys("M-q");
    EXPECT_TRUE(t.shows("exit=0", true, 15000)) << t.pane() << read_file(dir.file("err"));
}

// Timed by the wall clock (a capture inside a script's waits, a busy result
// against the two seconds it once waited out): these run alone (the suites
// named ...Timing run serially).
class DiallingTiming : public DiallingInTmux {};

TEST_F(DiallingTiming, ADialScriptIsSeenWhileItWaitsForQuiet) {
    launch();
    // Four waits of 40 ticks after the reply: some nine seconds of script.
    chooseDialling("Dial script", 4, "AT.;;;;ATS0?.");
    t.keys("Enter");  // Start
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(t.shows(std::string("OK") + kEndOfLine)) << "the reply is shown as it comes\n" << t.pane();
    EXPECT_TRUE(t.shows(std::string("AT") + kEndOfLine, true, 0)) << t.pane();
    EXPECT_FALSE(t.shows(std::string("ATS0?") + kEndOfLine, true, 0)) << "the script is in its waits\n" << t.pane();
    EXPECT_FALSE(t.shows("Alt+A: connected", true, 0)) << "no hint line while the script runs\n" << t.pane();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6)) << t.pane();
    ASSERT_TRUE(t.shows(std::string("ATS0?") + kEndOfLine, true, 20000)) << t.pane();
    ASSERT_TRUE(t.shows("Alt+A: connected", true, 10000)) << "the script has ended\n" << t.pane();
    t.keys("M-x");
    atHome();
    t.keys("M-q");
    EXPECT_TRUE(t.shows("exit=0", true, 15000)) << t.pane();
}

TEST_F(DiallingTiming, ABusyNumberIsToldInWordsAtOnceAndLogged) {
    launch();
    chooseDialling("Tone dialling", 0, "2");
    t.keys("Enter");  // Start
    ASSERT_TRUE(t.shows("Dialling", true, 15000)) << t.pane();
    const auto dialled = std::chrono::steady_clock::now();
    // The modem answers half a second after the dial; the gap of 40 ticks
    // the result would once have waited out is over two seconds.
    const std::string words = "the line is busy or no modem answered";  // a busy line under X0
    ASSERT_TRUE(t.shows(words, true, 15000)) << t.pane();
    EXPECT_LT(std::chrono::steady_clock::now() - dialled, std::chrono::milliseconds(2000)) << t.pane();
    const std::string log = read_file(dir.file("KORVAN.LOG"));
    EXPECT_NE(log.find("(error 130): No carrier: the line is"), std::string::npos) << log;
    t.keys("Enter");  // the error box
    ASSERT_TRUE(t.shows("Hanging up")) << "the hang-up is told while it takes its seconds\n" << t.pane();
    atHome();
    t.keys("M-q");
    EXPECT_TRUE(t.shows("exit=0", true, 15000)) << t.pane();
}

}  // namespace
}  // namespace korvan::test
