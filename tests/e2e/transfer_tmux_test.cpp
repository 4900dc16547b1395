// Transfers as a user sees them in a real terminal, KORVAN as master with
// korvan-peer (behind a paced korvan-line where a file must take its time):
// the peer killed by its process id in the middle of a batch, the screen
// that tells the link is lost and lists the volume again once the user
// connects again; and a batch of forty files whose name questions are
// answered once for all the rest.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan::test {
namespace {

constexpr const char* kCursor = "\xE2\x96\xBA";  // ► a list's cursor

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string under_cursor(const std::string& line) { return std::string(kCursor) + line; }

// The ids of the running korvan-peer processes whose command line names
// `volume` (this test's own folder, so no other test's peer is touched).
std::vector<pid_t> peers_serving(const std::string& volume) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* e = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        const std::string cmdline = read_file("/proc/" + std::string(e->d_name) + "/cmdline");
        const size_t first_end = cmdline.find('\0');
        const std::string program = cmdline.substr(0, first_end);
        if (program.size() >= 11 && program.compare(program.size() - 11, 11, "korvan-peer") == 0 &&
            cmdline.find(volume) != std::string::npos)
            found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

class TransfersInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        pc_ = dir_.file("pc");
        mac_ = dir_.file("mac");
        std::filesystem::create_directories(pc_);
        std::filesystem::create_directories(mac_ + "/Pictures");
    }

    // KORVAN as master; COM1 runs korvan-line at about 100 KB a second with
    // korvan-peer serving `mac_` behind it. Every opening of the port starts
    // both afresh, so a connection made again meets a new peer.
    void launch(bool paced = true, const std::string& peerOptions = "") {
        std::string peer = "'";
        peer += bin_dir();
        peer += "/korvan-peer' --volume 'Macintosh=";
        peer += mac_;
        peer += "' ";
        peer += peerOptions;
        std::string line = peer;
        if (paced) {
            line = "'";
            line += bin_dir();
            line += "/korvan-line' --rate 1000000 fd:0 \\\"exec:";
            line += peer;
            line += "\\\"";
        }
        const std::string script = "LC_ALL=C.UTF-8 KXCOM1=\"exec:" + line + "\" KXDRIVES=C=" + pc_ + " " + bin_dir() +
                                   "/korvan -C 2>" + dir_.file("err") + "; echo exit=$?; exec cat";
        ASSERT_TRUE(t_.launch(dir_.path(), script));
        ASSERT_TRUE(t_.shows("KORVAN 6.00")) << t_.pane();
    }

    // Start, then binary data on both sides in the format dialog.
    void start_binary() {
        t_.keys("Enter");
        ASSERT_TRUE(t_.shows("Macintosh format", true, 15000)) << t_.pane();
        const std::string binary = "Binary data (no translation)";
        ASSERT_TRUE(press_until(t_, "Down", under_cursor(binary), 90)) << t_.pane();
        // The left choice leaves the right list only its counterpart.
        t_.keys("Enter");
        ASSERT_TRUE(t_.shows("Files: Macintosh to PC", true, 15000)) << t_.pane();
    }
    // Into the peer's Pictures folder, the cursor on A.bin.
    void open_pictures_at_a() {
        ASSERT_TRUE(press_until(t_, "Down", under_cursor("[ Pictures ]"), 20)) << t_.pane();
        t_.keys("Enter");
        ASSERT_TRUE(t_.shows("Macintosh:\\Pictures")) << t_.pane();
        ASSERT_TRUE(press_until(t_, "Down", under_cursor(" A.bin"), 10)) << t_.pane();
    }

    TempDir dir_;
    std::string pc_, mac_;
    TmuxSession t_;
};

