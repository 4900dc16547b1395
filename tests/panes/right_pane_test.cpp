// The right pane turned to a PC drive and back to the peer's volume, with
// the menu's check marks and the format check that follow it, and the
// local mode in which it serves a PC drive from the opening on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "panes/panes_fixture.h"
#include "platform/ui/headless.h"
#include "resources/strings.h"
#include "xfer/formats.h"
#include "xfer/transfer_dialogs.h"

namespace korvan::test {
namespace {

using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;
// Exactly one of these two items is expected to carry the mark at a time, so the tests read both
// and catch a mark left behind.
constexpr int kMenuRightOnPc = 1033, kMenuRightOnPeer = 1032;

// A missing item fails the test but does not stop it. It then counts as unchecked, and the &&
// keeps the empty result from being read.
bool checked(int item) {
    const auto found = find_menu_item(item);
    EXPECT_TRUE(found.has_value()) << "menu item " << item;
    return found && found->checked;
}

class RightPane : public PanesTest {
protected:
    void SetUp() override {
        PanesTest::SetUp();
        std::filesystem::create_directories(pc + "/OUT");
        writeFile(pc + "/DATA.BIN", seeded_bytes(3000, 1));
        // This makes Letters on the way to Old, so the folder is there when Dear.txt is written
        // into it.
        std::filesystem::create_directories(mac + "/Letters/Old");
        writeFile(mac + "/Letters/Dear.txt", "x");
        writeFile(mac + "/top.txt", "x");
    }
};

TEST_F(RightPane, APcDriveAndBackRestoresThePeersFolderAndListsItAgain) {
    openPanes();
    toggle(kPanesRightList, "[ Letters ]");
    post_command(panes, kPanesRightOpen);
    const Names peerPath = pathNames(right_context());
    ASSERT_EQ(peerPath, (Names{"Mac", "Letters"}));
    // Read untrimmed, unlike itemText, so the comparison after the return covers the spacing as
    // well.
    const std::string pathLine = get_item_text(panes, kPanesRightPath);
    const Lines peerLines = lines(kPanesRightList);
    EXPECT_TRUE(checked(kMenuRightOnPeer));
    EXPECT_FALSE(checked(kMenuRightOnPc));

    post_command(panes, kPanesRightOnPc);
    ASSERT_TRUE(right_pane_on_pc());
    EXPECT_EQ(right_context().server, FsServer::Local);
    EXPECT_EQ(pathNames(right_context()), Names{"C:"});
    // A PC drive in the right pane has its own pair of fixed lines, 871 and 872, where the left
    // pane shows 851 and 852.
    EXPECT_EQ(lines(kPanesRightList), (Lines{get_string(871), get_string(872), "[ OUT ]", " DATA.BIN"}));
    EXPECT_EQ(itemText(kPanesRightPath), "C:");
    EXPECT_EQ(itemText(kPanesRightHeader), get_string(812));
    EXPECT_EQ(pathNames(parked_peer_context()), peerPath);
    EXPECT_TRUE(checked(kMenuRightOnPc));
    EXPECT_FALSE(checked(kMenuRightOnPeer));
    // Asked again, it stays on the drive and keeps the peer's folder aside.
    post_command(panes, kPanesRightOnPc);
    // Parking the current context a second time would put C: over Mac, Letters and lose the way
    // back.
    EXPECT_EQ(pathNames(parked_peer_context()), peerPath);
    // The PC pane walks on its own.
    toggle(kPanesRightList, "[ OUT ]");
    post_command(panes, kPanesRightOpen);
    EXPECT_EQ(pathNames(right_context()), (Names{"C:", "OUT"}));

    // The peer's folder changes meanwhile: back on it, the pane reads it anew.
    writeFile(mac + "/Letters/Zoo.txt", "x");
    post_command(panes, kPanesRightOnPeer);
    ASSERT_FALSE(right_pane_on_pc());
    EXPECT_EQ(right_context().server, FsServer::Remote);
    EXPECT_EQ(pathNames(right_context()), peerPath);
    EXPECT_EQ(get_item_text(panes, kPanesRightPath), pathLine);
    // The old lines end with Dear.txt, so Zoo.txt belongs after them. A list kept from before the
    // switch would lack it.
    Lines expected = peerLines;
    expected.emplace_back(" Zoo.txt");
    EXPECT_EQ(lines(kPanesRightList), expected);
    EXPECT_EQ(itemText(kPanesRightHeader), get_string(813));
    // The peer's context is either in the pane or parked, so an empty parked path shows that it
    // has moved back.
    EXPECT_TRUE(parked_peer_context().path.empty());
    EXPECT_TRUE(checked(kMenuRightOnPeer));
    EXPECT_FALSE(checked(kMenuRightOnPc));
    // The restored session still works.
    toggle(kPanesRightList, "[ Old ]");
    post_command(panes, kPanesRightOpen);
    EXPECT_EQ(pathNames(right_context()), (Names{"Mac", "Letters", "Old"}));
    EXPECT_EQ(headless::errors(), std::vector<std::string>{});
}

TEST_F(RightPane, APcDriveWhoseFormatDoesNotFitAsksForAnother) {
    // Both values must be in place before the switch, which checks the stored choice and takes 51
    // from the dialog.
    choiceValidOnPc = false;
    dialogRightFormat = 51;
    openPanes();
    EXPECT_EQ(formatDialogs, 0);
    post_command(panes, kPanesRightOnPc);
    EXPECT_EQ(formatDialogs, 1);
    EXPECT_EQ(itemText(kPanesRightFormat), trimmed(format_long_name(51, 30)));
    // The peer's side takes the choice as it is.
    post_command(panes, kPanesRightOnPeer);
    // The counter runs through the whole test, so a total still at 1 means that the return opened
    // no second dialog.
    EXPECT_EQ(formatDialogs, 1);
}

TEST_F(RightPane, TheFormatButtonOpensTheDialogAndTakesItsChoice) {
    // RFT lists only its own files on the PC.
    dialogLeftFormat = 25;
    openPanes();
    post_command(panes, kPanesFormats);
    EXPECT_EQ(formatDialogs, 1);
    EXPECT_EQ(itemText(kPanesLeftFormat), trimmed(format_long_name(25, 30)));
    // DATA.BIN is still on the disk but drops out of the list, while the folder stays: the format
    // filters files only.
    EXPECT_EQ(lines(kPanesLeftList), (Lines{get_string(851), get_string(852), "[ OUT ]"}));
}

TEST_F(RightPane, UnchosenFormatsOpenTheFormatDialogFirst) {
    startPeer();
    // Zero stands for no choice. It has to be set between startPeer, which prepares the settings,
    // and the opening, so openPanes, which does both, cannot be used.
    theSettings.left_format = 0;
    dialogLeftFormat = 41;
    ASSERT_TRUE(open_panes(0));
    panes = panes_window();
    EXPECT_EQ(formatDialogs, 1);
    EXPECT_EQ(itemText(kPanesLeftFormat), trimmed(format_long_name(41, 30)));
}

TEST_F(RightPane, LocalModeServesAPcDriveFromTheStartAndCopiesThroughThePeer) {
    startPeer();
    theSettings.left_format = 51;
    theSettings.right_format = 51;
    // Without this option the refresh command at the end would leave the target list as it was.
    theSettings.refresh_right = 1;
    ASSERT_TRUE(open_panes(0, true));
    panes = panes_window();
    ASSERT_TRUE(right_pane_on_pc());
    EXPECT_EQ(right_context().server, FsServer::Local);
    EXPECT_EQ(lines(kPanesRightList), (Lines{get_string(871), get_string(872), "[ OUT ]", " DATA.BIN"}));
    EXPECT_TRUE(checked(kMenuRightOnPc));
    EXPECT_FALSE(checked(kMenuRightOnPeer));
    EXPECT_EQ(itemText(kPanesRightHeader), get_string(812));
    // The peer's disks are not to be had.
    const int beeps = headless::beeps();
    post_command(panes, kPanesRightOnPeer);
    EXPECT_TRUE(right_pane_on_pc());
    EXPECT_EQ(headless::beeps(), beeps + 1);
    EXPECT_EQ(right_context().server, FsServer::Local);

    toggle(kPanesRightList, "[ OUT ]");
    post_command(panes, kPanesRightOpen);
    // The target must be OUT before the transfer, since both panes start in the same folder of C:.
    ASSERT_EQ(pathNames(right_context()), (Names{"C:", "OUT"}));
    toggle(kPanesLeftList, " DATA.BIN");
    post_command(panes, kPanesTransfer);
    EXPECT_EQ(read_file(pc + "/OUT/DATA.BIN"), seeded_bytes(3000, 1));
    EXPECT_TRUE(xfer_status_is_finished());
    EXPECT_TRUE(is_window_enabled(panes));
    post_command(panes, kPanesRefreshTarget);
    // OUT was empty when the pane opened it, so the DATA.BIN line can only come from reading the
    // folder again.
    EXPECT_EQ(lines(kPanesRightList), (Lines{get_string(871), get_string(872), " DATA.BIN"}));
    EXPECT_EQ(headless::errors(), std::vector<std::string>{});
    // A dialog left without a key would be cancelled by the toolkit and counted here, so zero
    // means that none came up unexpectedly.
    EXPECT_EQ(headless::dry_cancels(), 0);
}

}  // namespace
}  // namespace korvan::test
