// Opening the peer's line and starting sessions on it.
#include "peer_line.h"

#include <signal.h>

#include "link/msg.h"
#include "link/serial.h"
#include "platform/keyboard.h"

namespace korvan::peer {

namespace {

constexpr int kCancelKey = 0x18;
// Only bounds how long a missed wake-up could go unnoticed: the wait wakes
// for the line itself.
constexpr int kStartWaitMs = 1000;

// Reports the cancel key once the line has ended. It offers no descriptor:
// the serial driver's wait already wakes when the line ends, and the next
// character wait then asks here.
class LineEndWatch : public KeySource {
public:
    int fd() const override { return -1; }
    std::optional<int> read_key() override {
        if (com_line_ended()) return kCancelKey;
        return std::nullopt;
    }
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the run's key source
LineEndWatch the_watch;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal handler
volatile sig_atomic_t stop_flag = 0;

void on_stop_signal(int) {
    stop_flag = 1;
    signal_break();
}

int speed_index_for(int rate_bps) {
    for (int i = 8; i >= 1; --i)
        if (com_speed_bps(i) <= rate_bps) return i;
    return 1;
}

}  // namespace

bool line_uses_stdio(const std::string& where) { return where == "fd:0" || where == "fd:1"; }

std::string open_line(const std::string& where, int rate_bps) {
    com_close();
    // The peer's waits take no stop requests from a user interface: it
    // hands the link no stop check.
    theLink.reset();
    if (com_open_endpoint(where, speed_index_for(rate_bps)) != 0) return com_open_error();
    return {};
}

void close_line() {
    com_close();
    theLink.link_state = kNoSession;
}

void watch_line_end() {
    set_key_source(&the_watch);
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    // A master that hangs up while the peer writes must not kill it.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool stop_requested() { return stop_flag != 0; }

// Bytes before the ENQ are dropped as they come; an ENQ that arrived before
// the wait began still counts, since the master may call at once.
bool await_session_start() {
    for (;;) {
        while (com_avail()) {
            if (com_getc() == ENQ) {
                accept_session_start();
                return true;
            }
        }
        if (com_line_ended() || stop_requested()) return false;
        com_wait(kStartWaitMs);
    }
}

void accept_session_start() {
    com_putc(ACK);
    com_flush();
    theLink.send_seq = 0x30;
    theLink.recv_seq = 0x37;
    theLink.link_state = kSessionActive;
    link_go_plain();  // a new session agrees afresh
}

}  // namespace korvan::peer
