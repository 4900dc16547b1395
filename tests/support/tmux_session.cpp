// A program in a tmux pane, driven and read back.
#include "support/tmux_session.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "support/testenv.h"

namespace korvan::test {

// Drives a program through tmux command lines run in the shell, each beginning with tmux_, which
// names a server of the session's own. launch creates the session called k that the other calls
// address, so it has to succeed before they mean anything. Waiting is done by polling: shows,
// ended and press_until ask tmux again every 20 ms. The destructor ends the server and with it
// whatever still runs in the pane.
std::vector<std::string> rows_of(const std::string& pane) {
    std::vector<std::string> rows;
    size_t from = 0;
    for (size_t nl; (nl = pane.find('\n', from)) != std::string::npos; from = nl + 1)
        rows.push_back(pane.substr(from, nl - from));
    // Keeps a last row that has no line end: "a\n\nb" gives "a", "" and "b", while "a\n" gives
    // just "a".
    if (from < pane.size()) rows.push_back(pane.substr(from));
    return rows;
}

TmuxSession::TmuxSession() {
    static int serial = 0;
    // The process id keeps test programs running side by side apart, the serial number the
    // sessions within one of them.
    tmux_ = "tmux -L korvan-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + " ";
}

TmuxSession::~TmuxSession() { run_command(tmux_ + "kill-server 2>/dev/null"); }

bool TmuxSession::available() { return !run_command("command -v tmux").empty(); }

bool TmuxSession::launch(const std::string& dir, const std::string& script) {
    std::string quoted;
    for (char c : script) {
        // The script stands between single quotes, where a quote cannot be escaped: each one
        // closes the string, adds an escaped quote and opens it again, so it's becomes it'\''s.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    const std::string cmd =
        tmux_ + "new-session -d -s k -x 100 -y 30 -c " + dir + " 'TERM=xterm-256color " + quoted + "'";
    return std::system(cmd.c_str()) == 0;
}

std::string TmuxSession::pane() const { return run_command(tmux_ + "capture-pane -p -t k 2>/dev/null"); }

std::string TmuxSession::pane_with_attributes() const {
    return run_command(tmux_ + "capture-pane -p -e -t k 2>/dev/null");
}

void TmuxSession::resize(int cols, int rows) const {
    run_command(tmux_ + "resize-window -t k -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

void TmuxSession::keys(const std::string& k) const { run_command(tmux_ + "send-keys -t k " + k); }

bool TmuxSession::write_to_terminal(const std::string& bytes) const {
    // tmux names the terminal device behind the pane; the line end it prints has to go before the
    // name can be opened as a file.
    std::string tty = run_command(tmux_ + "display-message -p -t k '#{pane_tty}'");
    while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
    if (tty.empty()) return false;
    std::ofstream out(tty, std::ios::binary);
    out << bytes;
    out.flush();
    return static_cast<bool>(out);
}

void TmuxSession::click(int col, int row) const {
    // The report counts cells from 1, so cell (0, 0) is sent as "1;1"; the final M is the press
    // and the final m the release.
    const std::string at = std::to_string(col + 1) + ";" + std::to_string(row + 1);
    // The report's bytes go straight into the pane, as a terminal would send them.
    run_command(tmux_ + "send-keys -t k -l '\x1b[<0;" + at + "M\x1b[<0;" + at + "m'");
}

bool TmuxSession::shows(const std::string& text, bool present, int timeout_ms) const {
    // Only the sleeps are counted, not the time each capture takes, so the real wait can be
    // longer; with a timeout of 0 the pane is still read once.
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        if ((pane().find(text) != std::string::npos) == present) return true;
        ::poll(nullptr, 0, 20);
    }
    return false;
}

bool TmuxSession::ended(int timeout_ms) const {
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        // has-session fails once the session is gone, and also when its server has ended with it.
        if (std::system((tmux_ + "has-session -t k 2>/dev/null").c_str()) != 0) return true;
        ::poll(nullptr, 0, 20);
    }
    return false;
}

std::pair<int, int> TmuxSession::find(const std::string& text) const {
    const std::string screen = pane();
    const size_t at = screen.find(text);
    if (at == std::string::npos) return {-1, -1};
    int row = 0, col = 0;
    for (size_t i = 0; i < at; ++i) {
        const unsigned char c = static_cast<unsigned char>(screen[i]);
        if (c == '\n') {
            ++row;
            col = 0;
        } else if ((c & 0xC0) != 0x80) {
            ++col;  // one cell a character, not a byte
        }
    }
    return {col, row};
}

bool press_until(const TmuxSession& t, const std::string& key, const std::string& text, int presses) {
    // Looks once more than it presses, so the effect of the last press is seen too; with `presses`
    // at 0 it only looks.
    for (int i = 0; i <= presses; ++i) {
        const std::string before = t.pane();
        if (before.find(text) != std::string::npos) return true;
        if (i == presses) break;
        t.keys(key);
        bool moved = false;
        for (int waited = 0; waited <= 5000 && !moved; waited += 20) {
            ::poll(nullptr, 0, 20);
            moved = t.pane() != before;
        }
        // A press that changes nothing for 5 s ends the search early, as at the end of a list.
        if (!moved) return false;
    }
    return false;
}

}  // namespace korvan::test
