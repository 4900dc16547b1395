// A socket pair owned by a test.
#include "support/socket_pair.h"

#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace korvan::test {

// Opens both ends or throws, and marks an end that was taken or closed with -1, so that the
// destructor passes over what the test no longer owns.
SocketPair::SocketPair() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair failed");
    a = sv[0];
    b = sv[1];
}

SocketPair::~SocketPair() {
    if (a >= 0) ::close(a);
    close_b();
}

int SocketPair::take_a() {
    const int fd = a;
    a = -1;
    return fd;
}

void SocketPair::close_b() {
    if (b >= 0) ::close(b);
    b = -1;
}

}  // namespace korvan::test
