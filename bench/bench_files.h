// The files the whole-system benchmarks move: text that reads like a
// document and random bytes (the worst case for the escapes), each the same
// for the same size and seed, and reading and writing them whole.
#pragma once

#include <cstddef>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace korvan::bench {

inline std::string makeText(size_t n) {
    static const char* words[] = {"the ", "file ", "transfer ",  "link ",       "between ",       "a ",
                                  "PC ",  "and ",  "Macintosh ", "translates ", "documents.\r\n", "Each "};
    std::string out;
    std::mt19937 rng(7);
    while (out.size() < n) out += words[rng() % 12];
    out.resize(n);
    return out;
}

inline std::string makeRandom(size_t n, unsigned seed = 11) {
    std::string out(n, '\0');
    std::mt19937 rng(seed);
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace korvan::bench
