// The settings record and dial string, their defaults, and the settings file
// that keeps them: a header record, the record with its password scrambled,
// and the dial string.
#include "conn/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "diag/trace.h"
#include "platform/dos.h"
#include "platform/ui/toolkit.h"
#include "resources/colors.h"
#include "resources/strings.h"

namespace korvan {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
Settings theSettings{};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
SettingsFileState theSettingsFile;

namespace {

constexpr uint16_t kHeaderRecord = 1;
constexpr uint16_t kSettingsRecord = 2;
constexpr uint16_t kDialRecord = 4;
constexpr size_t kHeaderBytes = 40;
constexpr uint16_t kSignature1 = 0x4B22;
constexpr uint16_t kSignature2 = 0x10DF;
constexpr uint16_t kFormatVersion = 1;
constexpr const char* kVersionText = "KORVAN 6.00";
constexpr int kDefaultPasswordString = 601;
constexpr size_t kDefaultPasswordMax = 11;
constexpr size_t kResourcePasswordMax = 9;

// Any constant does, as long as writing and reading share it.
constexpr std::array<uint8_t, 12> kScrambleKey = {0x5A, 0xC3, 0x17, 0x9E, 0x42, 0xB8,
                                                  0x6D, 0x21, 0xF4, 0x8B, 0x36, 0xE5};

// Closes a file that was read; a save closes its file itself and checks.
struct FileCloser {
    void operator()(std::FILE* f) const { (void)std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Calls f(offset, word) for each 16-bit word of the record.
template <class S, class F>
void eachWord(S& s, F f) {
    f(0, s.link_role);
    f(2, s.via);
    f(4, s.remote_kind);
    f(6, s.speed);
    f(8, s.port);
    f(10, s.dial);
    f(12, s.driver);
    f(14, s.open_mode);
    f(16, s.reserved16[0]);
    f(18, s.reserved16[1]);
    f(32, s.direction);
    f(34, s.left_format);
    f(36, s.right_format);
    f(38, s.format_anchor);
    f(40, s.reserved40);
    f(42, s.reserved42);
    for (size_t i = 0; i < 4; ++i) f(44 + 2 * i, s.reserved44[i]);
    f(52, s.left_all_formats);
    f(54, s.right_all_formats);
    f(56, s.left_all_files);
    f(58, s.right_all_files);
    f(60, s.refresh_left);
    f(62, s.refresh_right);
    f(64, s.reserved64);
    f(66, s.check_names);
    f(68, s.auto_rename);
    f(70, s.replace_existing);
    f(72, s.verify_transfers);
    f(74, s.reserved74);
    f(76, s.color_scheme);
}
constexpr size_t kPasswordOffset = 20;
constexpr size_t kTailOffset = 78;

void putWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t getWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::string defaultPassword() {
    const char* configured = std::getenv(kPasswordVariable);
    if (configured && *configured) return std::string(configured).substr(0, kDefaultPasswordMax);
    std::optional<std::string> text = load_string(kDefaultPasswordString);
    return text ? text->substr(0, kResourcePasswordMax) : std::string();
}

// Unscrambles the bytes of the password that a settings record of `length`
// bytes carried. A shorter record leaves the rest of the field as it was, the
// plain default; the field always ends in a terminator.
void unscrambleStored(size_t length) {
    constexpr size_t kPasswordOffset = offsetof(Settings, password);
    const size_t stored = length > kPasswordOffset ? std::min(length - kPasswordOffset, kScrambleKey.size()) : 0;
    for (size_t i = 0; i < stored; ++i)
        theSettings.password[i] = static_cast<char>(theSettings.password[i] ^ kScrambleKey[i]);
    theSettings.password[sizeof theSettings.password - 1] = '\0';
}

// `reason`, when given, is the system's word for why the file could not be
// written (a full disk), shown after the message.
SettingsStatus fail(int message, int code, std::string_view reason = {}) {
    select_colors(kColorsError);
    sound_beep();
    std::string text = message == kSettingsOpenFailed
                           ? format_resource(get_string(message), {std::string_view(theSettingsFile.path)})
                           : format_resource(get_string(message), {std::string_view(theSettingsFile.path), long{code}});
    if (!reason.empty()) {
        text += ": ";
        text += reason;
    }
    trace_note(text);
    show_error(text);
    return {message, code};
}

bool setPath(std::string_view path) {
    if (path.size() >= kSettingsPathBytes) return false;
    std::memcpy(theSettingsFile.path, path.data(), path.size());
    theSettingsFile.path[path.size()] = '\0';
    return true;
}

enum class ReadResult { kComplete, kShort, kError };

// Reads `length` bytes of a record: as many as `destination` holds into it,
// the rest skipped.
ReadResult readRecord(std::FILE* f, uint8_t* destination, size_t capacity, size_t length) {
    size_t wanted = std::min(length, capacity);
    size_t got = std::fread(destination, 1, wanted, f);
    if (got < wanted) return std::ferror(f) ? ReadResult::kError : ReadResult::kShort;
    for (size_t rest = length - wanted; rest > 0; --rest) {
        if (std::fgetc(f) == EOF) return std::ferror(f) ? ReadResult::kError : ReadResult::kShort;
    }
    return ReadResult::kComplete;
}

SettingsStatus readSettings(std::FILE* f) {
    int records = 0, headers = 0, settingsRecords = 0;
    for (;;) {
        uint8_t head[4];
        size_t got = std::fread(head, 1, sizeof head, f);
        if (got < sizeof head) {
            if (std::ferror(f)) return fail(kSettingsDamaged, 3);
            break;
        }
        uint16_t type = getWord(head);
        uint16_t length = getWord(head + 2);
        if (++records == 1 && type != kHeaderRecord) return fail(kSettingsDamaged, 1);
        if (type == kHeaderRecord) {
            ++headers;
            std::array<uint8_t, kHeaderBytes> header{};
            if (readRecord(f, header.data(), header.size(), length) != ReadResult::kComplete) break;
            if (getWord(&header[0]) != kSignature1 || getWord(&header[2]) != kSignature2)
                return fail(kSettingsDamaged, 2);
        } else if (type == kSettingsRecord) {
            ++settingsRecords;
            std::array<uint8_t, kSettingsBytes> bytes = settings_to_bytes(theSettings);
            ReadResult r = readRecord(f, bytes.data(), bytes.size(), length);
            theSettings = settings_from_bytes(bytes);
            if (r != ReadResult::kComplete) break;
            unscrambleStored(length);
        } else if (type == kDialRecord) {
            ReadResult r = readRecord(f, reinterpret_cast<uint8_t*>(theSettingsFile.dial_string),
                                      sizeof theSettingsFile.dial_string, length);
            theSettingsFile.dial_string[sizeof theSettingsFile.dial_string - 1] = '\0';
            if (r != ReadResult::kComplete) break;
        } else {
            // Never written by this program; its data are stepped over.
            if (readRecord(f, nullptr, 0, length) != ReadResult::kComplete) break;
        }
    }
    if (headers != 1 || settingsRecords != 1) return fail(kSettingsDamaged, 4);
    return {};
}

}  // namespace

std::array<uint8_t, kSettingsBytes> settings_to_bytes(const Settings& s) {
    std::array<uint8_t, kSettingsBytes> bytes{};
    eachWord(s, [&](size_t offset, const int16_t& w) { putWord(&bytes[offset], static_cast<uint16_t>(w)); });
    std::memcpy(&bytes[kPasswordOffset], s.password, sizeof s.password);
    std::memcpy(&bytes[kTailOffset], s.reserved78, sizeof s.reserved78);
    return bytes;
}

Settings settings_from_bytes(const std::array<uint8_t, kSettingsBytes>& bytes) {
    Settings s{};
    eachWord(s, [&](size_t offset, int16_t& w) { w = static_cast<int16_t>(getWord(&bytes[offset])); });
    std::memcpy(s.password, &bytes[kPasswordOffset], sizeof s.password);
    std::memcpy(s.reserved78, &bytes[kTailOffset], sizeof s.reserved78);
    return s;
}

void settings_defaults() {
    Settings s{};
    s.link_role = kLinkMaster;
    s.via = kViaCable;
    s.remote_kind = kRemoteMacintosh;
    s.speed = 7;  // 57600 bit/s
    s.port = 1;
    s.dial = kDialTone;
    s.driver = kDriverUart;
    s.open_mode = kOpenSingleClick;
    s.reserved40 = 1;
    s.reserved42 = s.remote_kind;
    s.refresh_left = 1;
    s.refresh_right = 1;
    s.color_scheme = kSchemeStandard;
    std::string password = defaultPassword();
    std::memcpy(s.password, password.data(), std::min(password.size(), sizeof s.password - 1));
    theSettings = s;
    std::memset(theSettingsFile.dial_string, 0, sizeof theSettingsFile.dial_string);
}

void password_scramble() {
    for (size_t i = 0; i < kScrambleKey.size(); ++i)
        theSettings.password[i] = static_cast<char>(theSettings.password[i] ^ kScrambleKey[i]);
}

const char* settings_path() { return theSettingsFile.path; }

SettingsStatus settings_load(std::string_view name) {
    File f;
    if (!name.empty()) {
        std::string path(name);
        if (path.find('.') == std::string::npos) path += ".SET";
        if (!setPath(path)) {
            // Keep what fits so that the message names the file.
            setPath(std::string_view(path).substr(0, kSettingsPathBytes - 1));
            return fail(kSettingsOpenFailed, 0);
        }
        f.reset(std::fopen(theSettingsFile.path, "r+b"));
        if (!f) return fail(kSettingsOpenFailed, 0);
    } else {
        setPath(kDefaultSettingsFile);
        f.reset(std::fopen(theSettingsFile.path, "r+b"));
        if (!f) return {};
    }
    return readSettings(f.get());
}

namespace {

// The settings file's bytes: header, record and dial string, each behind
// its type and length words.
struct SettingsImage {
    std::array<uint8_t, 3 * 4 + kHeaderBytes + kSettingsBytes + sizeof theSettingsFile.dial_string> bytes{};
    size_t size = 0;

