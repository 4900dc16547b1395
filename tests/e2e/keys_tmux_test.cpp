// The keyboard as a user meets it in a real terminal: the Mode list's arrows
// choose what Start starts, host mode's window takes Tab and Enter like
// every other window (the stop poll keeps only Ctrl+X for itself), the key
// line names what Enter presses, F1 opens the topic of the window in front,
// Ctrl+L draws over whatever wrote on the terminal, and a program on an
// exec: line writes nothing there.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan::test {
namespace {

class KeysInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        pc_ = dir_.file("pc");
        ASSERT_EQ(std::system(("mkdir -p " + pc_).c_str()), 0);
    }
    // KORVAN with COM1 on a pseudo-terminal, started with `option`.
    bool launch(const std::string& option) {
        return t_.launch(dir_.path(), "KXCOM1=pty KXDRIVES=C=" + pc_ + " " + bin_dir() + "/korvan " + option +
                                          " 2>/dev/null; echo exit=$?; exec cat");
    }

    TempDir dir_;
    std::string pc_;
    TmuxSession t_;
};

TEST_F(KeysInTmux, UpThenEnterInTheModeListStartsTheModeUnderTheCursor) {
    ASSERT_TRUE(launch("-C"));  // master chosen
    ASSERT_TRUE(t_.shows("KORVAN 6.00")) << t_.pane();
    t_.keys("M-m");  // the list, by its label's letter
    t_.keys("Up");
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("Waiting for a call")) << "host mode, the entry under the cursor\n" << t_.pane();
    t_.keys("C-x");
    ASSERT_TRUE(t_.shows("Waiting for a call", false)) << t_.pane();
    t_.keys("M-q");
    EXPECT_TRUE(t_.shows("exit=0")) << t_.pane();
}

TEST_F(KeysInTmux, TabThenEnterPressesStopInHostMode) {
    ASSERT_TRUE(launch("-A"));
    ASSERT_TRUE(t_.shows("KORVAN 6.00")) << t_.pane();
    t_.keys("Enter");  // Start
    ASSERT_TRUE(t_.shows("Waiting for a call")) << t_.pane();
    ASSERT_TRUE(t_.shows("Tab Next")) << "the key line names the window's keys\n" << t_.pane();
    ASSERT_TRUE(t_.shows("F1 Help  Ctrl+X Stop")) << t_.pane();
    t_.keys("F1");  // the help of host mode
    ASSERT_TRUE(t_.shows("This PC serves its disks")) << t_.pane();
    t_.keys("Escape");
    ASSERT_TRUE(t_.shows("This PC serves its disks", false)) << t_.pane();
    ASSERT_TRUE(t_.shows("Waiting for a call")) << t_.pane();
    t_.keys("Tab");
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("Waiting for a call", false)) << "Stop was pressed\n" << t_.pane();
    EXPECT_TRUE(t_.shows("Waiting for the Macintosh on the cable")) << "back in the controlling window\n" << t_.pane();
    t_.keys("M-q");
    EXPECT_TRUE(t_.shows("exit=0")) << t_.pane();
}

