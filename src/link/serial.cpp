// The serial port driver over an endpoint. The receive ring stands where the
// UART's interrupt handler filled it: the driver fills it from the endpoint
// whenever it is asked and the ring is empty (or when it waits), taking only
// what the ring can hold, so that bytes it cannot take wait in the operating
// system instead of being lost. The block protocol takes the ring's bytes
// as runs (com_peek): once a read has emptied the endpoint, a peek does not
// read it again until a wait has seen it readable, so a busy line costs one
// poll and one read a wake. com_avail and com_getc, as on the PC, look at
// the line whenever the ring is empty: a loop that discards what has
// arrived reads to the end of what the system holds.
// Transmission is coalesced: bytes collect in a buffer that goes out before
// the driver looks for input or waits, so a whole frame leaves in one write.
#include "link/serial.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/bios.h"
#include "platform/clock.h"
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

// While the carrier is watched, a wait looks at it this often: a modem's
// hang-up ends the session within this much.
constexpr int kCarrierSliceMs = 100;

static_assert((kRingSize & (kRingSize - 1)) == 0, "the ring index wraps by masking");

// A wait asked to let bytes gather sleeps for all but one of them, if they
// are at least this many, for at most a tick and this long: far inside every
// time-out of the protocol.
constexpr int kGatherMinBytes = 16;
constexpr int kGatherMaxMs = 50;
// The sleep is reckoned at the rate the bytes are seen to come, which is
// not always the port's: a pseudo-terminal or socket carries whatever its
// far end sends. A read is taken as a measure of that rate when its bytes
// came over at least this long, or are this many (a burst too fast to time).
constexpr double kMeasureMinSeconds = 0.001;
constexpr size_t kMeasureMinBytes = 256;
// Of the time the bytes should take, the sleep uses this much, for the
// jitter of their coming.
constexpr double kGatherShare = 0.8;

// The driver of the one serial port.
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
    // The last read took all the endpoint had: the next one waits until a
    // poll reports the endpoint readable again.
    bool rx_drained = false;
    bool tx_down = false;  // a write found the line gone
    bool heard = false;    // a byte has come since the port was opened
    // When the last read emptied the endpoint (every byte the next read
    // finds came after it); unset while the ring may have left bytes behind.
    std::optional<std::chrono::steady_clock::time_point> emptied_at;
    double seen_bytes_per_second = 0;  // the rate the line's bytes are seen to come
    // The bytes the last gathering sleep waited for, until the next read.
    int gathering_for = 0;
    std::string description;
    std::string open_error;
    int com_number = 0;        // the COM port open, 0 for an endpoint named directly
    std::string removed_text;  // set once the port's device has left the machine
    int rate_bps = 0;          // of the open port
    // A modem session: the line ends when the carrier, once seen up, drops.
    bool watch_carrier = false;
    bool carrier_seen = false;
    std::string carrier_text;  // set once the carrier dropped

    // An open port is let go without sending what waits to go out.
    void reset() { *this = Driver{}; }
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
Driver driver;

// Measures the line by `bytes`, all found by one fill that began with the
// endpoint emptied: a faster rate is taken at once. A slower one is taken a
// quarter at a time, and only from a read after a gathering sleep that
// found fewer bytes than it waited for: then the line was busy with a frame
// all along. Any other slow read may span a pause of the far end (between
// frames, or while it works), which is no slower line; and a sleep that got
// all it waited for may have outlasted the frame.
void note_arrival(size_t bytes, std::chrono::steady_clock::time_point now) {
    const int waitedFor = std::exchange(driver.gathering_for, 0);
    if (!driver.emptied_at) return;
    const double seconds = std::chrono::duration<double>(now - *driver.emptied_at).count();
    if (seconds < kMeasureMinSeconds && bytes < kMeasureMinBytes) return;
    const double rate = static_cast<double>(bytes) / std::max(seconds, 1e-6);
    double& seen = driver.seen_bytes_per_second;
    if (rate > seen) seen = rate;
    else if (static_cast<int>(bytes) + 1 < waitedFor) seen = (3 * seen + rate) / 4;
}

// A line that ended because its device left the machine (a USB adapter
// pulled out) says so, which no time-out would.
void note_removal() {
    if (!driver.ep || !driver.removed_text.empty() || !driver.ep->removed()) return;
    driver.removed_text =
        driver.com_number > 0
            ? strprintf("the serial port COM%d (%s) was removed", driver.com_number, driver.description.c_str())
            : strprintf("the serial port %s was removed", driver.description.c_str());
}

