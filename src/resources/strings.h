// String resources by number, and the message texts of the toolkit's error
// numbers.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korvan {

// String resource `id` (at most 255 characters), or "%d Unknown getString"
// with the id when there is none.
std::string get_string(int id);
// String resource base + n cut to fit a buffer of `size` bytes, or nothing.
std::optional<std::string> get_indexed_string(int base, int n, size_t size = 256);
// The message table text of (kind, code), or "Unknown Message %d, %d".
std::string message_text(int kind, int code);

// Fills a printf-style format that comes from the resource file. Only the
// conversions d i u x X c s and %% are honoured, with flags, width and a
// precision; an argument of the wrong kind is converted rather than
// misread, and a missing one shows as nothing, so a damaged resource can
// never read past its arguments.
using FormatArg = std::variant<long, std::string_view>;
std::string format_resource(std::string_view fmt, std::initializer_list<FormatArg> args);

}  // namespace korvan