    void add(uint16_t type, std::span<const uint8_t> data) {
        putWord(&bytes[size], type);
        putWord(&bytes[size + 2], static_cast<uint16_t>(data.size()));
        std::memcpy(&bytes[size + 4], data.data(), data.size());
        size += 4 + data.size();
    }
};

SettingsImage settingsImage() {
    std::array<uint8_t, kHeaderBytes> header{};
    putWord(&header[0], kSignature1);
    putWord(&header[2], kSignature2);
    putWord(&header[4], kFormatVersion);
    std::memcpy(&header[8], kVersionText, std::strlen(kVersionText));

    password_scramble();
    const std::array<uint8_t, kSettingsBytes> record = settings_to_bytes(theSettings);
    password_scramble();

    const size_t dial_bytes = strnlen(theSettingsFile.dial_string, sizeof theSettingsFile.dial_string - 1) + 1;
    SettingsImage image;
    image.add(kHeaderRecord, header);
    image.add(kSettingsRecord, record);
    image.add(kDialRecord, std::span(reinterpret_cast<const uint8_t*>(theSettingsFile.dial_string), dial_bytes));
    return image;
}

}  // namespace

SettingsStatus settings_save() {
    if (theSettingsFile.path[0] == '\0') setPath(kDefaultSettingsFile);
    // The new file takes the old one's place only once it is whole and on
    // the disk, so that a full disk or a crash leaves the previous settings
    // as they were. It is its owner's alone (it holds the password),
    // whatever mode the old file had; a link in its place is refused, not
    // followed nor replaced.
    const SettingsImage image = settingsImage();
    const DosWriteResult written =
        dos_write_private_file(theSettingsFile.path,
                               std::string_view(reinterpret_cast<const char*>(image.bytes.data()), image.size));
    if (!written.ok()) return fail(kSettingsOpenFailed, 0, written.reason);
    return {};
}

}  // namespace korvan
