// Shared test helpers.
#include "support/testenv.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace korvan::test {

// Locates the built programs and the source tree, and gives tests scratch folders, repeatable data
// and child programs. KORVAN_BIN and KORVAN_SOURCE, when set, win over the compiled-in paths, and
// start_on_line finds its program through bin_dir.
std::string bin_dir() {
    const char* v = std::getenv("KORVAN_BIN");
    return v ? v : KORVAN_BIN_DIR;
}

std::string source_dir() {
    const char* v = std::getenv("KORVAN_SOURCE");
    return v ? v : KORVAN_SOURCE_DIR;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvan-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

// The error_code overload reports a failed removal without throwing, which a destructor must not
// do.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string seeded_bytes(size_t n, unsigned seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes with any
    // library.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

pid_t start_on_line(int fd, const std::string& name, const std::vector<std::string>& args) {
    const std::string program = bin_dir() + "/" + name;
    std::vector<std::string> words = {name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in words, which must stay unchanged until execv; the
    // closing null ends the list.
    argv.reserve(words.size() + 1);
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::dup2(fd, 0) < 0 || ::dup2(fd, 1) < 0) ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

}  // namespace korvan::test
