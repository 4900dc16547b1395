// Modem control against the modem simulator on COM1, with the PC's tick and
// the modem's times shortened alike: the bytes of the initialisation and of
// each dial method, the results accepted and those that end by the gap or
// the limit, a silent modem, echo, the rings of host mode, dial scripts,
// dialling by hand in the dialing terminal, and the hang-up.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conn/dialing_terminal.h"
#include "conn/modem.h"
#include "conn/settings.h"
#include "conn/status.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "modem/modem.h"
#include "platform/clock.h"
#include "platform/ui/headless.h"
#include "platform/ui/toolkit.h"
#include "resources/strings.h"
#include "support/fresh_session.h"
#include "support/joined.h"
#include "support/modem_rig.h"
#include "support/recording_lines.h"

namespace korvan::test {
namespace {

constexpr const char* kMasterInit = "AT\rATE0V0X0Q0S0=0\r";

// The far end of a call: the test keeps one end, the phone book names the
// other as "fd:N".
struct FarLine {
    FarLine() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        mine = fds[0];
        theirs = fds[1];
    }
    ~FarLine() {
        if (mine >= 0) ::close(mine);
    }
    FarLine(const FarLine&) = delete;
    FarLine& operator=(const FarLine&) = delete;
    std::string target() const { return joined("fd:", std::to_string(theirs)); }
    // What arrives until the modem hangs up (bounded); `closed` tells whether it did.
    std::string readUntilClosed(bool& closed, int timeout_ms = 3000) const {
        std::string got;
        closed = false;
        for (int waited = 0; waited < timeout_ms;) {
            pollfd p{mine, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                waited += 20;
                continue;
            }
            char buf[256];
            const ssize_t n = ::read(mine, buf, sizeof buf);
            if (n <= 0) {
                closed = true;
                return got;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    int mine = -1;
    int theirs = -1;
};

// Keys to the dialing terminal and its repaints, as the main window routes them.
void routeEvent(Window w, const Event& e) {
    if (e.type == E_CHAR && term_window() != 0) term_key(e.key);
    if (e.type == E_UPDATE && w == term_window()) term_paint(w);
}

std::string dialFailure(int number) {
    return format_resource(get_string(1303), {static_cast<long>(number), std::string_view(get_string(3000 + number))});
}

class ModemControl : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KXTICKMS", "1", 1);
        clock_reset();
        ::unsetenv(kModemInitVariable);
        ::unsetenv(kRingsVariable);
        fresh_session();
        set_application(Application{{}, routeEvent, {}});
        theSettings = {};
        theSettings.link_role = kLinkMaster;
        theSettings.via = kViaHayes;
        theSettings.port = 1;
        theSettings.speed = 8;
        theSettings.driver = kDriverUart;
        theSettings.dial = kDialTone;
        setDialString("5551234");
        theLink.stop_check = cancel_check;
    }
    void TearDown() override {
        com_close();
        modem.reset();
        term_close();
        conn_status_close();
        ::unsetenv(kModemInitVariable);
        ::unsetenv(kRingsVariable);
        theLink.reset();
    }

    static void setDialString(const std::string& text) {
        std::memset(theSettingsFile.dial_string, 0, sizeof theSettingsFile.dial_string);
        std::memcpy(theSettingsFile.dial_string, text.data(),
                    std::min(text.size(), sizeof theSettingsFile.dial_string - 1));
    }

    // The modem with `settings` (its power-on profile beyond the factory's)
    // and these phone book entries, joined to COM1, the port open.
    void startModem(const std::vector<std::string>& numbers, const char* settings = "", bool silent = false,
                    const std::string& lineListen = "", bool onDevice = false) {
        modem::RunnerSetup setup;
        setup.line_listen = lineListen;
        setup.config.time_scale = modemTimeScale(1.0);
        setup.config.silent = silent;
        ASSERT_TRUE(modem::apply_settings(setup.config.profile, settings)) << settings;
        std::string error;
        for (const std::string& n : numbers) ASSERT_TRUE(setup.book.add(n, error)) << error;
        modem = std::make_unique<ModemOnCom1>(std::move(setup), onDevice);
        ASSERT_EQ(com_open(1, 8), 0) << com_open_error();
    }

    // modem_connect and the ticks it took.
    int connect(uint32_t& ticks) {
        const uint32_t start = clock_ticks();
        const int result = modem_connect();
        com_flush();
        ticks = clock_ticks() - start;
        return result;
    }

    std::unique_ptr<ModemOnCom1> modem;
};

TEST_F(ModemControl, EachAutomaticMethodSendsItsDialCommandAndTakesTheConnection) {
    struct Case {
        int16_t dial;
        const char* command;
    };
    for (const Case& c :
         {Case{kDialTone, "ATDT5551234\r"}, Case{kDialPulse, "ATDP5551234\r"}, Case{kDialPlain, "ATD5551234\r"}}) {
        SCOPED_TRACE(c.command);
        FarLine far;
        startModem({joined("5551234=", far.target())});
        theSettings.dial = c.dial;
        uint32_t ticks = 0;
        ASSERT_EQ(connect(ticks), 0);
        EXPECT_EQ(modem->fromPc(), std::string(kMasterInit) + c.command);
        EXPECT_TRUE(headless::errors().empty());
        // The line now reaches the far end.
        com_putc('x');
        com_flush();
        char got = 0;
        EXPECT_EQ(::read(far.mine, &got, 1), 1);
        EXPECT_EQ(got, 'x');
        com_close();
        modem.reset();
        conn_status_close();
    }
}

TEST_F(ModemControl, OwnInitialisationReplacesTheStandardOneAndResultsWithASpeedConnect) {
    struct Case {
        const char* init;
        const char* speedEntry;  // the number's carrier speed
        const char* result;      // what the modem answers the dial with
    };
    for (const Case& c : {Case{"ATE0V0X4Q0S0=0", "9600", "12\r"}, Case{"ATE0V0X4Q0S0=0", "2400", "10\r"},
                          Case{"ATE0V0X4Q0S0=0", "1200", "5\r"}, Case{"ATE0V1X4Q0S0=0", "4800", "CONNECT 4800\r\n"}}) {
        SCOPED_TRACE(joined(c.init, " ", c.speedEntry));
        ::setenv(kModemInitVariable, c.init, 1);
        FarLine far;
        startModem({joined("5551234 ", far.target(), " ", c.speedEntry)});
        uint32_t ticks = 0;
        ASSERT_EQ(connect(ticks), 0);
        EXPECT_EQ(modem->fromPc(), std::string(c.init) + "\rATDT5551234\r") << "no AT before its own line";
        // The tap notes a reply once the modem's write has returned, which may
        // be after the PC has read it.
        EXPECT_TRUE(modem->awaitToPc(c.result));
        const std::string replies = modem->toPc();
        EXPECT_EQ(replies.substr(replies.size() - std::strlen(c.result)), c.result);
        com_close();
        modem.reset();
        conn_status_close();
    }
}

TEST_F(ModemControl, ResultsThatRefuseTheCallEndTheDialWithTheirCause) {
    struct Case {
        const char* number;
        const char* init;  // nullptr: the standard initialisation
        const char* lastReply;
        int cause;  // the string resource that names it
    };
    const Case cases[] = {
        {"2", nullptr, "3\r", 1310},                // busy, reported as no carrier under X0
        {"2", "ATE0V0X4Q0S0=0", "7\r", 1313},       // busy as such
        {"3", nullptr, "3\r", 1310},                // no carrier
        {"2", "ATE0V1X4Q0S0=0", "BUSY\r\n", 1313},  // in words
        {"3", "ATE0V1X0Q0S0=0", "NO CARRIER\r\n", 1310},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.number, " ", c.init ? c.init : "standard"));
        if (c.init) ::setenv(kModemInitVariable, c.init, 1);
        else ::unsetenv(kModemInitVariable);
        startModem({"2 busy", "3 no-carrier"});
        setDialString(c.number);
        const size_t errorsBefore = headless::errors().size();
        uint32_t ticks = 0;
        EXPECT_EQ(connect(ticks), kErrNoConnection);
        EXPECT_LT(ticks, static_cast<uint32_t>(kDialLimitTicks / 4)) << "ended by the result, not by the limit";
        // The tap records a reply just after KORVAN may have read it.
        EXPECT_TRUE(modem->awaitToPc(c.lastReply));
        const std::string replies = modem->toPc();
        EXPECT_EQ(replies.substr(replies.size() - std::strlen(c.lastReply)), c.lastReply);
        ASSERT_EQ(headless::errors().size(), errorsBefore + 1);
        const std::string because = get_string(c.cause);
        EXPECT_EQ(headless::errors().back(),
                  format_resource(get_string(1303), {static_cast<long>(kErrNoConnection), std::string_view(because)}));
        // What the link records is the cause too.
        modem_record_error(kErrNoConnection);
        EXPECT_EQ(theError.text(), because);
        com_close();
        modem.reset();
        conn_status_close();
    }
}

