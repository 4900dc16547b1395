// The dial's result wait: reply lines out of the modem's bytes, with the gap
// and limit of the dial counted in clock ticks, wrap-around included.
#include "conn/dial_result.h"

#include "conn/modem.h"

namespace korvan {

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;

// Results that end a dial at once: the call will not connect, and the words
// say why. Numeric and verbose forms; "NO DIAL TONE" as some modems spell it.
struct DialFailure {
    const char* numeric;
    const char* verbose;
    const char* alternative;
    int text;
};
constexpr DialFailure kDialFailures[] = {
    {"3", "NO CARRIER", nullptr, 1310}, {"4", "ERROR", nullptr, 1311},     {"6", "NO DIALTONE", "NO DIAL TONE", 1312},
    {"7", "BUSY", nullptr, 1313},       {"8", "NO ANSWER", nullptr, 1314},
};

constexpr const char* kConnections[] = {"1", "5", "10", "11", "12", "14"};

bool reached(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(now - deadline) >= 0; }

}  // namespace

int dial_failure_text(const std::string& line) {
    for (const DialFailure& f : kDialFailures)
        if (line == f.numeric || line == f.verbose || (f.alternative && line == f.alternative)) return f.text;
    return 0;
}

bool is_connection(const std::string& line) {
    for (const char* code : kConnections)
        if (line == code) return true;
    return line.compare(0, 7, "CONNECT") == 0;
}

void DialResult::start(uint32_t now) {
    line_.clear();
    lineEnded_ = false;
    cause_ = 0;
    deadline_ = now + static_cast<uint32_t>(kDialLimitTicks);
}

DialResult::Event DialResult::add(uint8_t byte, uint32_t now) {
    deadline_ = now + static_cast<uint32_t>(kReplyGapTicks);
    if (lineEnded_) {
        line_.clear();
        lineEnded_ = false;
    }
    if (byte >= 0x20) line_.push_back(static_cast<char>(byte));
    if (byte != kCarriageReturn && line_.size() < kModemLineMax) return Event::None;
    lineEnded_ = true;
    if (is_connection(line_)) return Event::Connected;
    if (const int why = dial_failure_text(line_); why != 0) {
        cause_ = why;
        return Event::Refused;
    }
    return Event::None;
}

DialResult::Event DialResult::timeout(uint32_t now) const {
    return reached(now, deadline_) ? Event::TimedOut : Event::None;
}

}  // namespace korvan
