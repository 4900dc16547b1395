// A program run for real in a tmux pane of its own server: keys typed with
// send-keys, mouse clicks as the terminal would report them, the screen read
// back with capture-pane and polled (bounded) until a text shows.
#pragma once

#include <string>
#include <vector>

namespace korvan::test {

class TmuxSession {
public:
    // Skips nothing itself: check available() first.
    TmuxSession();
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    static bool available();
    // Runs the shell command line `script` in a 100x30 pane in `dir`.
    bool launch(const std::string& dir, const std::string& script);
    std::string pane() const;
    // The pane with its attributes as escape sequences; the terminal's
    // line-drawing characters stand between SO (0x0E) and SI (0x0F).
    std::string pane_with_attributes() const;
    // Gives the pane a new size, as a user resizing the terminal would.
    void resize(int cols, int rows) const;
    void keys(const std::string& k) const;
    // Writes `bytes` straight onto the pane's terminal, as another program
    // sharing it would; false when it could not.
    bool write_to_terminal(const std::string& bytes) const;
    // A left click on screen cell (col, row), 0-based, as an SGR mouse report.
    void click(int col, int row) const;
    // Polls the pane until `text` is there (or gone when `present` is false),
    // for at most timeout_ms.
    bool shows(const std::string& text, bool present = true, int timeout_ms = 5000) const;
    // Polls until the pane's program has ended and the session is gone.
    bool ended(int timeout_ms = 5000) const;
    // Where `text` starts on the screen, 0-based (-1, -1 when not shown).
    std::pair<int, int> find(const std::string& text) const;

private:
    std::string tmux_;
};

// The rows of a captured pane, without their line ends.
std::vector<std::string> rows_of(const std::string& pane);

// Presses `key` until the pane shows `text`, at most `presses` times; each
// press is waited for (the screen changes, within 5 s) before the next, so
// the cursor never runs past the line it looks for.
bool press_until(const TmuxSession& t, const std::string& key, const std::string& text, int presses);

}  // namespace korvan::test