TEST_F(ModemControl, ANumberThatNeverAnswersEndsAtTheDialLimit) {
    startModem({"5 silent"});
    setDialString("5");
    uint32_t ticks = 0;
    EXPECT_EQ(connect(ticks), kErrNoConnection);
    EXPECT_GE(ticks, static_cast<uint32_t>(kDialLimitTicks));
    EXPECT_EQ(modem->fromPc(), std::string(kMasterInit) + "ATDT5\r");
}

TEST_F(ModemControl, ASilentModemIsReportedAsNotAnswering) {
    startModem({}, "", true);
    uint32_t ticks = 0;
    EXPECT_EQ(connect(ticks), kErrNoModem);
    EXPECT_GE(ticks, static_cast<uint32_t>(2 * kReplyGapTicks));  // the wake-up's drain, then the reply's gap
    EXPECT_EQ(modem->fromPc(), kMasterInit) << "nothing dialled";
    ASSERT_EQ(headless::errors().size(), 1u);
    EXPECT_EQ(headless::errors()[0], dialFailure(kErrNoModem));
    EXPECT_EQ(is_link_failure(kErrNoModem), 1);
}

TEST_F(ModemControl, TheEchoOfTheDialCommandIsNoResult) {
    // Without E0 the modem keeps its factory echo.
    ::setenv(kModemInitVariable, "ATV0X0Q0S0=0", 1);
    startModem({"5 silent"});
    setDialString("5");
    uint32_t ticks = 0;
    EXPECT_EQ(connect(ticks), kErrNoConnection);
    EXPECT_LT(ticks, static_cast<uint32_t>(kDialLimitTicks / 4)) << "ended 40 ticks after the echo";
    const std::string replies = modem->toPc();
    EXPECT_EQ(replies.substr(replies.size() - 6), "ATDT5\r");
}

