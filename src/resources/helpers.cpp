// Dialog and message helpers: the failure reports every dialog shares, and
// small text and list helpers.
#include "resources/helpers.h"

#include <algorithm>

#include "platform/format.h"
#include "platform/ui/toolkit.h"
#include "resources/colors.h"
#include "resources/strings.h"

namespace korvan {

namespace {

constexpr size_t kFitChars = 255;

}  // namespace

void report_dialog_failure(int id) {
    // Read before the calls below, since toolkit calls store their own failures in xvterrno and
    // could replace the code being reported.
    int error = xvterrno;
    select_colors(kColorsError);
    sound_beep();
    show_error(strprintf("Can not dislpay dialog %d [xvterrno=%d]", id, error));
}

void report_dialog_open(int id) {
    int error = xvterrno;
    select_colors(kColorsNote);
    sound_beep();
    show_note(strprintf("Dialog %d is already Open [xvterrno=%d]", id, error));
}

void open_help() {
    // The topic comes from the topmost window; it is empty when that handle matches no window.
    const std::string topic = window_help(top_window());
    select_colors(kColorsHelp);
    help_show(topic);
}

void unclaimed_key(int key) {
    if (key == K_F1) {
        open_help();
    } else {
        sound_beep();
    }
}

void trim_spaces(std::string& text) {
    size_t first = text.find_first_not_of(' ');
    // Empty or all-space text ends here; substr would throw if given npos as its start.
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    size_t last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
}

std::string& fit_text(std::string& text, size_t width, int mode) {
    std::string trimmed = text.substr(0, kFitChars);
    trim_spaces(trimmed);
    // Besides leaving over-long text untouched, spaces included, this keeps the unsigned
    // subtraction below from wrapping.
    if (trimmed.size() > width) return text;
    size_t pad = width - trimmed.size();
    switch (mode) {
    case 0: text = trimmed; break;
    // An odd remainder rounds down: "abc" in width 10 has pad 7 and gets 3 spaces in front.
    case 1: text = std::string(pad / 2, ' ') + trimmed; break;
    case 2: text = std::string(pad, ' ') + trimmed; break;
    default: break;
    }
    return text;
}

std::string centred(std::string_view text, size_t width) {
    std::string s(text);
    return fit_text(s, width, 1);
}

size_t to_counted(std::span<uint8_t> destination, std::string_view text) {
    if (destination.empty()) return 0;
    // One byte is kept for the length, which itself can't exceed 255; the empty check above keeps
    // size() - 1 from wrapping.
    size_t n = std::min({text.size(), kCountedMax, destination.size() - 1});
    destination[0] = static_cast<uint8_t>(n);
    std::copy_n(text.begin(), n, destination.begin() + 1);
    return n;
}

std::string from_counted(std::span<const uint8_t> source) {
    if (source.empty()) return {};
    // A length byte larger than the data behind it is cut: 10 in a 4-byte span yields 3
    // characters.
    size_t n = std::min<size_t>(source[0], source.size() - 1);
    return std::string(source.begin() + 1, source.begin() + 1 + static_cast<std::ptrdiff_t>(n));
}

size_t copy_counted(std::span<uint8_t> destination, std::span<const uint8_t> source) {
    // Length byte and terminator need two bytes, or size() - 2 would wrap; a one-byte destination
    // still becomes an empty counted string.
    if (destination.size() < 2 || source.empty()) {
        if (!destination.empty()) destination[0] = 0;
        return 0;
    }
    size_t n = std::min({static_cast<size_t>(source[0]), source.size() - 1, destination.size() - 2});
    destination[0] = static_cast<uint8_t>(n);
    std::copy_n(source.begin() + 1, n, destination.begin() + 1);
    destination[n + 1] = 0;
    return n;
}

// Returns 0 both for a match in first place and for no match: in {5, 7, 0}, 7 gives 1, while 5 and
// 9 give 0. value_listed tells these apart.
int value_index(std::span<const int> list, int value) {
    for (size_t i = 0; i < list.size() && list[i] != 0; ++i)
        if (list[i] == value) return static_cast<int>(i);
    return 0;
}

int value_listed(std::span<const int> list, int value) {
    for (size_t i = 0; i < list.size() && list[i] != 0; ++i)
        if (list[i] == value) return 1;
    return 0;
}

}  // namespace korvan
