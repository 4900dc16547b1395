// The peer's test fixture: the host role in a child, and a master with its
// own frames and entry codec.
#include "peer_fixture.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "peer_line.h"
#include "peer_log.h"
#include "platform/format.h"
#include "support/link_fixture.h"
#include "volume.h"

namespace korvan::test {

namespace {
// Starts the peer's host role in a child process and lets a test talk to it as a hand-driven
// master. WireMaster is built in layers: enq resets the two sequence counters, send and recv each
// move one acknowledged block and step their own counter, ask pairs them, and the longer exchanges
// are chains of asks. Silence comes back from the lower layers as false or nothing and becomes an
// exception from ask upwards. The entry codec stands apart from the wire, and its two halves must
// agree on every offset.
constexpr uint8_t kEnq = 0x05, kAck = 0x06;
// Sequence numbers are the digits '0' to '7'. The mask clears bit 3, so '7' (0x37) + 1 = 0x38
// wraps to 0x30, which is '0', and the other digits just count up.
constexpr uint8_t nextSeq(uint8_t s) { return static_cast<uint8_t>((s + 1) & 0x37); }

std::string big32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// Each byte goes through uint8_t first, since a signed char of 0x80 or more would spread its sign
// over the higher bytes. The caller makes sure that four bytes exist at the offset.
uint32_t read32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}
}  // namespace

int startPeerHost(int fd, int other, const Volumes& volumes, const peer::HostConfig& config,
                  const peer::FaultPlan& faults, const std::string& log_path) {
    // The lambda copies its captures, so the child works on its own values. It closes the master's
    // end because a copy left open there would keep the child from seeing the line end when the
    // test closes its own.
    return runChild(fd, [=] {
        ::close(other);
        peer::watch_line_end();
        peer::VolumeSet set;
        for (const auto& [name, dir] : volumes) set.add(name, dir);
        peer::PeerLog log;
        if (!log_path.empty()) log.open(log_path);
        // Declared last, so the host is destroyed before the volume set and the log it was given.
        peer::HostRole host(set, config, faults, log);
        return 10 + static_cast<int>(host.run());
    });
}

bool WireMaster::enq() {
    for (int i = 0; i < 10; ++i) {
        wire_.send(kEnq);
        if (wire_.recvByte(200) == kAck) {
            // Both directions start afresh: the first block sent carries '0', and a last number of
            // '7' makes recv expect '0' next.
            sendSeq_ = '0';
            lastSeq_ = '7';
            return true;
        }
    }
    return false;
}

bool WireMaster::send(uint8_t type, const std::string& data) {
    wire_.send(encodeFrame(sendSeq_, type, bytesOf(data)));
    // Silence and any byte other than ACK both count as failure. The sequence number then stays as
    // it was, so a repeated send carries the same one.
    if (wire_.recvByte(kPeerWaitMs) != kAck) return false;
    sendSeq_ = nextSeq(sendSeq_);
    return true;
}

std::optional<Frame> WireMaster::recv(int timeout_ms) {
    auto f = wire_.recvFrame(timeout_ms);
    if (!f) return std::nullopt;
    // Checked before the ACK goes out, so a damaged, repeated or skipped block is never
    // acknowledged.
    if (!f->checksOut || f->seq != nextSeq(lastSeq_)) throw std::runtime_error("the peer sent a bad frame");
    lastSeq_ = f->seq;
    wire_.send(kAck);
    return f;
}

Frame WireMaster::ask(uint8_t type, const std::string& data) {
    if (!send(type, data)) throw std::runtime_error(strprintf("block %c was not acknowledged", type));
    auto f = recv();
    if (!f) throw std::runtime_error(strprintf("no answer to %c", type));
    return *f;
}

void WireMaster::open(const std::string& password) {
    if (!enq()) throw std::runtime_error("the peer did not answer ENQ");
    const Frame f = ask('1', password);
    if (f.type != 'Y') throw std::runtime_error("identification refused");
}

std::vector<std::string> WireMaster::parameters() {
    std::vector<std::string> out;
    Frame f = ask('2');
    while (f.type != '*') {
        out.push_back(std::string(1, static_cast<char>(f.type)).append(dataOf(f)));
        // Ten parameters are accepted; the eleventh throws, so a peer that never sends "*" cannot
        // hold the test in this loop.
        if (out.size() > 10) throw std::runtime_error("no end to the parameters");
        f = ask('Y');
    }
    return out;
}