TEST_F(KeysInTmux, TheKeyLineNamesWhatEnterPressesAndF1OpensTheTopicOfTheWindowInFront) {
    ASSERT_TRUE(launch("-C"));
    ASSERT_TRUE(t_.shows("KORVAN 6.00")) << t_.pane();
    ASSERT_TRUE(t_.shows("Enter Start")) << t_.pane();
    // The hot letters stand apart from their labels: an attribute change
    // comes between "[" and the C of Connection.
    const std::string coloured = t_.pane_with_attributes();
    EXPECT_NE(coloured.find("onnection..."), std::string::npos) << coloured;
    EXPECT_EQ(coloured.find("[Connection..."), std::string::npos) << "no hot letter shown\n" << coloured;

    // Closed again, the Connection button keeps the focus: Enter opens it again.
    t_.keys("M-c");
    ASSERT_TRUE(t_.shows("Password")) << t_.pane();
    // Help on the connection settings, and the list of topics one key further.
    t_.keys("F1");
    ASSERT_TRUE(t_.shows("F1 Topics")) << t_.pane();
    EXPECT_TRUE(t_.shows("How this PC reaches the Macintosh")) << t_.pane();
    t_.keys("F1");
    ASSERT_TRUE(t_.shows("Help Topics")) << t_.pane();
    t_.keys("Escape");
    ASSERT_TRUE(t_.shows("Help Topics", false)) << t_.pane();
    t_.keys("Escape");
    ASSERT_TRUE(t_.shows("Password", false)) << t_.pane();
    ASSERT_TRUE(t_.shows("Enter Connection")) << "the key line names the focused button\n" << t_.pane();
    EXPECT_FALSE(t_.shows("Enter Start", true, 0)) << t_.pane();
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("Password")) << "Enter pressed what the key line named\n" << t_.pane();
    t_.keys("Escape");
    ASSERT_TRUE(t_.shows("Password", false)) << t_.pane();

    // Alt+F is the File menu, Alt+O the Formats button.
    t_.keys("M-f");
    ASSERT_TRUE(t_.shows("Save settings")) << t_.pane();
    t_.keys("Escape");
    ASSERT_TRUE(t_.shows("Save settings", false)) << t_.pane();
    t_.keys("M-o");
    ASSERT_TRUE(t_.shows("PC format")) << t_.pane();
    t_.keys("F1");
    ASSERT_TRUE(t_.shows("The document format of each side")) << t_.pane();
    t_.keys("Escape");
    ASSERT_TRUE(t_.shows("The document format of each side", false)) << t_.pane();
    t_.keys("Escape");
    ASSERT_TRUE(t_.shows("PC format", false)) << t_.pane();

    t_.keys("M-q");
    EXPECT_TRUE(t_.shows("exit=0")) << t_.pane();
}

TEST_F(KeysInTmux, CtrlLDrawsTheScreenOverWhatWroteOnTheTerminal) {
    ASSERT_TRUE(launch("-C"));
    ASSERT_TRUE(t_.shows("KORVAN 6.00")) << t_.pane();
    ASSERT_TRUE(t_.write_to_terminal("\x1b[1;1HSCRIBBLED-OVER\x1b[12;20HSCRIBBLED-OVER"));
    ASSERT_TRUE(t_.shows("SCRIBBLED-OVER")) << t_.pane();
    t_.keys("C-l");
    ASSERT_TRUE(t_.shows("SCRIBBLED-OVER", false)) << t_.pane();
    EXPECT_NE(t_.pane().rfind("  File  Select", 0), std::string::npos) << "the menu bar drawn again\n" << t_.pane();
    EXPECT_TRUE(t_.shows("KORVAN 6.00")) << t_.pane();
    t_.keys("M-q");
    EXPECT_TRUE(t_.shows("exit=0")) << t_.pane();
}

TEST_F(KeysInTmux, AProgramOnAnExecLineWritesItsErrorsToAFileNotOverTheScreen) {
    // The program complains on its standard error and then waits, as a far
    // end that never answers would.
    const std::string script = "KXCOM1='exec:echo COMPLAINT-ON-STDERR >&2; exec sleep 30' KXDRIVES=C=" + pc_ + " " +
                               bin_dir() + "/korvan -C; echo exit=$?; exec cat";
    ASSERT_TRUE(t_.launch(dir_.path(), script));
    ASSERT_TRUE(t_.shows("KORVAN 6.00")) << t_.pane();
    t_.keys("Enter");  // Start: the port is opened, the program runs
    ASSERT_TRUE(t_.shows("Opening the link")) << t_.pane();
    const std::string errors = dir_.file("KORVAN.ERR");
    bool written = false;
    for (int waited = 0; waited <= 5000 && !written; waited += 20) {
        written = read_file(errors).find("COMPLAINT-ON-STDERR") != std::string::npos;
        if (!written) ::poll(nullptr, 0, 20);
    }
    ASSERT_TRUE(written) << "KORVAN.ERR: " << read_file(errors);
    // The file has it once it is written: whatever went to the terminal is there too by now.
    const std::string screen = t_.pane();
    EXPECT_EQ(screen.find("COMPLAINT-ON-STDERR"), std::string::npos) << screen;
    EXPECT_EQ(screen.rfind("  File  Select", 0), 0u) << "the menu bar in its place\n" << screen;
    t_.keys("C-x");
    ASSERT_TRUE(t_.shows("Opening the link", false)) << t_.pane();
    t_.keys("M-q");
    EXPECT_TRUE(t_.shows("exit=0")) << t_.pane();
}

