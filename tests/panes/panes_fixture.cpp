// The shared rig of the file panes' tests: korvan-peer forked on a socket
// line, the settings of a master on it, and the panes' lists read and picked.
#include "panes/panes_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "conn/settings.h"
#include "panes/link_window.h"
#include "platform/dos.h"
#include "platform/ui/headless.h"
#include "support/korvan_state.h"
#include "xfer/progress.h"
#include "xfer/transfer.h"
#include "xfer/transfer_dialogs.h"

namespace korvan::test {

// Cuts only spaces, so tabs stay. Text made of nothing but spaces comes back empty.
std::string trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

void PanesTest::SetUp() {
    std::filesystem::create_directories(pc);
    std::filesystem::create_directories(mac);
    ::setenv("KXDRIVES", ("C=" + pc).c_str(), 1);
    // The log goes beside the drive's folder, not into it.
    ASSERT_NO_FATAL_FAILURE(startHeadlessMaster(dir_.path(), savedCwd_));
    ASSERT_TRUE(load_menu_bar(9001));
    panes_reset();
    link_window_reset();
    transfer_reset();
    xfer_dialogs_reset();
    xfer_progress_reset();
    // The callbacks hold this fixture's `this`, so TearDown must replace them before the fixture
    // is destroyed.
    set_format_chooser({
        [this](bool) {
            ++formatDialogs;
            // A zero leaves the stored format as it was, which makes the opened dialog act as if
            // it had been cancelled.
            if (dialogLeftFormat != 0) theSettings.left_format = dialogLeftFormat;
            if (dialogRightFormat != 0) theSettings.right_format = dialogRightFormat;
        },
        [this](bool rightOnPc) { return !rightOnPc || choiceValidOnPc; },
        [] { return false; },
        [] {},
    });
}

void PanesTest::TearDown() {
    // Windows close first, while the peer and the line still exist.
    close_panes();
    xfer_status_close();
    set_format_chooser({});
    // With no peer peer_ is -1, and kill(-1) would signal every process this user may signal.
    if (peer_ > 0) {
        ::kill(peer_, SIGKILL);
        ::waitpid(peer_, nullptr, 0);
    }
    // A test that never started a line has no object here to stop.
    if (line_.line) line_.line->stop();
    endHeadlessMaster(savedCwd_);
}

namespace {

// A master on a direct cable at the line's speed, the formats chosen, so
// that no format dialog opens unasked.
void masterSettings(const std::string& password, int fd) {
    dos_reset();
    resetKorvanOnLine(kLinkMaster, password.c_str(), "fd:" + std::to_string(fd));
    theSettings.via = kViaCable;
    theSettings.direction = kLeftToRight;
    theSettings.open_mode = kOpenDoubleClick;
    theSettings.left_format = 41;
    theSettings.right_format = 41;
    theSettings.check_names = 1;
    theSettings.auto_rename = 1;
    theSettings.replace_existing = 0;
    installProgramStopCheck();
}

}  // namespace

// masterSettings runs last and overwrites the formats, direction and open mode, so a test changes
// theSettings after this call and before open_panes.
void PanesTest::startPeer(const std::vector<std::string>& extra) {
    line_ = line::make_socket_line(line::LineOptions{});
    std::vector<std::string> args = {"--volume", "Mac=" + mac, "--block-size", "1024", "--once"};
    args.insert(args.end(), extra.begin(), extra.end());
    // A --password in `extra` goes to the peer alone; the master still uses `password`, so the two
    // can be made to differ.
    if (std::find(extra.begin(), extra.end(), "--password") == extra.end()) {
        args.emplace_back("--password");
        args.push_back(password);
    }
    // The child keeps its own copy of the descriptor. Ours is closed next, since a copy left open
    // here would hide the peer's death from the master's end.
    peer_ = start_on_line(line_.b_fd, "korvan-peer", args);
    ::close(line_.b_fd);
    line_.b_fd = -1;
    masterSettings(password, line_.a_fd);
}

void PanesTest::startWithoutPeer() {
    line_ = line::make_socket_line(line::LineOptions{});
    ::close(line_.b_fd);
    line_.b_fd = -1;
    masterSettings(password, line_.a_fd);
}

void PanesTest::killPeer() {
    ASSERT_GT(peer_, 0);
    ::kill(peer_, SIGKILL);
    ::waitpid(peer_, nullptr, 0);
    // The process has been reaped and its number may be reused, so TearDown must not signal it
    // again.
    peer_ = -1;
}

Window PanesTest::openPanes(bool localMode) {
    startPeer();
    // EXPECT, because gtest's fatal assertions need a void function. After a failure the caller
    // still goes on, possibly with a window of 0.
    EXPECT_TRUE(open_panes(0, localMode)) << (headless::errors().empty() ? "" : headless::errors().back());
    panes = panes_window();
    EXPECT_NE(panes, 0);
    return panes;
}

namespace {
// A line without a separator comes back whole, because find gives npos and substr then takes
// everything.
std::string before_columns(const std::string& line) { return line.substr(0, line.find(kColumnSeparator)); }
}  // namespace

std::vector<std::string> PanesTest::lines(int list) const {
    std::vector<std::string> all;
    const int n = lbox_count_all(panes, list);
    // A negative count cast to size_t would become a huge reservation.
    all.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) all.push_back(before_columns(lbox_get_elt(panes, list, i)));
    return all;
}

