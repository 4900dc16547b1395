// printf-style formatting into std::string.
#include "platform/format.h"

#include <cstdio>

namespace korvan {

std::string vstrprintf(const char* fmt, va_list ap) {
    va_list copy;
    // The first pass uses up the copy, leaving ap unread for the second pass, which runs once the
    // text reaches 256 characters.
    va_copy(copy, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n), '\0');
    // The extra byte is for the terminator; with n alone the last character would be lost.
    std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
    return out;
}

std::string strprintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vstrprintf(fmt, ap);
    va_end(ap);
    return s;
}

}  // namespace korvan