// A modem that has lost its call ends the session at once, rather than
// leaving the link to time out on a line that is silent now. Only a drop
// counts: a host waiting for a call has no carrier yet, and a device that
// reports no carrier (a pseudo-terminal, a socket) never ends a line so.
void check_carrier() {
    if (!driver.ep || !driver.watch_carrier || !driver.carrier_text.empty()) return;
    const Carrier c = driver.ep->carrier();
    if (c == Carrier::Up) driver.carrier_seen = true;
    if (c != Carrier::Down || !driver.carrier_seen) return;
    driver.rx_down = true;
    driver.tx_down = true;
    driver.carrier_text =
        driver.com_number > 0
            ? strprintf("the modem on COM%d (%s) lost the carrier", driver.com_number, driver.description.c_str())
            : strprintf("the modem on %s lost the carrier", driver.description.c_str());
}

// Reads at most what the ring can take; the wrap may need two reads. A read
// that comes back short has emptied the endpoint for now.
void fill() {
    if (!driver.ep || driver.rx_down) return;
    size_t taken = 0;
    const auto finish = [&](bool emptied) {
        const auto now = std::chrono::steady_clock::now();
        if (taken > 0) note_arrival(taken, now);
        if (emptied) {
            driver.rx_drained = true;
            driver.emptied_at = now;
        } else if (taken > 0) {
            driver.emptied_at.reset();
        }
    };
    while (driver.count < kRingSize) {
        const int to_end = kRingSize - driver.head;
        const int room = std::min(kRingSize - driver.count, to_end);
        const ReadResult r =
            driver.ep->read_some(&driver.ring[static_cast<size_t>(driver.head)], static_cast<size_t>(room));
        switch (r.status) {
        case ReadStatus::Data: {
            const int n = static_cast<int>(r.bytes);
            driver.head = (driver.head + n) & (kRingSize - 1);
            driver.count += n;
            taken += r.bytes;
            driver.heard = true;
            if (n < room) return finish(true);
            continue;
        }
        case ReadStatus::Nothing: return finish(true);
        case ReadStatus::Interrupted: return finish(false);
        case ReadStatus::Ended:
        case ReadStatus::Failed:
            // The far end has gone: a line is not left half open.
            driver.rx_down = true;
            driver.tx_down = true;
            note_removal();
            return;
        }
    }
    finish(false);  // the ring is full: the endpoint may hold more
}

// The keyboard's descriptor, when there is one to watch.
int key_fd() {
    KeySource* keys = key_source();
    return keys ? keys->fd() : -1;
}

// A wait of `ms` (-1: no limit) cut to when a key read in part (a lone Esc)
// is told apart, which no descriptor announces.
int within_held_key(int ms) {
    const KeySource* keys = key_source();
    const int held = keys ? keys->held_ms() : -1;
    return held >= 0 && (ms < 0 || held < ms) ? held : ms;
}

// Lets `bytes` gather on a line that keeps to its rate: sleeps, waking for
// a key or a signal, for all but the last of them. Returns the milliseconds
// it meant to sleep, a part of the caller's wait.
int gather(int bytes, int timeout_ms) {
    if (bytes < kGatherMinBytes || driver.seen_bytes_per_second <= 0) return 0;
    const double ms =
        std::min({kGatherShare * (bytes - 1) * 1000.0 / driver.seen_bytes_per_second, tick_ms(),
                  static_cast<double>(kGatherMaxMs), static_cast<double>(timeout_ms < 0 ? kGatherMaxMs : timeout_ms)});
    if (ms < 1) return 0;
    driver.gathering_for = bytes;
    pollfd keys{key_fd(), POLLIN, 0};
    if (::poll(&keys, keys.fd >= 0 ? 1 : 0, within_held_key(static_cast<int>(ms))) > 0) kbd_keys_readable();
    return static_cast<int>(ms);
}

// What a peek or a wait reads: nothing once a read has emptied the endpoint
// and no wait has seen it readable since.
void fill_when_readable() {
    if (!driver.rx_drained) fill();
}

// What com_avail reports of the ring as it stands.
int ring_avail() {
    if (driver.bios_mode) return driver.count > 0 ? 1 : 0;
    return driver.count;
}