std::vector<std::string> PanesTest::selected(int list) const {
    std::vector<std::string> sel;
    for (int i : lbox_get_sel_index(panes, list)) sel.push_back(before_columns(lbox_get_elt(panes, list, i)));
    return sel;
}

// The match is exact, including a file line's leading space, and the first of several equal lines
// wins.
int PanesTest::lineOf(int list, const std::string& text) const {
    const std::vector<std::string> all = lines(list);
    const auto at = std::find(all.begin(), all.end(), text);
    EXPECT_NE(at, all.end()) << "no line \"" << text << "\" in list " << list;
    return at == all.end() ? -1 : static_cast<int>(at - all.begin());
}

void PanesTest::toggle(int list, const std::string& text, long info) {
    const int line = lineOf(list, text);
    if (line < 0) return;
    const std::vector<int> sel = lbox_get_sel_index(panes, list);
    // Read before the change, since the new state is its opposite.
    const bool on = std::find(sel.begin(), sel.end(), line) != sel.end();
    lbox_set_cursor(panes, list, line);
    lbox_set_sel(panes, list, line, !on);
    // The handler runs after the list has changed, so it sees the new mark and can apply the
    // selection rules to it. No event flush is needed.
    panes_handler(panes, list, info);
}

void PanesTest::click(int list, const std::string& text, bool doubleClick) {
    // Both lists show their fixed lines on the same rows: look for the text
    // in the list's own half of the screen.
    const int from = list == kPanesLeftList ? 0 : 40;
    for (int row = 0; row < 25; ++row) {
        const std::string r = headless::row(row).substr(static_cast<size_t>(from), 38);
        const size_t col = r.find(text);
        if (col == std::string::npos) continue;
        // Text found at col 2 of the right half gives 40 + 2 + 1 = 43, one column past its start.
        // The topmost row containing the text is the one clicked.
        headless::feed_click(from + static_cast<int>(col) + 1, row, doubleClick);
        flush_events();
        return;
    }
    ADD_FAILURE() << "\"" << text << "\" is not on the screen";
}

std::vector<std::string> PanesTest::pathNames(const FsContext& fs) {
    std::vector<std::string> names;
    for (const FsEntry& e : fs.path) names.push_back(e.name);
    return names;
}

std::string PanesTest::itemText(int control) const { return trimmed(get_item_text(panes, control)); }

std::string PanesTest::log() const { return read_file(dir_.file("KORVAN.LOG")); }

size_t PanesTest::inLog(const std::string& text) const {
    const std::string all = log();
    size_t n = 0;
    // Stepping by one counts overlapping matches too: "aa" is found twice in "aaa".
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

void PanesTest::writeFile(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps "\r\n" and "\r" exactly as given. An existing file is replaced, and the
    // temporary stream closes at the end of the statement, so the data is written out before the
    // return.
    std::ofstream(path, std::ios::binary) << data;
}

}  // namespace korvan::test
