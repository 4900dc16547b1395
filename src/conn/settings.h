// The settings record (84 bytes, stored byte for byte in the settings file)
// and the dial string; loaded once at start-up, saved only on request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvan {

// Field offsets are part of the settings file format.
struct Settings {
    int16_t link_role;       // 0: 1 master, 4 host
    int16_t via;             // 2: 1 cable, 2-4 modem kinds
    int16_t remote_kind;     // 4
    int16_t speed;           // 6: speed index 1-8
    int16_t port;            // 8: 1-4
    int16_t dial;            // 10: 1 tone, 2 pulse, 3 plain, 4 manual, 5 script
    int16_t driver;          // 12: 1 own UART driver, 2 BIOS
    int16_t open_mode;       // 14
    int16_t reserved16[2];   // 16
    char password[12];       // 20: plain in memory, scrambled in the file
    int16_t direction;       // 32
    int16_t left_format;     // 34
    int16_t right_format;    // 36
    int16_t format_anchor;   // 38
    int16_t reserved40;      // 40
    int16_t reserved42;      // 42
    int16_t reserved44[4];   // 44
    int16_t left_all_formats;   // 52
    int16_t right_all_formats;  // 54
    int16_t left_all_files;     // 56
    int16_t right_all_files;    // 58
    int16_t refresh_left;       // 60
    int16_t refresh_right;      // 62
    int16_t reserved64;         // 64
    int16_t check_names;        // 66
    int16_t auto_rename;        // 68
    int16_t replace_existing;   // 70
    int16_t reserved72;         // 72
    int16_t reserved74;         // 74
    int16_t color_scheme;       // 76
    uint8_t reserved78[6];      // 78
};
static_assert(sizeof(Settings) == 84, "the settings record is 84 bytes on disk");
static_assert(offsetof(Settings, password) == 20);
static_assert(offsetof(Settings, direction) == 32);
static_assert(offsetof(Settings, left_all_formats) == 52);
static_assert(offsetof(Settings, color_scheme) == 76);

constexpr int kLinkMaster = 1;
constexpr int kLinkHost = 4;

extern Settings theSettings;
extern char dial_string[256];

}  // namespace korvan
