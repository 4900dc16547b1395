// A stand-in for the kernel's control lines: it records every call the
// device endpoint makes, with the clock tick it came at, and reports the
// carrier the test sets. Installed for its lifetime. Header only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line_control.h"

namespace korvan::test {

class RecordingLines : public LineControl {
public:
    struct Call {
        std::string what;  // "dtr" or "rtscts"
        bool on;
        uint32_t tick;
    };
    RecordingLines() { set_line_control(this); }
    ~RecordingLines() override { set_line_control(nullptr); }
    RecordingLines(const RecordingLines&) = delete;
    RecordingLines& operator=(const RecordingLines&) = delete;

    bool set_dtr(int fd, bool raised) override { return note(fd, "dtr", raised); }
    bool set_rts_cts(int fd, bool on) override { return note(fd, "rtscts", on); }
    Carrier carrier(int fd) override {
        (void)fd;
        ++carrier_reads;
        return carrier_now;
    }

    // The calls of one kind, as "+" (on) and "-" (off), in order.
    std::string pattern(const std::string& what) const {
        std::string out;
        for (const Call& c : calls)
            if (c.what == what) out += c.on ? '+' : '-';
        return out;
    }

    std::vector<Call> calls;
    Carrier carrier_now = Carrier::Unknown;
    int carrier_reads = 0;

private:
    bool note(int fd, const char* what, bool on) {
        (void)fd;
        calls.push_back({what, on, clock_ticks()});
        return true;
    }
};

}  // namespace korvan::test
