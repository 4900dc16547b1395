// The PC's clock tick: 18.2 ticks a second from a monotonic clock. Every
// link wait is counted in ticks; KXTICKMS (milliseconds a tick) shortens the
// tick so that tests of 200-tick waits run quickly.
#pragma once

#include <cstdint>

namespace korvan {

// Ticks since the program first asked (DOS counted ticks from midnight, so
// a wait that crossed it was mis-timed; a monotonic count cannot wrap
// within a run).
uint32_t clock_ticks();

// Length of one tick in milliseconds (54.945... unless KXTICKMS is set).
double tick_ms();

// Milliseconds until tick `deadline`, rounded up; 0 when it has passed.
int ms_until_tick(uint32_t deadline);

// Re-reads KXTICKMS; for tests that change it after the first tick.
void clock_reset();

}  // namespace korvan
