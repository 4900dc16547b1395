// The Transfer button: the source pane's selected files handed to the
// transfer engine with the panes' formats, and the question asked first
// while the format choice is not settled.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "panes/panes_fixture.h"
#include "platform/ui/headless.h"
#include "platform/ui/state.h"
#include "resources/control_record.h"
#include "resources/strings.h"
#include "xfer/transfer_dialogs.h"

namespace korvan::test {
namespace {

// The files of a volume's folder, without the peer's files of Finder codes.
std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with("._")) names.insert(name);
    }
    return names;
}

class Transfer : public PanesTest {
protected:
    void SetUp() override {
        PanesTest::SetUp();
        std::filesystem::create_directories(pc + "/SUB");
        writeFile(pc + "/ONE.TXT", "one\r\n");
        writeFile(pc + "/TWO.TXT", "two\r\n");
        writeFile(pc + "/THREE.TXT", "three\r\n");
    }
};

TEST_F(Transfer, SendsTheSelectedFilesAndLeavesTheFoldersAndTheRest) {
    openPanes();
    toggle(kPanesLeftList, " ONE.TXT");
    toggle(kPanesLeftList, " THREE.TXT");
    post_command(panes, kPanesTransfer);
    EXPECT_EQ(namesIn(mac), (std::set<std::string>{"ONE.TXT", "THREE.TXT"}));
    EXPECT_EQ(read_file(mac + "/ONE.TXT"), "one\r");
    EXPECT_TRUE(xfer_status_is_finished());
    // The panes are in charge again beside the finished status window.
    EXPECT_TRUE(is_window_enabled(panes));
    EXPECT_EQ(Controlling_Window(), kFilePanesId);
    EXPECT_EQ(headless::errors(), std::vector<std::string>{});
    EXPECT_EQ(headless::dry_cancels(), 0);
}

// Once the batch is over the files that arrived are unmarked; one that
// failed stays marked for another try.
TEST_F(Transfer, UnmarksTheFilesThatArrivedAndLeavesTheFailedOneMarked) {
    openPanes();
    for (const char* line : {" ONE.TXT", " THREE.TXT", " TWO.TXT"}) toggle(kPanesLeftList, line);
    // Gone from the disk after it was listed: its transfer fails, the last
    // of the batch, without the continue dialog.
    std::filesystem::remove(pc + "/TWO.TXT");
    post_command(panes, kPanesTransfer);
    EXPECT_EQ(namesIn(mac), (std::set<std::string>{"ONE.TXT", "THREE.TXT"}));
    EXPECT_EQ(selected(kPanesLeftList), std::vector<std::string>{" TWO.TXT"});
    EXPECT_EQ(headless::dry_cancels(), 0);
}

// The batch goes in the order of the list, whatever the order of the marking.
TEST_F(Transfer, SendsTheMarkedFilesInTheOrderOfTheList) {
    openPanes();
    toggle(kPanesLeftList, " TWO.TXT");
    toggle(kPanesLeftList, " ONE.TXT");
    post_command(panes, kPanesTransfer);
    const std::string all = log();
    const size_t one = all.find("To: ONE.TXT"), two = all.find("To: TWO.TXT");
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(two, std::string::npos);
    EXPECT_LT(one, two);
    EXPECT_EQ(namesIn(mac), (std::set<std::string>{"ONE.TXT", "TWO.TXT"}));
}

// Without a format on both sides (the dialog cancelled as the panes opened)
// nothing goes to the peer: the dialog is offered again, and the transfer
// runs once it gives both.
TEST_F(Transfer, WaitsForAFormatOnBothSides) {
    startPeer();
    theSettings.right_format = 0;
    ASSERT_TRUE(open_panes(0));
    panes = panes_window();
    ASSERT_EQ(formatDialogs, 1);
    toggle(kPanesLeftList, " ONE.TXT");
    post_command(panes, kPanesTransfer);
    EXPECT_EQ(formatDialogs, 2);
    EXPECT_EQ(headless::errors(), std::vector<std::string>{get_string(814)});
    EXPECT_EQ(xfer_status_window(), 0) << "no batch was started";
    EXPECT_EQ(namesIn(mac), std::set<std::string>{});

    dialogRightFormat = theSettings.left_format;
    post_command(panes, kPanesTransfer);
    EXPECT_EQ(formatDialogs, 3);
    EXPECT_EQ(namesIn(mac), std::set<std::string>{"ONE.TXT"});
}

TEST_F(Transfer, ReceivesTheSelectedFilesOfThePeerWhenTheDirectionTurns) {
    writeFile(mac + "/Letter", "Dear\r");
    writeFile(mac + "/Other", "x");
    openPanes();
    theSettings.direction = kRightToLeft;
    post_command(panes, kPanesSettingsChanged);
    toggle(kPanesRightList, " Letter");
    post_command(panes, kPanesTransfer);
    EXPECT_EQ(read_file(pc + "/LETTER"), "Dear\r\n");
    EXPECT_FALSE(std::filesystem::exists(pc + "/OTHER"));
    EXPECT_EQ(headless::errors(), std::vector<std::string>{});
}

