// The demo as a new user plays it in a real terminal: KORVAN as master with
// korvan-peer serving a copy of the sample volume, the first format choice,
// both panes walked into a folder, two text files fetched from the Macintosh
// and recoded on the way, one sent back after the direction has changed, and
// a larger batch over a paced line whose progress bar is seen moving.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan::test {
namespace {

// The glyphs the program draws in a UTF-8 terminal: a list's cursor and the
// progress bar's cells.
constexpr const char* kCursor = "\xE2\x96\xBA";   // ►
constexpr const char* kBarDone = "\xE2\x96\x88";  // █
constexpr const char* kBarToDo = "\xE2\x96\x91";  // ░

// Rows of the status window (dialog 273) below its title line.
constexpr int kStatusLine2 = 8;
constexpr int kStatusLine4 = 10;
constexpr int kStatusCounter = 11;
constexpr int kStatusButtons = 13;
// The name dialog's source name and name field, below its heading line.
constexpr int kNameSource = 2;
constexpr int kNameField = 5;
// The format dialog's chosen names, above its direction line.
constexpr int kChosenFormats = -3;

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string row_of(const std::string& pane, int n) {
    const auto rows = rows_of(pane);
    return n >= 0 && n < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(n)] : std::string();
}

// What of a row lies inside the window in front, between the double lines
// of its frame (the whole row where it has none): the desktop around the
// windows is drawn in the shade that also marks what a progress bar has to do.
std::string inside_front_window(const std::string& row) {
    const std::string line = "\xE2\x95\x91";  // ║
    const size_t left = row.find(line), right = row.rfind(line);
    if (left == std::string::npos || right == left) return row;
    return row.substr(left + line.size(), right - left - line.size());
}

// The row `offset` rows below (above, when negative) the first row holding
// `anchor`, inside the window in front; empty when the anchor is not shown.
std::string row_near(const std::string& pane, const std::string& anchor, int offset) {
    const auto rows = rows_of(pane);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find(anchor) != std::string::npos)
            return inside_front_window(row_of(pane, static_cast<int>(i) + offset));
    return {};
}

// Polls until the row `offset` from the anchor's row holds `text`.
bool shows_near(const TmuxSession& t, const std::string& anchor, int offset, const std::string& text,
                int timeout_ms = 5000) {
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        if (row_near(t.pane(), anchor, offset).find(text) != std::string::npos) return true;
        ::poll(nullptr, 0, 20);
    }
    return false;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Where `text` first starts at or right of screen column `min_col`, in cells.
std::pair<int, int> find_from_column(const TmuxSession& t, const std::string& text, int min_col) {
    const auto rows = rows_of(t.pane());
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::string& line = rows[r];
        for (size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) {
            int col = 0;
            for (size_t i = 0; i < at; ++i)
                if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++col;
            if (col >= min_col) return {col, static_cast<int>(r)};
        }
    }
    return {-1, -1};
}

// A list line under the cursor, as a pane or a format list draws it.
std::string under_cursor(const std::string& line) { return std::string(kCursor) + line; }

class DemoInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        const std::string sample = bin_dir() + "/../sample-volume";
        ASSERT_TRUE(std::filesystem::is_directory(sample + "/Letters")) << "the sample volume is not built: " << sample;
        pc_ = dir_.file("pc");
        mac_ = dir_.file("mac");
        ASSERT_EQ(std::system(("mkdir -p " + pc_ + " " + mac_ + " && cp -R " + sample + "/. " + mac_).c_str()), 0);
    }

    // KORVAN as master, COM1 running `line` (a shell command) as the
    // Macintosh, C: the PC folder.
    void launch(const std::string& line) {
        const std::string script = "LC_ALL=C.UTF-8 KXCOM1=\"exec:" + line + "\" KXDRIVES=C=" + pc_ + " " + bin_dir() +
                                   "/korvan -C 2>" + dir_.file("err") + "; echo exit=$?; exec cat";
        ASSERT_TRUE(t_.launch(dir_.path(), script));
        ASSERT_TRUE(t_.shows("KORVAN 6.00")) << t_.pane();
    }
    std::string peer() const {
        std::string command = "'";
        command += bin_dir();
        command += "/korvan-peer' --volume 'Macintosh=";
        command += mac_;
        command += "' --log '";
        command += dir_.file("peer.log");
        command += "'";
        return command;
    }

    // Start, and the format dialog that the first opening of the panes
    // brings up: `left` chosen by the keys in the left list, `right` by a
    // click in the right list unless the left choice leaves only that one.
    void start_choosing(const std::string& left, const std::string& right) {
        t_.keys("Enter");  // Start, the default button
        ASSERT_TRUE(t_.shows("Macintosh format", true, 15000)) << "the format dialog opens first\n" << t_.pane();
        ASSERT_TRUE(t_.shows("PC format")) << t_.pane();
        ASSERT_TRUE(press_until(t_, "Down", under_cursor(left), 90)) << t_.pane();
        // The names of both choices stand on one line under the lists.
        auto both_chosen = [&] {
            const std::string chosen = row_near(t_.pane(), "Direction:", kChosenFormats);
            return left == right ? count_of(chosen, left) == 2
                                 : count_of(chosen, left) == 1 && count_of(chosen, right) == 1;
        };
        if (!both_chosen()) {
            const auto [left_col, left_row] = t_.find(under_cursor(left));
            ASSERT_GE(left_row, 0) << t_.pane();
            const auto [col, at] = find_from_column(t_, " " + right, left_col + 38);
            ASSERT_GE(at, 0) << "the right list offers " << right << "\n" << t_.pane();
            t_.click(col + 2, at);
        }
        bool chosen = both_chosen();
        for (int waited = 0; !chosen && waited <= 5000; waited += 20) {
            ::poll(nullptr, 0, 20);
            chosen = both_chosen();
        }
        ASSERT_TRUE(chosen) << "both sides chosen\n" << t_.pane();
        t_.keys("Enter");  // OK
        ASSERT_TRUE(t_.shows("Files: Macintosh to PC")) << t_.pane();
    }

    // Moves the focused pane's cursor down to `line` and opens it.
    void open_folder(const std::string& line, const std::string& path) {
        ASSERT_TRUE(press_until(t_, "Down", under_cursor(line), 20)) << t_.pane();
        t_.keys("Enter");
        ASSERT_TRUE(t_.shows(path)) << t_.pane();
    }

    // Presses Enter in the name dialog once it proposes a name for `source`.
    void confirm_name(const std::string& system, const std::string& source) {
        ASSERT_TRUE(shows_near(t_, "Name of the file on the " + system, kNameSource, source, 15000)) << t_.pane();
        t_.keys("Enter");
    }

    bool finished(int timeout_ms = 30000) const {
        return shows_near(t_, "File transfer", kStatusButtons, " OK ", timeout_ms);
    }

    void close_and_quit() {
        t_.keys("M-c");  // the panes' Close
        ASSERT_TRUE(t_.shows("Varnex/PC", true, 15000)) << "back in the controlling window\n" << t_.pane();
        t_.keys("M-q");
        EXPECT_TRUE(t_.shows("exit=0", true, 15000)) << t_.pane() << read_file(dir_.file("err"));
    }

    TempDir dir_;
    std::string pc_, mac_;
    TmuxSession t_;
};

// Mac Roman text as the Macintosh keeps it, and the same text on the PC in
// code page 437 with CR LF line ends. The hex escapes stand alone where a
// letter after them could be read as another digit.
const std::string kMenuMac =
    "Caf\x8E cr\x8Fme br\x9El\x8E"
    "e\rNa\x95ve fa\x8D"
    "ade\r";
const std::string kMenuPc =
    "Caf\x82 cr\x8Ame br\x96l\x82"
    "e\r\nNa\x8Bve fa\x87"
    "ade\r\n";
const std::string kGrussMac =
    "Gr\x9A\xA7"
    "e aus M\x9Fnchen\rK\x8Ase f\x9Fr \x80rger\r";
const std::string kGrussPc =
    "Gr\x94\xE1"
    "e aus M\x81nchen\r\nK\x84se f\x81r \x8Erger\r\n";
const std::string kLetterPc =
    "Sch\x94ne Gr\x81\xE1"
    "e\r\nD\x82j\x85 vu\r\n";
const std::string kLetterMac =
    "Sch\x9Ane Gr\x9F\xA7"
    "e\rD\x8Ej\x88 vu\r";

