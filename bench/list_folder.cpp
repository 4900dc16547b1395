// Benchmark: listing a folder of 10,000 files into a context's contents
// (find first/next, 8.3 names, attributes); the figure must stay under 100 ms.
// Then the cost of creating a new file in that folder.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fs/localfs.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
    int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::string root = (std::filesystem::temp_directory_path() / "korvan-bench-XXXXXX").string();
    if (!::mkdtemp(root.data())) return 1;
    std::filesystem::create_directories(root + "/BIG");
    for (int i = 0; i < files; ++i) {
        // Half valid 8.3 names, half long names that need aliases.
        std::string path = root;
        path.append(i % 2 ? "/BIG/F" : "/BIG/long file name ")
            .append(std::to_string(i))
            .append(i % 2 ? ".TXT" : ".text");
        std::ofstream(path) << i;
    }
    ::setenv("KXDRIVES", ("C=" + root).c_str(), 1);
    if (::chdir((root + "/BIG").c_str()) != 0) return 1;

    double worst = 0, first = 0;
    size_t listed = 0;
    for (int run = 0; run < 5; ++run) {
        korvan::dos_reset();  // fresh alias tables: every name assigned anew
        korvan::FsContext fs;
        fs.request = korvan::kFsOpen;
        auto t0 = std::chrono::steady_clock::now();
        korvan::localRequest(fs);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (run == 0) first = ms;
        worst = std::max(worst, ms);
        listed = fs.contents.size();
        if (fs.fsError != 0) std::printf("error %d\n", fs.fsError);
    }
    std::printf("list_folder: %zu entries, first %.1f ms, worst of 5 %.1f ms (limit 100 ms) %s\n", listed, first, worst,
                worst < 100 ? "ok" : "TOO SLOW");
    // A received file is a new name in the folder: the name is looked up (a
    // name the folder did not show makes it read the folder again) and must
    // meet no host file there.
    constexpr int kCreates = 20;
    const auto c0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCreates; ++i)
        korvan::dos_close(korvan::dos_create("C:\\BIG\\NEW" + std::to_string(i) + ".BIN"));
    const double create = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c0).count();
    std::printf("list_folder: creating a new file in it, %.1f ms a file\n", create / kCreates);
    if (::chdir("/") != 0) return 1;
    std::filesystem::remove_all(root);
    return worst < 100 && listed == static_cast<size_t>(files) ? 0 : 1;
}
