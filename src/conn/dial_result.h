// The wait for a dial's result as a machine fed the modem's bytes and the
// clock: it collects reply lines, takes a connection, names a refusal, and
// ends when the modem leaves a gap inside or after a reply, or when the
// whole dial has taken too long. No I/O of its own: the dial loop reads the
// line and asks for time-outs.
#pragma once

#include <cstdint>
#include <string>

namespace korvan {

class DialResult {
public:
    enum class Event {
        None,       // go on waiting
        Connected,  // a connection result: "1", "5", "10", "11", "12", "14" or "CONNECT..."
        Refused,    // a result that ends the call: cause() names it
        TimedOut,   // no result within the limits
    };

    // The dial command has gone out at `now`: the whole dial may take the
    // dial limit from here.
    void start(uint32_t now);
    // A byte from the modem at `now`. From the first byte of a reply on, the
    // reply must go on without a gap of the reply gap.
    Event add(uint8_t byte, uint32_t now);
    // No byte came: TimedOut once the deadline has been reached.
    Event timeout(uint32_t now) const;
    uint32_t deadline() const { return deadline_; }
    // The string resource that names the refusal (after Refused), else 0.
    int cause() const { return cause_; }
    // The reply line collected so far (printable bytes, at most 63).
    const std::string& line() const { return line_; }

private:
    std::string line_;
    bool lineEnded_ = false;  // the next byte starts a new line
    uint32_t deadline_ = 0;
    int cause_ = 0;
};

// The string resource that names why a dial failed when `line` is a result
// that ends the call (busy, no carrier, no dial tone, no answer, error, as a
// number or in words), else 0.
int dial_failure_text(const std::string& line);
// True when `line` is a connection result.
bool is_connection(const std::string& line);

}  // namespace korvan
