// String resources by number, the message texts of the toolkit's error
// numbers, and a formatter for printf-style formats that come from the
// resource file and therefore cannot be trusted to match their arguments.
#include "resources/strings.h"

#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/format.h"
#include "platform/ui/toolkit.h"

namespace korvan {

namespace {

// Limit in bytes on what get_string returns.
constexpr size_t kStringChars = 255;

// One message, found by kind and code together; a code has meaning only within its kind.
struct MessageRow {
    int kind;
    int code;
    const char* text;
};
// Searched from the second row; the first holds the fallback format. Rows
// of one kind are consecutive; a row of kind 0 ends the table.
constexpr MessageRow kMessages[] = {
    {0, 0, "Unknown Message %d, %d"},
    {1, 0, "Unknown xvterrno Error"},
    {1, 1, "Out of Memory"},
    {1, 2, "Can Not Load Resource"},
    {1, 3, "Invalid Operation"},
    {1, 4, "Bad Argument"},
    {1, 5, "I/O Error"},
    {1, 6, "Something Not Found"},
    {0, 0, nullptr},
};

// Width and precision from a resource are bounded, so that a damaged
// format cannot ask for a gigabyte of padding.
constexpr long kMaxField = 1024;

// One parsed % conversion, filled in by format_resource and read by formatInteger and pad. A
// precision of -1 must stay distinct from 0, because 0 prints a zero value as nothing and cuts a
// string to nothing.
struct Conversion {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    long width = 0;
    long precision = -1;  // none
    bool longArg = false;
    char conv = 0;
};

// Lets a numeric conversion accept a text argument: " +42x" gives 42. Text without leading digits,
// or with a number too large for long, leaves the value at 0.
long asNumber(const FormatArg& arg) {
    if (const long* n = std::get_if<long>(&arg)) return *n;
    std::string_view s = std::get<std::string_view>(arg);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // std::from_chars accepts a minus sign but neither a plus sign nor leading blanks, so those
    // are removed by hand.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long value = 0;
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

// The reverse case: a number given to %s is written out in decimal.
std::string asString(const FormatArg& arg) {
    if (const long* n = std::get_if<long>(&arg)) return std::to_string(*n);
    return std::string(std::get<std::string_view>(arg));
}

// Fills with spaces up to the width and never shortens. Zero filling is done earlier, in
// formatInteger, because it belongs between the sign and the digits.
std::string pad(std::string body, const Conversion& cv) {
    if (static_cast<long>(body.size()) >= cv.width) return body;
    std::string fill(static_cast<size_t>(cv.width) - body.size(), ' ');
    return cv.left ? body + fill : fill + body;
}

std::string digits(unsigned long long value, int base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    // The loop body runs at least once, so that 0 yields "0" and not an empty text.
    do {
        out.insert(out.begin(), set[value % static_cast<unsigned>(base)]);
        value /= static_cast<unsigned>(base);
    } while (value != 0);
    return out;
}

std::string formatInteger(long value, const Conversion& cv) {
    // Both are literals: views of them cost no string of their own.
    std::string_view sign;
    std::string_view prefix;
    unsigned long long magnitude = 0;
    int base = 10;
    if (cv.conv == 'd' || cv.conv == 'i') {
        // Without an 'l' the value is narrowed to int, as printf would read it; the unsigned
        // branch below narrows in the same way.
        long long v = cv.longArg ? value : static_cast<int>(value);
        if (v < 0) {
            sign = "-";
            // Adding 1 before negating keeps the smallest value from overflowing: -5 becomes 4 and
            // then 5.
            magnitude = static_cast<unsigned long long>(-(v + 1)) + 1;
        } else {
            sign = cv.plus ? "+" : cv.space ? " " : "";
            magnitude = static_cast<unsigned long long>(v);
        }
    } else {
        magnitude = cv.longArg ? static_cast<unsigned long>(value) : static_cast<unsigned int>(value);
        if (cv.conv == 'x' || cv.conv == 'X') {
            base = 16;
            if (cv.alt && magnitude != 0) prefix = cv.conv == 'x' ? "0x" : "0X";
        }
    }
    std::string body = (cv.precision == 0 && magnitude == 0) ? "" : digits(magnitude, base, cv.conv == 'X');
    // Precision is a minimum number of digits, without sign or prefix: "%.5d" of 42 gives 00042.
    if (cv.precision > static_cast<long>(body.size())) {
        body.insert(0, static_cast<size_t>(cv.precision) - body.size(), '0');
    }
    size_t lead = sign.size() + prefix.size();
    // Zeros fill the width only when neither '-' nor a precision is given. "%06d" of -42 has 2
    // digits and a lead of 1, so 3 zeros are inserted and the result is -00042.
    if (cv.zero && !cv.left && cv.precision < 0 && static_cast<long>(body.size() + lead) < cv.width) {
        body.insert(0, static_cast<size_t>(cv.width) - body.size() - lead, '0');
    }
    std::string number;
    number.reserve(lead + body.size());
    number.append(sign).append(prefix).append(body);
    return pad(std::move(number), cv);
}

// Reads a decimal field or "*" (taken from the arguments) at `i`.
long readField(std::string_view fmt, size_t& i, const std::vector<FormatArg>& args, size_t& next) {
    if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        // A '*' uses up an argument ahead of the value it formats; with none left the field counts
        // as 0.
        return next < args.size() ? asNumber(args[next++]) : 0;
    }
    long value = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        // The value stops growing once it is past kMaxField, so a long run of digits cannot
        // overflow, yet every digit is still consumed. "99999" returns 9999, which the caller then
        // lowers to 1024.
        if (value <= kMaxField) value = value * 10 + (fmt[i] - '0');
        ++i;
    }
    return value;
}

}  // namespace

