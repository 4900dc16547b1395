// korvan-peer-samples DESCRIPTION OUTPUT-FOLDER: writes the sample volume
// at build time.
#include <cstdio>
#include <exception>

#include "sample_volume.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DESCRIPTION OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    try {
        korvan::peer::write_sample_volume(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], e.what());
        return 1;
    }
    return 0;
}
