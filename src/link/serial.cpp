// The serial port driver over an endpoint. The receive ring stands where the
// UART's interrupt handler filled it: the driver fills it from the endpoint
// whenever it is asked and the ring is empty (or when it waits), taking only
// what the ring can hold, so that bytes it cannot take wait in the operating
// system instead of being lost. Transmission is coalesced: bytes collect in
// a buffer that goes out before the driver looks for input or waits, so a
// whole frame leaves in one write.
#include "link/serial.h"

#include <errno.h>
#include <poll.h>

#include <array>
#include <memory>
#include <string>

#include "platform/bios.h"
#include "platform/endpoint.h"
#include "platform/format.h"
#include "platform/keyboard.h"

namespace korvan {

namespace {

constexpr std::array<int, 9> kSpeedBps = {0, 300, 1200, 2400, 4800, 9600, 19200, 57600, 115200};
// The BIOS serial services program speeds up to 9600 bit/s only.
constexpr int kBiosMaxSpeedIndex = 5;
constexpr uint16_t kDirectBases[] = {0x3F8, 0x2F8};

// A frame of 4096 data bytes, escaped, fits with room to spare.
constexpr size_t kTxBytes = 16384;
// How long the line may take nothing before a write counts as a transmitter
// that stayed busy (the UART driver gave up after 65536 status reads).
constexpr int kTxStallMs = 5000;

// int 14h status words: transmitter holding register and shift register
// empty, or the time-out bit.
constexpr int kBiosSent = 0x6000;
constexpr int kBiosTimeout = 0x8000;

static_assert((kRingSize & (kRingSize - 1)) == 0, "the ring index wraps by masking");

struct Driver {
    std::unique_ptr<Endpoint> ep;
    uint16_t port = 0;  // base address (direct mode) or port number (BIOS mode); 0 = closed
    bool bios_mode = false;
    std::array<uint8_t, kRingSize> ring{};
    int head = 0;
    int tail = 0;
    int count = 0;
    std::array<uint8_t, kTxBytes> tx{};
    size_t tx_len = 0;
    bool rx_down = false;  // the endpoint reported end of line or a read error
    bool tx_down = false;  // a write found the line gone
    std::string description;
    std::string open_error;
    int rate_bps = 0;  // of the open port
};

Driver d;

// Reads at most what the ring can take; the wrap may need two reads.
void fill() {
    if (!d.ep || d.rx_down) return;
    while (d.count < kRingSize) {
        const int to_end = kRingSize - d.head;
        const int room = std::min(kRingSize - d.count, to_end);
        const ssize_t n = d.ep->read_some(&d.ring[static_cast<size_t>(d.head)], static_cast<size_t>(room));
        if (n > 0) {
            d.head = (d.head + static_cast<int>(n)) & (kRingSize - 1);
            d.count += static_cast<int>(n);
            if (n < room) return;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        // The far end has gone: a line is not left half open.
        d.rx_down = true;
        d.tx_down = true;
        return;
    }
}

// Bytes that cannot go out are dropped, as the UART driver dropped a byte
// whose transmitter stayed busy; the block protocol's retries cover it.
bool flush_tx() {
    if (d.tx_len == 0) return true;
    const size_t pending = d.tx_len;
    d.tx_len = 0;
    if (!d.ep || d.tx_down) return false;
    size_t written = 0;
    const WriteResult result = write_within(*d.ep, d.tx.data(), pending, written, kTxStallMs);
    if (result == WriteResult::Gone) d.tx_down = true;
    return result == WriteResult::Done;
}

// Joins the port to the endpoint `where`; `port_value` is what d.port holds
// while it is open.
int attach(const std::string& where, int rate_bps, uint16_t port_value, const std::string& context) {
    std::string error;
    std::unique_ptr<Endpoint> ep = open_endpoint(where, rate_bps, error);
    if (!ep) {
        d.open_error = context + error;
        return -1;
    }
    d.ep = std::move(ep);
    d.port = port_value;
    d.head = d.tail = d.count = 0;
    d.tx_len = 0;
    d.rx_down = d.tx_down = false;
    d.rate_bps = rate_bps;
    d.description = d.ep->describe();
    d.open_error.clear();
    return 0;
}

}  // namespace

int com_speed_bps(int speed_index) {
    if (speed_index < 1 || speed_index >= static_cast<int>(kSpeedBps.size())) return 0;
    return kSpeedBps[static_cast<size_t>(speed_index)];
}

void com_bios_mode(int flag) {
    if (d.ep) return;  // the mode stays as it was while a port is open
    d.bios_mode = flag != 0;
}

int com_open(int port, int speed_index) {
    if (d.ep) {
        d.open_error = "a serial port is already open";
        return -1;
    }
    if (port < 1 || port > 4) {
        d.open_error = strprintf("there is no serial port COM%d", port);
        return -1;
    }
    const int rate_bps = com_speed_bps(speed_index);
    if (rate_bps == 0) {
        d.open_error = strprintf("speed index %d is not one of 1-8", speed_index);
        return -1;
    }
    const uint16_t base = bios_com_base(port);
    if (base == 0) {
        d.open_error = strprintf("COM%d is not configured: set KXCOM%d (%s does not exist)", port, port,
                                 com_endpoint_spec(port).c_str());
        return -1;
    }
    if (!d.bios_mode && base != kDirectBases[0] && base != kDirectBases[1]) {
        d.open_error = strprintf("COM%d (base 0x%X) can be used only through the BIOS serial services", port, base);
        return -1;
    }
    if (d.bios_mode && speed_index > kBiosMaxSpeedIndex) {
        d.open_error = strprintf("the BIOS serial services do not offer %d bit/s", rate_bps);
        return -1;
    }
    return attach(com_endpoint_spec(port), rate_bps, d.bios_mode ? static_cast<uint16_t>(port) : base,
                  strprintf("COM%d: ", port));
}

int com_open_endpoint(const std::string& where, int speed_index) {
    if (d.ep) {
        d.open_error = "a serial port is already open";
        return -1;
    }
    const int rate_bps = com_speed_bps(speed_index);
    if (rate_bps == 0) {
        d.open_error = strprintf("speed index %d is not one of 1-8", speed_index);
        return -1;
    }
    d.bios_mode = false;
    return attach(where, rate_bps, kDirectBases[0], "");
}

void com_close() {
    if (!d.ep) return;
    flush_tx();
    d.ep.reset();
    d.port = 0;
    d.description.clear();
}

int com_putc(uint8_t byte) {
    const int failed = d.bios_mode ? kBiosTimeout : -1;
    if (!d.ep || d.tx_down) return failed;
    d.tx[d.tx_len++] = byte;
    if (d.tx_len == kTxBytes && !flush_tx()) return failed;
    return d.bios_mode ? kBiosSent : 0;
}

int com_avail() {
    if (!d.ep) return 0;
    if (d.tx_len) flush_tx();
    if (d.count == 0) fill();
    if (d.bios_mode) return d.count > 0 ? 1 : 0;
    return d.count;
}

// An empty ring gives -1 in both modes rather than a stale byte.
int com_getc() {
    if (!d.ep) return -1;
    if (d.tx_len) flush_tx();
    if (d.count == 0) {
        fill();
        if (d.count == 0) return -1;
    }
    const uint8_t byte = d.ring[static_cast<size_t>(d.tail)];
    d.tail = (d.tail + 1) & (kRingSize - 1);
    --d.count;
    return byte;
}

int com_wait(int timeout_ms) {
    flush_tx();
    fill();
    if (d.count > 0) return com_avail();
    pollfd fds[2];
    nfds_t n = 0;
    // Once the line has ended, the endpoint would report readable for ever;
    // the wait then only watches the keyboard.
    if (d.ep && !d.rx_down) fds[n++] = pollfd{d.ep->fd(), POLLIN, 0};
    if (KeySource* keys = key_source(); keys && keys->fd() >= 0) fds[n++] = pollfd{keys->fd(), POLLIN, 0};
    ::poll(fds, n, timeout_ms);
    return com_avail();
}

void com_flush() { flush_tx(); }

bool com_is_open() { return d.ep != nullptr; }

bool com_line_ended() {
    if (!d.ep) return true;
    if (d.count == 0) fill();
    return d.rx_down && d.count == 0;
}

const char* com_describe() { return d.description.c_str(); }

int com_rate_bps() { return d.ep ? d.rate_bps : 0; }

const char* com_open_error() { return d.open_error.c_str(); }

}  // namespace korvan