// Bytes that cannot go out are dropped, as the UART driver dropped a byte
// whose transmitter stayed busy; the block protocol's retries cover it.
bool flush_tx() {
    if (driver.tx_len == 0) return true;
    const size_t pending = driver.tx_len;
    driver.tx_len = 0;
    if (!driver.ep || driver.tx_down) return false;
    size_t written = 0;
    const WriteResult result = write_within(*driver.ep, driver.tx.data(), pending, written, kTxStallMs);
    if (result == WriteResult::Gone) {
        driver.tx_down = true;
        note_removal();
    }
    return result == WriteResult::Done;
}

// Joins the port to the endpoint `where`; `port_value` is what driver.port holds
// while it is open.
int attach(const std::string& where, int rate_bps, uint16_t port_value, const std::string& context,
           LineOptions options = {}) {
    std::string error;
    std::unique_ptr<Endpoint> ep = open_endpoint(where, rate_bps, error, options);
    if (!ep) {
        driver.open_error = context + error;
        return -1;
    }
    driver.ep = std::move(ep);
    driver.port = port_value;
    driver.head = driver.tail = driver.count = 0;
    driver.tx_len = 0;
    driver.rx_down = driver.tx_down = driver.rx_drained = driver.heard = false;
    driver.emptied_at.reset();
    driver.seen_bytes_per_second = rate_bps / 10.0;  // until the line is measured: 10 bits a byte
    driver.gathering_for = 0;
    driver.rate_bps = rate_bps;
    driver.description = driver.ep->describe();
    driver.open_error.clear();
    driver.removed_text.clear();
    driver.watch_carrier = driver.carrier_seen = false;
    driver.carrier_text.clear();
    driver.com_number = 0;
    return 0;
}

}  // namespace

int com_speed_bps(int speed_index) {
    if (speed_index < 1 || speed_index >= static_cast<int>(kSpeedBps.size())) return 0;
    return kSpeedBps[static_cast<size_t>(speed_index)];
}

void com_bios_mode(int flag) {
    if (driver.ep) return;  // the mode stays as it was while a port is open
    driver.bios_mode = flag != 0;
}

int com_open(int port, int speed_index) {
    if (driver.ep) {
        driver.open_error = "a serial port is already open";
        return -1;
    }
    driver.removed_text.clear();
    driver.carrier_text.clear();
    if (port < 1 || port > 4) {
        driver.open_error = strprintf("there is no serial port COM%d", port);
        return -1;
    }
    const int rate_bps = com_speed_bps(speed_index);
    if (rate_bps == 0) {
        driver.open_error = strprintf("speed index %d is not one of 1-8", speed_index);
        return -1;
    }
    const uint16_t base = bios_com_base(port);
    if (base == 0) {
        driver.open_error = strprintf("COM%d is not configured: set KXCOM%d (%s does not exist)", port, port,
                                      com_endpoint_name(port).c_str());
        return -1;
    }
    if (!driver.bios_mode && base != kDirectBases[0] && base != kDirectBases[1]) {
        driver.open_error =
            strprintf("COM%d (base 0x%X) can be used only through the BIOS serial services", port, base);
        return -1;
    }
    if (driver.bios_mode && speed_index > kBiosMaxSpeedIndex) {
        driver.open_error = strprintf("the BIOS serial services do not offer %d bit/s", rate_bps);
        return -1;
    }
    const int rc = attach(com_endpoint_name(port), rate_bps, driver.bios_mode ? static_cast<uint16_t>(port) : base,
                          strprintf("COM%d: ", port), LineOptions{com_rts_cts(port)});
    if (rc == 0) driver.com_number = port;
    return rc;
}

int com_open_endpoint(const std::string& where, int speed_index) {
    if (driver.ep) {
        driver.open_error = "a serial port is already open";
        return -1;
    }
    driver.removed_text.clear();
    driver.carrier_text.clear();
    const int rate_bps = com_speed_bps(speed_index);
    if (rate_bps == 0) {
        driver.open_error = strprintf("speed index %d is not one of 1-8", speed_index);
        return -1;
    }
    driver.bios_mode = false;
    return attach(where, rate_bps, kDirectBases[0], "");
}

void com_close() {
    if (!driver.ep) return;
    flush_tx();
    driver.ep.reset();
    driver.port = 0;
    driver.description.clear();
    // What removed the device is still told after the close (the panes ask
    // to connect again only then); the next opening forgets it.
    driver.watch_carrier = driver.carrier_seen = false;
    driver.com_number = 0;
}

int com_putc(uint8_t byte) {
    const int failed = driver.bios_mode ? kBiosTimeout : -1;
    if (!driver.ep || driver.tx_down) return failed;
    driver.tx[driver.tx_len++] = byte;
    if (driver.tx_len == kTxBytes && !flush_tx()) return failed;
    return driver.bios_mode ? kBiosSent : 0;
}

