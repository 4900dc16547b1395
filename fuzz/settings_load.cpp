// Fuzz target: the settings loader reading arbitrary settings files.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "conn/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string name = "/tmp/korvan-fuzz-" + std::to_string(::getpid()) + ".SET";
    if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    korvan::settings_defaults();
    korvan::settings_load(name);
    // The loaded dial string is always terminated within its buffer.
    if (korvan::theSettingsFile.dial_string[sizeof korvan::theSettingsFile.dial_string - 1] != '\0') __builtin_trap();
    return 0;
}
