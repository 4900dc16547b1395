// Every #include of src/ against the one-way graph of the layers: a file may
// include its own module and the layers below it, never one above it or one
// beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/testenv.h"

namespace korvan::test {
namespace {

namespace fs = std::filesystem;

struct Layer {
    const char* module;  // the folder below src/
    int rank;            // a module may include modules of lower rank
};
// From the ground up. Panes and options stand side by side.
constexpr std::array<Layer, 12> kLayers = {{
    {"platform", 0},
    {"platform/ui", 1},
    {"resources", 2},
    {"diag", 3},
    {"link", 4},
    {"conn", 5},
    {"fs", 6},
    {"xfer", 7},
    {"panes", 8},
    {"options", 8},
    {"cli", 8},
    {"shell", 9},
}};

// The layer of a path below src/ ("link/msg.h", "platform/ui/state.h"):
// the longest module folder it starts with.
std::optional<Layer> layerOf(const std::string& path) {
    std::optional<Layer> found;
    for (const Layer& l : kLayers) {
        const std::string prefix = std::string(l.module) + "/";
        if (path.rfind(prefix, 0) == 0 && (!found || prefix.size() > std::string(found->module).size() + 1)) found = l;
    }
    return found;
}

// One line per include that breaks the graph: "FILE:LINE: ...".
std::vector<std::string> includeViolations(const fs::path& src) {
    static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> found;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string relative = fs::relative(file, src).generic_string();
        const auto from = layerOf(relative);
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, kInclude)) continue;
            const std::string target = m[1];
            const std::string where = "src/" + relative + ":" + std::to_string(number) + ": ";
            if (!from) {
                found.push_back(where + "the file lies in no layer");
                break;
            }
            if (target.find('/') == std::string::npos) continue;  // beside the file: its own module
            const auto to = layerOf(target);
            if (!to) {
                found.push_back(where + from->module + " includes " + target + ", which is in no layer");
            } else if (std::string(to->module) == from->module) {
                continue;
            } else if (to->rank > from->rank) {
                found.push_back(where + from->module + " includes " + target + " (" + to->module + " is above " +
                                from->module + ")");
            } else if (to->rank == from->rank) {
                found.push_back(where + from->module + " includes " + target + " (" + to->module + " stands beside " +
                                from->module + ")");
            }
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

TEST(Layers, EveryIncludeOfTheSourcesRunsDown) {
    const fs::path src = fs::path(source_dir()) / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    const auto violations = includeViolations(src);
    EXPECT_TRUE(violations.empty()) << joined(violations);
}

// The check itself, on a small tree: what it must report and what it must
// let through.
TEST(Layers, UpwardSidewaysAndStrayIncludesAreNamedWithFileAndLine) {
    TempDir tmp;
    const fs::path src = fs::path(tmp.path()) / "src";
    auto write = [&](const std::string& path, const std::string& text) {
        fs::create_directories((src / path).parent_path());
        std::ofstream(src / path) << text;
    };
    write("link/msg.cpp", "#include \"link/msg.h\"\n#include <vector>\n#include \"conn/settings.h\"\n");
    write("platform/clock.cpp", "#include \"platform/ui/toolkit.h\"\n");
    write("platform/ui/screen.cpp", "#include \"platform/clock.h\"\n#include \"screen.h\"\n");
    write("panes/panes.cpp", "#include \"options/format_lists.h\"\n#include \"xfer/engine.h\"\n");
    write("shell/startup.cpp", "  #  include \"line/line.h\"\n#include \"panes/panes.h\"\n");
    write("stray/thing.cpp", "#include \"link/msg.h\"\n");

    EXPECT_EQ(joined(includeViolations(src)),
              "src/link/msg.cpp:3: link includes conn/settings.h (conn is above link)\n"
              "src/panes/panes.cpp:1: panes includes options/format_lists.h (options stands beside panes)\n"
              "src/platform/clock.cpp:1: platform includes platform/ui/toolkit.h (platform/ui is above platform)\n"
              "src/shell/startup.cpp:1: shell includes line/line.h, which is in no layer\n"
              "src/stray/thing.cpp:1: the file lies in no layer\n");
}

}  // namespace
}  // namespace korvan::test
