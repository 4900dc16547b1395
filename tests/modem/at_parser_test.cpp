// The AT command reader: lines of commands parsed (or refused) as a whole,
// and the collector that finds them among the bytes the computer types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/at_parser.h"

namespace korvan::modem {
namespace {

AtCommand cmd(Verb verb, int value = 0, int reg = 0) {
    AtCommand c;
    c.verb = verb;
    c.value = value;
    c.reg = reg;
    return c;
}

AtCommand dial(std::string number, int pauses = 0, bool stay = false) {
    AtCommand c;
    c.verb = Verb::Dial;
    c.number = std::move(number);
    c.pauses = pauses;
    c.stay_in_command_mode = stay;
    return c;
}

TEST(AtParserTest, ParsesEveryCommandAndSeveralToALine) {
    struct Case {
        const char* text;  // after "AT"
        std::vector<AtCommand> commands;
    };
    const Case cases[] = {
        {"", {}},
        {"E0V0X0Q0S0=0",
         {cmd(Verb::Echo, 0), cmd(Verb::Verbose, 0), cmd(Verb::Extended, 0), cmd(Verb::Quiet, 0),
          cmd(Verb::SetRegister, 0, 0)}},
        {"e1 v1 q1 x4", {cmd(Verb::Echo, 1), cmd(Verb::Verbose, 1), cmd(Verb::Quiet, 1), cmd(Verb::Extended, 4)}},
        {"EVQX", {cmd(Verb::Echo), cmd(Verb::Verbose), cmd(Verb::Quiet), cmd(Verb::Extended)}},
        {"S0=2", {cmd(Verb::SetRegister, 2, 0)}},
        {"S12=255S7?", {cmd(Verb::SetRegister, 255, 12), cmd(Verb::ReadRegister, 0, 7)}},
        {"S7=", {cmd(Verb::SetRegister, 0, 7)}},
        {"HZS0=0", {cmd(Verb::HangUp), cmd(Verb::Reset), cmd(Verb::SetRegister, 0, 0)}},
        {"H0H1Z0Z1", {cmd(Verb::HangUp, 0), cmd(Verb::HangUp, 1), cmd(Verb::Reset, 0), cmd(Verb::Reset, 1)}},
        {"L2M0", {cmd(Verb::Speaker, 2), cmd(Verb::Speaker, 0)}},
        {"&F&C1&D2", {cmd(Verb::Factory), cmd(Verb::CarrierLine, 1), cmd(Verb::DtrLine, 2)}},
        {"O", {cmd(Verb::Online)}},
        {"E0O1", {cmd(Verb::Echo), cmd(Verb::Online, 1)}},
        {"A", {cmd(Verb::Answer)}},
        {"S0=1A", {cmd(Verb::SetRegister, 1, 0), cmd(Verb::Answer)}},
        {"DT5551234", {dial("5551234")}},
        {"DP 555-1234", {dial("5551234")}},
        {"D", {dial("")}},
        {"E0DT9W,(040) 555 12*34#", {cmd(Verb::Echo), dial("904055512*34#", 1)}},
        {"DT,,@!123", {dial("123", 2)}},
        {"DT555;", {dial("555", 0, true)}},
        {"DT555; ", {dial("555", 0, true)}},
        {"dt12", {dial("12")}},
        // A-D are tone digits; what a dial string does not know is passed over.
        {"DT12ab#", {dial("12AB#")}},
        {"DT555X", {dial("555")}},
        {"DTR5?5L5", {dial("555")}},
    };
    for (const Case& c : cases) {
        const AtLine line = parse_at_line(c.text);
        EXPECT_TRUE(line.ok) << c.text;
        EXPECT_EQ(line.commands, c.commands) << c.text;
    }
}

TEST(AtParserTest, RefusesGarbageAndValuesOutOfRange) {
    for (const char* text : {
             "Y",              // no such command
             "E2",             // E takes 0 or 1
             "X5",             // X0-X4
             "L4",      "Q2",  // out of range
             "E0001",          // a fourth digit
             "S",              // S without a register
             "S=5",            // nor a register number
             "S0",             // nor = or ?
             "S32=1",          // no such register
             "S0=256",         // a register holds a byte
             "&",       "&X",  "&C2", "&D4", "&F1",
             "AE0",      // nothing may follow A
             "OE0",      // nor O
             "DT555;1",  // ";" only at the end
             "DT555;;", "E0!",
         }) {
        EXPECT_FALSE(parse_at_line(text).ok) << text;
    }
}

// Feeds `bytes` and lists the events with the text of each line.
std::vector<std::string> collect(CommandCollector& c, const std::string& bytes) {
    std::vector<std::string> out;
    for (char ch : bytes) {
        switch (c.add(static_cast<uint8_t>(ch), '\r', 8)) {
        case CommandCollector::Event::None: break;
        case CommandCollector::Event::Line: out.push_back("line:" + c.text()); break;
        case CommandCollector::Event::TooLong: out.push_back("too long"); break;
        case CommandCollector::Event::Repeat: out.push_back("repeat"); break;
        }
    }
    return out;
}

TEST(AtParserTest, CollectorFindsLinesAmongWhatIsTyped) {
    struct Case {
        const char* bytes;
        std::vector<std::string> events;
    };
    const std::string forty(kMaxCommandChars, 'E');
    const Case cases[] = {
        {"AT\r", {"line:"}},
        {"at e0\r", {"line:e0"}},          // the parser, not the collector, reads any case
        {"AT D T 555\r", {"line:DT555"}},  // spaces are not kept
        {"aT\r", {"line:"}},
        {"noise before ATV0\r", {"line:V0"}},
        {"AAT\r", {"line:"}},
        {"\r\rAX\rAT\r", {"line:"}},
        {"ATE\x08V0\r", {"line:V0"}},
        {"AT\x08\x08V0\r", {"line:V0"}},    // backspace stops at "AT"
        {"ATE0\n\x01V0\r", {"line:E0V0"}},  // control characters are not kept
        {"A/", {"repeat"}},
        {"a/AT\rA/", {"repeat", "line:", "repeat"}},
        {"ATA/\r", {"line:A/"}},  // inside a line, "/" is text
    };
    for (const Case& c : cases) {
        CommandCollector collector;
        EXPECT_EQ(collect(collector, c.bytes), c.events) << c.bytes;
    }
    // The limit: 40 characters are a line, 41 are too long, and what
    // follows the carriage return is a fresh line.
    CommandCollector collector;
    EXPECT_EQ(collect(collector, "AT" + forty + "\r"), std::vector<std::string>{"line:" + forty});
    EXPECT_EQ(collect(collector, "AT" + forty + "E\rAT\r"), (std::vector<std::string>{"too long", "line:"}));
    // Spaces take no room: forty characters between spaces are still a line.
    std::string spaced;
    for (char ch : forty) spaced += std::string(" ") + ch;
    EXPECT_EQ(collect(collector, "AT" + spaced + " \r"), std::vector<std::string>{"line:" + forty});
    // A much longer line keeps nothing past the limit.
    EXPECT_EQ(collect(collector, "AT" + std::string(100000, 'X') + "\r"), std::vector<std::string>{"too long"});
}

}  // namespace
}  // namespace korvan::modem
