// Terminal byte sequences to toolkit keys, clicks and wheel turns.
#include "platform/ui/key_decoder.h"

#include <cctype>
#include <charconv>

#include "platform/ui/cp437.h"
#include "platform/ui/toolkit.h"

namespace korvan::ui {

namespace {

// CSI n ~ : the VT220 key numbers.
struct TildeKey {
    int number, key;
};
constexpr TildeKey kTildeKeys[] = {
    {1, K_HOME},    {2, K_INS},     {3, K_DEL},     {4, K_END},      {5, K_PGUP},     {6, K_PGDN},     {7, K_HOME},
    {8, K_END},     {11, key_f(1)}, {12, key_f(2)}, {13, key_f(3)},  {14, key_f(4)},  {15, key_f(5)},  {17, key_f(6)},
    {18, key_f(7)}, {19, key_f(8)}, {20, key_f(9)}, {21, key_f(10)}, {23, key_f(11)}, {24, key_f(12)},
};

// CSI x / SS3 x : cursor keys and F1-F4.
struct FinalKey {
    uint8_t final;
    int key;
};
constexpr FinalKey kFinalKeys[] = {
    {'A', K_UP},     {'B', K_DOWN},   {'C', K_RIGHT},  {'D', K_LEFT},   {'H', K_HOME}, {'F', K_END},
    {'P', key_f(1)}, {'Q', key_f(2)}, {'R', key_f(3)}, {'S', key_f(4)}, {'Z', K_BTAB},
};

// SGR mouse report button numbers: the modifier bits, and the wheel's two
// directions (a wheel sends presses only).
constexpr int kMouseModifiers = 0x1C;
constexpr int kWheelUp = 64;
constexpr int kWheelDown = 65;

// ESC [ [ x : the Linux console's F1-F5, x from 'A'.
constexpr uint8_t kConsoleFirst = 'A';
constexpr int kConsoleKeys = 5;

std::vector<int> numbers(const std::string& s) {
    std::vector<int> out;
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find(';', i);
        if (j == std::string::npos) j = s.size();
        int v = 0;
        std::from_chars(s.data() + i, s.data() + j, v);
        out.push_back(v);
        i = j + 1;
    }
    return out;
}

// The code of a CSI u or modifyOtherKeys report is a Unicode code point;
// anything else (a sign, a zero, a number past the last one) is no key.
bool is_key_code(int code) { return code >= 1 && code <= 0x10FFFF; }

}  // namespace

void KeyDecoder::key(int code, bool shift, bool control, std::vector<InputEvent>& out) {
    InputEvent e;
    e.kind = InputEvent::Kind::Key;
    e.key = code;
    e.shift = shift;
    e.control = control;
    out.push_back(e);
}

// A key with the xterm modifier parameter (1 + shift 1, alt 2, control 4).
void KeyDecoder::modified(int code, int mods, std::vector<InputEvent>& out) {
    int m = mods > 0 ? mods - 1 : 0;
    bool shift = m & 1, alt = m & 2, control = m & 4;
    if (code >= 'A' && code <= 'Z' && !control && !alt) {
        key(code, true, false, out);
        return;
    }
    int lower = code < 128 ? std::tolower(code) : code;
    if (alt && lower >= 'a' && lower <= 'z') {
        key(key_alt(static_cast<char>(lower)), shift, control, out);
        return;
    }
    if (control && lower >= 'a' && lower <= 'z') {
        key(lower - 'a' + 1, shift || (code >= 'A' && code <= 'Z'), true, out);
        return;
    }
    switch (code) {
    case 9: key(shift ? K_BTAB : K_TAB, shift, control, out); return;
    case 13: key(K_ENTER, shift, control, out); return;
    case 27: key(K_ESC, shift, control, out); return;
    case 127: key(K_BACKSPACE, shift, control, out); return;
    default: break;
    }
    if (code >= 0x80) code = unicode_to_cp437(static_cast<char32_t>(code));
    key(code, shift, control, out);
}

void KeyDecoder::ground(uint8_t b, std::vector<InputEvent>& out) {
    switch (b) {
    case 0x7F:
    case 0x08: key(K_BACKSPACE, false, false, out); return;
    case 0x0D:
    case 0x0A: key(K_ENTER, false, false, out); return;
    case 0x09: key(K_TAB, false, false, out); return;
    default: break;
    }
    // Ctrl+letter arrives as 1-26; every other byte is the key itself.
    if (b >= 1 && b <= 26) key(b, false, true, out);
    else key(b, false, false, out);
}