TEST_F(DemoInTmux, TextFilesFetchedRecodedAndOneSentBackAfterTheDirectionChanges) {
    write_file(mac_ + "/Letters/Menu.txt", kMenuMac);
    write_file(mac_ + "/Letters/Gruss.txt", kGrussMac);
    write_file(pc_ + "/NOTES.TXT", "Notes kept on the PC.\r\n");
    ASSERT_EQ(std::system(("mkdir -p " + pc_ + "/INBOX").c_str()), 0);
    write_file(pc_ + "/INBOX/LETTER.TXT", kLetterPc);

    launch(peer());
    start_choosing("Plain text", "Plain text");
    const std::string headers = row_near(t_.pane(), "Files: Macintosh to PC", 1);
    EXPECT_NE(headers.find(" PC "), std::string::npos) << t_.pane();
    EXPECT_NE(headers.find(" Macintosh "), std::string::npos) << t_.pane();
    for (const char* shown : {"[ Documents ]", "[ Letters ]", "[ Spreadsheets ]", "[ INBOX ]", " NOTES.TXT"})
        EXPECT_TRUE(t_.shows(shown)) << shown << "\n" << t_.pane();

    // The Macintosh's pane has the cursor first; Tab goes to the PC's.
    ASSERT_TRUE(t_.shows(under_cursor("[/] Top of the volume"))) << t_.pane();
    open_folder("[ Letters ]", "Macintosh:\\Letters");
    EXPECT_TRUE(t_.shows(" Menu.txt")) << t_.pane();
    t_.keys("Tab");
    ASSERT_TRUE(t_.shows(under_cursor("[\\] Top of the drive"))) << t_.pane();
    open_folder("[ INBOX ]", "C:\\INBOX");
    EXPECT_TRUE(t_.shows(" LETTER.TXT")) << t_.pane();
    EXPECT_FALSE(t_.shows(" NOTES.TXT", true, 0)) << t_.pane();
    t_.keys("Tab");

    ASSERT_TRUE(press_until(t_, "Down", under_cursor(" Gruss.txt"), 10)) << t_.pane();
    t_.keys("Insert");
    t_.keys("Insert");
    // Less than half a kilobyte is said in bytes.
    const std::string total = std::to_string(kMenuMac.size() + kGrussMac.size());
    ASSERT_TRUE(t_.shows("2 selected, " + total + " bytes")) << t_.pane();
    t_.keys("F5");
    confirm_name("PC", "Gruss.txt");
    confirm_name("PC", "Menu.txt");
    ASSERT_TRUE(finished()) << t_.pane();
    EXPECT_NE(row_near(t_.pane(), "File transfer", kStatusCounter)
                  .find("2 transferred, 0 failed, 0 not tried; " + total + "/" + total + " bytes"),
              std::string::npos)
        << t_.pane();
    const std::string bar = row_near(t_.pane(), "File transfer", kStatusLine4);
    EXPECT_NE(bar.find("100%"), std::string::npos) << t_.pane();
    EXPECT_EQ(count_of(bar, kBarDone), 20u) << "a full bar\n" << t_.pane();
    EXPECT_EQ(count_of(bar, kBarToDo), 0u) << t_.pane();
    EXPECT_TRUE(shows_near(t_, "File transfer", kStatusLine2, "Transferred")) << t_.pane();

    t_.keys("Enter");  // the status window's OK
    ASSERT_TRUE(t_.shows("File transfer", false)) << t_.pane();
    EXPECT_TRUE(t_.shows(" GRUSS.TXT")) << "the PC's pane re-read its folder\n" << t_.pane();
    EXPECT_TRUE(t_.shows(" MENU.TXT")) << t_.pane();
    EXPECT_EQ(read_file(pc_ + "/INBOX/GRUSS.TXT"), kGrussPc);
    EXPECT_EQ(read_file(pc_ + "/INBOX/MENU.TXT"), kMenuPc);

    // The other way: the direction from the menu's format dialog.
    t_.keys("F10");
    t_.keys("o");
    ASSERT_TRUE(t_.shows("Macintosh format")) << t_.pane();
    t_.keys("M-d");
    ASSERT_TRUE(shows_near(t_, "Direction:", 0, "PC to Macintosh")) << t_.pane();
    const auto [dcol, drow] = t_.find("Direction:");
    const auto [ok_col, ok_row] = find_from_column(t_, " OK ", dcol);
    ASSERT_EQ(ok_row, drow) << t_.pane();
    t_.click(ok_col + 1, ok_row);
    ASSERT_TRUE(t_.shows("Files: PC to Macintosh")) << t_.pane();

    // The Macintosh's files are no longer selectable, the PC's are; the
    // keyboard is on the PC's pane, the source pane now.
    ASSERT_TRUE(press_until(t_, "Up", under_cursor("[\\] Top of the drive"), 10)) << "the PC's pane has the cursor\n"
                                                                                  << t_.pane();
    ASSERT_TRUE(press_until(t_, "Down", under_cursor(" LETTER.TXT"), 10)) << t_.pane();
    t_.keys("Insert");
    ASSERT_TRUE(t_.shows("1 selected, " + std::to_string(kLetterPc.size()) + " bytes")) << t_.pane();
    t_.keys("F5");
    ASSERT_TRUE(shows_near(t_, "Name of the file on the Macintosh", kNameSource, "LETTER.TXT", 15000)) << t_.pane();
    t_.keys("-l 'Letter from the PC'");  // replaces the proposed name, selected whole
    ASSERT_TRUE(shows_near(t_, "Name of the file on the Macintosh", kNameField, "Letter from the PC")) << t_.pane();
    t_.keys("Enter");
    ASSERT_TRUE(finished()) << t_.pane();
    EXPECT_TRUE(shows_near(t_, "File transfer", kStatusLine2, "Transferred")) << t_.pane();
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("File transfer", false)) << t_.pane();
    EXPECT_TRUE(t_.shows(" Letter from the PC")) << "the Macintosh's pane re-read its folder\n" << t_.pane();
    EXPECT_EQ(read_file(mac_ + "/Letters/Letter from the PC"), kLetterMac);

    close_and_quit();
    const std::string log = read_file(dir_.file("KORVAN.LOG"));
    for (const char* entry : {"File panes open", "From: Gruss.txt", "To: Letter from the PC", "File panes closed"})
        EXPECT_NE(log.find(entry), std::string::npos) << entry << "\n" << log;
}