TEST_F(TransfersInTmux, APeerKilledDuringABatchIsALostLinkAndConnectingAgainListsTheVolume) {
    for (const char* name : {"A.bin", "B.bin", "C.bin"})
        write_file(mac_ + "/Pictures/" + name, seeded_bytes(300 * 1024, static_cast<unsigned>(name[0])));
    launch();
    start_binary();
    ASSERT_NO_FATAL_FAILURE(open_pictures_at_a());
    t_.keys("Insert");
    t_.keys("Insert");
    t_.keys("Insert");
    ASSERT_TRUE(t_.shows("3 selected, 900 KB")) << t_.pane();
    t_.keys("F5");
    for (const char* name : {"A.bin", "B.bin", "C.bin"}) {
        ASSERT_TRUE(t_.shows(std::string("Name of the file on the PC"), true, 15000)) << t_.pane();
        ASSERT_TRUE(t_.shows(name)) << t_.pane();
        const std::string before = t_.pane();
        t_.keys("Enter");
        for (int waited = 0; waited <= 5000 && t_.pane() == before; waited += 20) ::poll(nullptr, 0, 20);
    }

    // The second file is on its way: its peer goes, by its process id.
    ASSERT_TRUE(t_.shows("File 2 of 3", true, 30000)) << t_.pane();
    const std::vector<pid_t> peers = peers_serving(mac_);
    ASSERT_EQ(peers.size(), 1u);
    ASSERT_EQ(::kill(peers.front(), SIGKILL), 0);

    // The batch stops at once, without the continue dialog, and says why.
    // A line that goes silent takes the link's full wait for an answer.
    ASSERT_TRUE(t_.shows("The link to the Macintosh is lost", true, 120000)) << t_.pane();
    EXPECT_FALSE(t_.shows("Transfer failed", true, 0)) << t_.pane();
    EXPECT_TRUE(t_.shows("No link to the Macintosh")) << "the right pane's path line\n" << t_.pane();
    ASSERT_TRUE(t_.shows("Connect again")) << t_.pane();
    EXPECT_EQ(read_file(pc_ + "/A.BIN"), seeded_bytes(300 * 1024, 'A'));
    EXPECT_FALSE(std::filesystem::exists(pc_ + "/B.BIN")) << "no part of the cut file";

    t_.keys("Enter");  // Connect again, the default
    ASSERT_TRUE(t_.shows("Connect again", false, 30000)) << t_.pane();
    EXPECT_TRUE(t_.shows("1 transferred, 1 failed, 1 not tried")) << t_.pane();
    EXPECT_TRUE(t_.shows("No link to the Macintosh", false, 30000)) << t_.pane();
    EXPECT_TRUE(t_.shows("Macintosh:")) << t_.pane();
    t_.keys("Enter");  // the status window's OK
    ASSERT_TRUE(t_.shows("File transfer", false)) << t_.pane();
    EXPECT_TRUE(t_.shows("[ Pictures ]")) << "the volume listed again\n" << t_.pane();
    t_.keys("M-c");
    ASSERT_TRUE(t_.shows("Varnex/PC", true, 15000)) << t_.pane();
    t_.keys("M-q");
    EXPECT_TRUE(t_.shows("exit=0", true, 15000)) << t_.pane() << read_file(dir_.file("err"));
}

// Forty files received under "check names" off: the name dialog asks once,
// answered for all the rest; three of the names are in use in the PC
// folder, and the replace dialog asks once, answered for all the rest too.
TEST_F(TransfersInTmux, AFortyFileBatchAsksOnceForNamesAndOnceForTheNamesInUse) {
    std::filesystem::create_directories(mac_ + "/Many");
    std::vector<std::string> names;
    for (int i = 1; i <= 40; ++i) {
        const std::string name = (i < 10 ? "F0" : "F") + std::to_string(i) + ".bin";
        names.push_back(name);
        write_file(mac_ + "/Many/" + name, "new " + name);
    }
    // The PC's names of them: DOS names in capitals.
    auto on_pc = [](std::string name) {
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    };
    for (const char* taken : {"F07.bin", "F19.bin", "F33.bin"}) write_file(pc_ + "/" + on_pc(taken), "old");
    launch(false);
    start_binary();
    ASSERT_TRUE(press_until(t_, "Down", under_cursor("[ Many ]"), 20)) << t_.pane();
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("Macintosh:\\Many")) << t_.pane();
    ASSERT_TRUE(press_until(t_, "Down", under_cursor(" F01.bin"), 10)) << t_.pane();
    for (int i = 0; i < 40; ++i) t_.keys("Insert");
    ASSERT_TRUE(t_.shows("40 selected")) << t_.pane();
    t_.keys("F5");

    ASSERT_TRUE(t_.shows("Name of the file on the PC", true, 15000)) << t_.pane();
    ASSERT_TRUE(t_.shows("Do the same for all the rest")) << t_.pane();
    t_.keys("M-d");  // the box
    ASSERT_TRUE(t_.shows("[X] Do the same for all the rest")) << t_.pane();
    t_.keys("Enter");  // OK: this name and every later proposal
    ASSERT_TRUE(t_.shows("would take a name the folder already has", true, 15000)) << t_.pane();
    EXPECT_TRUE(t_.shows("F07.bin")) << t_.pane();
    t_.keys("M-d");
    ASSERT_TRUE(t_.shows("[X] Do the same for all the rest")) << t_.pane();
    t_.keys("M-r");  // Replace it, for the two later ones as well

    ASSERT_TRUE(t_.shows("40 transferred, 0 failed, 0 not tried", true, 60000)) << t_.pane();
    EXPECT_FALSE(t_.shows("Name of the file on the PC", true, 0)) << t_.pane();
    EXPECT_FALSE(t_.shows("Name in use", true, 0)) << t_.pane();
    for (const std::string& name : names) EXPECT_EQ(read_file(pc_ + "/" + on_pc(name)), "new " + name) << name;
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(pc_))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, 40u) << "nothing renamed beside the replaced files";

    t_.keys("Enter");  // the status window's OK
    ASSERT_TRUE(t_.shows("File transfer", false)) << t_.pane();
    t_.keys("M-c");
    ASSERT_TRUE(t_.shows("Varnex/PC", true, 15000)) << t_.pane();
    t_.keys("M-q");
    EXPECT_TRUE(t_.shows("exit=0", true, 15000)) << t_.pane() << read_file(dir_.file("err"));
}

