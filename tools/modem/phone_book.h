// The modem's phone book: what answers a dialled number. A number leads to
// an endpoint (a program, a TCP service, a second korvan-modem waiting for
// a call) or to one of the ways a call fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvan::modem {

enum class Callee {
    Endpoint,   // the endpoint answers at once: exec:..., tcp:HOST:PORT, ...
    Modem,      // modem:HOST:PORT, a korvan-modem whose line listens there: it rings and answers
    Busy,       // the busy tone (BUSY, or NO CARRIER below X3)
    NoCarrier,  // the far end picks up without a carrier: NO CARRIER
    NoAnswer,   // it rings on and on: NO CARRIER after S7 seconds
    Silent,     // the modem reports nothing at all; only a key typed ends the call
};

struct PhoneEntry {
    std::string number;  // digits only, as dialled_number() gives them
    Callee callee = Callee::Endpoint;
    std::string endpoint;  // Endpoint: the endpoint's name; Modem: HOST:PORT
    long speed_bps = 0;    // the carrier speed of this number; 0: the modem's own
};

// Limits on what a phone book file may hold.
constexpr size_t kMaxPhoneEntries = 1000;
constexpr size_t kMaxPhoneLineChars = 1024;
constexpr size_t kMaxPhoneBookBytes = 256 * 1024;

// The number a dial string calls: its digits, * and #, everything else
// (T, P, W, commas, spaces, dashes, ...) removed.
std::string dialled_number(std::string_view dial_string);

class PhoneBook {
public:
    // Adds "NUMBER=TARGET" (the --number option) or "NUMBER TARGET [SPEED]"
    // (a line of a file). TARGET is busy, no-carrier, no-answer, silent,
    // modem:HOST:PORT or an endpoint name. A later entry for a number
    // replaces an earlier one. False with `error` when the text is not one.
    bool add(std::string_view entry_text, std::string& error);
    // Reads a file of such lines; blank lines and lines starting with "#"
    // are skipped. False with `error` naming the file and line.
    bool load(const std::string& path, std::string& error);
    // The entry of the number that `dial_string` calls, or nullptr.
    const PhoneEntry* find(std::string_view dial_string) const;
    size_t size() const { return entries_.size(); }

private:
    bool add_entry(std::string_view number, std::string_view target, std::string_view speed, std::string& error);
    std::vector<PhoneEntry> entries_;
};

}  // namespace korvan::modem