// Cells of a captured row (UTF-8 characters).
int cells_of(const std::string& row) {
    int n = 0;
    for (unsigned char c : row)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The rows of the pane that hold `text`.
int rows_holding(const std::string& pane, const std::string& text) {
    int n = 0;
    for (const std::string& row : rows_of(pane))
        if (row.find(text) != std::string::npos) ++n;
    return n;
}

// On a 120x40 terminal the panes take the whole of it: two panes of half the
// width, list rows for a long folder, a Macintosh name in the Macintosh's
// characters with its size beside it; marks that Esc leaves alone and that
// go from the files once they have arrived.
TEST_F(DemoInTmux, AtOneHundredTwentyByFortyThePanesUseTheWholeTerminalAndMarksBehave) {
    constexpr int kFiles = 30;
    for (int i = 0; i < kFiles; ++i) write_file(pc_ + "/FILE" + std::to_string(10 + i) + ".TXT", "x");
    write_file(mac_ + "/Letters/Menu.txt", kMenuMac);
    write_file(mac_ + "/Letters/Gruss.txt", kGrussMac);
    launch(peer());
    t_.resize(120, 40);
    start_choosing("Plain text", "Plain text");

    const std::string top = row_near(t_.pane(), "Files: Macintosh to PC", 0);
    ASSERT_FALSE(top.empty()) << t_.pane();
    EXPECT_EQ(top.rfind("\xE2\x95\x94", 0), 0u) << "the frame starts at the left edge\n" << t_.pane();  // ╔
    EXPECT_EQ(cells_of(top), 120) << t_.pane();
    EXPECT_NE(top.find("\xE2\x95\x97"), std::string::npos) << t_.pane();  // ╗ at its right end
    // The PC's folder fills its list: every file shows, more than the 14
    // rows of the 80x25 screen.
    EXPECT_GE(rows_holding(t_.pane(), " FILE"), 24) << t_.pane();
    // The two panes split the width: the Macintosh's header stands in the
    // right half.
    EXPECT_GE(find_from_column(t_, "Macintosh", 60).second, 0) << t_.pane();

    open_folder("[ Letters ]", "Macintosh:\\Letters");
    // The whole row, frame included: the size column ends at the frame.
    const auto rows = rows_of(t_.pane());
    const auto zoe_row = std::find_if(rows.begin(), rows.end(), [](const std::string& r) {
        return r.find("Dear Zo\xC3\xAB.txt") != std::string::npos;
    });  // ë, not the PC's æ
    const std::string zoe = zoe_row == rows.end() ? std::string() : *zoe_row;
    ASSERT_FALSE(zoe.empty()) << t_.pane();
    const std::string size = std::to_string(std::filesystem::file_size(mac_ + "/Letters/Dear Zo\xC3\xAB.txt"));
    const std::regex sized(".*Dear Zo\xC3\xAB\\.txt +" + size + " \xE2\x95\x91.*");  // size, then the frame ║
    EXPECT_TRUE(std::regex_match(zoe, sized)) << zoe << "\n" << t_.pane();

    ASSERT_TRUE(press_until(t_, "Down", under_cursor(" Gruss.txt"), 10)) << t_.pane();
    t_.keys("Insert");
    t_.keys("Insert");
    ASSERT_TRUE(t_.shows("2 selected")) << t_.pane();
    t_.keys("Escape");
    // Esc is no command of the panes: the marks stay, shown by their "*",
    // and the cursor where it was (Up, typed after Esc, moves it from there).
    t_.keys("Up");
    ASSERT_TRUE(t_.shows(under_cursor("*Gruss.txt"))) << t_.pane();
    EXPECT_TRUE(t_.shows("2 selected")) << t_.pane();
    EXPECT_TRUE(t_.shows("*Gruss.txt")) << t_.pane();
    EXPECT_TRUE(t_.shows("*Menu.txt")) << t_.pane();

    t_.keys("F5");
    confirm_name("PC", "Gruss.txt");
    confirm_name("PC", "Menu.txt");
    ASSERT_TRUE(finished()) << t_.pane();
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("File transfer", false)) << t_.pane();
    EXPECT_TRUE(t_.shows("*Gruss.txt", false)) << "the files that arrived are unmarked\n" << t_.pane();
    EXPECT_TRUE(t_.shows("*Menu.txt", false)) << t_.pane();
    EXPECT_TRUE(t_.shows(" selected", false)) << t_.pane();

    // A resize lays the panes out again at once; below 80x25 the size
    // message stands in for them until the terminal grows.
    t_.resize(70, 20);
    EXPECT_TRUE(t_.shows("KORVAN needs at least 80x25; this is 70x20")) << t_.pane();
    t_.resize(100, 30);
    ASSERT_TRUE(t_.shows("Files: Macintosh to PC")) << t_.pane();
    const std::string narrower = row_near(t_.pane(), "Files: Macintosh to PC", 0);
    EXPECT_EQ(cells_of(narrower), 100) << t_.pane();
    EXPECT_EQ(narrower.rfind("\xE2\x95\x94", 0), 0u) << t_.pane();
    EXPECT_TRUE(t_.shows("Dear Zo\xC3\xAB.txt")) << t_.pane();
    close_and_quit();
}