// A Macintosh name is Mac Roman ("Zo\x91" is "Zoë"): the right pane and the
// transfer window read it so, and the log spells it in UTF-8; the PC name it
// becomes is the PC's.
TEST_F(Transfer, MacintoshNamesAreReadInTheMacintoshsCharacters) {
    writeFile(mac + "/Zo\xC3\xAB", "Dear\r");  // the volume folder keeps host names in UTF-8
    openPanes();
    EXPECT_EQ(ui::find_control(panes, kPanesRightList)->page, CodePage::MacRoman);
    EXPECT_EQ(ui::find_control(panes, kPanesLeftList)->page, CodePage::Cp437);
    theSettings.direction = kRightToLeft;
    post_command(panes, kPanesSettingsChanged);
    toggle(kPanesRightList, " Zo\x91");
    post_command(panes, kPanesTransfer);
    const Window status = xfer_status_window();
    ASSERT_NE(status, 0);
    EXPECT_NE(get_item_text(status, kItemSource).find("Zo\x91"), std::string::npos);
    EXPECT_EQ(ui::find_control(status, kItemSource)->page, CodePage::MacRoman);
    EXPECT_EQ(ui::find_control(status, kItemTarget)->page, CodePage::Cp437);
    EXPECT_NE(log().find("Zo\xC3\xAB"), std::string::npos) << log();
    EXPECT_EQ(log().find("Zo\x91"), std::string::npos) << "no Mac Roman byte in the log";
    EXPECT_EQ(headless::errors(), std::vector<std::string>{});
    // On a PC drive the right pane reads its names as the PC's again.
    post_command(panes, kPanesRightOnPc);
    EXPECT_EQ(ui::find_control(panes, kPanesRightList)->page, CodePage::Cp437);
}

// With a PC drive in the right pane the files go from one PC folder to the
// other through the peer's session, which waits aside meanwhile and is
// whole again afterwards.
TEST_F(Transfer, BetweenTwoPcFoldersGoesThroughTheParkedSession) {
    std::filesystem::create_directories(mac + "/Folder");
    startPeer();
    theSettings.left_format = 51;
    theSettings.right_format = 51;
    ASSERT_TRUE(open_panes(0));
    panes = panes_window();
    post_command(panes, kPanesRightOnPc);
    toggle(kPanesRightList, "[ SUB ]");
    post_command(panes, kPanesRightOpen);
    ASSERT_EQ(pathNames(right_context()), (std::vector<std::string>{"C:", "SUB"}));
    toggle(kPanesLeftList, " TWO.TXT");
    post_command(panes, kPanesTransfer);
    EXPECT_EQ(read_file(pc + "/SUB/TWO.TXT"), "two\r\n");
    EXPECT_EQ(namesIn(mac), (std::set<std::string>{"Folder"}));
    post_command(panes, kPanesRightOnPeer);
    toggle(kPanesRightList, "[ Folder ]");
    post_command(panes, kPanesRightOpen);
    EXPECT_EQ(pathNames(right_context()), (std::vector<std::string>{"Mac", "Folder"}));
    EXPECT_EQ(headless::errors(), std::vector<std::string>{});
}

// While the format choice is unsettled the user is asked first; only the
// Transfer button goes on.
struct AskCase {
    const char* what;
    std::vector<int> keys;
    bool transfers;
};

void PrintTo(const AskCase& c, std::ostream* os) { *os << c.what; }

class UnsettledFormats : public Transfer, public ::testing::WithParamInterface<AskCase> {};

TEST_P(UnsettledFormats, AskBeforeTheTransfer) {
    const AskCase& c = GetParam();
    int asked = 0;
    set_format_chooser({[](bool) {}, [](bool) { return true; },
                        [&asked] {
                            ++asked;
                            return true;
                        },
                        [] {}});
    openPanes();
    toggle(kPanesLeftList, " TWO.TXT");
    for (int key : c.keys) headless::feed_key(key);
    post_command(panes, kPanesTransfer);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(headless::pending(), 0u);
    EXPECT_EQ(headless::dry_cancels(), 0);
    EXPECT_EQ(namesIn(mac), c.transfers ? std::set<std::string>{"TWO.TXT"} : std::set<std::string>{});
    EXPECT_EQ(xfer_status_window() != 0, c.transfers);
    EXPECT_TRUE(is_window_enabled(panes));
}

INSTANTIATE_TEST_SUITE_P(Answers, UnsettledFormats,
                         ::testing::Values(AskCase{"CancelButton", {K_ENTER}, false}, AskCase{"Escape", {K_ESC}, false},
                                           AskCase{"TransferButton", {K_TAB, K_ENTER}, true}),
                         [](const ::testing::TestParamInfo<AskCase>& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace korvan::test
