// Shared test helpers.
#include "support/testenv.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

namespace korvan::test {

// Finds the built programs and the sources, makes temporary folders and repeatable data, and
// starts processes and loopback connections for the suites. The environment wins over the paths
// compiled in, and start_on_line takes its program path from bin_dir. run_command and
// run_command_status share run_shell, which reads the output to its end before it collects the
// status.
std::string bin_dir() {
    const char* v = std::getenv("KORVAN_BIN");
    return v ? v : KORVAN_BIN_DIR;
}

std::string source_dir() {
    const char* v = std::getenv("KORVAN_SOURCE");
    return v ? v : KORVAN_SOURCE_DIR;
}

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable string and
    // is copied to path_ only afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvan-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failed removal there instead of throwing out of a
    // destructor.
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
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    // Takes the low byte of each draw; the standard fixes the mt19937 sequence, so a seed gives
    // the same bytes on every platform.
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

pid_t start_on_line(int fd, const std::string& name, const std::vector<std::string>& args) {
    const std::string program = bin_dir() + "/" + name;
    std::vector<std::string> words = {name};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into the strings of `words`, which must stay unchanged until execv; all of
    // it is built before the fork, so the child has nothing to allocate.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit leaves the child without running the exit handlers or flushing the stdio buffers
        // it inherited from the test.
        if (::dup2(fd, 0) < 0 || ::dup2(fd, 1) < 0) ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    // The port in `a` is still 0, which asks the kernel to pick a free one; getsockname then tells
    // which.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

namespace {

// Appends what `command` writes on its standard output to `out`; its exit
// status, or nothing when it cannot be started.
std::optional<int> run_shell(const std::string& command, std::string& out) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return ::pclose(p);
}

}  // namespace

std::string run_command(const std::string& command) {
    std::string out;
    run_shell(command, out);
    return out;
}

// For example, `printf hi; exit 3` gives "hi", a line end and "status 3"; without a status line
// the command was not started.
std::string run_command_status(const std::string& command) {
    std::string out;
    const std::optional<int> status = run_shell(command, out);
    if (!status) return out;
    return out + "\nstatus " + std::to_string(WEXITSTATUS(*status));
}

int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace korvan::test
