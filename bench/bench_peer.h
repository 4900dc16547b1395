// What the in-process benchmarks of the master share: korvan-peer started
// on one end of a line, serving a folder as the volume "Mac", and the
// settings of a master on the other end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "conn/settings.h"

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

}  // namespace korvan::bench
