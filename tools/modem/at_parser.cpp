// The AT command reader: the collector of command lines and the parser of
// their text.
#include "modem/at_parser.h"

#include <cctype>

namespace korvan::modem {

namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The line without spaces, in capitals: a Hayes modem ignores them
// wherever they stand.
std::string squeeze(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ') out += upper(c);
    }
    return out;
}

// Reads up to three digits at `pos`; `missing` when there are none (a
// Hayes modem takes "E" as "E0"). False when a fourth digit follows.
bool read_number(const std::string& s, size_t& pos, int missing, int& out) {
    if (pos >= s.size() || !is_digit(s[pos])) {
        out = missing;
        return true;
    }
    int value = 0;
    int digits = 0;
    while (pos < s.size() && is_digit(s[pos])) {
        if (++digits > 3) return false;
        value = value * 10 + (s[pos++] - '0');
    }
    out = value;
    return true;
}

// The dial string after D: the digits are kept (0-9, * and #, and A-D, the
// fourth column of a tone keypad), commas are pauses, a ";" may only end it.
// Anything else (T, P, W, @, !, the separators people write into numbers) is
// passed over, as a Hayes modem passes over what it does not know there.
bool is_tone_letter(char c) { return c >= 'A' && c <= 'D'; }

bool parse_dial(std::string_view text, AtCommand& cmd) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (is_digit(c) || c == '*' || c == '#' || is_tone_letter(c)) {
            cmd.number += c;
        } else if (c == ',') {
            ++cmd.pauses;
        } else if (c == ';') {
            if (i + 1 != text.size()) return false;
            cmd.stay_in_command_mode = true;
        }
    }
    return true;
}

struct Range {
    char letter;
    Verb verb;
    int high;
};
// The one-letter commands that take a digit; a missing digit counts as 0.
constexpr Range kDigitCommands[] = {
    {'E', Verb::Echo, 1},     {'V', Verb::Verbose, 1}, {'Q', Verb::Quiet, 1},
    {'X', Verb::Extended, 4}, {'L', Verb::Speaker, 3}, {'M', Verb::Speaker, 3},
    {'Z', Verb::Reset, 1},    {'H', Verb::HangUp, 1},  {'O', Verb::Online, 1},
};

}  // namespace

AtLine parse_at_line(std::string_view raw) {
    AtLine line;
    const std::string s = squeeze(raw);
    size_t pos = 0;
    while (pos < s.size()) {
        const char c = s[pos++];
        AtCommand cmd;
        bool known = false;
        for (const Range& r : kDigitCommands) {
            if (r.letter != c) continue;
            known = true;
            cmd.verb = r.verb;
            if (!read_number(s, pos, 0, cmd.value) || cmd.value > r.high) return {};
        }
        if (known) {
            line.commands.push_back(cmd);
            if (cmd.verb == Verb::Online) break;
            continue;
        }
        if (c == 'S') {
            int reg = 0;
            if (pos >= s.size() || !is_digit(s[pos]) || !read_number(s, pos, 0, reg) || reg >= kRegisterCount)
                return {};
            cmd.reg = reg;
            if (pos < s.size() && s[pos] == '?') {
                ++pos;
                cmd.verb = Verb::ReadRegister;
            } else if (pos < s.size() && s[pos] == '=') {
                ++pos;
                cmd.verb = Verb::SetRegister;
                if (!read_number(s, pos, 0, cmd.value) || cmd.value > 255) return {};
            } else {
                return {};
            }
        } else if (c == '&') {
            if (pos >= s.size()) return {};
            const char what = s[pos++];
            int value = 0;
            if (!read_number(s, pos, 0, value)) return {};
            cmd.value = value;
            if (what == 'F' && value == 0) {
                cmd.verb = Verb::Factory;
            } else if (what == 'C' && value <= 1) {
                cmd.verb = Verb::CarrierLine;
            } else if (what == 'D' && value <= 3) {
                cmd.verb = Verb::DtrLine;
            } else {
                return {};
            }
        } else if (c == 'A') {
            cmd.verb = Verb::Answer;
            line.commands.push_back(cmd);
            break;
        } else if (c == 'D') {
            cmd.verb = Verb::Dial;
            if (!parse_dial(std::string_view(s).substr(pos), cmd)) return {};
            pos = s.size();
        } else {
            return {};
        }
        line.commands.push_back(cmd);
    }
    // Nothing may follow A or O on their line.
    if (pos < s.size()) return {};
    line.ok = true;
    return line;
}

void CommandCollector::reset() {
    state_ = State::Idle;
    text_.clear();
    overflow_ = false;
}

CommandCollector::Event CommandCollector::add(uint8_t byte, uint8_t carriage_return, uint8_t backspace) {
    const char c = upper(static_cast<char>(byte));
    switch (state_) {
    case State::Idle:
        if (c == 'A') state_ = State::SawA;
        return Event::None;
    case State::SawA:
        if (c == 'T') {
            state_ = State::Collecting;
            text_.clear();
            overflow_ = false;
        } else if (c == '/') {
            state_ = State::Idle;
            return Event::Repeat;
        } else if (c != 'A') {
            state_ = State::Idle;
        }
        return Event::None;
    case State::Collecting: break;
    }
    if (byte == carriage_return) {
        state_ = State::Idle;
        return overflow_ ? Event::TooLong : Event::Line;
    }
    if (byte == backspace) {
        if (!text_.empty()) text_.pop_back();
        return Event::None;
    }
    // Line feeds and other control characters are not part of a command;
    // spaces take no room in it either, as the parser ignores them.
    if (byte <= 0x20 || byte >= 0x7F) return Event::None;
    if (text_.size() >= kMaxCommandChars) {
        overflow_ = true;
    } else {
        text_ += static_cast<char>(byte);
    }
    return Event::None;
}

}  // namespace korvan::modem
