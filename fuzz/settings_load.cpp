// Fuzz target: the settings loader reading arbitrary settings files.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "conn/settings.h"

namespace {

// A settings path holds at most 31 characters: the file is in /tmp itself,
// and removed at exit.
struct ScratchFile {
    std::string name = "/tmp/korvan-fuzz-" + std::to_string(::getpid()) + ".SET";
    ScratchFile() = default;
    ~ScratchFile() { std::remove(name.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFile scratch;
    const std::string& name = scratch.name;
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
