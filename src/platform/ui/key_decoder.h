// The terminal input decoder: a byte-fed machine that turns what a terminal
// sends (characters, UTF-8, escape sequences for cursor and function keys,
// the Linux console's own F1-F5, modified keys in the CSI u and
// modifyOtherKeys forms, SGR mouse reports of the left button and the wheel)
// into toolkit input events. Time is passed in, for the lone-Esc wait and
// for double clicks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/backend.h"

namespace korvan::ui {

class KeyDecoder {
public:
    // How long a lone Esc waits for the rest of a sequence, and how close
    // two presses must follow to count as a double click.
    static constexpr long kEscWaitMs = 25;
    static constexpr long kDoubleClickMs = 400;
    // The longest parameter text of a CSI sequence; a longer one is dropped.
    static constexpr size_t kMaxParams = 32;

    // Feeds one byte that arrived at `now_ms`; finished events go to `out`.
    void add(uint8_t byte, long now_ms, std::vector<InputEvent>& out);
    // Called when no byte arrived until `now_ms`: a sequence left waiting
    // longer than kEscWaitMs is given up (a lone Esc becomes the Esc key).
    void expire(long now_ms, std::vector<InputEvent>& out);
    // Milliseconds after `now_ms` at which expire() should be called; -1
    // when nothing waits.
    long wait_ms(long now_ms) const;

private:
    // CsiSkip: a CSI sequence longer than kMaxParams, read to its end unseen.
    // Console: after ESC [ [, the Linux console's F1-F5 letter.
    enum class State { Ground, Esc, Csi, CsiSkip, Ss3, Console, Utf8 };
    void ground(uint8_t b, std::vector<InputEvent>& out);
    void finish_csi(uint8_t final, long now_ms, std::vector<InputEvent>& out);
    void key(int code, bool shift, bool control, std::vector<InputEvent>& out);
    void modified(int code, int mods, std::vector<InputEvent>& out);

    State state_ = State::Ground;
    std::string params_;
    long since_ms_ = 0;
    uint32_t utf8_ = 0;
    int utf8_left_ = 0;
    long last_press_ms_ = -1;
    int last_col_ = -1, last_row_ = -1;
};

}  // namespace korvan::ui
