// Shared test helpers: where the built programs are, temporary folders,
// free ports, programs started on a line or run to their end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace korvan::test {

// Directory of the built programs (korvan, korvan-peer, korvan-line, ...).
std::string bin_dir();
// Root of the source tree.
std::string source_dir();

// A fresh empty directory, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
// `n` bytes of every value, the same for the same seed.
std::string seeded_bytes(size_t n, unsigned seed);
// Starts the built program `name` with `args`, its standard input and output
// on `fd` (one end of a line); the child's pid, or -1.
pid_t start_on_line(int fd, const std::string& name, const std::vector<std::string>& args);
// A loopback port nobody listens on now, for a listener started next (0
// when none could be had).
int free_port();
// Runs `command` in the shell: what it wrote on its standard output
// (nothing when it cannot be started).
std::string run_command(const std::string& command);
// The same, then a line "status N" with its exit status.
std::string run_command_status(const std::string& command);

// A connection to `port` on the loopback interface; -1 when it is refused.
int connect_loopback(int port);

}  // namespace korvan::test