// The peer refuses the first of two files: the continue dialog names the
// error, its number and its text, as the status window and the log do.
TEST_F(TransfersInTmux, TheContinueDialogNamesTheReasonOfTheFailure) {
    write_file(mac_ + "/Pictures/A.bin", "first");
    write_file(mac_ + "/Pictures/B.bin", "second");
    launch(false, "--fail-at 17:115");
    start_binary();
    ASSERT_NO_FATAL_FAILURE(open_pictures_at_a());
    t_.keys("Insert");
    t_.keys("Insert");
    ASSERT_TRUE(t_.shows("2 selected")) << t_.pane();
    t_.keys("F5");
    ASSERT_TRUE(t_.shows("Name of the file on the PC", true, 15000)) << t_.pane();
    t_.keys("M-d");
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("Transfer failed", true, 30000)) << t_.pane();
    EXPECT_TRUE(t_.shows("Error 115: Failure on demand at message 17")) << t_.pane();
    t_.keys("M-c");  // Continue
    ASSERT_TRUE(t_.shows("1 transferred, 1 failed, 0 not tried", true, 30000)) << t_.pane();
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("File transfer", false)) << t_.pane();
    t_.keys("M-c");
    ASSERT_TRUE(t_.shows("Varnex/PC", true, 15000)) << t_.pane();
    t_.keys("M-q");
    EXPECT_TRUE(t_.shows("exit=0", true, 15000)) << t_.pane() << read_file(dir_.file("err"));
    const std::string log = read_file(dir_.file("KORVAN.LOG"));
    EXPECT_NE(log.find("(error 115)"), std::string::npos) << log;
    EXPECT_NE(log.find("Failure on demand at message 17"), std::string::npos) << log;
}

// Verify, checked in the transfer options: the peer changes a byte of the
// file the first time it sends it, the status window says "Verifying", and
// the file that arrives is the Macintosh's own.
TEST_F(TransfersInTmux, VerifyFetchesAChangedFileAgainAndSaysSo) {
    const std::string bytes = seeded_bytes(300000, 11);
    write_file(mac_ + "/Pictures/A.bin", bytes);
    launch(true, "--damage-once A.bin");
    start_binary();
    t_.keys("F10");
    t_.keys("p");
    t_.keys("t");  // Options, Transfers...
    ASSERT_TRUE(t_.shows("Verify each file")) << t_.pane();
    t_.keys("M-v");
    t_.keys("Enter");
    ASSERT_TRUE(t_.shows("Verify each file", false)) << t_.pane();
    ASSERT_NO_FATAL_FAILURE(open_pictures_at_a());
    t_.keys("Insert");
    ASSERT_TRUE(t_.shows("1 selected")) << t_.pane();
    t_.keys("F5");
    ASSERT_TRUE(t_.shows("Name of the file on the PC", true, 15000)) << t_.pane();
    t_.keys("Enter");
    EXPECT_TRUE(t_.shows("Verifying", true, 30000)) << t_.pane();
    ASSERT_TRUE(t_.shows("Transferred", true, 60000)) << t_.pane();
    t_.keys("Enter");  // the status window's OK
    ASSERT_TRUE(t_.shows("File transfer", false)) << t_.pane();
    EXPECT_TRUE(read_file(pc_ + "/A.BIN") == bytes) << "the file as the Macintosh holds it";
    const std::string log = read_file(dir_.file("KORVAN.LOG"));
    size_t verifying = 0;
    for (size_t at = log.find("Verifying"); at != std::string::npos; at = log.find("Verifying", at + 1)) ++verifying;
    EXPECT_EQ(verifying, 2u) << "the changed copy and the one fetched again\n" << log;
    t_.keys("M-c");
    ASSERT_TRUE(t_.shows("Varnex/PC", true, 15000)) << t_.pane();
    t_.keys("M-q");
    EXPECT_TRUE(t_.shows("exit=0", true, 15000)) << t_.pane() << read_file(dir_.file("err"));
}

}  // namespace
}  // namespace korvan::test
