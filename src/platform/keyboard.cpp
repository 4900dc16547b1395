// The keyboard poll, the break and quit flags and the critical-error flag.
// SIGINT stands in for Ctrl-Break, SIGTERM and SIGHUP for the Quit command:
// their handlers only set a flag (and the quit signals write a byte to a
// pipe), and they are installed without SA_RESTART so that a wait blocked in
// poll() returns at once.
#include "platform/keyboard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/clock.h"

namespace korvan {

namespace {

constexpr int kCtrlX = 0x18;

// The signal handlers write these: they stay flags of their own.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal handler
volatile sig_atomic_t break_flag = 0;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal handler
volatile sig_atomic_t quit_flag = 0;

// The keyboard of the run, the critical-error flag and the handlers.
struct Keyboard {
    int crit_error_flag = 0;
    KeySource* current_source = nullptr;
    int deferred_cancel = 0;  // given back by kbd_cancel_defer
    // Whether the source must be looked at on the next call: a wait saw
    // its descriptor readable, or it was just set.
    bool keys_readable = true;
    uint32_t last_look_tick = 0;
    // Made once and kept for the life of the process: a wait may still hold
    // the read end when the handlers are restored.
    int quit_pipe[2] = {-1, -1};
    bool handlers_installed = false;
    struct sigaction saved_sigint {};
    struct sigaction saved_sigterm {};
    struct sigaction saved_sighup {};
    struct sigaction saved_sigpipe {};
    struct sigaction saved_sigxfsz {};

    // The pipe stays; the handlers are given back by restore_break_handlers.
    void reset() {
        crit_error_flag = 0;
        current_source = nullptr;
        deferred_cancel = 0;
        keys_readable = true;
        last_look_tick = 0;
    }
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
Keyboard keyboard;

extern "C" void on_sigint(int) { break_flag = 1; }

// Safe in a signal handler: a flag, a write, errno kept.
void raise_quit_flag() {
    const int saved = errno;
    quit_flag = 1;
    const char b = 1;
    if (::write(keyboard.quit_pipe[1], &b, 1) < 0) {
        // The pipe is full (it is readable already), or was never made.
    }
    errno = saved;
}

extern "C" void on_quit_signal(int) { raise_quit_flag(); }

void make_quit_pipe() {
    if (keyboard.quit_pipe[0] >= 0) return;
    if (::pipe2(keyboard.quit_pipe, O_NONBLOCK | O_CLOEXEC) != 0) keyboard.quit_pipe[0] = keyboard.quit_pipe[1] = -1;
}

void drain_quit_pipe() {
    if (keyboard.quit_pipe[0] < 0) return;
    char buf[64];
    while (::read(keyboard.quit_pipe[0], buf, sizeof buf) > 0) {
    }
}

void take(int signal, void (*handler)(int), struct sigaction& saved) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signal, &action, &saved);
}

// A quit signal the program was started deaf to (under nohup, say) stays
// ignored.
void take_quit_signal(int signal, struct sigaction& saved) {
    ::sigaction(signal, nullptr, &saved);
    if (saved.sa_handler != SIG_IGN) take(signal, on_quit_signal, saved);
}

// Whether kbd_cancel looks at the source now. One without a descriptor
// cannot say when keys are waiting: it is looked at every time.
bool look_due(const KeySource& source) {
    if (source.fd() < 0) return true;
    const uint32_t now = clock_ticks();
    if (!keyboard.keys_readable && now == keyboard.last_look_tick) return false;
    keyboard.keys_readable = false;
    keyboard.last_look_tick = now;
    return true;
}

}  // namespace

// A key given back belongs to the source it was read from.
void set_key_source(KeySource* source) {
    keyboard.current_source = source;
    keyboard.deferred_cancel = 0;
    keyboard.keys_readable = true;
}

void kbd_keys_readable() { keyboard.keys_readable = true; }

KeySource* key_source() { return keyboard.current_source; }

bool KeySource::take_key(int key) {
    const std::optional<int> typed = read_key();
    return typed && *typed == key;
}

int kbd_cancel() {
    if (keyboard.deferred_cancel != 0) return std::exchange(keyboard.deferred_cancel, 0);
    if (quit_flag) return 1;
    if (break_flag) {
        break_flag = 0;
        return 1;
    }
    if (!keyboard.current_source) return 0;
    // Other keys stay typed: a window that runs while the line is watched
    // (host mode's) takes them as input.
    return keyboard.current_source->take_key(kCtrlX) ? kCtrlX : 0;
}

int kbd_cancel_in_wait() {
    const bool look = keyboard.deferred_cancel != 0 || quit_flag || break_flag || !keyboard.current_source ||
                      look_due(*keyboard.current_source);
    return look ? kbd_cancel() : 0;
}

void kbd_cancel_defer(int cancel) { keyboard.deferred_cancel = cancel; }

void signal_break() { break_flag = 1; }

bool break_pending() { return break_flag != 0 || quit_flag != 0; }

bool quit_signalled() { return quit_flag != 0; }

void signal_quit() { raise_quit_flag(); }

int quit_signal_fd() { return keyboard.quit_pipe[0]; }

// SIGPIPE is ignored as well: a peer that closes its end of a socket must
// show up as a failed write, not end the program. So is SIGXFSZ: a write
// past the file-size limit then fails with EFBIG, as a write to a full disk
// fails, instead of ending the program with the terminal left raw.
void install_break_handlers() {
    if (keyboard.handlers_installed) return;
    make_quit_pipe();
    take(SIGINT, on_sigint, keyboard.saved_sigint);
    take_quit_signal(SIGTERM, keyboard.saved_sigterm);
    take_quit_signal(SIGHUP, keyboard.saved_sighup);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &keyboard.saved_sigpipe);
    ::sigaction(SIGXFSZ, &ignore, &keyboard.saved_sigxfsz);
    keyboard.handlers_installed = true;
}

void restore_break_handlers() {
    if (!keyboard.handlers_installed) return;
    ::sigaction(SIGINT, &keyboard.saved_sigint, nullptr);
    ::sigaction(SIGTERM, &keyboard.saved_sigterm, nullptr);
    ::sigaction(SIGHUP, &keyboard.saved_sighup, nullptr);
    ::sigaction(SIGPIPE, &keyboard.saved_sigpipe, nullptr);
    ::sigaction(SIGXFSZ, &keyboard.saved_sigxfsz, nullptr);
    keyboard.handlers_installed = false;
    quit_flag = 0;
    drain_quit_pipe();
}

int crit_error_taken() {
    const int taken = keyboard.crit_error_flag;
    keyboard.crit_error_flag = 0;
    return taken;
}

void crit_error_raise() { keyboard.crit_error_flag = 1; }

void keyboard_reset() {
    restore_break_handlers();
    keyboard.reset();
    break_flag = 0;
    quit_flag = 0;
    drain_quit_pipe();
}

}  // namespace korvan
