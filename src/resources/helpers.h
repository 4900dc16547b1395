// Dialog and message helpers shared by every dialog: the standard failure
// reports, text fitting and trimming, counted strings, value lists and the dialog text slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvan {

// create_dialog returned 0 for dialog `id`.
void report_dialog_failure(int id);
// Dialog `id` was asked for while it is already open.
void report_dialog_open(int id);
// Shows the help topics in the help colours.
void open_help();
// A key that no control of a dialog took: F1 opens the help, any other key
// sounds the alert.
void unclaimed_key(int key);

// Removes leading and trailing spaces (0x20 only) in place.
void trim_spaces(std::string& text);
// Aligns the trimmed text in `width` columns: mode 0 as it is, 1 centred,
// 2 right-aligned. A text longer than `width`, or another mode, leaves
// `text` exactly as it was. Nothing is added after the text.
std::string& fit_text(std::string& text, size_t width, int mode);
// A copy of the text centred in `width` columns, by the rule of fit_text.
std::string centred(std::string_view text, size_t width);

// Counted strings: a length byte and up to 255 characters.
constexpr size_t kCountedMax = 255;
// Stores at most 255 characters (fewer if `destination` is shorter) and
// their number; returns that number.
size_t to_counted(std::span<uint8_t> destination, std::string_view text);
// The characters of a counted string (never more than `source` holds).
std::string from_counted(std::span<const uint8_t> source);
// Copies the length byte and the characters and adds a terminator after
// them; cut to fit `destination`. Returns the characters copied.
size_t copy_counted(std::span<uint8_t> destination, std::span<const uint8_t> source);

// Value lists: values ended by 0 (or by the end of the span).
int value_index(std::span<const int> list, int value);
int value_listed(std::span<const int> list, int value);

}  // namespace korvan