int com_avail() {
    if (!driver.ep) return 0;
    if (driver.tx_len) flush_tx();
    if (driver.count == 0) fill();
    return ring_avail();
}

// An empty ring gives -1 in both modes rather than a stale byte.
int com_getc() {
    if (!driver.ep) return -1;
    if (driver.tx_len) flush_tx();
    if (driver.count == 0) {
        fill();
        if (driver.count == 0) return -1;
    }
    const uint8_t byte = driver.ring[static_cast<size_t>(driver.tail)];
    driver.tail = (driver.tail + 1) & (kRingSize - 1);
    --driver.count;
    return byte;
}

std::span<const uint8_t> com_peek() {
    if (!driver.ep) return {};
    if (driver.tx_len) flush_tx();
    if (driver.count == 0) fill_when_readable();
    const int to_end = kRingSize - driver.tail;
    return {&driver.ring[static_cast<size_t>(driver.tail)], static_cast<size_t>(std::min(driver.count, to_end))};
}

void com_consume(size_t bytes) {
    const int n = static_cast<int>(std::min(bytes, static_cast<size_t>(driver.count)));
    driver.tail = (driver.tail + n) & (kRingSize - 1);
    driver.count -= n;
}

int com_wait(int timeout_ms, int gather_bytes) {
    flush_tx();
    fill_when_readable();
    // Bytes in the ring end the wait at once; the line is still looked at
    // for more when the last read emptied it.
    if (driver.count > 0 && !driver.rx_drained) return ring_avail();
    if (driver.count == 0 && driver.ep && !driver.rx_down) {
        const int slept = gather(gather_bytes, timeout_ms);
        if (timeout_ms > 0) timeout_ms = std::max(0, timeout_ms - slept);
    }
    pollfd fds[2];
    nfds_t n = 0;
    // Once the line has ended, the endpoint would report readable for ever;
    // the wait then only watches the keyboard.
    const bool watch_line = driver.ep && !driver.rx_down;
    if (watch_line) fds[n++] = pollfd{driver.ep->fd(), POLLIN, 0};
    const nfds_t keys_at = n;
    if (const int keys = key_fd(); keys >= 0) fds[n++] = pollfd{keys, POLLIN, 0};
    // No descriptor tells of the carrier: while it is watched the wait
    // looks at it between slices, where the device reports one at all.
    const bool carrier_slices =
        watch_line && driver.watch_carrier && driver.count == 0 && driver.ep->carrier() != Carrier::Unknown;
    int wait_ms = driver.count > 0 ? 0 : timeout_ms;
    if (carrier_slices && (wait_ms < 0 || wait_ms > kCarrierSliceMs)) wait_ms = kCarrierSliceMs;
    wait_ms = within_held_key(wait_ms);
    if (::poll(fds, n, wait_ms) > 0) {
        // The keyboard is looked at when it has something to give.
        if (keys_at < n && fds[keys_at].revents != 0) kbd_keys_readable();
        if (watch_line && fds[0].revents != 0) {
            driver.rx_drained = false;
            fill();
        }
    }
    if (carrier_slices) check_carrier();
    return ring_avail();
}

void com_flush() { flush_tx(); }

bool com_is_open() { return driver.ep != nullptr; }

bool com_caller_present() { return driver.ep && (driver.heard || driver.ep->caller_connected()); }

bool com_listens() { return driver.ep && driver.ep->listens(); }

bool com_reachable_from_network() { return driver.ep && driver.ep->reachable_from_network(); }

bool com_line_ended() {
    if (!driver.ep) return true;
    if (driver.count == 0) fill_when_readable();
    check_carrier();
    return driver.rx_down && driver.count == 0;
}

const char* com_describe() { return driver.description.c_str(); }

int com_rate_bps() { return driver.ep ? driver.rate_bps : 0; }

const char* com_open_error() { return driver.open_error.c_str(); }

const char* com_removed_text() { return driver.removed_text.c_str(); }

void com_set_dtr(bool raised) {
    if (driver.ep) driver.ep->set_dtr(raised);
}

void com_watch_carrier(bool watch) {
    driver.watch_carrier = watch && driver.ep != nullptr;
    driver.carrier_seen = false;
}

const char* com_carrier_text() { return driver.carrier_text.c_str(); }

void com_reset() { driver.reset(); }

}  // namespace korvan
