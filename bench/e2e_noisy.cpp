// Files of 100 KB through a line that inverts bits, KORVAN against
// korvan-peer (a program of its own) with the link extension: as master
// (the remote client in this process, gets and puts, the peer's host role
// serving a folder) or as host (the host service in a child of this
// process, the peer's master role fetching and sending, one session a
// file). Counts the files that arrived exactly, arrived changed, and failed.
//
//   build/release/bin/bench_e2e_noisy --role master|host --flip P [--count N] [--seed S] [--plain]
//
// --plain switches the extension off on KORVAN's side (KXLINKEXT=OFF), for
// the figures of the plain block check.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "bench_files.h"
#include "conn/settings.h"
#include "fs/hostfs.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "line/line.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/dos.h"
#include "platform/format.h"
#include "platform/keyboard.h"
#include "support/transfer_request.h"

using namespace korvan;
namespace stdfs = std::filesystem;

namespace {

constexpr const char* kPassword = "noisy";
constexpr size_t kFileBytes = 100000;
constexpr int kDistinctFiles = 8;  // the sources, cycled
constexpr int kProgressEvery = 50;

struct Tally {
    int delivered = 0, changed = 0, failed = 0;
    void add(bool ok, const std::optional<std::string>& got, const std::string& sent) {
        if (!ok || !got) ++failed;
        else if (*got != sent) ++changed;
        else ++delivered;
        // A long run shows where it stands, so that a run cut short still
        // gives its figures.
        if ((delivered + changed + failed) % kProgressEvery == 0)
            std::fprintf(stderr, "after %d: %d delivered, %d changed, %d failed\n", delivered + changed + failed,
                         delivered, changed, failed);
    }
};

std::optional<std::string> readBack(const std::string& path) {
    std::error_code ec;
    if (!stdfs::exists(path, ec)) return std::nullopt;
    std::string s = bench::readFile(path);
    stdfs::remove(path, ec);
    return s;
}

std::string source(int i) {
    std::mt19937 rng(static_cast<unsigned>(1000 + i));
    std::string s(kFileBytes, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// No keys: the host service runs without a user.
class NoKeys : public KeySource {
public:
    int fd() const override { return -1; }
    std::optional<int> read_key() override { return std::nullopt; }
};

pid_t spawnPeer(int lineFd, const std::vector<std::string>& args) {
    const std::string peer = std::string(KORVAN_BIN_DIR) + "/korvan-peer";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(lineFd, 0) < 0 || ::dup2(lineFd, 1) < 0) ::_exit(127);
        std::vector<char*> argv{const_cast<char*>("korvan-peer")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(peer.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// The far end holds copies of the line's descriptors (forked while the line
// ran): it is ended rather than waited for.
void endChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

void masterSettings() {
    settings_defaults();
    theSettings.link_role = kLinkMaster;
    theSettings.via = kViaCable;
    theSettings.speed = 8;
    std::memset(theSettings.password, 0, sizeof theSettings.password);
    std::strncpy(theSettings.password, kPassword, sizeof theSettings.password - 1);
}

Tally runMaster(const line::LineOptions& opt, int count, const std::string& pc, const std::string& mac) {
    for (int i = 0; i < kDistinctFiles; ++i) {
        bench::writeFile(mac + strprintf("/Src%d", i), source(i));
        bench::writeFile(pc + strprintf("/SRC%d.BIN", i), source(100 + i));
    }
    line::SocketLine sl = line::make_socket_line(opt);
    const pid_t peer = spawnPeer(sl.b_fd, {"--volume", "Mac=" + mac, "--password", kPassword});
    ::close(sl.b_fd);
    masterSettings();
    FsContext local, remote;
    local.request = kFsOpen;
    localRequest(local);
    auto linked = [&] { return test::reopenRemote(remote, sl.a_fd); };
    Tally t;
    for (int n = 0; n < count; ++n) {
        const bool get = n % 2 == 0;
        const int i = (n / 2) % kDistinctFiles;
        if (!linked()) {
            std::fprintf(stderr, "%d: the link does not open: %s\n", n, theError.errorText);
            t.add(false, std::nullopt, {});
            continue;
        }
        const std::string target = get ? strprintf("G%05d.BIN", n) : strprintf("Put%d", n);
        FsEntry* from = findEntryByName(get ? remote.contents : local.contents,
                                        get ? strprintf("Src%d", i) : strprintf("SRC%d.BIN", i));
        if (!from) {
            ++t.failed;
            continue;
        }
        TransferRequest tr = test::plainCopy(get ? kFsGet : kFsPut, from, target, local, remote);
        remote.transfer = &tr;
        remote.request = get ? kFsGet : kFsPut;
        const int result = remoteRequest(remote);
        const bool ok = result == 0;
        if (!ok) std::fprintf(stderr, "%s %d failed: %d %s\n", get ? "get" : "put", n, result, theError.errorText);
        remote.transfer = nullptr;
        t.add(ok, readBack((get ? pc : mac) + "/" + target), source(get ? i : 100 + i));
        if (!ok) {
            remote.request = kFsClose;
            remoteRequest(remote);
        }
    }
    remote.request = kFsClose;
    remoteRequest(remote);
    ::close(sl.a_fd);
    endChild(peer);
    return t;
}

Tally runHost(const line::LineOptions& base, int count, const std::string& pc, const std::string& work) {
    for (int i = 0; i < kDistinctFiles; ++i) {
        bench::writeFile(pc + strprintf("/SEND%d.BIN", i), source(i));
        bench::writeFile(work + strprintf("/up%d", i), source(100 + i));
    }
    Tally t;
    for (int n = 0; n < count; ++n) {
        const bool fetch = n % 2 == 0;
        const int i = (n / 2) % kDistinctFiles;
        line::LineOptions opt = base;
        opt.seed = base.seed + static_cast<uint64_t>(n);
        line::SocketLine sl = line::make_socket_line(opt);
        const int hostFd = sl.a_fd, peerFd = sl.b_fd;
        const pid_t host = ::fork();
        if (host == 0) {
            ::close(peerFd);
            // Once the session is over the host finds its port gone and says
            // so: not part of the figures.
            if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(127);
            static NoKeys keys;
            set_key_source(&keys);
            masterSettings();
            theSettings.link_role = kLinkHost;
            ::setenv("KXCOM1", ("fd:" + std::to_string(hostFd)).c_str(), 1);
            FsContext ctx;
            hostRun(ctx, [] { return 0; });
            ::_exit(0);
        }
        ::close(hostFd);
        const std::string fetched = work + strprintf("/fetched%d", n);
        const std::string stored = strprintf("UP%05d.BIN", n);
        const std::string storedPath = strprintf("%s/%s", pc.c_str(), stored.c_str());
        const std::string script = work + "/script";
        bench::writeFile(script, "sync\nidentify\nparameters\npath\ncontents\n" +
                                     (fetch ? strprintf("fetch SEND%d.BIN %s\n", i, fetched.c_str())
                                            : strprintf("send %s/up%d %s\n", work.c_str(), i, stored.c_str())) +
                                     "quit\n");
        const pid_t peer =
            spawnPeer(peerFd, {"--master", script, "--password", kPassword, "--output", work + "/report"});
        int status = 0;
        ::waitpid(peer, &status, 0);
        ::close(peerFd);
        endChild(host);
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        t.add(ok, readBack(fetch ? fetched : storedPath), source(fetch ? i : 100 + i));
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    std::string role = "master";
    int count = 1000;
    line::LineOptions opt;
    opt.seed = 1;
    bool plain = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--role") && i + 1 < argc) role = argv[++i];
        else if (!std::strcmp(argv[i], "--flip") && i + 1 < argc) opt.flip = std::strtod(argv[++i], nullptr);
        else if (!std::strcmp(argv[i], "--count") && i + 1 < argc) count = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) opt.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--plain")) plain = true;
    }
    // A host of ours offers the extension only when asked to.
    ::setenv(kLinkExtensionVariable, plain ? "OFF" : "ON", 1);
    ::signal(SIGPIPE, SIG_IGN);
    const stdfs::path root = stdfs::temp_directory_path() / ("korvan-noisy-" + std::to_string(getpid()));
    const std::string pc = (root / "pc").string(), mac = (root / "mac").string(), work = (root / "work").string();
    for (const std::string& d : {pc, mac, work}) stdfs::create_directories(d);
    ::setenv("KXDRIVES", ("C=" + pc).c_str(), 1);
    dos_reset();
    if (::chdir(pc.c_str()) != 0) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    const Tally t = role == "host" ? runHost(opt, count, pc, work) : runMaster(opt, count, pc, mac);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "KORVAN %s, %s link, flip %g, %d files of %zu bytes: %d delivered, %d changed, %d failed (%.1f%% "
        "delivered) in %.0f s\n",
        role.c_str(), plain ? "plain" : "checked", opt.flip, count, kFileBytes, t.delivered, t.changed, t.failed,
        100.0 * t.delivered / (count ? count : 1), s);
    if (::chdir("/") != 0) return 1;
    stdfs::remove_all(root);
    return t.changed == 0 ? 0 : 1;
}
