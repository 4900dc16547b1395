// A simulated Hayes modem on COM1, run in-process with the PC's clock, and a
// tap on its computer side that keeps every byte the PC sent it and every
// byte it sent the PC. Header only: the suites that use it link the modem
// simulator's library.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "modem/runner.h"
#include "platform/clock.h"
#include "platform/endpoint.h"
#include "support/joined.h"

namespace korvan::test {

// The bytes both ways across the modem's computer side.
class TapRecord {
public:
    void add(bool fromPc, const uint8_t* bytes, size_t n) {
        const std::lock_guard<std::mutex> lock(m_);
        (fromPc ? fromPc_ : toPc_).append(reinterpret_cast<const char*>(bytes), n);
    }
    std::string fromPc() const {
        const std::lock_guard<std::mutex> lock(m_);
        return fromPc_;
    }
    std::string toPc() const {
        const std::lock_guard<std::mutex> lock(m_);
        return toPc_;
    }

private:
    mutable std::mutex m_;
    std::string fromPc_, toPc_;
};

class TapEndpoint : public Endpoint {
public:
    TapEndpoint(std::unique_ptr<Endpoint> inner, std::shared_ptr<TapRecord> record)
        : inner_(std::move(inner)), record_(std::move(record)) {}
    int fd() const override { return inner_->fd(); }
    ReadResult read_some(uint8_t* buf, size_t len) override {
        const ReadResult r = inner_->read_some(buf, len);
        if (r.status == ReadStatus::Data) record_->add(true, buf, r.bytes);
        return r;
    }
    ssize_t write_some(const uint8_t* buf, size_t len) override {
        const ssize_t n = inner_->write_some(buf, len);
        if (n > 0) record_->add(false, buf, static_cast<size_t>(n));
        return n;
    }
    std::string describe() const override { return inner_->describe(); }

private:
    std::unique_ptr<Endpoint> inner_;
    std::shared_ptr<TapRecord> record_;
};

// The modem's times in step with a PC whose tick is `tick_ms` long.
inline double modemTimeScale(double tick_ms) { return tick_ms / (1000.0 / 18.2); }

// The modem joined to COM1 (KXCOM1 set to the PC's end of a socket pair)
// for one opening of the port: it ends when the PC closes it. `on_device`:
// COM1 is the far end of a pseudo-terminal instead, a device whose control
// lines go through the seam of platform/line_control.h.
class ModemOnCom1 {
public:
    explicit ModemOnCom1(modem::RunnerSetup setup, bool on_device = false) : record_(std::make_shared<TapRecord>()) {
        std::string error;
        std::unique_ptr<Endpoint> computer;
        if (on_device) {
            computer = open_endpoint("pty", 0, error);
            if (!computer) throw std::runtime_error(error);
            ::setenv("KXCOM1", computer->describe().c_str(), 1);
        } else {
            int fds[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
            ::setenv("KXCOM1", joined("fd:", std::to_string(fds[0])).c_str(), 1);
            computer = open_endpoint(joined("fd:", std::to_string(fds[1])), 0, error);
        }
        if (!computer) throw std::runtime_error(error);
        runner_ = std::make_unique<modem::ModemRunner>(std::make_unique<TapEndpoint>(std::move(computer), record_),
                                                       std::move(setup));
        runner_->start();
    }
    ~ModemOnCom1() { runner_->stop(); }
    ModemOnCom1(const ModemOnCom1&) = delete;
    ModemOnCom1& operator=(const ModemOnCom1&) = delete;

    // Where callers reach the modem ("listen:HOST:PORT"), when it takes calls.
    const std::string& lineAddress() const { return runner_->line_address(); }
    std::string fromPc() const { return record_->fromPc(); }
    std::string toPc() const { return record_->toPc(); }
    // Waits (bounded) until the PC has sent at least `bytes` bytes.
    bool awaitFromPc(size_t bytes, int timeout_ms = 3000) const {
        for (int waited = 0; record_->fromPc().size() < bytes; waited += 5) {
            if (waited >= timeout_ms) return false;
            ::poll(nullptr, 0, 5);
        }
        return true;
    }
    // Waits (bounded) until the modem has sent the PC `text`.
    bool awaitToPc(const std::string& text, int timeout_ms = 3000) const {
        for (int waited = 0; record_->toPc().find(text) == std::string::npos; waited += 5) {
            if (waited >= timeout_ms) return false;
            ::poll(nullptr, 0, 5);
        }
        return true;
    }

private:
    std::shared_ptr<TapRecord> record_;
    std::unique_ptr<modem::ModemRunner> runner_;
};

}  // namespace korvan::test
