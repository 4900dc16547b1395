// What stands in for the PC's keyboard poll, Ctrl-Break and critical-error
// handlers: the cancel key (Ctrl-X), the break flag (SIGINT), the quit
// signals (SIGTERM, SIGHUP) and the critical-error flag (disk errors that DOS
// would have raised as critical).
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
    // How long a key read in part (an Esc that may begin a sequence) waits
    // to be told apart, in ms; -1 when none is held. A wait on fd() sleeps
    // no longer: the rest of such a key may never come, and fd() will not
    // wake it for the key already read.
    virtual int held_ms() const { return -1; }
    virtual std::optional<int> read_key() = 0;
    // Takes `key` if it has been typed, leaving every other key for whoever
    // reads input next (the toolkit's dialogs). A source that cannot keep
    // keys aside takes the next key, whatever it is.
    virtual bool take_key(int key);
};

void set_key_source(KeySource* source);  // nullptr: no keyboard
KeySource* key_source();

// Nonzero when a quit signal has arrived (it stays), when the break flag was
// set since the last call (it is cleared) or when the next key typed is
// Ctrl-X (0x18); any other key is consumed.
int kbd_cancel();
// kbd_cancel for a wait that watches the key source's descriptor in its own
// poll: a source with a descriptor is looked at only when that poll saw it
// readable since the last look (kbd_keys_readable), and otherwise at most
// once a clock tick, for keys someone else read off it. A wait that wakes
// for every block of a transfer does not read an empty terminal each time.
int kbd_cancel_in_wait();
// Told by a wait whose poll saw the key source's descriptor readable: the
// next kbd_cancel_in_wait looks at the keys.
void kbd_keys_readable();
// Gives back what kbd_cancel just reported, for its next call to report
// again (a wait that finds bytes still to read takes them first).
void kbd_cancel_defer(int cancel);

// The break flag; SIGINT sets it, and the toolkit sets it for Ctrl-C and
// Ctrl-Break typed in raw mode.
void signal_break();
// True while the break flag is set or a quit signal has arrived; leaves the
// flag set for kbd_cancel.
bool break_pending();

// SIGTERM and SIGHUP ask the program to end as the Quit command ends it.
// Their handler only sets the quit flag and makes quit_signal_fd() readable;
// every wait then gives up as it does for the cancel key, and the event loop
// quits. The flag stays set until the handlers are restored.
bool quit_signalled();
// Sets the quit flag as the signals do; the toolkit calls it when the
// terminal has gone.
void signal_quit();
// Readable from the first quit signal on; -1 until install_break_handlers has
// made it. A wait that blocks without a time-out watches it, so that a
// signal landing just before the wait begins is not missed.
int quit_signal_fd();

// Take SIGINT, SIGTERM and SIGHUP (without SA_RESTART, so that a blocked
// poll() returns at once; a quit signal ignored at start stays ignored) and
// ignore SIGPIPE and SIGXFSZ; restore puts the old actions back and clears the quit flag.
void install_break_handlers();
void restore_break_handlers();

// 1 when a critical error occurred since the last call, then cleared.
int crit_error_taken();
// Called by the DOS services layer where DOS would have raised a critical error.
void crit_error_raise();

// The keyboard of a program just started: the old signal actions back, no
// flag raised, no key source; the quit pipe stays open for the process.
void keyboard_reset();

}  // namespace korvan
