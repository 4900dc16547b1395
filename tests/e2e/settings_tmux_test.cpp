// The settings as a new user makes them in a real terminal: a modem
// connection with its number and password set in the connection dialog,
// saved, and found again by the next run; then a new colour scheme that
// the screen takes at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <string>

#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan::test {
namespace {

// The row of the pane (with its attributes) that holds `text`.
std::string row_with(const std::string& pane, const std::string& text) {
    const size_t at = pane.find(text);
    if (at == std::string::npos) return {};
    const size_t from = pane.rfind('\n', at);
    const size_t to = pane.find('\n', at);
    return pane.substr(from == std::string::npos ? 0 : from + 1, to == std::string::npos ? to : to - from - 1);
}

// Polls until a file of that name is there, for at most timeout_ms.
bool wait_for_file(const std::string& path, int timeout_ms = 5000) {
    struct stat st {};
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
        ::poll(nullptr, 0, 20);
    }
    return false;
}

class SettingsInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    }
    TempDir dir;
    TmuxSession t;
};

TEST_F(SettingsInTmux, ModemConnectionSurvivesARestartAndColoursChangeAtOnce) {
    // Two runs in one pane, in a folder without settings: a new user.
    const std::string korvan = "env -u KXPASSWORD KXCOM1=pty " + bin_dir() + "/korvan 2>>" + dir.file("err");
    ASSERT_TRUE(t.launch(dir.path(), korvan + "; echo first=$?; read next; " + korvan + "; echo second=$?; exec cat"));
    ASSERT_TRUE(t.shows("Direct cable")) << t.pane();

    t.keys("M-c");  // the Connection button
    ASSERT_TRUE(t.shows("Connection settings")) << t.pane();
    t.keys("Down");  // the link: the first modem kind
    ASSERT_TRUE(t.shows("Tone dialling")) << t.pane();
    for (int i = 0; i < 4; ++i) t.keys("Tab");  // port, speed, dialling, number
    t.keys("5551234");
    t.keys("M-w");  // the password field
    for (int i = 0; i < 6; ++i) t.keys("BSpace");
    t.keys("pass1");
    ASSERT_TRUE(t.shows("*****")) << "the password is masked\n" << t.pane();
    EXPECT_EQ(t.pane().find("pass1"), std::string::npos) << t.pane();
    t.keys("Enter");
    ASSERT_TRUE(t.shows("Connection settings", false)) << t.pane();
    ASSERT_TRUE(t.shows("Hayes modem")) << t.pane();
    ASSERT_TRUE(t.shows("Tone dialling 5551234")) << t.pane();
    ASSERT_TRUE(t.shows("COM1 at 1200 bit/s")) << t.pane();

    t.keys("F10");
    t.keys("f");
    t.keys("s");  // File, Save settings
    ASSERT_TRUE(wait_for_file(dir.file("KORVAN.DEF"))) << t.pane();
    t.keys("M-q");
    ASSERT_TRUE(t.shows("first=0")) << t.pane();
    ASSERT_TRUE(t.shows("Tone dialling", false)) << t.pane();

    // The second run reads the saved settings.
    t.keys("Enter");
    ASSERT_TRUE(t.shows("Tone dialling 5551234")) << t.pane();
    EXPECT_TRUE(t.shows("Hayes modem")) << t.pane();
    EXPECT_TRUE(t.shows("COM1 at 1200 bit/s")) << t.pane();

    const std::string before = row_with(t.pane_with_attributes(), "Peer:");
    ASSERT_FALSE(before.empty()) << t.pane();
    t.keys("F10");
    t.keys("p");
    t.keys("c");  // Options, Colours
    ASSERT_TRUE(t.shows("Screen colours")) << t.pane();
    t.keys("Down");
    t.keys("Enter");
    ASSERT_TRUE(t.shows("Screen colours", false)) << t.pane();
    ASSERT_TRUE(t.shows("Tone dialling 5551234")) << "the window is there again\n" << t.pane();
    std::string after;
    for (int waited = 0; waited < 5000; waited += 50) {
        after = row_with(t.pane_with_attributes(), "Peer:");
        if (!after.empty() && after != before) break;
        ::poll(nullptr, 0, 50);
    }
    EXPECT_NE(after, before) << "the controlling window took the new colours";
    t.keys("M-q");
    EXPECT_TRUE(t.shows("second=0")) << t.pane();
    EXPECT_EQ(read_file(dir.file("err")), "");
}

TEST_F(SettingsInTmux, TheConnectionDialogSaysAnAdapterIsNotPluggedIn) {
    const std::string korvan =
        "env -u KXPASSWORD KXCOM1=/nonexistent/ttyUSB7 " + bin_dir() + "/korvan 2>>" + dir.file("err");
    ASSERT_TRUE(t.launch(dir.path(), korvan + "; exec cat"));
    ASSERT_TRUE(t.shows("Direct cable")) << t.pane();
    t.keys("M-c");  // the Connection button
    ASSERT_TRUE(t.shows("Connection settings")) << t.pane();
    EXPECT_TRUE(t.shows("COM1: /nonexistent/ttyUSB7 is not connected")) << t.pane();
    t.keys("Escape");
    EXPECT_TRUE(t.shows("Connection settings", false)) << t.pane();
}

}  // namespace
}  // namespace korvan::test