std::vector<std::string> WireMaster::listing(uint8_t command) {
    std::vector<std::string> blocks;
    Frame f = ask(command);
    while (f.type != '*') {
        // Command '3' must be answered with "C" blocks, and any other command with "P" blocks.
        if (f.type != (command == '3' ? 'C' : 'P')) throw std::runtime_error("a listing block of the wrong type");
        blocks.push_back(dataOf(f));
        f = ask('Y');
    }
    return blocks;
}

ErrorBlock errorOf(const Frame& f) {
    ErrorBlock e;
    // Any other block, or one too short for number and letter, leaves the number at -1. Otherwise
    // data bytes 01 02 give 258.
    if (f.type != 'E' || f.data.size() < 3) return e;
    e.number = (f.data[0] << 8) | f.data[1];
    e.severity = static_cast<char>(f.data[2]);
    e.text.assign(f.data.begin() + 3, f.data.end());
    return e;
}

std::string dataOf(const Frame& f) { return std::string(f.data.begin(), f.data.end()); }

std::string big16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

std::string requestHeader(uint16_t remote_kind, uint16_t source, uint16_t target, uint16_t pc_kind) {
    return big16(remote_kind) + big16(source) + big16(target) + big16(pc_kind);
}

std::string encodeWire(uint16_t version, const WireEntry& e) {
    std::string s;
    if (version == 512 || version == 1024) {
        // Decimal digits: 1 for the kind, 2 for the number, 4 for the id, 8 for the size. The
        // widths are minimums, so a number above 99 or an id above 9999 would shift all that
        // follows. Version 1024 counts the size in whole units of 1024: 2500 is written as 2 and
        // read back as 2048.
        s = strprintf("%1d%02u%04lu%08lu", e.kind, unsigned(e.number), static_cast<unsigned long>(e.id),
                      static_cast<unsigned long>(version == 1024 ? e.size / 1024 : e.size));
        s += e.type + e.creator + e.extra;
    } else {
        s += static_cast<char>('0' + e.kind);
        s += big16(e.number) + big32(e.id) + big32(e.size);
        if (version == 257) s += std::string(4, '\0');
        s += e.type + e.creator;
        if (version == 257) s += e.extra;
    }
    // The length is a single byte, so a name may have at most 255 bytes.
    s += static_cast<char>(e.name.size());
    return s + e.name;
}

std::optional<std::vector<WireEntry>> decodeWire(uint16_t version, const std::string& data) {
    std::vector<WireEntry> out;
    // The bytes before the name, its length byte included: 15 digits + 12 code bytes + 1 = 28, or
    // for version 1280 11 + 8 + 1 = 20. Empty data gives an empty list, not a failure.
    const size_t fixed = version == 1280 ? 20 : 28;
    size_t at = 0;
    while (at < data.size()) {
        if (data.size() - at < fixed) return std::nullopt;
        WireEntry e;
        const std::string d = data.substr(at);
        if (version == 512 || version == 1024) {
            e.kind = d[0] - '0';
            e.number = static_cast<uint16_t>(std::stoi(d.substr(1, 2)));
            e.id = static_cast<uint32_t>(std::stoul(d.substr(3, 4)));
            e.size = static_cast<uint32_t>(std::stoul(d.substr(7, 8)) * (version == 1024 ? 1024 : 1));
            e.type = d.substr(15, 4);
            e.creator = d.substr(19, 4);
            e.extra = d.substr(23, 4);
        } else {
            e.kind = d[0] & 0x0F;
            e.number = static_cast<uint16_t>((uint8_t(d[1]) << 8) | uint8_t(d[2]));
            e.id = read32(d, 3);
            e.size = read32(d, 7);
            const size_t codes = version == 257 ? 15 : 11;
            e.type = d.substr(codes, 4);
            e.creator = d.substr(codes + 4, 4);
            // Version 1280 does not carry this field, so an entry survives the round trip
            // unchanged only if its extra is four zero bytes.
            e.extra = version == 257 ? d.substr(23, 4) : std::string(4, '\0');
        }
        const size_t n = static_cast<uint8_t>(d[fixed - 1]);
        if (d.size() < fixed + n) return std::nullopt;
        e.name = d.substr(fixed, n);
        out.push_back(e);
        at += fixed + n;
    }
    return out;
}

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace korvan::test
