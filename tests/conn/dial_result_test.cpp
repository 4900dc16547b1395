// The dial's result wait as a table of bytes and clock readings: the limit
// of the whole dial and the gap after a reply at their exact ticks (across
// the wrap of the tick count too), the results that connect, those that
// refuse the call with their cause, and the lines that are no result.
#include "conn/dial_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conn/modem.h"

namespace korvan {
namespace {

using Event = DialResult::Event;

// Feeds `bytes` one at `now` each; the events that are not None.
std::vector<Event> feed(DialResult& r, const std::string& bytes, uint32_t now) {
    std::vector<Event> out;
    for (const char c : bytes)
        if (const Event e = r.add(static_cast<uint8_t>(c), now); e != Event::None) out.push_back(e);
    return out;
}

TEST(DialResult, TheLimitAndTheGapEndTheWaitAtTheirExactTick) {
    for (const uint32_t start : {uint32_t{1000}, uint32_t{0xFFFFFFFF - 100}}) {
        SCOPED_TRACE(start);
        DialResult r;
        r.start(start);
        const uint32_t limit = start + static_cast<uint32_t>(kDialLimitTicks);
        EXPECT_EQ(r.timeout(limit - 1), Event::None);
        EXPECT_EQ(r.timeout(limit), Event::TimedOut);
        EXPECT_EQ(r.timeout(limit + 1), Event::TimedOut);

        // From a reply's first byte on, only the gap counts, even past the limit.
        const uint32_t at = start + 2390;
        EXPECT_EQ(feed(r, "3", at), std::vector<Event>{});
        EXPECT_EQ(r.timeout(limit), Event::None) << "the reply goes on past the limit";
        EXPECT_EQ(r.timeout(at + kReplyGapTicks - 1), Event::None);
        EXPECT_EQ(r.timeout(at + kReplyGapTicks), Event::TimedOut);
        // A byte one tick before the gap is up keeps the reply alive.
        EXPECT_EQ(feed(r, "\n", at + kReplyGapTicks - 1), std::vector<Event>{});
        EXPECT_EQ(r.timeout(at + 2 * kReplyGapTicks - 2), Event::None);
        EXPECT_EQ(r.timeout(at + 2 * kReplyGapTicks - 1), Event::TimedOut);
    }
}

TEST(DialResult, ResultsConnectRefuseWithTheirCauseOrAreNoResult) {
    struct Case {
        const char* bytes;
        Event event;
        int cause;
    };
    const Case cases[] = {
        {"1\r", Event::Connected, 0},
        {"5\r", Event::Connected, 0},
        {"10\r", Event::Connected, 0},
        {"14\r", Event::Connected, 0},
        {"\r\nCONNECT 9600\r", Event::Connected, 0},
        {"CONNECT\r", Event::Connected, 0},
        {"3\r", Event::Refused, 1310},
        {"\r\nNO CARRIER\r\n", Event::Refused, 1310},
        {"4\r", Event::Refused, 1311},
        {"ERROR\r", Event::Refused, 1311},
        {"6\r", Event::Refused, 1312},
        {"NO DIALTONE\r", Event::Refused, 1312},
        {"NO DIAL TONE\r", Event::Refused, 1312},
        {"7\r", Event::Refused, 1313},
        {"BUSY\r", Event::Refused, 1313},
        {"8\r", Event::Refused, 1314},
        {"NO ANSWER\r", Event::Refused, 1314},
        {"B\x07USY\r", Event::Refused, 1313},  // control bytes are dropped
        {"0\r", Event::None, 0},               // OK is no result of a dial
        {"2\r", Event::None, 0},               // RING
        {"ATDT5551234\r", Event::None, 0},     // an echo
        {"busy\r", Event::None, 0},
        {"BUSY TONE\r", Event::None, 0},
        {"13\r", Event::None, 0},
        {"7", Event::None, 0},  // not ended yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        DialResult r;
        r.start(0);
        const std::vector<Event> events = feed(r, c.bytes, 5);
        EXPECT_EQ(events, c.event == Event::None ? std::vector<Event>{} : std::vector<Event>{c.event});
        EXPECT_EQ(r.cause(), c.cause);
    }
}

TEST(DialResult, ALineEndsAtSixtyThreeCharactersAndTheNextStartsAfresh) {
    DialResult r;
    r.start(0);
    EXPECT_EQ(feed(r, std::string(62, 'x'), 1), std::vector<Event>{});
    EXPECT_EQ(r.line().size(), 62U);
    EXPECT_EQ(feed(r, "x", 1), std::vector<Event>{});  // the 63rd ends a line that is no result
    EXPECT_EQ(feed(r, "7\r", 2), std::vector<Event>{Event::Refused}) << "the next line is read on its own";
    EXPECT_EQ(r.line(), "7");
    // Sixty-three characters beginning CONNECT are a connection.
    r.start(0);
    EXPECT_EQ(feed(r, "CONNECT" + std::string(56, ' '), 1), std::vector<Event>{Event::Connected});
    EXPECT_EQ(r.line().size(), kModemLineMax);
}

}  // namespace
}  // namespace korvan
