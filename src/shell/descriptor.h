// The application descriptor: the fixed product texts, file names and
// default words that other modules take from the program, one accessor a
// field, and the separator line of the dialing terminal.
#pragma once

#include <array>
#include <cstdint>

namespace korvan {

const char* app_name();           // "KORVAN": resource and help file names
const char* app_display_name();   // first line of the controlling window
const char* app_subtitle();       // its second line
const char* app_version();        // "KORVAN 6.00"
const char* app_version2();       // second version line, shown when not empty
const char* app_notice();         // notice line, shown when not empty
const char* app_defaults_file();  // "KORVAN.DEF"
const char* app_log_file();       // "KORVAN.LOG"
// Defaults of link_role, remote_kind, speed and color_scheme.
const std::array<int16_t, 4>& app_default_words();

// 79 single horizontal lines of the PC character set, terminated.
const char* separator_line();

}  // namespace korvan
