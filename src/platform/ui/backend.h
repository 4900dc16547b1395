// What a toolkit back end does: deliver user input, show the composed
// screen, sound the bell. The terminal back end drives ncursesw; the
// headless back end replays events fed by tests and keeps the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/screen.h"

namespace korvan::ui {

struct InputEvent {
    enum class Kind { Key, Click, Wheel, Resize, Quit };
    Kind kind = Kind::Key;
    int key = 0;  // Key: toolkit key code
    bool shift = false, control = false;
    int col = 0, row = 0;  // Click, Wheel: screen cell (the terminal's, bar on row 0)
    bool double_click = false;
    int delta = 0;              // Wheel: -1 a notch up (towards the top), +1 down
    int width = 0, height = 0;  // Resize: terminal size in cells
};

class Backend {
public:
    virtual ~Backend() = default;
    // The next input; waits at most timeout_ms (-1: until there is one).
    // Nothing when the time passed, or (scripted back ends) when the script
    // has run out.
    virtual std::optional<InputEvent> wait_input(int timeout_ms) = 0;
    virtual void present(const Screen& screen) = 0;
    // A frame was held back and is due in `in_ms`: a back end that waits
    // beside the program's own waits makes them wake then, so that the
    // frame is not held for as long as a quiet line keeps the wait asleep.
    virtual void frame_due_in(int64_t in_ms) { (void)in_ms; }
    virtual void beep() = 0;
    // The next frame is written whole, over whatever the terminal shows now.
    virtual void redraw() {}
    virtual bool has_color() const = 0;
    // True when input comes from a script: a wait that finds nothing will
    // never find anything.
    virtual bool scripted() const = 0;
};

// The running back end; the headless one is started when none runs.
Backend& backend();
// Installs a back end (nullptr: none); the toolkit owns it until replaced.
void install_backend(std::unique_ptr<Backend> b);
// True when a back end has been installed (not merely made on demand).
bool backend_running();

}  // namespace korvan::ui
