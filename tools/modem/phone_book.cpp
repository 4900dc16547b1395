// The phone book: parsing its entries and files, and finding a number.
#include "modem/phone_book.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/format.h"

namespace korvan::modem {

namespace {

// Keeps one entry per number, each leading to an endpoint, to another modem or to a named way for
// the call to fail. Command-line entries and file lines both pass through add(), which splits the
// text, and then add_entry(), which checks the parts and changes the book only when all of them
// are good. Numbers are reduced to their dialable characters both when stored and when looked up,
// so punctuation and dial modifiers never affect a match.
struct Named {
    std::string_view name;
    Callee callee;
};
// Targets that need no endpoint. The whole word must match in lower case; anything else, such as
// "BUSY", is taken as an endpoint.
constexpr std::array<Named, 4> kFailures = {{
    {"busy", Callee::Busy},
    {"no-carrier", Callee::NoCarrier},
    {"no-answer", Callee::NoAnswer},
    {"silent", Callee::Silent},
}};

// A carriage return is stripped at the end only, which lets files with CRLF line ends be read. The
// result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The word at the start of `s`, taken off it.
std::string_view next_word(std::string_view& s) {
    s = trim(s);
    size_t end = 0;
    while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
    const std::string_view word = s.substr(0, end);
    s.remove_prefix(end);
    // Leaves `s` at the start of the next word: "555 tcp:h:1 2400" gives "555" and leaves "tcp:h:1
    // 2400".
    s = trim(s);
    return word;
}

bool parse_speed(std::string_view text, long& out) {
    // Six digits at most keep the sum below 1000000, so it cannot overflow a long.
    if (text.empty() || text.size() > 6) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 300) return false;
    out = v;
    return true;
}

}  // namespace

// Drops everything but digits, * and #: "T0,555-1234" becomes "05551234". The result is empty when
// nothing dialable is there.
std::string dialled_number(std::string_view dial_string) {
    std::string out;
    for (char c : dial_string) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#') out += c;
    }
    return out;
}

bool PhoneBook::add_entry(std::string_view number_text, std::string_view target, std::string_view speed,
                          std::string& error) {
    PhoneEntry entry;
    entry.number = dialled_number(number_text);
    if (entry.number.empty() || entry.number.size() > kMaxPhoneLineChars) {
        error = strprintf("\"%s\" holds no digits to dial", std::string(number_text).c_str());
        return false;
    }
    if (target.empty()) {
        error = "number " + entry.number + " leads nowhere";
        return false;
    }
    bool named = false;
    for (const Named& n : kFailures) {
        if (target == n.name) {
            entry.callee = n.callee;
            named = true;
        }
    }
    if (!named) {
        entry.endpoint = std::string(target);
        // substr() stops at the end of a target shorter than six characters, so the comparison is
        // simply false. "modem:h:2323" is stored as endpoint "h:2323".
        if (target.substr(0, 6) == "modem:") {
            entry.callee = Callee::Modem;
            entry.endpoint = std::string(target.substr(6));
            if (entry.endpoint.empty()) {
                error = "number " + entry.number + ": modem: needs HOST:PORT";
                return false;
            }
        }
    }
    // Without a speed the entry keeps the one PhoneEntry starts with.
    if (!speed.empty() && !parse_speed(speed, entry.speed_bps)) {
        error = strprintf("number %s: \"%s\" is not a speed in bit/s (300 or more)", entry.number.c_str(),
                          std::string(speed).c_str());
        return false;
    }
    // Looked for before the size limit is tested, so a full book still accepts a new target for a
    // number it holds.
    for (PhoneEntry& e : entries_) {
        if (e.number == entry.number) {
            e = std::move(entry);
            return true;
        }
    }
    if (entries_.size() >= kMaxPhoneEntries) {
        error = "more than " + std::to_string(kMaxPhoneEntries) + " numbers";
        return false;
    }
    entries_.push_back(std::move(entry));
    return true;
}

bool PhoneBook::add(std::string_view entry_text, std::string& error) {
    if (entry_text.size() > kMaxPhoneLineChars) {
        error = "an entry longer than " + std::to_string(kMaxPhoneLineChars) + " characters";
        return false;
    }
    const size_t eq = entry_text.find('=');
    const size_t space = entry_text.find_first_of(" \t");
    // The = form counts only when the sign comes before any blank, so "555 exec:env A=1 run" is
    // still read as words. This form carries no speed: digits at the end stay part of the target.
    if (eq != std::string_view::npos && (space == std::string_view::npos || eq < space)) {
        return add_entry(trim(entry_text.substr(0, eq)), trim(entry_text.substr(eq + 1)), {}, error);
    }
    std::string_view rest = entry_text;
    const std::string_view number = next_word(rest);
    // The speed is the last word when it is all digits; an endpoint such as
    // exec:COMMAND may hold spaces.
    std::string_view speed;
    const size_t last = rest.find_last_of(" \t");
    // A single remaining word is the target even when it is all digits. With "exec:run 9600" left,
    // 9600 becomes the speed and "exec:run" the target.
    if (last != std::string_view::npos) {
        const std::string_view tail = rest.substr(last + 1);
        if (!tail.empty() && tail.find_first_not_of("0123456789") == std::string_view::npos) {
            speed = tail;
            rest = trim(rest.substr(0, last));
        }
    }
    return add_entry(number, rest, speed, error);
}

// Stops at the first bad line; the entries added before it stay in the book.
bool PhoneBook::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // Read whole but bounded: one byte past the limit tells a file too large.
    std::string all(kMaxPhoneBookBytes + 1, '\0');
    in.read(all.data(), static_cast<std::streamsize>(all.size()));
    // A file shorter than the buffer sets the end and fail bits, which is the normal case, so only
    // bad() means a read error.
    if (in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    all.resize(static_cast<size_t>(in.gcount()));
    if (all.size() > kMaxPhoneBookBytes) {
        error = path + ": larger than " + std::to_string(kMaxPhoneBookBytes) + " bytes";
        return false;
    }
    std::string_view rest = all;
    // The count goes up on skipped lines too, so the number in an error is the real line in the
    // file.
    for (int number = 1; !rest.empty(); ++number) {
        const size_t nl = rest.find('\n');
        const std::string_view text = trim(rest.substr(0, nl));
        // A last line without a newline takes all that is left, which ends the loop.
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        if (text.empty() || text.front() == '#') continue;
        if (!add(text, error)) {
            error.insert(0, path + ":" + std::to_string(number) + ": ");
            return false;
        }
    }
    return true;
}

// Returns null for an unknown number, and for a dial string without digits, since no entry has an
// empty number. The pointer leads into the book, and a later add() may overwrite what it points
// to.
const PhoneEntry* PhoneBook::find(std::string_view dial_string) const {
    const std::string number = dialled_number(dial_string);
    for (const PhoneEntry& e : entries_) {
        if (e.number == number) return &e;
    }
    return nullptr;
}

}  // namespace korvan::modem
