// Small text-formatting helpers shared by every module: printf-style
// formatting into std::string for formats fixed in the code.
#pragma once

#include <cstdarg>
#include <string>

namespace korvan {

// Formats like snprintf into a string of any length.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrprintf(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));

}  // namespace korvan
