// The programs under test write KORVAN.LOG into their working directory:
// each run takes place in a folder of the fuzz target's own, and goes back
// to the directory the target was started in, where libFuzzer reads its
// corpus and writes what it finds. An input that crashes a run is written
// there too: the artifact prefix is pinned to that directory at start.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::fuzz {

// A temporary folder, removed with everything in it at exit.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& what) {
        std::string name = "/tmp/korvan-fuzz-" + what + "-XXXXXX";
        if (!::mkdtemp(name.data())) std::abort();
        path_ = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The working directory is `folder` for the life of the scope.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) : saved_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (saved_ < 0 || ::chdir(folder.c_str()) != 0) std::abort();
    }
    ~InFolder() {
        if (::fchdir(saved_) != 0) std::abort();
        ::close(saved_);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    int saved_;
};

// For LLVMFuzzerInitialize: unless the command line sets one, the artifact
// prefix is the directory the target was started in, whatever directory a
// crash happens in.
inline void pinArtifactPrefix(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::string_view((*argv)[i]).starts_with("-artifact_prefix=")) return;
    static std::string flag = "-artifact_prefix=" + std::filesystem::current_path().string() + "/";
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.push_back(flag.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}

}  // namespace korvan::fuzz
