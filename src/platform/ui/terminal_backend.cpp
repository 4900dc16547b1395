// The ncursesw back end. ncurses draws the screen; the input bytes are read
// from the terminal directly and decoded by KeyDecoder, so that modified
// keys (Shift+Ctrl+T) and mouse reports arrive intact. Waits block in poll()
// on the terminal and a resize pipe.
#include "platform/ui/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#ifdef __linux__
// The wake descriptor for held-back frames; elsewhere the waits watch the
// terminal alone and a held-back frame waits for the next event check.
#include <sys/epoll.h>
#include <sys/timerfd.h>
#endif
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>

#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <ncursesw/curses.h>

#include "platform/file_io.h"
#include "platform/keyboard.h"
#include "platform/ui/backend.h"
#include "platform/ui/cp437.h"
#include "platform/ui/frames.h"
#include "platform/ui/key_decoder.h"
#include "platform/ui/state.h"

namespace korvan::ui {

namespace {

int resize_pipe[2] = {-1, -1};
// Set with the pipe's byte, so that a wait that does not block need not ask
// the pipe.
volatile sig_atomic_t resize_pending = 0;

void on_winch(int) {
    int saved = errno;
    resize_pending = 1;
    char b = 1;
    if (write(resize_pipe[1], &b, 1) < 0) {
        // The pipe is full: a resize is already pending.
    }
    errno = saved;
}

// Sets O_NONBLOCK; returns the flags before.
int set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return flags;
}

long now_ms() {
    using namespace std::chrono;
    return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Text-mode colour numbers to curses colours.
constexpr short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Terminal modes we switch on: SGR mouse reports for button presses, and
// modified keys reported in full (xterm modifyOtherKeys, kitty CSI u).
constexpr const char* kModesOn = "\033[?1000h\033[?1006h\033[>4;2m\033[>1u";
constexpr const char* kModesOff = "\033[<u\033[>4m\033[?1006l\033[?1000l";

class TerminalBackend final : public Backend, public KeySource {
public:
    TerminalBackend() {
        std::setlocale(LC_ALL, "");
        if (!std::getenv("ESCDELAY")) set_escdelay(25);
        initscr();
        raw();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        color_ = has_colors();
        if (color_) {
            start_color();
            setup_pairs();
        }
        write_modes(kModesOn);
        if (pipe(resize_pipe) == 0) {
            for (int fd : resize_pipe) set_nonblocking(fd);
            struct sigaction sa {};
            sa.sa_handler = on_winch;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGWINCH, &sa, &old_winch_);
        }
        stdin_flags_ = set_nonblocking(STDIN_FILENO);
        open_wake();
        set_key_source(this);
    }

    ~TerminalBackend() override {
        if (key_source() == this) set_key_source(nullptr);
        sigaction(SIGWINCH, &old_winch_, nullptr);
        for (int& fd : resize_pipe) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
        write_modes(kModesOff);
        endwin();
        if (stdin_flags_ >= 0) fcntl(STDIN_FILENO, F_SETFL, stdin_flags_);
    }

    std::optional<InputEvent> wait_input(int timeout_ms) override {
        long deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
        for (;;) {
            // The cancel key check of a character wait has just read the
            // terminal; the stop check's event processing that follows it
            // need not ask again.
            if (timeout_ms != 0 || !read_just_now()) pump();
            if (!queue_.empty()) {
                InputEvent e = queue_.front();
                queue_.pop_front();
                return e;
            }
            // The stop check of every character wait asks without waiting:
            // one read of the terminal answers it, the resize flag and the
            // key decoder's clock stand in for the poll.
            if (timeout_ms == 0) {
                if (resize_pending) resized();
                std::vector<InputEvent> out;
                decoder_.expire(now_ms(), out);
                accept(out);
                if (!queue_.empty()) continue;
                return std::nullopt;
            }
            long now = now_ms();
            long wait = deadline < 0 ? -1 : std::max(0L, deadline - now);
            long esc = decoder_.wait_ms(now);
            if (esc >= 0 && (wait < 0 || esc < wait)) wait = esc;
            pollfd fds[2] = {{eof_ ? -1 : STDIN_FILENO, POLLIN, 0}, {resize_pipe[0], POLLIN, 0}};
            int r = poll(fds, 2, static_cast<int>(wait));
            if (r < 0 && errno != EINTR && !eof_) {
                // The terminal cannot be waited on any more: treat it as gone.
                eof_ = true;
                InputEvent q;
                q.kind = InputEvent::Kind::Quit;
                queue_.push_back(q);
                continue;
            }
            if (r > 0 && (fds[1].revents & POLLIN)) resized();
            if (r == 0) {
                std::vector<InputEvent> out;
                decoder_.expire(now_ms(), out);
                accept(out);
                if (queue_.empty() && deadline >= 0 && now_ms() >= deadline) return std::nullopt;
            }
        }
    }

    // Only the cells that differ from the last frame go to curses: a busy
    // status line changes a few dozen of the 2000.
    void present(const Screen& s) override {
        int off_col = std::max(0, (COLS - kScreenCols) / 2), off_row = std::max(0, (LINES - kScreenRows) / 2);
        if (off_col != off_col_ || off_row != off_row_) shown_valid_ = false;
        off_col_ = off_col;
        off_row_ = off_row;
        for (int r = 0; r < kScreenRows && off_row + r < LINES; ++r)
            for (int c = 0; c < kScreenCols && off_col + c < COLS; ++c) {
                const Cell& cell = s.at(c, r);
                if (shown_valid_ && cell == shown_.at(c, r)) continue;
                wchar_t w[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), 0};
                cchar_t cc;
                attr_t attrs = A_NORMAL;
                int pair = pair_for(cell.attr, attrs);
                setcchar(&cc, w, attrs, 0, &pair);
                mvadd_wch(off_row + r, off_col + c, &cc);
            }
        shown_ = s;
        shown_valid_ = true;
        if (s.cursor_col >= 0) {
            curs_set(1);
            move(off_row + s.cursor_row, off_col + s.cursor_col);
        } else {
            curs_set(0);
        }
        refresh();
    }