TEST_F(DemoInTmux, ProgressBarMovesThroughALargeFileOnAPacedLine) {
    const std::string data = seeded_bytes(200 * 1024, 13);
    write_file(mac_ + "/Pictures/Big.bin", data);
    // About 100 KB a second: the file takes two seconds, long enough for the
    // bar to be seen part way.
    std::string line = "'";
    line += bin_dir();
    line += "/korvan-line' --rate 1000000 fd:0 \\\"exec:";
    line += peer();
    line += "\\\"";
    launch(line);
    start_choosing("Binary data (no translation)", "Binary data (no translation)");
    open_folder("[ Pictures ]", "Macintosh:\\Pictures");
    ASSERT_TRUE(press_until(t_, "Down", under_cursor(" Big.bin"), 10)) << t_.pane();
    t_.keys("Insert");
    ASSERT_TRUE(t_.shows("1 selected, 200 KB")) << t_.pane();
    t_.keys("F5");
    confirm_name("PC", "Big.bin");

    // Line 4 of the status window while the file moves: the bar's
    // percentages, told from the Macintosh's own progress texts (which take
    // the line while it works) by the bar's cells.
    std::set<int> part_way;
    std::string last;
    const std::regex percent(" ([0-9]{1,3})%");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        const std::string pane = t_.pane();
        const std::string line4 = row_near(pane, "File transfer", kStatusLine4);
        std::smatch m;
        if (line4.find(kBarToDo) != std::string::npos && std::regex_search(line4, m, percent)) {
            part_way.insert(std::stoi(m[1].str()));
            last = line4;
        }
        done = row_near(pane, "File transfer", kStatusButtons).find(" OK ") != std::string::npos;
        if (!done) ::poll(nullptr, 0, 20);
    }
    ASSERT_TRUE(done) << t_.pane();
    EXPECT_GE(part_way.size(), 2u) << "the bar seen at fewer than two points before the end; last: " << last;
    for (int p : part_way) EXPECT_LT(p, 100) << last;
    const std::string bar = row_near(t_.pane(), "File transfer", kStatusLine4);
    EXPECT_NE(bar.find("100%"), std::string::npos) << t_.pane();
    EXPECT_EQ(count_of(bar, kBarDone), 20u) << t_.pane();
    EXPECT_TRUE(shows_near(t_, "File transfer", kStatusLine2, "Transferred")) << t_.pane();

    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("File transfer", false)) << t_.pane();
    EXPECT_TRUE(t_.shows(" BIG.BIN")) << t_.pane();
    EXPECT_EQ(read_file(pc_ + "/BIG.BIN"), data);
    close_and_quit();
}

}  // namespace
}  // namespace korvan::test