// Never fails: a missing resource yields a text that names its number, so a caller can show the
// result either way.
std::string get_string(int id) {
    std::optional<std::string> text = load_string(id);
    if (!text) return strprintf("%d Unknown getString", id);
    if (text->size() > kStringChars) text->resize(kStringChars);
    return *text;
}

std::optional<std::string> get_indexed_string(int base, int n, size_t size) {
    std::optional<std::string> text = load_string(base + n);
    if (!text) return std::nullopt;
    // `size` counts a terminator as a C buffer would: 10 allows 9 characters, and 0 or 1 gives an
    // empty text.
    size_t room = size == 0 ? 0 : size - 1;
    if (text->size() > room) text->resize(room);
    return text;
}

std::string message_text(int kind, int code) {
    // Skips to the first row of the kind, then compares codes until the kind changes, which is why
    // rows of a kind must stay together. Kind 1 with code 3 gives "Invalid Operation"; code 9 runs
    // into the end row and gives the fallback.
    size_t row = 1;
    while (kMessages[row].kind != 0 && kMessages[row].kind != kind) ++row;
    for (; kMessages[row].kind != 0 && kMessages[row].kind == kind; ++row) {
        if (kMessages[row].code == code) return kMessages[row].text;
    }
    return strprintf("Unknown Message %d, %d", kind, code);
}

std::string format_resource(std::string_view fmt, std::initializer_list<FormatArg> list) {
    std::vector<FormatArg> args(list);
    // Index of the next unused argument, shared by '*' fields and conversions, so arguments are
    // taken strictly from left to right.
    size_t next = 0;
    std::string out;
    size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // Kept so that a conversion that is cut off or unknown can be copied out from its '%'.
        size_t start = i++;
        Conversion cv;
        // Flags may come in any order and repeat. A '0' is a flag only here, before the width:
        // "%010d" means zero fill and width 10.
        for (; i < fmt.size(); ++i) {
            char f = fmt[i];
            if (f == '-') cv.left = true;
            else if (f == '+') cv.plus = true;
            else if (f == ' ') cv.space = true;
            else if (f == '#') cv.alt = true;
            else if (f == '0') cv.zero = true;
            else break;
        }
        cv.width = readField(fmt, i, args, next);
        // Only a '*' argument can be negative; it means left alignment in the positive width. The
        // limit is tested before negating, since the smallest long has no positive counterpart.
        if (cv.width < 0) {
            cv.left = true;
            cv.width = cv.width < -kMaxField ? kMaxField : -cv.width;
        }
        if (cv.width > kMaxField) cv.width = kMaxField;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            cv.precision = readField(fmt, i, args, next);
            // A negative precision from an argument counts as none given.
            if (cv.precision < 0) cv.precision = -1;
            if (cv.precision > kMaxField) cv.precision = kMaxField;
        }
        // 'h' is accepted but changes nothing; a repeated 'l' acts like a single one.
        while (i < fmt.size() && (fmt[i] == 'l' || fmt[i] == 'h')) {
            if (fmt[i] == 'l') cv.longArg = true;
            ++i;
        }
        // The format ended inside a conversion, so its start is shown as written: "50%" stays
        // "50%".
        if (i >= fmt.size()) {
            out.append(fmt.substr(start));
            break;
        }
        cv.conv = fmt[i++];
        switch (cv.conv) {
        case '%': out += '%'; break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
            // With the arguments used up, a conversion prints nothing, not even its padding;
            // surplus arguments are ignored.
            if (next < args.size()) out += formatInteger(asNumber(args[next++]), cv);
            break;
        case 'c':
            if (next < args.size()) {
                const FormatArg& a = args[next++];
                std::string ch;
                if (std::holds_alternative<long>(a)) {
                    ch = std::string(1, static_cast<char>(static_cast<unsigned char>(std::get<long>(a))));
                } else {
                    // A text argument gives its first character, or just the padding when it is
                    // empty.
                    ch = std::string(std::get<std::string_view>(a).substr(0, 1));
                }
                out += pad(ch, cv);
            }
            break;
        case 's':
            if (next < args.size()) {
                std::string s = asString(args[next++]);
                // The text ends at an embedded NUL, as a C string would, before precision and
                // width are applied.
                size_t nul = s.find('\0');
                if (nul != std::string::npos) s.resize(nul);
                // For text the precision is a maximum: "%5.3s" of "abcdef" gives two spaces and
                // "abc".
                if (cv.precision >= 0 && static_cast<long>(s.size()) > cv.precision) {
                    s.resize(static_cast<size_t>(cv.precision));
                }
                out += pad(s, cv);
            }
            break;
        default:
            // Not a conversion we honour (%n, %p, %f, ...): shown as written
            // and no argument is taken.
            out.append(fmt.substr(start, i - start));
            break;
        }
    }
    return out;
}

}  // namespace korvan
