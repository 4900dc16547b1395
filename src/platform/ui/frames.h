// Pacing of screen writes: a wait that processes events many times a second
// shows its changes at most once a frame, and a return to an event loop
// shows them at once. The frame clock can be replaced by tests.
#pragma once

#include <cstdint>
#include <functional>

namespace korvan::ui {

// About 30 frames a second: faster than the eye follows a status line, and
// slow enough that the terminal never costs the line noticeable time.
constexpr int64_t kFrameIntervalMs = 33;

// Milliseconds on a monotonic clock.
using FrameClock = std::function<int64_t()>;
// Replaces the frame clock; an empty function restores the monotonic clock.
void set_frame_clock(FrameClock clock);
int64_t frame_clock_ms();

// Recomposes and shows the screen unless the last frame is younger than
// the frame interval; used from inside waits (flush_events). A skipped frame
// is owed: the next paced call after the interval, or the next refresh_screen,
// shows it.
void refresh_screen_paced();
// True when a paced call skipped a frame that has not been shown since.
bool frame_owed();
// Forgets what the back end shows, so that the next frame writes everything
// (the terminal was cleared, or the back end replaced).
void forget_presented();

}  // namespace korvan::ui