TEST_F(KeysInTmux, AnErrorBoxNamesItsOwnKeys) {
    // Nobody listens there: host mode cannot open its port.
    ASSERT_TRUE(t_.launch(dir_.path(), "KXCOM1=tcp:127.0.0.1:1 KXDRIVES=C=" + pc_ + " " + bin_dir() +
                                           "/korvan -A 2>/dev/null; echo exit=$?; exec cat"));
    ASSERT_TRUE(t_.shows("KORVAN 6.00")) << t_.pane();
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows(" Error ")) << t_.pane();
    ASSERT_TRUE(t_.shows("Enter OK  Esc Close")) << t_.pane();
    EXPECT_FALSE(t_.shows("Esc Stop", true, 0)) << t_.pane();
    t_.keys("Escape");
    ASSERT_TRUE(t_.shows(" Error ", false)) << t_.pane();
    t_.keys("M-q");
    EXPECT_TRUE(t_.shows("exit=0")) << t_.pane();
}

TEST_F(KeysInTmux, InTheFilePanesAltFIsTheFileMenuAndAltQQuits) {
    const std::string mac = dir_.file("mac");
    ASSERT_EQ(std::system(("mkdir -p " + mac).c_str()), 0);
    const std::string script = "LC_ALL=C.UTF-8 KXCOM1=\"exec:'" + bin_dir() +
                               "/korvan-peer' --volume 'Macintosh=" + mac + "'\" KXDRIVES=C=" + pc_ + " " + bin_dir() +
                               "/korvan -C 2>/dev/null; echo exit=$?; exec cat";
    ASSERT_TRUE(t_.launch(dir_.path(), script));
    ASSERT_TRUE(t_.shows("KORVAN 6.00")) << t_.pane();
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("Macintosh format", true, 15000)) << t_.pane();
    ASSERT_TRUE(press_until(t_, "Down", "\u25BABinary data (no translation)", 90)) << t_.pane();
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("Files: Macintosh to PC", true, 15000)) << t_.pane();
    ASSERT_TRUE(t_.shows("Alt+Q Quit")) << "the key line names it\n" << t_.pane();
    // The pane buttons show their letters.
    const std::string coloured = t_.pane_with_attributes();
    for (const char* label : {"Next drive", "Next disk", "Rebuild"})
        EXPECT_EQ(coloured.find(label), std::string::npos) << label << " has no hot letter shown\n" << coloured;

    t_.keys("F1");
    ASSERT_TRUE(t_.shows("F1 Topics")) << t_.pane();
    EXPECT_TRUE(t_.shows("The file panes show this PC's current folder")) << t_.pane();
    t_.keys("Escape");
    ASSERT_TRUE(t_.shows("F1 Topics", false)) << t_.pane();

    t_.keys("M-f");
    ASSERT_TRUE(t_.shows("Save settings")) << t_.pane();
    EXPECT_FALSE(t_.shows("PC format", true, 0)) << "not the Formats button\n" << t_.pane();
    t_.keys("Escape");
    ASSERT_TRUE(t_.shows("Save settings", false)) << t_.pane();

    t_.keys("M-q");
    ASSERT_TRUE(t_.shows("End it and quit?")) << "asked first, the link being open\n" << t_.pane();
    t_.keys("M-q");
    EXPECT_TRUE(t_.shows("exit=0", true, 15000)) << t_.pane();
}

}  // namespace
}  // namespace korvan::test
