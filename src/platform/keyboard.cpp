// The keyboard poll, the break flag and the critical-error flag. SIGINT
// stands in for Ctrl-Break: its handler only sets a flag, and it is installed
// without SA_RESTART so that a wait blocked in poll() returns at once.
#include "platform/keyboard.h"

#include <signal.h>

namespace korvan {

namespace {

constexpr int kCtrlX = 0x18;

volatile sig_atomic_t break_flag = 0;
int crit_error_flag = 0;
KeySource* current_source = nullptr;

bool handlers_installed = false;
struct sigaction saved_sigint {};
struct sigaction saved_sigpipe {};

extern "C" void on_sigint(int) { break_flag = 1; }

}  // namespace

void set_key_source(KeySource* source) { current_source = source; }

KeySource* key_source() { return current_source; }

int kbd_cancel() {
    if (break_flag) {
        break_flag = 0;
        return 1;
    }
    if (!current_source) return 0;
    const std::optional<int> key = current_source->read_key();
    if (key && *key == kCtrlX) return kCtrlX;
    return 0;
}

void signal_break() { break_flag = 1; }

bool break_pending() { return break_flag != 0; }

// SIGPIPE is ignored as well: a peer that closes its end of a socket must
// show up as a failed write, not end the program.
void install_break_handlers() {
    if (handlers_installed) return;
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, &saved_sigint);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &saved_sigpipe);
    handlers_installed = true;
}

void restore_break_handlers() {
    if (!handlers_installed) return;
    ::sigaction(SIGINT, &saved_sigint, nullptr);
    ::sigaction(SIGPIPE, &saved_sigpipe, nullptr);
    handlers_installed = false;
}

int crit_error_taken() {
    const int taken = crit_error_flag;
    crit_error_flag = 0;
    return taken;
}

void crit_error_raise() { crit_error_flag = 1; }

}  // namespace korvan