    void beep() override { ::beep(); }
    bool has_color() const override { return color_; }
    bool scripted() const override { return false; }

    void frame_due_in(int64_t in_ms) override {
#ifdef __linux__
        if (!timer_ || timer_armed_) return;
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(in_ms / 1000);
        when.it_value.tv_nsec = static_cast<long>(in_ms % 1000) * 1000000L;
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
        if (timerfd_settime(timer_.get(), 0, &when, nullptr) == 0) {
            timer_armed_ = true;
            timer_due_ms_ = now_ms() + static_cast<long>(in_ms);
        }
#else
        (void)in_ms;
#endif
    }

    // The program's waits poll this: readable when the terminal has sent
    // something or a held-back frame has fallen due.
    int fd() const override {
        if (eof_) return -1;
        return wake_ ? wake_.get() : STDIN_FILENO;
    }

    std::optional<int> read_key() override {
        pump();
        // A wait that does not process events woke for the frame: show it
        // here, where every such wait looks for the cancel key.
        if (frame_fell_due_) {
            frame_fell_due_ = false;
            if (frame_owed()) refresh_screen_paced();
        }
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (it->kind == InputEvent::Kind::Key) {
                int k = it->key;
                queue_.erase(it);
                return k;
            }
        return std::nullopt;
    }

private:
    static void write_modes(const char* s) {
        if (write(STDOUT_FILENO, s, std::strlen(s)) < 0) {
            // A terminal that is gone needs no modes.
        }
    }