void KeyDecoder::add(uint8_t b, long now_ms, std::vector<InputEvent>& out) {
    switch (state_) {
    case State::Ground:
        if (b == 0x1B) {
            state_ = State::Esc;
            since_ms_ = now_ms;
        } else if (b >= 0xC0 && b < 0xF8) {
            state_ = State::Utf8;
            utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
            utf8_ = b & (0x3F >> utf8_left_);
        } else if (b >= 0x80) {
            key('?', false, false, out);  // a stray continuation byte
        } else {
            ground(b, out);
        }
        return;
    case State::Utf8:
        if ((b & 0xC0) != 0x80) {
            state_ = State::Ground;
            key('?', false, false, out);
            add(b, now_ms, out);
            return;
        }
        utf8_ = utf8_ << 6 | (b & 0x3F);
        if (--utf8_left_ == 0) {
            state_ = State::Ground;
            key(unicode_to_cp437(utf8_), false, false, out);
        }
        return;
    case State::Esc:
        if (b == '[') {
            state_ = State::Csi;
            params_.clear();
        } else if (b == 'O') {
            state_ = State::Ss3;
        } else if (b == 0x1B) {
            key(K_ESC, false, false, out);
            since_ms_ = now_ms;
        } else {
            state_ = State::Ground;
            int lower = std::tolower(b);
            if (lower >= 'a' && lower <= 'z') key(key_alt(static_cast<char>(lower)), false, false, out);
            else {
                key(K_ESC, false, false, out);
                add(b, now_ms, out);
            }
        }
        return;
    case State::Ss3:
        state_ = State::Ground;
        for (auto [final, k] : kFinalKeys)
            if (final == b) key(k, false, false, out);
        return;
    case State::Console:
        state_ = State::Ground;
        if (b >= kConsoleFirst && b < kConsoleFirst + kConsoleKeys)
            key(key_f(b - kConsoleFirst + 1), false, false, out);
        return;
    case State::Csi:
        // '[' is a final byte in form, but as the first byte it opens the
        // console's function keys.
        if (b == '[' && params_.empty()) {
            state_ = State::Console;
        } else if (b >= 0x40 && b <= 0x7E) {
            state_ = State::Ground;
            finish_csi(b, now_ms, out);
        } else if (params_.size() < kMaxParams) {
            params_ += static_cast<char>(b);
        } else {
            state_ = State::CsiSkip;  // an overlong sequence is dropped, up to its final byte
        }
        return;
    case State::CsiSkip:
        if (b >= 0x40 && b <= 0x7E) state_ = State::Ground;
        return;
    }
}

void KeyDecoder::finish_csi(uint8_t final, long now_ms, std::vector<InputEvent>& out) {
    if (!params_.empty() && params_[0] == '<') {
        // SGR mouse report: <button;col;row, M pressed, m released.
        auto n = numbers(params_.substr(1));
        if (final != 'M' || n.size() != 3) return;  // presses only
        // Shift, Meta and Control (4, 8, 16) may be added to the button.
        const int button = n[0] & ~kMouseModifiers;
        if (button == kWheelUp || button == kWheelDown) {
            InputEvent e;
            e.kind = InputEvent::Kind::Wheel;
            e.col = n[1] - 1;
            e.row = n[2] - 1;
            e.delta = button == kWheelUp ? -1 : 1;
            // What was under the pointer has scrolled away: the next press
            // starts afresh rather than completing a double click.
            last_press_ms_ = -1;
            out.push_back(e);
            return;
        }
        if (button != 0) return;  // of the buttons, the left one only
        InputEvent e;
        e.kind = InputEvent::Kind::Click;
        e.col = n[1] - 1;
        e.row = n[2] - 1;
        e.double_click = last_press_ms_ >= 0 && now_ms - last_press_ms_ <= kDoubleClickMs && e.col == last_col_ &&
                         e.row == last_row_;
        last_press_ms_ = e.double_click ? -1 : now_ms;
        last_col_ = e.col;
        last_row_ = e.row;
        out.push_back(e);
        return;
    }
    auto n = numbers(params_);
    int mods = n.size() > 1 ? n[1] : 1;
    if (final == 'u') {
        if (is_key_code(n[0])) modified(n[0], mods, out);
        return;
    }
    if (final == '~') {
        if (n[0] == 27 && n.size() == 3) {  // modifyOtherKeys: 27;mods;code~
            if (is_key_code(n[2])) modified(n[2], n[1], out);
            return;
        }
        for (auto [number, k] : kTildeKeys)
            if (number == n[0]) {
                int m = mods - 1;
                key(k, m & 1, m & 4, out);
            }
        return;
    }
    for (auto [f, k] : kFinalKeys)
        if (f == final) {
            int m = mods - 1;
            key(k, (m & 1) || k == K_BTAB, m & 4, out);
        }
}

void KeyDecoder::expire(long now_ms, std::vector<InputEvent>& out) {
    if (state_ == State::Ground || now_ms - since_ms_ < kEscWaitMs) return;
    if (state_ == State::Esc) key(K_ESC, false, false, out);
    state_ = State::Ground;
}

long KeyDecoder::wait_ms(long now_ms) const {
    if (state_ == State::Ground || state_ == State::Utf8) return -1;
    long left = kEscWaitMs - (now_ms - since_ms_);
    return left > 0 ? left : 0;
}

}  // namespace korvan::ui
