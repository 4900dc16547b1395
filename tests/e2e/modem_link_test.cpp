// Links through korvan-modem, the programs as a user runs them with a short
// tick: the master dialling korvan-peer by tone, pulse and plain and listing
// its volume, and host mode answering a korvan-peer that calls through a
// second modem, each hanging up with the escape at the end. The bytes KORVAN
// put on the line are read back from its trace.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "conn/modem.h"
#include "conn/settings.h"
#include "conn/status.h"
#include "diag/trace.h"
#include "fs/fsutil.h"
#include "fs/hostfs.h"
#include "fs/remotefs.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/ui/headless.h"
#include "support/fresh_session.h"
#include "support/joined.h"
#include "support/korvan_state.h"
#include "support/testenv.h"

namespace korvan::test {
namespace {

constexpr const char* kPassword = "secret";

// The search resumes one character after each match's start, so overlapping matches count too:
// "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Ticks long enough that the shortest wait for a modem's reply (40 ticks)
// outlasts a stall of more than half a second on a busy machine.
constexpr const char* kTickMs = "15";

class ModemLink : public ::testing::Test {
protected:
    void SetUp() override {
        char buffer[4096];
        savedCwd_ = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
        ASSERT_EQ(::chdir(work_.path().c_str()), 0);
        ::setenv("KXTICKMS", kTickMs, 1);
        ::unsetenv(kModemInitVariable);
        ::unsetenv(kRingsVariable);
        clock_reset();
        fresh_session();  // "Trace" in this test's folder, as at a program's start
        resetKorvanOnLine(kLinkMaster, kPassword);
        theSettings.via = kViaHayes;
        installProgramStopCheck();
        trace_set_commit_level(3);
        trace_open();
    }
    void TearDown() override {
        trace_close();
        com_close();
        ::unsetenv(kRingsVariable);
        ::unsetenv("KXDRIVES");
        dos_reset();
        theLink.reset();
        if (::chdir(savedCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd_;
    }
    // Everything the trace holds so far.
    std::string trace() const { return read_file(work_.file("Trace")); }

    TempDir work_;

private:
    std::string savedCwd_;
};

struct DialCase {
    const char* name;
    int16_t dial;
    const char* command;
    // The case's name in test listings, not its bytes.
    friend void PrintTo(const DialCase& c, std::ostream* os) { *os << c.name; }
};

class ModemDial : public ModemLink, public ::testing::WithParamInterface<DialCase> {};

TEST_P(ModemDial, TheMasterDialsThePeerListsItsVolumeAndHangsUp) {
    const DialCase& c = GetParam();
    const std::string peer = joined(bin_dir(), "/korvan-peer --sample --password ", kPassword);
    const std::string modem = joined("exec:", bin_dir(), "/korvan-modem --number '5551234=exec:", peer, "'");
    ::setenv("KXCOM1", modem.c_str(), 1);
    std::snprintf(theSettingsFile.dial_string, sizeof theSettingsFile.dial_string, "%s", "5551234");
    theSettings.link_role = kLinkMaster;
    theSettings.dial = c.dial;
    FsContext remote;
    remote.request = kFsOpen;
    ASSERT_EQ(remoteRequest(remote), 0) << theError.errorText;
    ASSERT_NE(remote.path.first(), nullptr);
    EXPECT_EQ(remote.path.first()->name, "Sample");
    EXPECT_NE(remote.contents.first(), nullptr) << "the volume's contents listed";
    remote.request = kFsClose;
    EXPECT_EQ(remoteRequest(remote), 0) << theError.errorText;
    EXPECT_FALSE(com_is_open());
    const std::string sent = trace();
    const size_t dial = sent.find(c.command);
    const size_t escape = sent.find("+++");
    const size_t hangUp = sent.find("ATHZS0=0");
    EXPECT_NE(sent.find("ATE0V0X0Q0S0=0"), std::string::npos) << sent;
    ASSERT_NE(dial, std::string::npos) << sent;
    ASSERT_NE(escape, std::string::npos) << sent;
    ASSERT_NE(hangUp, std::string::npos) << sent;
    EXPECT_LT(dial, escape);
    EXPECT_LT(escape, hangUp);
    EXPECT_TRUE(headless::errors().empty()) << headless::errors().front();
}

INSTANTIATE_TEST_SUITE_P(EachMethod, ModemDial,
                         ::testing::Values(DialCase{"Tone", kDialTone, "ATDT5551234"},
                                           DialCase{"Pulse", kDialPulse, "ATDP5551234"},
                                           DialCase{"Plain", kDialPlain, "ATD5551234"}),
                         [](const ::testing::TestParamInfo<DialCase>& info) { return std::string(info.param.name); });

// Host mode's waits ask this for the user's stop: the first wait for the
// caller's session start says that the modem is set up to answer; once the
// caller is done, the next such wait stops host mode.
std::mutex hostMutex;
std::condition_variable hostChanged;
// Guarded by hostMutex, since the caller's thread waits on it; callerDone is atomic instead,
// because hostStop reads it outside the lock.
bool hostAnswering = false;
std::atomic<bool> callerDone{false};

// Runs on the thread that is inside hostRun. Waits other than the one for a session start get 0,
// so a call in progress is never stopped from here.
int hostStop(int caller) {
    if (caller != kCallerHostSync) return 0;
    {
        const std::lock_guard<std::mutex> lock(hostMutex);
        hostAnswering = true;
    }
    hostChanged.notify_all();
    return callerDone ? kStopRequested : 0;
}

TEST_F(ModemLink, HostModeAnswersAfterTheRingsServesACallThroughTwoModemsAndHangsUp) {
    const std::string drive = work_.file("C");
    ASSERT_EQ(std::system(joined("mkdir -p ", drive).c_str()), 0);
    std::ofstream(drive + "/HELLO.TXT") << "hello\r\n";
    ::setenv("KXDRIVES", joined("C=", drive).c_str(), 1);
    dos_reset();
    ::setenv(kRingsVariable, "2", 1);
    const int port = free_port();
    ASSERT_NE(port, 0);
    const std::string modem =
        joined("exec:", bin_dir(), "/korvan-modem --line listen:127.0.0.1:", std::to_string(port));
    ::setenv("KXCOM1", modem.c_str(), 1);
    theSettings.link_role = kLinkHost;
    theLink.stop_check = hostStop;
    hostAnswering = false;
    callerDone = false;

    std::ofstream(work_.file("script")) << "sync\nidentify\nparameters\npath\ncontents\nquit\n";
    int peerStatus = -1;
    std::thread caller([&] {
        {
            std::unique_lock<std::mutex> lock(hostMutex);
            if (!hostChanged.wait_for(lock, std::chrono::seconds(20), [] { return hostAnswering; })) {
                callerDone = true;
                return;
            }
        }
        const std::string callerModem =
            joined("exec:", bin_dir(),
                   "/korvan-modem --set E0Q1 --dial T777 --number 777=modem:127.0.0.1:", std::to_string(port));
        const std::string command =
            joined("timeout 60 ", bin_dir(), "/korvan-peer --password ", kPassword, " --master ", work_.file("script"),
                   " --output ", work_.file("report"), " '", callerModem, "'");
        peerStatus = std::system(command.c_str());
        callerDone = true;
    });
    FsContext host;
    hostRun(host, [] { return 0; });
    caller.join();

    ASSERT_TRUE(WIFEXITED(peerStatus) && WEXITSTATUS(peerStatus) == 0) << read_file(work_.file("report"));
    EXPECT_NE(read_file(work_.file("report")).find("HELLO.TXT"), std::string::npos) << read_file(work_.file("report"));
    EXPECT_EQ(theError.errorNo, kErrCancelled) << "host mode ended by the stop";
    const std::string sent = trace();
    // Auto-answer after two rings, the session, then the escape and the
    // hang-up; and the same set-up again for the next caller.
    const size_t answer = sent.find("O:ATE0V0X0Q0S0=2<Cr>");
    const size_t session = sent.find("O:V1280", answer);
    const size_t escape = sent.find("O:+++", session);
    ASSERT_NE(answer, std::string::npos) << sent;
    ASSERT_NE(session, std::string::npos) << sent;
    ASSERT_NE(escape, std::string::npos) << sent;
    EXPECT_NE(sent.find("ATHZS0=0<Cr>", escape), std::string::npos) << sent;
    EXPECT_EQ(count(sent, "O:ATE0V0X0Q0S0=2<Cr>"), 2u) << sent;
    EXPECT_TRUE(headless::errors().empty()) << headless::errors().front();
}

}  // namespace
}  // namespace korvan::test
