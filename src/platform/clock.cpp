// The PC's clock tick on a monotonic clock: 18.2 ticks a second counted from
// the first time anyone asks, or KXTICKMS milliseconds a tick.
#include "platform/clock.h"

#include <time.h>

#include <cmath>
#include <cstdlib>

namespace korvan {

namespace {

constexpr double kPcTickMs = 1000.0 / 18.2;

// The clock of the run.
struct ClockState {
    bool started = false;
    double origin_ms = 0;
    double tick_ms = kPcTickMs;
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
ClockState clockState;

ClockState& state() { return clockState; }

double now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// KXTICKMS accepts any positive decimal ("1", "0.5"); anything else keeps
// the PC's tick, so a typing mistake cannot make every wait endless or zero.
double tick_from_environment() {
    const char* text = std::getenv("KXTICKMS");
    if (!text || !*text) return kPcTickMs;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0 || value > 1e6) return kPcTickMs;
    return value;
}

void start_if_needed() {
    ClockState& s = state();
    if (s.started) return;
    s.started = true;
    s.tick_ms = tick_from_environment();
    s.origin_ms = now_ms();
}

}  // namespace

uint32_t clock_ticks() {
    start_if_needed();
    const ClockState& s = state();
    const double elapsed = now_ms() - s.origin_ms;
    return static_cast<uint32_t>(static_cast<uint64_t>(elapsed / s.tick_ms));
}

double tick_ms() {
    start_if_needed();
    return state().tick_ms;
}

int ms_until_tick(uint32_t deadline) {
    start_if_needed();
    const ClockState& s = state();
    const double due = s.origin_ms + static_cast<double>(deadline) * s.tick_ms;
    const double left = due - now_ms();
    if (left <= 0) return 0;
    if (left >= 2e9) return 2000000000;
    return static_cast<int>(std::ceil(left));
}

// Keeps the origin, so that tick numbers already handed out stay in the past
// rather than jumping ahead when the tick gets shorter.
void clock_reset() {
    ClockState& s = state();
    if (!s.started) {
        start_if_needed();
        return;
    }
    const double now = now_ms();
    const double ticks_so_far = (now - s.origin_ms) / s.tick_ms;
    s.tick_ms = tick_from_environment();
    s.origin_ms = now - ticks_so_far * s.tick_ms;
}

}  // namespace korvan