TEST_F(ModemControl, ADialStringTheCommandCannotHoldIsRefusedBeforeAnythingIsSent) {
    struct Case {
        int16_t dial;
        size_t digits;
        bool refused;
    };
    // The command holds 63 characters: 59 digits after "ATDT", 60 after "ATD".
    for (const Case& c : {Case{kDialTone, 59, false}, Case{kDialTone, 60, true}, Case{kDialPlain, 60, false},
                          Case{kDialPlain, 61, true}, Case{kDialPulse, 200, true}}) {
        SCOPED_TRACE(joined(std::to_string(c.dial), "/", std::to_string(c.digits)));
        const std::string number(c.digits, '7');
        startModem({number + " busy"});
        theSettings.dial = c.dial;
        setDialString(number);
        uint32_t ticks = 0;
        EXPECT_EQ(connect(ticks), kErrNoConnection);
        if (c.refused) {
            EXPECT_EQ(modem->fromPc(), "");
            const std::string why =
                format_resource(get_string(1308), {static_cast<long>(63 - (c.dial == kDialPlain ? 3 : 4))});
            EXPECT_EQ(headless::errors().back(),
                      format_resource(get_string(1303), {static_cast<long>(kErrNoConnection), std::string_view(why)}));
            modem_record_error(kErrNoConnection);
            EXPECT_EQ(std::string(theError.errorText), why);
        } else {
            EXPECT_NE(modem->fromPc().find(number + "\r"), std::string::npos) << "sent whole";
        }
        com_close();
        modem.reset();
        conn_status_close();
    }
}

