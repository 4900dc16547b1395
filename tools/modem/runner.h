// The modem's edge: joins the state machine to the computer's endpoint and
// to the telephone line (the endpoints of the calls it places, and the
// endpoint it listens on for callers), moving bytes in one poll() loop that
// sleeps until a byte, a writable end or the machine's next deadline.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "modem/modem.h"
#include "modem/phone_book.h"
#include "platform/endpoint.h"

namespace korvan::modem {

struct RunnerSetup {
    ModemConfig config;
    PhoneBook book;
    // Where callers reach this modem ("listen:PORT"); empty: nobody can call.
    std::string line_listen;
    // Opens the computer's side again after it went away (its endpoint
    // listens for the next computer); empty: the modem ends with it.
    std::function<std::unique_ptr<Endpoint>()> reopen_computer;
    // Dialled whenever a computer is on the line (at the start, and when
    // its side has been opened again), for a program that cannot dial;
    // empty: none.
    std::string dial_at_start;
    // Where the modem says what it does (calls placed, endpoints that
    // failed); empty: nowhere.
    std::function<void(const std::string&)> log;
};

class ModemRunner {
public:
    // Throws std::runtime_error when the line's listening endpoint cannot be
    // opened.
    ModemRunner(std::unique_ptr<Endpoint> computer, RunnerSetup setup);
    ~ModemRunner();  // stops and closes every endpoint
    ModemRunner(const ModemRunner&) = delete;
    ModemRunner& operator=(const ModemRunner&) = delete;

    // Runs in a thread of its own.
    void start();
    // Ends the loop (from any thread) and waits for its thread.
    void stop();
    // Async-signal-safe: asks the loop to end.
    void request_stop();
    // Runs in the calling thread until the computer's side has gone (and is
    // not reopened) or a stop is requested.
    void run();
    // The endpoint callers reach, as its describe() names it (with the port
    // that listen:0 chose), or empty.
    const std::string& line_address() const { return line_address_; }

private:
    void note(const std::string& text) const;
    void serve_requests(long now_ms);
    void collect_output();
    void flush(long now_ms);
    void take_computer(long now_ms);
    void take_line(long now_ms);
    void take_caller(long now_ms);
    void drop_line();
    void computer_gone(long now_ms);
    void dial_at_start(long now_ms);

    std::unique_ptr<Endpoint> computer_;
    RunnerSetup setup_;
    Modem modem_;
    std::unique_ptr<Endpoint> listener_;
    std::unique_ptr<Endpoint> line_;
    std::string line_address_;
    std::string to_computer_;
    std::string to_line_;
    bool ended_ = false;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace korvan::modem