    void setup_pairs() {
        many_colors_ = COLORS >= 16 && COLOR_PAIRS >= 257;
        int limit = many_colors_ ? 16 : 8;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < limit; ++fg) {
                short cfg = static_cast<short>(kCursesColor[fg & 7] + (fg >= 8 ? 8 : 0));
                init_extended_pair(1 + bg * limit + fg, cfg, kCursesColor[bg]);
            }
    }

    int pair_for(uint8_t attr, attr_t& attrs) const {
        if (!color_) {
            attrs = (attr & 0x70) >= 0x40 ? A_REVERSE : A_NORMAL;
            return 0;
        }
        int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
        if (many_colors_) return 1 + bg * 16 + fg;
        if (fg >= 8) attrs |= A_BOLD;
        return 1 + bg * 8 + (fg & 7);
    }

    // The wake descriptor: the terminal and a one-shot timer for held-back
    // frames under one epoll descriptor. Without it the waits watch the
    // terminal alone, and a held-back frame waits for the next event check.
    void open_wake() {
#ifdef __linux__
        UniqueFd ep(epoll_create1(EPOLL_CLOEXEC));
        UniqueFd timer(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (!ep || !timer) return;
        epoll_event in{};
        in.events = EPOLLIN;
        in.data.fd = STDIN_FILENO;
        epoll_event tick{};
        tick.events = EPOLLIN;
        tick.data.fd = timer.get();
        if (epoll_ctl(ep.get(), EPOLL_CTL_ADD, STDIN_FILENO, &in) != 0 ||
            epoll_ctl(ep.get(), EPOLL_CTL_ADD, timer.get(), &tick) != 0)
            return;
        wake_ = std::move(ep);
        timer_ = std::move(timer);
#endif
    }

    // Takes an expired frame timer off the wake descriptor; its time is
    // known, so a wait that is not yet due asks nothing.
    void take_timer() {
#ifdef __linux__
        if (!timer_armed_ || now_ms() < timer_due_ms_) return;
        uint64_t expirations = 0;
        if (read(timer_.get(), &expirations, sizeof expirations) < 0) {
            if (errno == EAGAIN || errno == EINTR) return;  // a fraction of a millisecond early
            // A timer that cannot be read must not stay readable under the waits.
            itimerspec off{};
            timerfd_settime(timer_.get(), 0, &off, nullptr);
        }
        timer_armed_ = false;
        frame_fell_due_ = true;
#endif
    }

    static int64_t now_us() {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }

    bool read_just_now() const { return now_us() - last_read_us_ < kRereadUs; }

    // Reads what the terminal has sent, without waiting.
    void pump() {
        take_timer();
        if (eof_) return;
        last_read_us_ = now_us();
        uint8_t buf[256];
        for (;;) {
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                std::vector<InputEvent> out;
                long now = now_ms();
                for (ssize_t i = 0; i < n; ++i) decoder_.add(buf[i], now, out);
                accept(out);
                continue;
            }
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                // The terminal has gone: the program is asked to quit.
                eof_ = true;
                InputEvent q;
                q.kind = InputEvent::Kind::Quit;
                queue_.push_back(q);
            }
            return;
        }
    }

    // Ctrl+C typed in raw mode is the break key, not input.
    void accept(std::vector<InputEvent>& events) {
        for (auto& e : events) {
            if (e.kind == InputEvent::Kind::Key && e.key == 3 && e.control) {
                signal_break();
                continue;
            }
            if (e.kind == InputEvent::Kind::Click) {
                e.col -= off_col_;
                e.row -= off_row_;
                if (e.col < 0 || e.row < 0 || e.col >= kScreenCols || e.row >= kScreenRows) continue;
            }
            queue_.push_back(e);
        }
    }

    void resized() {
        resize_pending = 0;
        char drain[64];
        while (read(resize_pipe[0], drain, sizeof drain) > 0) {
        }
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
            resizeterm(ws.ws_row, ws.ws_col);
        clear();
        shown_valid_ = false;
        forget_presented();
        InputEvent e;
        e.kind = InputEvent::Kind::Resize;
        e.width = COLS;
        e.height = LINES;
        queue_.push_back(e);
    }

    KeyDecoder decoder_;
    std::deque<InputEvent> queue_;
    Screen shown_;
    bool shown_valid_ = false;
    UniqueFd wake_, timer_;
    bool timer_armed_ = false, frame_fell_due_ = false;
    long timer_due_ms_ = 0;
    // When the terminal was last read; a read less than kRereadUs ago stands
    // for one now in the waits that do not block.
    static constexpr int64_t kRereadUs = 1000;
    int64_t last_read_us_ = -kRereadUs;
    bool color_ = false, many_colors_ = false, eof_ = false;
    int off_col_ = 0, off_row_ = 0;
    int stdin_flags_ = -1;
    struct sigaction old_winch_ {};
};

}  // namespace

bool start_terminal_backend() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !std::getenv("TERM")) return false;
    install_backend(std::make_unique<TerminalBackend>());
    return true;
}

void stop_terminal_backend() { install_backend(nullptr); }

}  // namespace korvan::ui
