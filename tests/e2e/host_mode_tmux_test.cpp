// Host mode as a user runs it: korvan -A in a terminal with COM1 on a
// pseudo-terminal, Start pressed, korvan-peer driving it from a script as the
// calling Macintosh (a fetch and a send), a second caller on the same line,
// the host window following the
// session, its Stop button ending host mode, and the log keeping the story;
// and host mode on a network port with the built-in password serving
// read-only and saying so.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan::test {
namespace {

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(HostModeInTmux, PeerFetchesAndSendsAndStopEndsHostMode) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    const std::string pc = dir.file("pc");
    ASSERT_EQ(std::system(("mkdir -p " + pc).c_str()), 0);
    writeFile(pc + "/HELLO.TXT", "hello from the PC\r\n");
    writeFile(dir.file("mac.txt"), std::string("from the Mac \x01\x02\xff", 16));

    TmuxSession t;
    ASSERT_TRUE(t.launch(dir.path(), "KXCOM1=pty KXDRIVES=C=" + pc + " " + bin_dir() + "/korvan -A 2>" +
                                         dir.file("err") + "; echo exit=$?; exec cat"));
    ASSERT_TRUE(t.shows("KORVAN 6.00")) << t.pane();
    t.keys("Enter");  // Start, the default button
    ASSERT_TRUE(t.shows("Waiting for a call")) << t.pane();

    std::smatch m;
    const std::string err = read_file(dir.file("err"));
    ASSERT_TRUE(std::regex_search(err, m, std::regex("/dev/pts/[0-9]+"))) << err;
    const std::string line = m.str();

    writeFile(dir.file("script"),
              "sync\nidentify\nparameters\npath\ncontents\n"
              "fetch HELLO.TXT " +
                  dir.file("fetched") +
                  "\n"
                  "send " +
                  dir.file("mac.txt") + " FROMMAC.TXT\nquit\n");
    const std::string peer = "timeout 60 " + bin_dir() + "/korvan-peer --master " + dir.file("script") + " --output " +
                             dir.file("report") + " " + line;
    const int rc = std::system(peer.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << read_file(dir.file("report"));

    EXPECT_EQ(read_file(dir.file("fetched")), "hello from the PC\r\n");
    EXPECT_EQ(read_file(pc + "/FROMMAC.TXT"), read_file(dir.file("mac.txt")));
    EXPECT_TRUE(t.shows("The session was ended")) << t.pane();

    // A second caller on the same line finds the file the first one sent.
    writeFile(dir.file("script2"), "sync\nidentify\nparameters\ncontents\nquit\n");
    const std::string again = "timeout 60 " + bin_dir() + "/korvan-peer --master " + dir.file("script2") +
                              " --output " + dir.file("report2") + " " + line;
    const int rc2 = std::system(again.c_str());
    ASSERT_TRUE(WIFEXITED(rc2) && WEXITSTATUS(rc2) == 0) << read_file(dir.file("report2"));
    EXPECT_NE(read_file(dir.file("report2")).find("FROMMAC.TXT"), std::string::npos) << read_file(dir.file("report2"));

    const auto [col, row] = t.find("Stop  ");
    ASSERT_GE(row, 0) << t.pane();
    t.click(col + 1, row);
    ASSERT_TRUE(t.shows("Host mode", false)) << t.pane();
    EXPECT_TRUE(t.shows("Waiting for the Macintosh on the cable")) << "back in the controlling window\n" << t.pane();

    t.keys("M-q");
    ASSERT_TRUE(t.shows("exit=0")) << t.pane();
    const std::string log = read_file(dir.file("KORVAN.LOG"));
    for (const char* entry : {"Waiting for a call", "Sending HELLO.TXT", "Receiving FROMMAC.TXT", "ended the session"})
        EXPECT_NE(log.find(entry), std::string::npos) << entry << "\n" << log;
}

TEST(HostModeInTmux, TheBuiltInPasswordOnANetworkPortServesReadOnlyAndTheWindowSaysSo) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    const std::string pc = dir.file("pc");
    ASSERT_EQ(std::system(("mkdir -p " + pc).c_str()), 0);
    writeFile(pc + "/HELLO.TXT", "hello from the PC\r\n");
    writeFile(dir.file("mac.txt"), "from the Mac");
    const std::string port = std::to_string(free_port());

    // No KXPASSWORD: new settings start with the built-in password.
    TmuxSession t;
    ASSERT_TRUE(t.launch(dir.path(), "env -u KXPASSWORD KXCOM1=listen:0.0.0.0:" + port + " KXDRIVES=C=" + pc + " " +
                                         bin_dir() + "/korvan -A 2>" + dir.file("err") + "; echo exit=$?; exec cat"));
    ASSERT_TRUE(t.shows("KORVAN 6.00")) << t.pane();
    t.keys("Enter");
    ASSERT_TRUE(t.shows("Read-only: the built-in password")) << t.pane();

    // A caller with that password may fetch, but not store.
    writeFile(dir.file("script"), "sync\nidentify\nparameters\ncontents\nfetch HELLO.TXT " + dir.file("fetched") +
                                      "\nsend " + dir.file("mac.txt") + " FROMMAC.TXT\nquit\n");
    const std::string peer = "env -u KXPASSWORD timeout 60 " + bin_dir() + "/korvan-peer --master " +
                             dir.file("script") + " --output " + dir.file("report") + " tcp:127.0.0.1:" + port +
                             " >/dev/null 2>&1";
    const int rc = std::system(peer.c_str());
    EXPECT_FALSE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "the store was refused";
    EXPECT_EQ(read_file(dir.file("fetched")), "hello from the PC\r\n");
    EXPECT_NE(::access((pc + "/FROMMAC.TXT").c_str(), F_OK), 0);

    t.keys("C-x");
    ASSERT_TRUE(t.shows("Waiting for the Macintosh on the cable")) << t.pane();
    t.keys("M-q");
    ASSERT_TRUE(t.shows("exit=0")) << t.pane();
    const std::string log = read_file(dir.file("KORVAN.LOG"));
    EXPECT_NE(log.find("Read-only: the built-in password is in use on a network port"), std::string::npos) << log;
}

}  // namespace
}  // namespace korvan::test
