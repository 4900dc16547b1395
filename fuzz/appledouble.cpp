// Fuzzes the peer's AppleDouble reader on files a host folder may hold:
// read from memory and from the file, the two must agree; a file given new
// codes (in memory, and on disk) must read back with them and keep to the
// rules of a sound file.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "appledouble.h"
#include "support/run_folder.h"

using namespace korvan::peer;

namespace {

const std::string& scratchFile() {
    static const korvan::fuzz::ScratchFolder folder("appledouble");
    static const std::string name = folder.path() / "._FILE";
    return name;
}

void writeScratch(std::string_view bytes) {
    std::ofstream(scratchFile(), std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readScratch() {
    std::ifstream in(scratchFile(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const FinderCodes codes{fourcc("TEXT"), fourcc("ttxt")};

    const std::optional<FinderCodes> read = parse_appledouble(file);
    writeScratch(file);
    if (read_appledouble_file(scratchFile()) != read) __builtin_trap();

    if (const std::optional<std::string> updated = replace_codes(file, codes)) {
        if (parse_appledouble(*updated) != codes) __builtin_trap();
        // The codes change nothing else once they can be patched in place.
        if (replace_codes(*updated, codes) != updated) __builtin_trap();
    }

    if (write_appledouble_file(scratchFile(), codes)) {
        if (read_appledouble_file(scratchFile()) != codes) __builtin_trap();
        if (parse_appledouble(readScratch()) != codes) __builtin_trap();
    }
    return 0;
}
