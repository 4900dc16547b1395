// The modem's command reader: a byte-fed collector that finds "AT" lines
// (and "A/") in what the computer types, and the parser that turns the text
// of a line into the commands it holds, checked before any of them runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::modem {

// The longest command text between "AT" and the carriage return, spaces
// not counted (they are not kept); a longer line answers ERROR. A Hayes
// modem's buffer held 40.
constexpr size_t kMaxCommandChars = 40;
// The S-registers the modem keeps, S0 to S(kRegisterCount - 1).
constexpr int kRegisterCount = 32;

enum class Verb {
    Echo,          // E0 E1
    Verbose,       // V0 V1
    Quiet,         // Q0 Q1
    Extended,      // X0-X4
    Speaker,       // L0-L3, M0-M3: accepted, no effect
    SetRegister,   // Sn=v
    ReadRegister,  // Sn?
    Reset,         // Z, Z0, Z1
    HangUp,        // H, H0; H1 (off hook) is accepted and does nothing
    Online,        // O, O0, O1
    Answer,        // A
    Dial,          // D...
    Factory,       // &F
    CarrierLine,   // &C0 &C1: accepted
    DtrLine,       // &D0-&D3: accepted
};

struct AtCommand {
    Verb verb = Verb::Echo;
    int value = 0;                      // the digit argument, the register's new value
    int reg = 0;                        // SetRegister, ReadRegister
    std::string number;                 // Dial: the digits dialled (0-9 * # A-D), the rest passed over
    int pauses = 0;                     // Dial: commas, each a pause of S8 seconds
    bool stay_in_command_mode = false;  // Dial: a trailing ";"
    bool operator==(const AtCommand&) const = default;
};

// The commands of one line, or ok false when the line does not parse (the
// modem answers ERROR and runs none of them). D, A and O end a line: what
// follows D is its dial string, and nothing may follow A or O.
struct AtLine {
    bool ok = false;
    std::vector<AtCommand> commands;
};

// Parses `text`, the characters after "AT" (without the carriage return),
// in any case, spaces ignored.
AtLine parse_at_line(std::string_view text);

// Collects the command lines out of the bytes the computer sends in command
// mode. Bytes before "AT" are ignored, and so are spaces and control bytes
// in the line; backspace takes back a character of the command text; the
// carriage return (S3) ends the line.
class CommandCollector {
public:
    enum class Event {
        None,     // the byte was taken, nothing to do yet
        Line,     // a line is complete: text() holds what followed "AT"
        TooLong,  // a line ended that ran past kMaxCommandChars
        Repeat,   // "A/": run the last line again
    };
    Event add(uint8_t byte, uint8_t carriage_return, uint8_t backspace);
    const std::string& text() const { return text_; }
    void reset();

private:
    enum class State { Idle, SawA, Collecting };
    State state_ = State::Idle;
    std::string text_;
    bool overflow_ = false;
};

}  // namespace korvan::modem
