// A connected socket pair owned by a test: one end goes to what is under
// test (a COM port's fd: endpoint, a child, a modem's line), the test keeps
// the other.
#pragma once

#include <string>

namespace korvan::test {

// Both ends are closed at destruction unless taken or closed before.
struct SocketPair {
    SocketPair();
    ~SocketPair();
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    // Hands `a` over (to an fd: endpoint or a child, which closes it).
    int take_a();
    // The same, as the endpoint name "fd:N".
    std::string take_a_endpoint() { return "fd:" + std::to_string(take_a()); }
    void close_b();
    int a = -1;
    int b = -1;
};

}  // namespace korvan::test
