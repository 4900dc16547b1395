// korvan-modem: a Hayes-compatible modem simulator between the endpoint a
// COM port is joined to and a simulated telephone line, for trying
// KORVAN's modem settings without a modem.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "modem/modem_options.h"
#include "modem/runner.h"
#include "platform/clock.h"
#include "platform/endpoint.h"

namespace {

using korvan::modem::ModemRunner;

constexpr int kExitFailure = 1;
// About 54.9 ms, the tick of a PC timer. main divides the tick in use by it, so a tick of 5.49 ms
// gives a time_scale near 0.1 and the modem's scaled waits take a tenth of their nominal time.
constexpr double kPcTickMs = 1000.0 / 18.2;

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal handler
ModemRunner* running = nullptr;

extern "C" void on_signal(int) {
    if (running) running->request_stop();
}

// A text that did not reach standard output (a closed pipe, a full disk)
// must not pass for printed.
int print(const std::string& text) {
    const bool written = std::fputs(text.c_str(), stdout) != EOF;
    // The flush comes first in the expression so that it happens even after a failed fputs, and
    // because a write error may show only once the buffer is emptied.
    return std::fflush(stdout) == 0 && written ? 0 : kExitFailure;
}

// listen:0 picks a port nobody knows yet: say which.
bool names_free_port(const std::string& where) {
    // The size test keeps size() - 2 from wrapping on a shorter text, where compare would throw.
    return where.size() >= 2 && where.compare(where.size() - 2, 2, ":0") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    korvan::modem::ModemOptions options;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string error = korvan::modem::parse_modem_options(args, options);
    if (!error.empty()) {
        std::fprintf(stderr, "korvan-modem: %s\n", error.c_str());
        return kExitFailure;
    }
    if (options.help) return print(korvan::modem::modem_usage());
    if (options.version) return print(korvan::modem::modem_version_line() + "\n");

    ::signal(SIGPIPE, SIG_IGN);
    const double tick = options.tick_ms > 0 ? options.tick_ms : korvan::tick_ms();
    // Has to be set before options.config is copied into the runner's setup below.
    options.config.time_scale = tick / kPcTickMs;

    std::string open_error;
    std::unique_ptr<korvan::Endpoint> computer =
        korvan::open_endpoint(options.computer, options.computer_rate_bps, open_error);
    if (!computer) {
        std::fprintf(stderr, "korvan-modem: %s\n", open_error.c_str());
        return kExitFailure;
    }
    if (names_free_port(options.computer))
        std::fprintf(stderr, "korvan-modem: computer side %s\n", computer->describe().c_str());

    // Shared because the logging lambda captures it by value: copies of the lambda then write to
    // one open stream.
    std::shared_ptr<std::ofstream> log;
    if (!options.log.empty()) {
        log = std::make_shared<std::ofstream>(options.log, std::ios::app);
        if (!*log) {
            std::fprintf(stderr, "korvan-modem: cannot write %s\n", options.log.c_str());
            return kExitFailure;
        }
    }

    korvan::modem::RunnerSetup setup;
    setup.config = options.config;
    setup.book = options.book;
    setup.line_listen = options.line_listen;
    setup.dial_at_start = options.dial;
    if (options.computer.rfind("listen:", 0) == 0) {
        // The next computer is awaited on the same port, the one listen:0 chose among them.
        const std::string again = computer->describe();
        // Holds the address as text, since computer itself is moved into the runner below. A
        // failed reopening is printed and handed back as a null pointer.
        setup.reopen_computer = [again]() -> std::unique_ptr<korvan::Endpoint> {
            std::string e;
            std::unique_ptr<korvan::Endpoint> ep = korvan::open_endpoint(again, 0, e);
            if (!ep) std::fprintf(stderr, "korvan-modem: %s\n", e.c_str());
            return ep;
        };
    }
    if (log) {
        // endl flushes each entry, so the log is complete up to the last one even if the process
        // is killed.
        setup.log = [log](const std::string& text) { *log << "korvan-modem: " << text << std::endl; };
    }

    std::unique_ptr<ModemRunner> runner;
    try {
        runner = std::make_unique<ModemRunner>(std::move(computer), std::move(setup));
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "korvan-modem: %s\n", e.what());
        return kExitFailure;
    }
    if (names_free_port(options.line_listen))
        std::fprintf(stderr, "korvan-modem: callers reach %s\n", runner->line_address().c_str());

    // Set before the handlers go in, so that a signal arriving at once already finds a runner to
    // stop.
    running = runner.get();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    runner->run();
    // Cleared while the runner still exists: the handlers stay installed, and a late signal must
    // not reach a destroyed object.
    running = nullptr;
    return 0;
}