TEST_F(ModemControl, HostModeAsksForTheRingsThatKxringsGivesWithinOneToNine) {
    theSettings.link_role = kLinkHost;
    struct Case {
        const char* rings;  // nullptr: not set
        int answered;
    };
    for (const Case& c : {Case{nullptr, 1}, Case{"0", 1}, Case{"-1", 1}, Case{"x", 1}, Case{"3", 3}, Case{"12", 9},
                          Case{"99999999999999999999", 9}}) {
        SCOPED_TRACE(c.rings ? c.rings : "unset");
        if (c.rings) ::setenv(kRingsVariable, c.rings, 1);
        else ::unsetenv(kRingsVariable);
        startModem({});
        uint32_t ticks = 0;
        EXPECT_EQ(connect(ticks), 0);
        EXPECT_EQ(modem->fromPc(), joined("AT\rATE0V0X0Q0S0=", std::to_string(c.answered), "\r"));
        EXPECT_TRUE(headless::errors().empty());
        com_close();
        modem.reset();
    }
}

TEST_F(ModemControl, HostModesModemAnswersACallerAfterTheSetRings) {
    theSettings.link_role = kLinkHost;
    ::setenv(kRingsVariable, "2", 1);
    startModem({}, "", false, "listen:127.0.0.1:0");
    uint32_t ticks = 0;
    ASSERT_EQ(connect(ticks), 0);
    // The modem's echo of the set-up and its confirmation come first.
    const std::string confirmed = "S0=2\r0\r";
    ASSERT_TRUE(modem->awaitToPc(confirmed));
    const size_t setUp = modem->toPc().find(confirmed) + confirmed.size();
    // A caller without a modem of its own: the telephone rings.
    const std::string address = modem->lineAddress().substr(std::strlen("listen:"));
    const size_t colon = address.rfind(':');
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_TRUE(modem->awaitToPc("1\r"));
    EXPECT_EQ(modem->toPc().substr(setUp), "2\r2\r1\r") << "two rings, then the answer";
    ::close(s);
}

TEST_F(ModemControl, HostModeWithASilentModemFailsWithoutAReport) {
    theSettings.link_role = kLinkHost;
    startModem({}, "", true);
    uint32_t ticks = 0;
    EXPECT_EQ(connect(ticks), kErrNoModem);
    EXPECT_TRUE(headless::errors().empty()) << "the host service reports it";
}

TEST_F(ModemControl, HangUpAfterADialEscapesWithTheGuardTimeAndHangsUp) {
    // A modem at its factory guard time (one second) takes the escape.
    FarLine far;
    startModem({joined("5551234=", far.target())});
    uint32_t ticks = 0;
    ASSERT_EQ(connect(ticks), 0);
    const size_t before = modem->fromPc().size();
    EXPECT_EQ(modem_hangup(), 0);
    EXPECT_EQ(modem->fromPc().substr(before), "+++ATHZS0=0\r");
    EXPECT_GE(headless::find_row(get_string(1315)), 0) << "the status window tells of the hang-up";
    bool closed = false;
    EXPECT_EQ(far.readUntilClosed(closed), "+++") << "the pluses reach the far end, then the call ends";
    EXPECT_TRUE(closed);
    EXPECT_NE(modem->toPc().find("0\r0\r"), std::string::npos) << "OK to the escape and to the hang-up";
}

