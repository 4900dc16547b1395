// The application descriptor: fixed-size fields in static data, each read
// through its accessor, sized as the settings file and log expect them.
#include "shell/descriptor.h"

#include <cstddef>

#include "conn/settings.h"
#include "resources/colors.h"

namespace korvan {

namespace {

struct Descriptor {
    char name[8];
    char display_name[16];
    char subtitle[8];
    char version[12];
    char version2[2];
    char notice[24];
    char defaults_file[12];
    char log_file[66];
    std::array<int16_t, 4> default_words;
};

constexpr Descriptor kDescriptor = {
    // No subtitle: this edition is not for DOS (the notice names it).
    "KORVAN",
    "Varnex/PC",
    "",
    "KORVAN " KORVAN_VERSION,
    "",
    "Linux terminal edition",
    "KORVAN.DEF",
    "KORVAN.LOG",
    {kLinkMaster, kRemoteMacintosh, 7, kSchemeStandard},
};

// 79 single horizontal lines (0xC4) and the terminator.
constexpr std::array<char, 84> makeSeparator() {
    std::array<char, 84> line{};
    for (std::size_t i = 0; i < 79; ++i) line[i] = '\xC4';
    return line;
}
// Built at compile time, so that it is ready before start-up reaches the
// windows that draw it.
constexpr std::array<char, 84> kSeparatorLine = makeSeparator();

}  // namespace

const char* separator_line() { return kSeparatorLine.data(); }
const char* app_name() { return kDescriptor.name; }
const char* app_display_name() { return kDescriptor.display_name; }
const char* app_subtitle() { return kDescriptor.subtitle; }
const char* app_version() { return kDescriptor.version; }
const char* app_version2() { return kDescriptor.version2; }
const char* app_notice() { return kDescriptor.notice; }
const char* app_defaults_file() { return kDescriptor.defaults_file; }
const char* app_log_file() { return kDescriptor.log_file; }
const std::array<int16_t, 4>& app_default_words() { return kDescriptor.default_words; }

}  // namespace korvan
