// What stands in for the PC's keyboard poll, Ctrl-Break and critical-error
// handlers: the cancel key (Ctrl-X), the break flag (SIGINT) and the
// critical-error flag (disk errors that DOS would have raised as critical).
#pragma once

#include <cstdint>
#include <optional>

namespace korvan {

// Where keys come from. The terminal toolkit registers itself while it owns
// the terminal; tests register their own. read_key() returns the next typed
// key without waiting, and leaves events that are not keys (mouse, resize)
// queued for the toolkit.
class KeySource {
public:
    virtual ~KeySource() = default;
    virtual int fd() const = 0;  // readable when a key may be waiting; -1 if none
    virtual std::optional<int> read_key() = 0;
};

void set_key_source(KeySource* source);  // nullptr: no keyboard
KeySource* key_source();

// Nonzero when the break flag was set since the last call (it is cleared) or
// when the next key typed is Ctrl-X (0x18); any other key is consumed.
int kbd_cancel();

// The break flag; SIGINT sets it, and the toolkit sets it for Ctrl-C and
// Ctrl-Break typed in raw mode.
void signal_break();
// True while the break flag is set; leaves it set for kbd_cancel.
bool break_pending();

void install_break_handlers();
void restore_break_handlers();

// 1 when a critical error occurred since the last call, then cleared.
int crit_error_taken();
// Called by the DOS services layer where DOS would have raised a critical error.
void crit_error_raise();

}  // namespace korvan
