// The settings record (84 bytes, stored byte for byte in the settings file)
// and the dial string; loaded once at start-up, saved only on request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvan {

// The codes of the coded fields, one enum a field; their values are part of
// the settings file format. color_scheme holds a scheme code (SchemeCode,
// resources/colors.h); speed is the serial driver's speed index 1-8 and port
// the COM port number 1-4.
enum LinkRoleCode : int16_t { kLinkMaster = 1, kLinkHost = 4 };
// How the PC reaches the peer: a cable or one of three kinds of modem.
enum Via : int16_t { kViaCable = 1, kViaHayes = 2, kViaHayesType2 = 3, kViaHayesType3 = 4 };
enum RemoteKind : int16_t { kRemoteMacintosh = 2 };
// How a modem dials; the dial string is the number (tone, pulse, plain) or
// a dial script.
enum DialMethod : int16_t { kDialTone = 1, kDialPulse = 2, kDialPlain = 3, kDialManual = 4, kDialScript = 5 };
// Serial port access: the program's own UART driver or the BIOS services.
enum Driver : int16_t { kDriverUart = 1, kDriverBios = 2 };
// How a folder in a file list is opened.
enum OpenMode : int16_t { kOpenDoubleClick = 1, kOpenSingleClick = 2 };
enum Direction : int16_t { kRightToLeft = 0, kLeftToRight = 1 };
// Which format list the user chose from first.
enum FormatAnchor : int16_t { kAnchorNone = 0, kAnchorLeft = 1, kAnchorRight = 2 };

// Field offsets are part of the settings file format.
struct Settings {
    int16_t link_role;          // 0: LinkRoleCode
    int16_t via;                // 2: Via
    int16_t remote_kind;        // 4: RemoteKind
    int16_t speed;              // 6: speed index 1-8
    int16_t port;               // 8: 1-4
    int16_t dial;               // 10: DialMethod
    int16_t driver;             // 12: Driver
    int16_t open_mode;          // 14: OpenMode
    int16_t reserved16[2];      // 16
    char password[12];          // 20: plain in memory, scrambled in the file
    int16_t direction;          // 32: Direction
    int16_t left_format;        // 34
    int16_t right_format;       // 36
    int16_t format_anchor;      // 38: FormatAnchor
    int16_t reserved40;         // 40
    int16_t reserved42;         // 42
    int16_t reserved44[4];      // 44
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
    int16_t verify_transfers;   // 72: 1 = every file is checked after it moved; any other value off
    int16_t reserved74;         // 74
    int16_t color_scheme;       // 76: SchemeCode
    uint8_t reserved78[6];      // 78
};
static_assert(sizeof(Settings) == 84, "the settings record is 84 bytes on disk");
static_assert(offsetof(Settings, password) == 20);
static_assert(offsetof(Settings, direction) == 32);
static_assert(offsetof(Settings, left_all_formats) == 52);
static_assert(offsetof(Settings, verify_transfers) == 72);
static_assert(offsetof(Settings, color_scheme) == 76);

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
extern Settings theSettings;

constexpr size_t kSettingsBytes = 84;
constexpr size_t kSettingsPathBytes = 32;  // the settings path: at most 31 characters
constexpr const char* kDefaultSettingsFile = "KORVAN.DEF";
// Environment variable holding the installation's default password.
constexpr const char* kPasswordVariable = "KXPASSWORD";

// What the settings file holds beside the record, and where the file is: the
// dial string (the number, or the dial script) and the path the last load
// used, which a save writes to. reset(): the state of a program just
// started, no dial string and no path.
struct SettingsFileState {
    char dial_string[256] = {};
    char path[kSettingsPathBytes] = {};
    void reset() { *this = SettingsFileState{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
extern SettingsFileState theSettingsFile;

// The record as it is stored: little-endian words at their offsets.
std::array<uint8_t, kSettingsBytes> settings_to_bytes(const Settings& s);
Settings settings_from_bytes(const std::array<uint8_t, kSettingsBytes>& bytes);

// Every field its default, the installation's default password, an empty
// dial string; the path stays.
void settings_defaults();

// Outcome of loading or saving. `message` 0 is success; 508 (the file could
// not be opened or created) or 509 with `code` 1-4 (a damaged file) mean the
// program must end: the function has already shown the message, and
// start-up (or the save command) calls terminate_app on seeing it.
struct SettingsStatus {
    int message = 0;
    int code = 0;
    bool ok() const { return message == 0; }
};
constexpr int kSettingsOpenFailed = 508;
constexpr int kSettingsDamaged = 509;

// Loads the named settings file (".SET" appended to a name without any
// "."), or KORVAN.DEF when the name is empty; a missing KORVAN.DEF keeps the
// defaults silently.
SettingsStatus settings_load(std::string_view name = {});
// Writes header, record and dial string to the settings path: a new file
// with owner-only permissions, renamed over the old one once it is on the
// disk. On a failure the old file is left as it was and the error shown
// (508 with the path and the system's reason).
SettingsStatus settings_save();
// The path the last load used (or would have used); saving writes there.
const char* settings_path();
// XORs the 12 password bytes with the scramble key, in place.
void password_scramble();

}  // namespace korvan
