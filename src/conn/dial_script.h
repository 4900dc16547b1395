// A dial script as a machine that hands out its steps: the bytes to send
// with what the dialing terminal shows for each, and the waits for quiet.
// The modem control carries the steps out (the waits read the line); the
// machine only reads the script.
//
// "." sends a carriage return and then waits for quiet, ";" only waits,
// "^" and a character from 0x40 to 0x5F sends that control character (shown
// as the pair), "\" and a character sends the character itself, and a lone
// "\" at the end ends the script. Anything else is sent as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvan {

class DialScript {
public:
    struct Step {
        enum class Kind { Send, WaitForQuiet, Done };
        Kind kind = Kind::Done;
        uint8_t byte = 0;   // Send: the byte for the line
        std::string shown;  // Send: what the terminal shows for it
    };

    explicit DialScript(std::string_view script) : script_(script) {}
    // The next step. `received` is true when the modem has sent bytes that
    // nobody has shown yet: a wait for quiet comes before the next character.
    Step next(bool received);

private:
    std::string_view script_;
    size_t at_ = 0;
    bool waitOwed_ = false;  // "." has sent its carriage return
};

}  // namespace korvan
