// The file panes on the headless toolkit against korvan-peer (a program of
// its own) on a socket line: a PC drive C: on a folder, the peer's volume on
// another, the panes opened as the controlling window opens them, and helpers
// that read and pick the lines of the two lists.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "line/line.h"
#include "panes/panes.h"
#include "platform/ui/toolkit.h"
#include "support/testenv.h"

namespace korvan::test {

class PanesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the peer serving `mac` as the volume "Mac" (with `extra`
    // options) and prepares the settings for a master on that line.
    void startPeer(const std::vector<std::string>& extra = {});
    // A line with nobody at the other end.
    void startWithoutPeer();
    // The peer goes away as a cut cable would take it.
    void killPeer();
    // startPeer, then the panes opened; the window they opened in.
    Window openPanes(bool localMode = false);

    // Every line of a list, and the selected ones, up to their size column
    // (a file line's name stands before a tab, its size after it).
    std::vector<std::string> lines(int list) const;
    std::vector<std::string> selected(int list) const;
    // The index of the line `text`; fails the test when there is none.
    int lineOf(int list, const std::string& text) const;
    // Toggles the line as a click in a multiple-choice list does and tells
    // the window, with `info` as the click's event information.
    void toggle(int list, const std::string& text, long info = 0);
    // A real click on the screen on the line `text` of a list.
    void click(int list, const std::string& text, bool doubleClick = false);

    // The names of a context's path from the drive down.
    static std::vector<std::string> pathNames(const FsContext& fs);
    // A control's text with the spaces around it removed.
    std::string itemText(int control) const;
    size_t inLog(const std::string& text) const;
    std::string log() const;

    static void writeFile(const std::string& path, const std::string& data);
    static std::string folderLine(const std::string& name) { return "[ " + name + " ]"; }
    static std::string fileLine(const std::string& name) { return " " + name; }

    TempDir dir_;
    const std::string pc = dir_.file("pc"), mac = dir_.file("mac");
    Window panes = 0;
    // How often the panes opened the format dialog, and what the stored
    // choice is taken to be on each side.
    int formatDialogs = 0;
    bool choiceValidOnPc = true;
    // What the format dialog sets when it is opened (0: nothing).
    int16_t dialogLeftFormat = 0, dialogRightFormat = 0;
    std::string password = "panes";

private:
    line::SocketLine line_;
    pid_t peer_ = -1;
    std::string savedCwd_;
};

// The text with the spaces around it removed.
std::string trimmed(std::string_view text);

}  // namespace korvan::test