// On a device, a modem that answers the escape is hung up by command alone;
// one that stays silent (its escape off, the pluses lost) has DTR dropped
// for half a second before the command, which a modem at &D2 obeys.
TEST_F(ModemControl, HangUpDropsDtrOnlyWhenTheEscapeGetsNoAnswer) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent modem" : "answering modem");
        RecordingLines lines;
        FarLine far;
        startModem({joined("5551234=", far.target())}, "", silent, "", true);
        if (!silent) {
            uint32_t ticks = 0;
            ASSERT_EQ(connect(ticks), 0);
        }
        EXPECT_EQ(lines.pattern("dtr"), "+") << "raised at the opening";
        const size_t before = modem->fromPc().size();
        EXPECT_EQ(modem_hangup(), 0);
        com_flush();
        EXPECT_TRUE(modem->awaitFromPc(before + std::strlen("+++ATHZS0=0\r")));
        EXPECT_EQ(modem->fromPc().substr(before), "+++ATHZS0=0\r");
        EXPECT_EQ(lines.pattern("dtr"), silent ? "+-+" : "+");
        if (silent) {
            ASSERT_EQ(lines.calls.size(), 4u);  // flow control off, then the three DTR calls
            EXPECT_GE(lines.calls[3].tick - lines.calls[2].tick, 10u) << "low for just over half a second";
        }
        com_close();
        modem.reset();
        conn_status_close();
    }
}

// A call that drops during a modem session ends the master's wait at once
// with the reason, where a silent line would have waited out its time.
TEST_F(ModemControl, ACarrierDropEndsTheSessionAtOnce) {
    RecordingLines lines;
    FarLine far;
    startModem({joined("5551234=", far.target())}, "", false, "", true);
    uint32_t ticks = 0;
    ASSERT_EQ(connect(ticks), 0);
    lines.carrier_now = Carrier::Up;
    EXPECT_EQ(rxchar(50), -1);  // the session runs: nothing comes
    EXPECT_FALSE(com_line_ended());
    lines.carrier_now = Carrier::Down;
    constexpr int kLongWaitTicks = 20000;  // 20 s of 1 ms ticks
    const uint32_t start = clock_ticks();
    EXPECT_EQ(rxchar(kLongWaitTicks), -1);
    EXPECT_LT(clock_ticks() - start, static_cast<uint32_t>(kLongWaitTicks / 2));
    EXPECT_TRUE(com_line_ended());
    localError(120);
    EXPECT_EQ(std::string(theError.errorText), joined("the modem on COM1 (", com_describe(), ") lost the carrier"));
}

TEST_F(ModemControl, HangUpSendsOnlyAfterAnAutomaticDialOrInHostMode) {
    struct Case {
        int16_t role, via, dial;
        const char* sent;
    };
    for (const Case& c :
         {Case{kLinkHost, kViaHayes, kDialManual, "+++ATHZS0=0\r"},
          Case{kLinkMaster, kViaHayes, kDialPulse, "+++ATHZS0=0\r"}, Case{kLinkMaster, kViaHayes, kDialManual, ""},
          Case{kLinkMaster, kViaHayes, kDialScript, ""}, Case{kLinkHost, kViaCable, kDialTone, ""}}) {
        SCOPED_TRACE(joined(std::to_string(c.role), "/", std::to_string(c.via), "/", std::to_string(c.dial)));
        startModem({});
        theSettings.link_role = c.role;
        theSettings.via = c.via;
        theSettings.dial = c.dial;
        EXPECT_EQ(modem_hangup(), 0);
        com_flush();
        if (*c.sent) {
            EXPECT_TRUE(modem->awaitFromPc(std::strlen(c.sent)));
        } else {
            EXPECT_FALSE(modem->awaitFromPc(1, 100));
        }
        EXPECT_EQ(modem->fromPc(), c.sent);
        com_close();
        modem.reset();
    }
}

