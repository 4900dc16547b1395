// A USB adapter pulled out under the master's file panes, in a real
// terminal: COM1 is a device node (a link in a folder made to look like
// /dev) whose far end korvan-peer holds on a pseudo-terminal of its own.
// The peer killed takes the far end with it, as an adapter pulled out
// hangs the line up: the panes say the port was removed and offer to
// connect again; while the node is missing a new try says it is not
// connected and asks again; once a new adapter is there the volume is
// listed again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan::test {
namespace {

constexpr const char* kCursor = "\xE2\x96\xBA";  // ► a list's cursor
constexpr const char* kPtyNote = "serial line on pseudo-terminal ";

// korvan-peer serving `mac` on a new pseudo-terminal; the terminal's path
// comes on its standard error, kept in `err`.
class PeerOnPty {
public:
    PeerOnPty(const std::string& mac, const std::string& err) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int none = ::open("/dev/null", O_RDWR);
            if (out < 0 || none < 0 || ::dup2(none, 0) < 0 || ::dup2(none, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
            const std::string program = bin_dir() + "/korvan-peer";
            const std::string volume = "Macintosh=" + mac;
            ::execl(program.c_str(), "korvan-peer", "--volume", volume.c_str(), "--password", "unplug", "pty",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int waited = 0; waited < 10000 && path_.empty(); waited += 20) {
            const std::string text = read_file(err);
            if (const size_t at = text.find(kPtyNote);
                at != std::string::npos && text.find('\n', at) != std::string::npos)
                path_ = text.substr(at + std::strlen(kPtyNote), text.find('\n', at) - at - std::strlen(kPtyNote));
            else ::poll(nullptr, 0, 20);
        }
    }
    ~PeerOnPty() { pull_out(); }
    PeerOnPty(const PeerOnPty&) = delete;
    PeerOnPty& operator=(const PeerOnPty&) = delete;
    const std::string& path() const { return path_; }
    // The far end goes at once, as the adapter does.
    void pull_out() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string path_;
};

class UnpluggedInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        std::filesystem::create_directories(mac + "/Pictures");
        std::filesystem::create_directories(pc);
    }
    void plug_in(const PeerOnPty& peer) const {
        ASSERT_FALSE(peer.path().empty()) << "no pseudo-terminal announced";
        std::filesystem::remove(node);
        std::filesystem::create_symlink(peer.path(), node);
    }

    TempDir dir;
    const std::string mac = dir.file("mac"), pc = dir.file("pc"), node = dir.file("ttyUSB0");
    TmuxSession t;
};

TEST_F(UnpluggedInTmux, ThePanesSayThePortWasRemovedAndConnectAgainOnceItIsBack) {
    // Each adapter's peer has a file of its own for its standard error, so
    // the second one's path is never read from what the first one wrote.
    auto peer = std::make_unique<PeerOnPty>(mac, dir.file("peer1.err"));
    plug_in(*peer);
    const std::string korvan = "LC_ALL=C.UTF-8 KXPASSWORD=unplug KXLOCKDIR=" + dir.path() + " KXCOM1=" + node +
                               " KXDRIVES=C=" + pc + " " + bin_dir() + "/korvan -C 2>" + dir.file("err");
    ASSERT_TRUE(t.launch(dir.path(), korvan + "; echo exit=$?; exec cat"));
    ASSERT_TRUE(t.shows("KORVAN 6.00")) << t.pane();
    t.keys("Enter");  // Start
    ASSERT_TRUE(t.shows("Macintosh format", true, 15000)) << t.pane();
    t.keys("Escape");  // no formats for now
    ASSERT_TRUE(t.shows("[ Pictures ]", true, 15000)) << t.pane();

    peer->pull_out();
    std::filesystem::remove(node);  // its node goes with it
    t.keys("C-r");                  // Re-read: the next request finds the line gone
    ASSERT_TRUE(t.shows("The link: error", true, 30000)) << t.pane();
    EXPECT_TRUE(t.shows("removed")) << "the error box tells why\n" << t.pane();
    t.keys("Enter");
    ASSERT_TRUE(t.shows("Plug it in")) << t.pane();
    EXPECT_TRUE(t.shows("COM1 (" + node.substr(0, 20))) << t.pane();
    EXPECT_TRUE(t.shows("Connect again")) << t.pane();

    // Connect again while it is still out: told so, and asked again.
    t.keys("Enter");
    ASSERT_TRUE(t.shows("connected)", true, 15000)) << t.pane();
    t.keys("Enter");
    ASSERT_TRUE(t.shows("Connect again")) << "asked again\n" << t.pane();

    // A new adapter at the same node: the volume is listed again.
    peer = std::make_unique<PeerOnPty>(mac, dir.file("peer2.err"));
    plug_in(*peer);
    t.keys("Enter");
    ASSERT_TRUE(t.shows("Connect again", false, 15000)) << t.pane();
    EXPECT_TRUE(t.shows(std::string(kCursor) + "[/] Top of the volume", true, 15000)) << t.pane();
    EXPECT_TRUE(t.shows("[ Pictures ]")) << t.pane();
    EXPECT_FALSE(t.shows("No link to the Macintosh", true, 0)) << t.pane();
    t.keys("M-c");  // Close the panes
    ASSERT_TRUE(t.shows("Varnex/PC", true, 15000)) << t.pane();
    t.keys("M-q");
    EXPECT_TRUE(t.shows("exit=0", true, 15000)) << t.pane() << read_file(dir.file("err"));
}

}  // namespace
}  // namespace korvan::test
