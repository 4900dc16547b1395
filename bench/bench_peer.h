// What the in-process benchmarks of the master share: korvan-peer started
// on one end of a line, serving a folder as the volume "Mac", the settings
// of a master on the other end, and the master's two sides opened and
// closed.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conn/settings.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "line/line.h"
#include "link/errors.h"
#include "platform/dos.h"

namespace korvan::bench {

// The peer with the password and `--once`, its standard input and output
// on `lineFd`; `blockSize` 0 leaves the peer's default.
inline pid_t startPeer(int lineFd, const std::string& volume, const char* password, int blockSize = 0) {
    const std::string peer = std::string(KORVAN_BIN_DIR) + "/korvan-peer";
    const std::string vol = "Mac=" + volume;
    const std::string block = std::to_string(blockSize);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(lineFd, 0) < 0 || ::dup2(lineFd, 1) < 0) ::_exit(127);
        if (blockSize > 0)
            ::execl(peer.c_str(), "korvan-peer", "--volume", vol.c_str(), "--password", password, "--block-size",
                    block.c_str(), "--once", static_cast<char*>(nullptr));
        else
            ::execl(peer.c_str(), "korvan-peer", "--volume", vol.c_str(), "--password", password, "--once",
                    static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// The defaults of a master on a cable at 115200 bit/s with `password`, COM1
// on `lineFd`.
inline void masterOnLine(int lineFd, const char* password) {
    settings_defaults();
    theSettings.link_role = kLinkMaster;
    theSettings.via = kViaCable;
    theSettings.speed = 8;
    std::memset(theSettings.password, 0, sizeof theSettings.password);
    std::strncpy(theSettings.password, password, sizeof theSettings.password - 1);
    ::setenv("KXCOM1", ("fd:" + std::to_string(lineFd)).c_str(), 1);
}

// A master on drive C: (the folder `pc`) and the peer serving `mac` at the
// other end of a line at `rateBps` bit/s.
struct PeerSession {
    line::SocketLine line;
    pid_t peer = -1;
};

inline PeerSession startSession(const std::string& pc, const std::string& mac, long rateBps, const char* password,
                                int blockSize = 0) {
    ::setenv("KXDRIVES", ("C=" + pc).c_str(), 1);
    dos_reset();
    line::LineOptions opt;
    opt.rate_bps = rateBps;
    PeerSession s{line::make_socket_line(opt)};
    s.peer = startPeer(s.line.b_fd, mac, password, blockSize);
    ::close(s.line.b_fd);
    masterOnLine(s.line.a_fd, password);
    return s;
}

// Opens `local` on drive C: and `remote` on the peer's volume; false, said
// on standard error, when either fails.
inline bool openBothSides(FsContext& local, FsContext& remote) {
    local.request = kFsOpen;
    localRequest(local);
    remote.request = kFsOpen;
    if (local.fsError != 0 || remoteRequest(remote) != 0) {
        std::fprintf(stderr, "open failed: %s\n", theError.errorText);
        return false;
    }
    return true;
}

// Closes the peer's side, which ends the peer (it serves `--once`), and
// waits for it.
inline void endSession(FsContext& remote, const PeerSession& s) {
    remote.request = kFsClose;
    remoteRequest(remote);
    int status = 0;
    ::waitpid(s.peer, &status, 0);
}

}  // namespace korvan::bench