TEST_F(ModemControl, DialScriptsSendWaitAndShowAsWritten) {
    theSettings.dial = kDialScript;
    struct Case {
        const char* script;
        const char* sent;   // what the modem receives
        const char* far;    // what reaches the far end once connected
        const char* shown;  // on the terminal's first line
    };
    const Case cases[] = {
        // "." ends a command line and waits for the reply; "^M" is a carriage
        // return sent as a control character; "\." is a full stop as data; a
        // lone "\" at the end ends the script.
        {"ATE0V0.;ATDT5551234^M;\\.x\\", "ATE0V0\rATDT5551234\r.x", ".x", "ATE0V0"},
        // A plain number is sent as it is, without a carriage return.
        {"5551234", "5551234", "", "5551234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        FarLine far;
        // Echo off: what the terminal shows does not depend on when the
        // modem's echo would come back between the script's characters.
        startModem({joined("5551234=", far.target())}, "E0");
        setDialString(c.script);
        headless::feed_key(K_ALT_A);
        uint32_t ticks = 0;
        EXPECT_EQ(connect(ticks), 0);
        EXPECT_TRUE(modem->awaitFromPc(std::strlen(c.sent)));
        EXPECT_EQ(modem->fromPc(), c.sent);
        EXPECT_EQ(term_line(0).substr(0, std::strlen(c.shown)), c.shown);
        EXPECT_EQ(term_hint(), 1) << "the hint comes on once the script has run";
        if (*c.far) {
            bool closed = false;
            com_close();
            EXPECT_EQ(far.readUntilClosed(closed), c.far);
            // The carriage return went out as "^M" and the reply was shown.
            std::string screen;
            for (int i = 0; i < kTermLines; ++i) screen += term_line(i) + "|";
            EXPECT_NE(screen.find("ATDT5551234^M"), std::string::npos) << screen;
            EXPECT_NE(screen.find("^M10\xAE"), std::string::npos) << screen;
        }
        com_close();
        modem.reset();
        term_close();
    }
}

TEST_F(ModemControl, ManualDiallingEndsByTheUsersKeyAndSendsWhatIsTyped) {
    theSettings.dial = kDialManual;
    struct Case {
        int16_t via;
        const char* typed;
        int endKey;
        int result;
        const char* sent;
    };
    // The second and third modem kinds are woken with a carriage return.
    for (const Case& c :
         {Case{kViaHayes, "ATDT5551234\r", K_ALT_A, 0, "ATDT5551234\r"},
          Case{kViaHayes, "AT\r", K_ALT_X, kErrCancelled, "AT\r"}, Case{kViaHayesType2, "", K_ALT_A, 0, "\r"},
          Case{kViaHayesType3, "", K_ALT_X, kErrCancelled, "\r"}}) {
        SCOPED_TRACE(joined(std::to_string(c.via), " ", c.typed));
        startModem({"5551234 busy"});
        theSettings.via = c.via;
        const std::string typed = c.typed;
        headless::feed_text(typed);
        headless::feed_key(K_F1 + 1);  // a function key only beeps
        headless::feed_key(c.endKey);
        const int beeps = headless::beeps();
        uint32_t ticks = 0;
        EXPECT_EQ(connect(ticks), c.result);
        EXPECT_EQ(headless::beeps(), beeps + 1);
        EXPECT_TRUE(headless::errors().empty()) << "no report for dialling by hand";
        EXPECT_TRUE(modem->awaitFromPc(std::strlen(c.sent)));
        EXPECT_EQ(modem->fromPc(), c.sent);
        // A carriage return is shown as the end-of-line mark.
        EXPECT_EQ(term_line(0), typed.empty() ? "\xAE" : typed.substr(0, typed.size() - 1) + "\xAE");
        // Hang-up after dialling by hand sends nothing.
        const size_t before = modem->fromPc().size();
        modem_hangup();
        com_flush();
        EXPECT_FALSE(modem->awaitFromPc(before + 1, 100));
        com_close();
        modem.reset();
        term_close();
    }
}

TEST_F(ModemControl, TheStatusWindowsStopEndsTheDialWithoutAReport) {
    // Stop, the status window's default button, pressed as the dial begins:
    // the first character wait takes it and unwinds.
    startModem({"5 silent"});
    setDialString("5");
    headless::feed_key(K_ENTER);
    try {
        modem_connect();
        ADD_FAILURE() << "the dial went on";
    } catch (const Unwind& u) {
        EXPECT_EQ(u.code, kLinkDead);
    }
    EXPECT_EQ(theError.errorNo, kErrCancelled);
    EXPECT_EQ(theStopRequest.status_setter, 281);
    EXPECT_TRUE(headless::errors().empty());
    EXPECT_EQ(theLink.link_windows_open, 0) << "the dial no longer watches for stops";
    EXPECT_GE(headless::find_row(get_string(1316)), 0) << "the status window says so at once";
    EXPECT_LT(headless::find_row(get_string(1302)), 0) << "in place of the step it was at";
}

}  // namespace
}  // namespace korvan::test
