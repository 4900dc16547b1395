// The modem's state machine with the time passed in: echo, results, the
// S-registers, dialling every kind of number, ringing and answering, the
// +++ escape at the edges of its guard time, and hanging up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "modem/modem.h"

namespace korvan::modem {
namespace {

// One modem at real time (the time scale 1), its clock in the test's hand.
struct Rig {
    // The default settings, no echo and results as numbers, keep expected answers short: "0\r" is
    // OK, "2\r" RING, "3\r" NO CARRIER, "4\r" ERROR and "7\r" BUSY.
    explicit Rig(const std::vector<std::string>& numbers = {}, const char* settings = "E0V0", long speed_bps = 2400) {
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT returns from the function in a way that a
        // constructor does not allow.
        for (const std::string& n : numbers) EXPECT_TRUE(book.add(n, error)) << error;
        ModemConfig config;
        EXPECT_TRUE(apply_settings(config.profile, settings));
        config.speed_bps = speed_bps;
        modem = std::make_unique<Modem>(config, book);
    }
    // Types `bytes` at the current time and returns what the modem answers.
    std::string type(std::string_view bytes) {
        // No tick happens here: a timer that falls due at `now` is run by at(), not by typing.
        modem->from_computer(bytes, now);
        return modem->take_for_computer();
    }
    // Moves the clock to `t` and returns what the modem says meanwhile.
    std::string at(long t) {
        // `t` is absolute and reached in a single tick, however far away. A test that wants to see
        // each event on the way steps through next_deadline_ms() instead.
        now = t;
        modem->tick(now);
        return modem->take_for_computer();
    }
    // Empties the queue, so comparing the whole list also proves that nothing else was asked for,
    // and a later call shows only newer requests.
    std::vector<LineRequest> requests() {
        std::vector<LineRequest> out;
        while (auto r = modem->take_request()) out.push_back(*r);
        return out;
    }
    // Dials and lets the far end answer at once (an Endpoint entry).
    void connect(const char* command) {
        // Needs echo off and an entry with an endpoint, since the dialling line must answer
        // nothing. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(type(command), "");
        at(now + kDialMs);
        ASSERT_EQ(requests(), std::vector<LineRequest>{LineRequest::Call});
        modem->call_reached(true, now);
        // The CONNECT result is thrown away here, so that the test's next check starts with no
        // output pending.
        modem->take_for_computer();
        ASSERT_EQ(modem->state(), ModemState::Online);
    }
    // Waits a guard time, types "+++", waits another and returns what the
    // modem said.
    std::string escape() {
        // The waits are the factory guard time, S12=50 or 1000 ms. The pluses also go out as data
        // and stay queued for the line until a test takes them.
        at(now + 1000);
        type("+++");
        return at(now + 1000);
    }
    PhoneBook book;
    std::unique_ptr<Modem> modem;
    // Milliseconds on the test's own clock. Tests that call the modem directly pass this value
    // too, so that both ways of driving it agree on the time.
    long now = 0;
};

TEST(ModemTest, ResultsInWordsNumbersOrNotAtAll) {
    struct Case {
        const char* settings;
        const char* typed;
        const char* answer;
    };
    // A result takes the form in force after its whole line has run: ATV1 typed under V0 already
    // answers in words. With S3=33 the result ends in "!", character 33, though the line itself
    // was still ended by a carriage return.
    const Case cases[] = {
        {"E0V1", "AT\r", "\r\nOK\r\n"},
        {"E0V0", "AT\r", "0\r"},
        {"E0V0", "ATY\r", "4\r"},
        {"E0V1", "ATY\r", "\r\nERROR\r\n"},
        {"E0Q1", "ATY\r", ""},
        {"E0Q1", "ATQ0\r", "\r\nOK\r\n"},  // Q0 takes effect for its own result
        {"E0V0", "ATV1\r", "\r\nOK\r\n"},
        {"E0V1", "ATE0V0X0Q0S0=0\r", "0\r"},         // KORVAN's initialisation
        {"E0V0", "ATHZS0=0\r", "0\r"},               // and its hang-up
        {"E0V0", "ATO\r", "3\r"},                    // no call to return to
        {"E0V0", "ATA\r", "3\r"},                    // nobody calling
        {"E0V0", "AT&F&C1&D2L1M0\r", "\r\nOK\r\n"},  // &F brings the words back
        {"E0V0", "ATS3=33\r", "0!"},                 // S3 ends results from then on
    };
    // Each case gets a new modem, because many of these lines change the settings that later
    // answers depend on.
    for (const Case& c : cases) {
        Rig rig({}, c.settings);
        EXPECT_EQ(rig.type(c.typed), c.answer) << c.settings << " " << c.typed;
    }
}

TEST(ModemTest, EchoesWhatIsTypedInCommandModeOnly) {
    Rig rig({"1=exec:x"}, "V0");
    EXPECT_EQ(rig.type("hello AT\r"), "hello AT\r0\r");  // everything is echoed, garbage too
    EXPECT_EQ(rig.type("ATE0\r"), "ATE0\r0\r");          // the line that switches it off is echoed
    EXPECT_EQ(rig.type("AT\r"), "0\r");
    EXPECT_EQ(rig.type("ATE1\r"), "0\r");
    EXPECT_EQ(rig.type("AT\r"), "AT\r0\r");
    // Echo has to be off again before connect(), which expects the dialling line to answer
    // nothing.
    EXPECT_EQ(rig.type("ATE0\r"), "ATE0\r0\r");
    rig.connect("ATD1\r");
    EXPECT_EQ(rig.type("data"), "");  // online: not echoed
    EXPECT_EQ(rig.modem->take_for_line(), "data");
}

TEST(ModemTest, RegistersAreReadAsThreeDigitsAndZRestoresTheProfile) {
    // S7=30 differs from the factory's 50, which lets the test tell ATZ (back to 030) from AT&F
    // (back to 050).
    Rig rig({}, "E0V1S7=30");
    EXPECT_EQ(rig.type("ATS0=2S0?\r"), "\r\n002\r\n\r\nOK\r\n");
    EXPECT_EQ(rig.type("ATS7?S12?S2?\r"), "\r\n030\r\n\r\n050\r\n\r\n043\r\n\r\nOK\r\n");
    EXPECT_EQ(rig.type("ATV0Q1S0?\r"), "002\r\n");  // numbers; quiet hides the result only
    EXPECT_EQ(rig.type("ATZ\r"), "\r\nOK\r\n");     // back to the profile: words, results on
    EXPECT_EQ(rig.type("ATS0?S7?\r"), "\r\n000\r\n\r\n030\r\n\r\nOK\r\n");
    EXPECT_EQ(rig.type("AT&FS7?\r"), "\r\n050\r\n\r\nOK\r\n");  // factory: S7 50, and echo on
    // The first carriage return is the echo of the typed one; the second opens the result in
    // words.
    EXPECT_EQ(rig.type("AT\r"), "AT\r\r\nOK\r\n");
}

TEST(ModemTest, RepeatsTheLastLineAndRefusesOverlongLines) {
    Rig rig;
    // S0 is set and read within one line, so commands run from left to right, and the register's
    // value comes before the line's result.
    EXPECT_EQ(rig.type("ATS0=3S0?\r"), "003\r\n0\r");
    // "A/" acts as soon as the slash arrives, with no carriage return, and runs the earlier line
    // again in full.
    EXPECT_EQ(rig.type("A/"), "003\r\n0\r");
    EXPECT_EQ(rig.type("ATS0=4\r"), "0\r");
    EXPECT_EQ(rig.type("a/"), "0\r");
    // Forty E commands, each meaning E0, just fit; one more character makes the line an error.
    EXPECT_EQ(rig.type("AT" + std::string(kMaxCommandChars, 'E') + "\r"), "0\r");
    EXPECT_EQ(rig.type("AT" + std::string(kMaxCommandChars + 1, 'E') + "\r"), "4\r");
    EXPECT_EQ(rig.type("AT" + std::string(kMaxCommandChars * 2, ' ') + "E\r"), "0\r") << "spaces take no room";
    EXPECT_EQ(rig.type("ATS0?\r"), "004\r\n0\r") << "an overlong line runs nothing";
}

TEST(ModemTest, EachKindOfNumberAnswersAtItsTime) {
    struct Case {
        const char* name;
        const char* typed;
        const char* settings;
        long quiet_until;    // nothing reported before this
        const char* result;  // what is reported then ("" for nothing ever)
    };
    // The time to dial is followed by the outcome. Each comma adds S8 seconds, 2 from the factory:
    // two commas give 4000 ms, and one comma under S8=5 gives 5000.
    const long dial = kDialMs;
    // S7 counts from the dial command, not from the end of dialling: an unanswered number is
    // reported at 50000 ms, not at that plus kDialMs.
    const long s7 = 50000;
    const Case cases[] = {
        {"busy at X4", "ATDT2\r", "E0V0", dial, "7\r"},
        {"busy below X3", "ATDT2\r", "E0V0X2", dial, "3\r"},
        {"busy in words", "ATDT2\r", "E0V1", dial, "\r\nBUSY\r\n"},
        {"busy after two commas", "ATDT,,2\r", "E0V0", dial + 4000, "7\r"},
        {"commas of S8=5", "ATS8=5DT,2\r", "E0V0", dial + 5000, "7\r"},
        {"no carrier", "ATDP3\r", "E0V0", dial, "3\r"},
        {"no answer", "ATD4\r", "E0V0", s7, "3\r"},
        {"no answer after S7=10", "ATS7=10D4\r", "E0V0", 10000, "3\r"},
        {"a number nobody has", "ATD999\r", "E0V0", s7, "3\r"},
        {"silent", "ATD5\r", "E0V0", 100 * s7, ""},
        {"quiet", "ATDT2\r", "E0Q1", dial, ""},
    };
    for (const Case& c : cases) {
        Rig rig({"2=busy", "3=no-carrier", "4=no-answer", "5=silent"}, c.settings);
        EXPECT_EQ(rig.type(c.typed), "") << c.name;
        // Checking one millisecond early and then on time pins each result to its exact moment.
        EXPECT_EQ(rig.at(c.quiet_until - 1), "") << c.name;
        EXPECT_EQ(rig.at(c.quiet_until), c.result) << c.name;
        // The name is made a std::string so that its characters are compared, not two pointers.
        // The silent number is still being dialled after 5000 seconds.
        EXPECT_EQ(rig.modem->state(), std::string(c.name) == "silent" ? ModemState::Dialing : ModemState::Command)
            << c.name;
        EXPECT_TRUE(rig.requests().empty()) << c.name << ": no line was reached";
    }
}

TEST(ModemTest, AKeyGivesUpTheDialButTheLineFeedAfterTheReturnDoesNot) {
    Rig rig({"4=no-answer", "5=silent"});
    // The line feed arrives when dialling has already begun, and must not count as a key pressed
    // to give up.
    EXPECT_EQ(rig.type("ATD4\r\n"), "");
    EXPECT_EQ(rig.modem->state(), ModemState::Dialing);
    EXPECT_EQ(rig.type("x"), "3\r");
    EXPECT_EQ(rig.modem->state(), ModemState::Command);
    EXPECT_EQ(rig.type("AT\r"), "0\r");
    // A silent number stays silent when given up.
    EXPECT_EQ(rig.type("ATD5\r"), "");
    // Giving up a silent number reports nothing, so only the answer to the next AT shows that the
    // modem is back in command mode.
    EXPECT_EQ(rig.type(" "), "");
    EXPECT_EQ(rig.type("AT\r"), "0\r");
}

TEST(ModemTest, ReachedEndpointsConnectWithTheirSpeed) {
    struct Case {
        const char* settings;
        long modem_bps;
        const char* entry;
        const char* connect;
    };
    // The speed in the entry wins over the modem's own, even when it is higher (14 is CONNECT
    // 19200 on a 2400 modem); without one the modem's speed is reported. X0 reduces every case to
    // a plain 1.
    const Case cases[] = {
        {"E0V0", 2400, "1=exec:peer", "10\r"},
        {"E0V0X0", 2400, "1=exec:peer", "1\r"},  // KORVAN's X0: plain CONNECT
        {"E0V0", 9600, "1=exec:peer", "12\r"},
        {"E0V0", 2400, "1 exec:peer 19200", "14\r"},
        {"E0V0", 2400, "1 exec:peer 4800", "11\r"},
        {"E0V0", 2400, "1 exec:peer 1200", "5\r"},
        {"E0V1", 2400, "1 exec:peer 9600", "\r\nCONNECT 9600\r\n"},
    };
    for (const Case& c : cases) {
        Rig rig({c.entry}, c.settings, c.modem_bps);
        EXPECT_EQ(rig.type("ATDT1\r"), "");
        // The end of dialling only raises the request. The result waits until call_reached() tells
        // the modem how opening the line went.
        EXPECT_EQ(rig.at(kDialMs), "");
        ASSERT_EQ(rig.requests(), std::vector<LineRequest>{LineRequest::Call}) << c.entry;
        EXPECT_EQ(rig.modem->call_endpoint(), "exec:peer");
        rig.modem->call_reached(true, rig.now);
        EXPECT_EQ(rig.modem->take_for_computer(), c.connect) << c.entry << " " << c.settings;
    }
    // An endpoint that cannot be opened is no carrier; a modem that refuses
    // the call is busy.
    for (const auto& [entry, result] : {std::pair{"1=exec:peer", "3\r"}, std::pair{"1=modem:h:1", "7\r"}}) {
        Rig rig({entry});
        rig.type("ATD1\r");
        rig.at(kDialMs);
        EXPECT_EQ(rig.requests(), std::vector<LineRequest>{LineRequest::Call});
        rig.modem->call_reached(false, rig.now);
        EXPECT_EQ(rig.modem->take_for_computer(), result) << entry;
        // No HangUp follows a failed call, as there is no open line to drop.
        EXPECT_TRUE(rig.requests().empty());
    }
}

TEST(ModemTest, OnlineBytesPassUnchangedBothWays) {
    Rig rig({"1=exec:peer"});
    rig.connect("ATD1\r");
    // Every byte value, among them zero, the carriage return and a single plus, has to pass in
    // both directions.
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
    rig.modem->from_computer(all, rig.now);
    rig.modem->from_line(all, rig.now);
    EXPECT_EQ(rig.modem->take_for_line(), all);
    EXPECT_EQ(rig.modem->take_for_computer(), all);
    EXPECT_EQ(rig.type("ATH\r"), "") << "no commands online";
    EXPECT_EQ(rig.modem->take_for_line(), "ATH\r");
}

TEST(ModemTest, DigitsDialledWithASemicolonWaitForTheRest) {
    Rig rig({"5551234=busy"});
    // The semicolon ends the line with OK and keeps the digits: 555 and the later 1234 together
    // make 5551234, the busy entry.
    EXPECT_EQ(rig.type("ATDT555;\r"), "0\r");
    EXPECT_EQ(rig.modem->state(), ModemState::Command);
    EXPECT_EQ(rig.type("ATD1234\r"), "");
    EXPECT_EQ(rig.at(kDialMs), "7\r");
    // ATH forgets what was dialled so far.
    EXPECT_EQ(rig.type("ATD555;\r"), "0\r");
    EXPECT_EQ(rig.type("ATH\r"), "0\r");
    EXPECT_EQ(rig.type("ATD1234\r"), "");
    // Only 1234 is dialled now, which is not in the book, so it rings out after S7. Had 555 been
    // kept, the answer would be busy, "7\r".
    EXPECT_EQ(rig.at(rig.now + 50000), "3\r");
}

// The escape with the factory guard time, 1 s. Each case types its bytes
// at the given times after the call was made.
TEST(ModemTest, EscapeNeedsTheGuardTimeBeforeAndAfter) {
    struct Case {
        const char* name;
        std::vector<std::pair<long, const char*>> typed;
        long ok_at;  // when OK comes; -1: the escape does not happen
    };
    // A gap of 999 ms still joins the pluses and one of 1000 splits them. In the first case the
    // last plus comes at 2998, so OK is due at 3998. In "two, a pause, three" the pause of 2000 ms
    // serves as the guard time for a new start, giving 4000.
    const Case cases[] = {
        {"at the edges", {{1000, "+"}, {1999, "+"}, {2998, "+"}}, 3998},
        {"at once", {{5000, "+++"}}, 6000},
        {"data just before", {{100, "x"}, {1099, "+++"}}, -1},
        {"data a guard time before", {{100, "x"}, {1100, "+++"}}, 2100},
        {"pluses a guard time apart", {{1000, "+"}, {2000, "+"}, {2500, "+"}}, -1},
        {"data just after", {{1000, "+++"}, {1999, "x"}}, -1},
        {"a fourth plus", {{1000, "+++"}, {1500, "+"}}, -1},
        {"four then silence", {{1000, "++++"}}, -1},
        {"two, a pause, three", {{1000, "++"}, {3000, "+++"}}, 4000},
        {"ATH instead of silence", {{1000, "+++ATH\r"}}, -1},
    };
    for (const Case& c : cases) {
        Rig rig({"1=exec:peer"});
        rig.connect("ATD1\r");
        // connect() has already moved the clock by the dialling time, so the case times count from
        // the moment of connection, which also starts the first guard time.
        const long base = rig.now;
        std::string sent;
        for (const auto& [t, bytes] : c.typed) {
            // The clock moves before the bytes are typed, so a guard time that ended by then would
            // show its OK here.
            EXPECT_EQ(rig.at(base + t), "") << c.name;
            EXPECT_EQ(rig.type(bytes), "") << c.name;
            sent += bytes;
        }
        // The pluses went to the far end as data either way.
        EXPECT_EQ(rig.modem->take_for_line(), sent) << c.name;
        if (c.ok_at < 0) {
            // A wait far beyond the guard time shows that the escape is cancelled and not merely
            // late.
            EXPECT_EQ(rig.at(base + 100000), "") << c.name;
            EXPECT_EQ(rig.modem->state(), ModemState::Online) << c.name;
            continue;
        }
        // The deadline has to be exact, because a program that sleeps until then would otherwise
        // report the OK late or wake for nothing.
        EXPECT_EQ(rig.modem->next_deadline_ms(), base + c.ok_at) << c.name;
        EXPECT_EQ(rig.at(base + c.ok_at - 1), "") << c.name;
        EXPECT_EQ(rig.at(base + c.ok_at), "0\r") << c.name;
        EXPECT_EQ(rig.modem->state(), ModemState::OnlineCommand) << c.name;
    }
}

TEST(ModemTest, EscapeFollowsS2AndS12) {
    // S12 counts fiftieths of a second: 10 times 20 ms is 200 ms. S2=42 is the code of "*".
    Rig rig({"1=exec:peer"}, "E0V0S2=42S12=10");  // "*", 200 ms
    rig.connect("ATD1\r");
    const long base = rig.now;
    rig.at(base + 200);
    rig.type("+++");
    // The pluses are plain data now. The silence after them is the guard time for the stars typed
    // at 10000, whose OK is due 200 ms later.
    EXPECT_EQ(rig.at(base + 10000), "");
    rig.type("***");
    EXPECT_EQ(rig.at(base + 10199), "");
    EXPECT_EQ(rig.at(base + 10200), "0\r");
    // An escape character above 127 switches the escape off.
    Rig off({"1=exec:peer"}, "E0V0S2=200");
    off.connect("ATD1\r");
    off.at(off.now + 2000);
    off.type("\xC8\xC8\xC8");
    EXPECT_EQ(off.at(off.now + 10000), "");
}

TEST(ModemTest, CommandModeDuringACallOnlineAgainAndHangUp) {
    Rig rig({"1=exec:peer"});
    rig.connect("ATD1\r");
    EXPECT_EQ(rig.escape(), "0\r");
    rig.modem->from_line("lost", rig.now);
    EXPECT_EQ(rig.type("ATS0?\r"), "000\r\n0\r") << "commands, and the far end's bytes are dropped";
    EXPECT_EQ(rig.type("ATD2\r"), "4\r") << "no second call";
    // Going back online reports the connection again, 10 for 2400, and bytes from the line are
    // passed on from here.
    EXPECT_EQ(rig.type("ATO\r"), "10\r");
    EXPECT_EQ(rig.modem->state(), ModemState::Online);
    rig.modem->from_line("kept", rig.now);
    EXPECT_EQ(rig.modem->take_for_computer(), "kept");
    rig.modem->take_for_line();
    // A second escape counts its guard time from the return to the call.
    const long back = rig.now;
    // One millisecond short of the guard time since ATO, so these pluses stay data; the escape()
    // below waits the full second and succeeds.
    rig.at(back + 999);
    rig.type("+++");
    EXPECT_EQ(rig.at(back + 100000), "");
    EXPECT_EQ(rig.escape(), "0\r");
    // Escaping and returning leave the line alone; only ATH below asks for it to be dropped.
    EXPECT_TRUE(rig.requests().empty());
    EXPECT_EQ(rig.type("ATH\r"), "0\r");
    EXPECT_EQ(rig.requests(), std::vector<LineRequest>{LineRequest::HangUp});
    EXPECT_EQ(rig.modem->state(), ModemState::Command);
    EXPECT_EQ(rig.type("ATO\r"), "3\r");
}

TEST(ModemTest, KorvansHangUpLineDropsTheCallAndAutoAnswer) {
    Rig rig({"1=exec:peer"}, "E0V0S0=2");
    rig.connect("ATD1\r");
    EXPECT_EQ(rig.escape(), "0\r");
    // The order within the line matters: Z brings back the profile's S0=2, and S0=0 after it turns
    // automatic answering off. The other way round, S0 would end as 2.
    EXPECT_EQ(rig.type("ATHZS0=0\r"), "0\r");
    EXPECT_EQ(rig.requests(), std::vector<LineRequest>{LineRequest::HangUp});
    EXPECT_EQ(rig.type("ATS0?\r"), "000\r\n0\r");
}

// KORVAN hangs up with "+++" between two waits for 10 ticks of silence
// (549 ms): too short for the factory guard time of 1 s, long enough for
// S12=20 (400 ms).
TEST(ModemTest, KorvansHangUpWaitsAgainstTheGuardTime) {
    constexpr long kTenTicksMs = 549;
    struct Case {
        const char* settings;
        bool escapes;
    };
    // S12=27 asks for 540 ms, which the 549 ms wait covers by 9 ms; the factory's 50 asks for 1000
    // ms, so the pluses stay data.
    for (const Case c : {Case{"E0V0", false}, Case{"E0V0S12=27", true}, Case{"E0V0S12=20", true}}) {
        Rig rig({"1=exec:peer"}, c.settings);
        rig.connect("ATD1\r");
        rig.at(rig.now + kTenTicksMs);
        EXPECT_EQ(rig.type("+++"), "");
        const std::string said = rig.at(rig.now + kTenTicksMs);
        // Without the escape the modem is still online, so the hang-up line is sent on as data and
        // nothing answers it.
        EXPECT_EQ(rig.type("ATHZS0=0\r"), c.escapes ? "0\r" : "") << c.settings;
        EXPECT_EQ(said, c.escapes ? "0\r" : "") << c.settings;
        EXPECT_EQ(rig.modem->state(), c.escapes ? ModemState::Command : ModemState::Online) << c.settings;
        EXPECT_EQ(rig.requests(),
                  c.escapes ? std::vector<LineRequest>{LineRequest::HangUp} : std::vector<LineRequest>{})
            << c.settings;
    }
}

TEST(ModemTest, DialNowHoldsTheComputerUntilTheCall) {
    Rig rig({"777=modem:h:1"}, "E0Q1");
    // The number is what would follow ATD. One with a semicolon is refused, whether at its end or
    // inside, since it would not start a complete call.
    EXPECT_FALSE(rig.modem->dial_now("12;", 0));
    EXPECT_FALSE(rig.modem->dial_now("T7;7", 0));
    ASSERT_TRUE(rig.modem->dial_now("T777", 0));
    EXPECT_EQ(rig.type("\x05\x05"), "") << "an early ENQ does not give the call up";
    EXPECT_EQ(rig.modem->state(), ModemState::Dialing);
    rig.at(kDialMs);
    ASSERT_EQ(rig.requests(), std::vector<LineRequest>{LineRequest::Call});
    rig.modem->call_reached(true, rig.now);
    // Clears what the modem itself sent on reaching the far modem, so the later check sees only
    // the computer's bytes.
    rig.modem->take_for_line();
    rig.type("\x05");
    EXPECT_EQ(rig.modem->state(), ModemState::AwaitAnswer);
    // The modem takes the answer signal, up to its carriage return, for itself; the byte behind it
    // is already data for the computer.
    rig.modem->from_line("\x16KXANSWER 2400\r\x06", rig.now);
    EXPECT_EQ(rig.modem->take_for_computer(), "\x06") << "quiet: only the far end's bytes";
    rig.type("\x05");
    // The 0x05 typed while waiting for the answer was not saved up: just the one typed after
    // connecting is here.
    EXPECT_EQ(rig.modem->take_for_line(), "\x05") << "only what is sent once connected goes on";
    // Once the call is over, a key gives a dial up again.
    rig.modem->line_closed(rig.now);
    // Q0 turns results back on, and this dial is an ordinary one: the hold applied to the
    // dial_now() call alone.
    rig.type("ATQ0D777\r");
    rig.type("x");
    EXPECT_EQ(rig.modem->state(), ModemState::Command);
}

TEST(ModemTest, TheFarEndHangingUpIsNoCarrier) {
    // Both states of a call are tried, online and escaped to command mode; losing the line has to
    // end either one with the same result.
    for (const bool escaped : {false, true}) {
        Rig rig({"1=exec:peer"});
        rig.connect("ATD1\r");
        if (escaped) {
            EXPECT_EQ(rig.escape(), "0\r");
        }
        rig.modem->line_closed(rig.now);
        EXPECT_EQ(rig.modem->take_for_computer(), "3\r") << escaped;
        EXPECT_EQ(rig.modem->state(), ModemState::Command);
        EXPECT_EQ(rig.type("AT\r"), "0\r");
    }
}

TEST(ModemTest, RingsEverySixSecondsAndAnswersAfterS0Rings) {
    struct Case {
        int rings;
        long answer_at;
    };
    // The first ring sounds at 0, so ring n ends at (n - 1) periods plus one ring's sound, and
    // that is when the modem answers.
    for (const Case c :
         {Case{1, kRingSoundMs}, Case{2, kRingPeriodMs + kRingSoundMs}, Case{3, 2 * kRingPeriodMs + kRingSoundMs}}) {
        // The temporary string lives until the constructor has returned, which is long enough
        // because the settings are applied inside it.
        Rig rig({}, ("E0V0S0=" + std::to_string(c.rings)).c_str());
        rig.modem->incoming_call(rig.now);
        std::string heard = rig.modem->take_for_computer();
        // Goes from deadline to deadline so that each ring gets its own tick, and stops short of
        // the answer. A negative deadline means that no timer is running.
        while (rig.modem->next_deadline_ms() >= 0 && rig.modem->next_deadline_ms() < c.answer_at)
            heard += rig.at(rig.modem->next_deadline_ms());
        std::string rung;
        for (int i = 0; i < c.rings; ++i) rung += "2\r";
        EXPECT_EQ(heard, rung) << c.rings;
        EXPECT_EQ(rig.at(c.answer_at - 1), "") << c.rings;
        EXPECT_EQ(rig.at(c.answer_at), "10\r") << c.rings;
        EXPECT_EQ(rig.modem->state(), ModemState::Online);
        EXPECT_EQ(rig.modem->take_for_line(), "") << "a caller that is not a modem is sent nothing";
    }
}

TEST(ModemTest, WithoutAutoAnswerItRingsOnUntilATAOrTheCallerGivesUp) {
    Rig rig({}, "E0V0");
    rig.modem->incoming_call(0);
    EXPECT_EQ(rig.modem->take_for_computer(), "2\r");
    EXPECT_EQ(rig.at(kRingPeriodMs - 1), "");
    EXPECT_EQ(rig.at(kRingPeriodMs), "2\r");
    EXPECT_EQ(rig.at(2 * kRingPeriodMs), "2\r");
    // S1 counts the rings so far: at 0, at one period and at two, which makes three.
    EXPECT_EQ(rig.type("ATS1?\r"), "003\r\n0\r");
    EXPECT_EQ(rig.type("ATA\r"), "10\r");
    EXPECT_EQ(rig.type("ATS1?"), "") << "online";

    Rig left({}, "E0V0");
    left.modem->incoming_call(0);
    left.modem->take_for_computer();
    left.modem->line_closed(100);
    // The caller hung up, yet the modem still asks for the line to be dropped on this side; after
    // that it wants callers again, and S1 is back at 0.
    EXPECT_EQ(left.requests(), std::vector<LineRequest>{LineRequest::HangUp});
    EXPECT_EQ(left.at(100000), "") << "no more rings";
    EXPECT_TRUE(left.modem->wants_caller());
    EXPECT_EQ(left.type("ATS1?\r"), "000\r\n0\r");
}

// Two modems on one line, the bytes between them carried by the test.
TEST(ModemTest, TwoModemsRingAnswerAndAgreeOnASpeed) {
    // The two speeds differ on purpose: 9600 and 2400 agree on the lower, so both ends report 10.
    Rig caller({"777=modem:127.0.0.1:6000"}, "E0V0", 9600);
    Rig callee({}, "E0V0S0=1", 2400);
    EXPECT_EQ(caller.type("ATDT777\r"), "");
    caller.at(kDialMs);
    ASSERT_EQ(caller.requests(), std::vector<LineRequest>{LineRequest::Call});
    // A "modem:" entry is opened as a plain TCP connection. The entry's kind still matters to the
    // modem, which now waits for an answer signal before it reports CONNECT.
    EXPECT_EQ(caller.modem->call_endpoint(), "tcp:127.0.0.1:6000");
    caller.modem->call_reached(true, caller.now);
    EXPECT_EQ(caller.modem->take_for_computer(), "") << "reached, not yet answered";
    EXPECT_EQ(caller.modem->state(), ModemState::AwaitAnswer);

    callee.modem->incoming_call(0);
    // Carries the caller's call signal across, which tells the callee that a modem is calling. The
    // computer sees only the ring and none of the signal.
    callee.modem->from_line(caller.modem->take_for_line(), 0);
    EXPECT_EQ(callee.modem->take_for_computer(), "2\r");
    EXPECT_EQ(callee.at(kRingSoundMs), "10\r");
    // The answer arrives with the first data behind it.
    caller.modem->from_line(callee.modem->take_for_line() + "hello", caller.now + 10);
    EXPECT_EQ(caller.modem->take_for_computer(), "10\rhello");
    EXPECT_EQ(caller.modem->state(), ModemState::Online);

    // A modem that never answers: NO CARRIER after S7, and the line drops.
    Rig lonely({"777=modem:h:1"}, "E0V0S7=5");
    lonely.type("ATD777\r");
    lonely.at(kDialMs);
    lonely.requests();
    lonely.modem->call_reached(true, lonely.now);
    // An answer with no valid speed, a call signal and noise: none of them may pass for an answer
    // or reach the computer.
    lonely.modem->from_line("\x16KXANSWER x\r\x16KXCALL 2400\rnoise", lonely.now);
    EXPECT_EQ(lonely.at(4999), "") << "nothing but an answer signal counts";
    EXPECT_EQ(lonely.at(5000), "3\r");
    // Here the line was open, so giving up has to drop it as well, unlike a call that never
    // reached one.
    EXPECT_EQ(lonely.requests(), std::vector<LineRequest>{LineRequest::HangUp});
}

TEST(ModemTest, ASilentModemAnswersNothingAndTakesNoCalls) {
    PhoneBook book;
    ModemConfig config;
    config.silent = true;
    Modem modem(config, book);
    // Neither echo nor result may appear, although echo is on in the default profile and the first
    // line would normally get an OK.
    modem.from_computer("AT\rATE0V0\rATDT1\r", 0);
    modem.tick(1000000);
    EXPECT_EQ(modem.take_for_computer(), "");
    EXPECT_FALSE(modem.wants_caller());
}

TEST(ModemTest, TheComputerGoingAwayHangsUpAndRestoresTheProfile) {
    Rig rig({"1=exec:peer"}, "E0V0");
    rig.connect("ATD1\r");
    rig.modem->computer_gone(rig.now);
    EXPECT_EQ(rig.requests(), std::vector<LineRequest>{LineRequest::HangUp});
    // The numeric answer without echo shows command mode under the profile's E0V0, not under the
    // factory settings.
    EXPECT_EQ(rig.type("AT\r"), "0\r");
}

TEST(ModemTest, TimesShrinkWithTheTimeScale) {
    PhoneBook book;
    std::string error;
    ASSERT_TRUE(book.add("4=no-answer", error));
    ModemConfig config;
    ASSERT_TRUE(apply_settings(config.profile, "E0V0"));
    config.time_scale = 0.01;
    Modem modem(config, book);
    modem.from_computer("ATD4\r", 0);
    // Deadlines are given in scaled time, the same time that is passed to tick().
    EXPECT_EQ(modem.next_deadline_ms(), 5);  // the dial, 500 ms
    modem.tick(5);
    // Still counted from the dial command at 0: 50000 ms times 0.01 is 500, with no 5 added for
    // the dialling.
    EXPECT_EQ(modem.next_deadline_ms(), 500);  // S7, 50 s
    modem.tick(500);
    EXPECT_EQ(modem.take_for_computer(), "3\r");
}

TEST(ModemTest, SettingsForThePowerOnProfile) {
    Profile p = Profile::factory();
    EXPECT_TRUE(apply_settings(p, "E0 V0 Q1 X3 S0=2 S12=25 &C1 &D2 L0 M0"));
    EXPECT_FALSE(p.echo);
    EXPECT_FALSE(p.verbose);
    EXPECT_TRUE(p.quiet);
    EXPECT_EQ(p.extended, 3);
    EXPECT_EQ(p.s[kRingsToAnswer], 2);
    EXPECT_EQ(p.s[kGuardFiftieths], 25);
    // Settings are applied on top of what the profile already holds, so &F has to undo the changes
    // made above: S12 returns from 25 to 50.
    EXPECT_TRUE(apply_settings(p, "&F"));
    EXPECT_TRUE(p.echo);
    EXPECT_EQ(p.s[kGuardFiftieths], 50);
    // Commands that act or report instead of setting something have no place in a profile, and an
    // unknown letter spoils the whole text.
    for (const char* refused : {"D123", "A", "O", "H", "Z", "S0?", "E0Y"}) {
        EXPECT_FALSE(apply_settings(p, refused)) << refused;
    }
}

}  // namespace
}  // namespace korvan::modem
