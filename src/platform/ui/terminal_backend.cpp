// The ncursesw back end. ncurses draws the screen; the input bytes are read
// from the terminal directly and decoded by KeyDecoder, so that modified
// keys (Shift+Ctrl+T) and mouse reports arrive intact. Waits block in poll()
// on the terminal, a resize pipe and the quit signals' pipe.
#include "platform/ui/terminal_backend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#ifdef __linux__
// The wake descriptor for held-back frames; elsewhere the waits watch the
// terminal alone and a held-back frame waits for the next event check.
#include <sys/epoll.h>
#include <sys/timerfd.h>
#endif
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>

#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <ncursesw/curses.h>

#include "platform/file_io.h"
#include "platform/keyboard.h"
#include "platform/ui/backend.h"
#include "platform/ui/codepage.h"
#include "platform/ui/cp437.h"
#include "platform/ui/frames.h"
#include "platform/ui/key_decoder.h"
#include "platform/ui/readable.h"
#include "platform/ui/state.h"
#include "platform/ui/terminal_layout.h"

namespace korvan::ui {

namespace {

// What the SIGWINCH handler reaches, and so the only state of the back end
// outside it: the write end of its resize pipe (-1 while none runs), and a
// flag set with the pipe's byte, so that a wait that does not block need
// not ask the pipe.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal handler
volatile sig_atomic_t winch_fd = -1;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal handler
volatile sig_atomic_t resize_pending = 0;

void on_winch(int) {
    int saved = errno;
    resize_pending = 1;
    char b = 1;
    if (write(winch_fd, &b, 1) < 0) {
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

// Terminal modes we switch on: SGR mouse reports for button presses (the
// wheel's among them), and modified keys reported in full (xterm
// modifyOtherKeys, kitty CSI u).
constexpr const char* kModesOn = "\033[?1000h\033[?1006h\033[>4;2m\033[>1u";
constexpr const char* kModesOff = "\033[<u\033[>4m\033[?1006l\033[?1000l";

class TerminalBackend final : public Backend, public KeySource {
public:
    TerminalBackend() {
        std::setlocale(LC_ALL, "");
        find_glyphs();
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
        if (int ends[2]; pipe(ends) == 0) {
            resize_in_.reset(ends[0]);
            resize_out_.reset(ends[1]);
            for (int fd : ends) set_nonblocking(fd);
            winch_fd = ends[1];
            struct sigaction sa {};
            sa.sa_handler = on_winch;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGWINCH, &sa, &old_winch_);
        }
        stdin_flags_ = set_nonblocking(STDIN_FILENO);
        set_screen_area(screen_for_terminal(COLS, LINES));
        layout_ = terminal_layout();
        open_wake();
        set_key_source(this);
    }

    ~TerminalBackend() override {
        if (key_source() == this) set_key_source(nullptr);
        sigaction(SIGWINCH, &old_winch_, nullptr);
        winch_fd = -1;  // the pipe closes with the back end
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
            // A quit signal ends the wait without an event; the loops look for it.
            if (quit_signalled()) return std::nullopt;
            pollfd fds[3] = {{eof_ ? -1 : STDIN_FILENO, POLLIN, 0},
                             {resize_in_.get(), POLLIN, 0},
                             {quit_signal_fd(), POLLIN, 0}};
            int r = poll(fds, 3, static_cast<int>(wait));
            if (r < 0 && errno != EINTR && !eof_) {
                // The terminal cannot be waited on any more: treat it as gone.
                eof_ = true;
                signal_quit();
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
        const TerminalLayout l = layout_terminal(COLS, LINES, s.cols(), s.rows());
        if (!l.fits) {
            show_size_message();
            return;
        }
        if (too_small_ || l.col != layout_.col || l.body_row != layout_.body_row || l.key_row != layout_.key_row ||
            s.cols() != shown_.cols() || s.rows() != shown_.rows()) {
            // What stood on the terminal is in other places now.
            erase();
            shown_valid_ = false;
        }
        too_small_ = false;
        layout_ = l;
        const int cols = std::min(s.cols(), COLS), rows = std::min(s.rows(), LINES);
        for (int r = 0; r < rows; ++r) {
            if (l.row_of(r) == l.key_row || l.row_of(r) >= LINES) continue;  // under the key line
            for (int c = 0; c < cols; ++c) {
                const Cell& cell = s.at(c, r);
                if (shown_valid_ && cell == shown_.at(c, r)) continue;
                put_cell(l.row_of(r), l.col + c, cell);
            }
        }
        // The menu bar and the key line run across the whole terminal, in
        // the colours of their last cell.
        const Cell bar_end = s.at(s.cols() - 1, 0), key_end = s.key_line.back();
        const bool edges =
            !shown_valid_ || !(bar_end == shown_.at(s.cols() - 1, 0)) || !(key_end == shown_.key_line.back());
        for (int c = 0; c < COLS; ++c) {
            const int k = c - l.col;
            if (k >= 0 && k < s.cols()) {
                const Cell& cell = s.key_line[static_cast<size_t>(k)];
                if (!shown_valid_ || !(cell == shown_.key_line[static_cast<size_t>(k)])) put_cell(l.key_row, c, cell);
            } else if (edges) {
                put_cell(0, c, Cell{' ', bar_end.attr});
                put_cell(l.key_row, c, Cell{' ', key_end.attr});
            }
        }
        shown_ = s;
        shown_valid_ = true;
        if (s.cursor_col >= 0 && l.row_of(s.cursor_row) != l.key_row) {
            curs_set(1);
            move(l.row_of(s.cursor_row), l.col + s.cursor_col);
        } else {
            curs_set(0);
        }
        refresh();
    }

    void beep() override { ::beep(); }
    void redraw() override {
        clear();
        shown_valid_ = false;
    }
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
        take_input();
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (it->kind == InputEvent::Kind::Key) {
                int k = it->key;
                queue_.erase(it);
                return k;
            }
        return std::nullopt;
    }

    // The cancel key is taken out of the typed keys; Tab, Enter and the rest
    // stay queued for the window in front (host mode's Stop button).
    bool take_key(int key) override {
        take_input();
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (it->kind == InputEvent::Kind::Key && it->key == key) {
                queue_.erase(it);
                return true;
            }
        return false;
    }

private:
    // What a look for keys from inside a wait does first: reads the terminal
    // and, when the wait woke for a held-back frame, shows it (such waits do
    // not process events, but every one looks for the cancel key).
    void take_input() {
        pump();
        if (frame_fell_due_) {
            frame_fell_due_ = false;
            if (frame_owed()) refresh_screen_paced();
        }
    }

    // Under a locale other than UTF-8 a glyph is shown as the locale encodes
    // it, else by the terminal's line-drawing set, else in ASCII.
    void find_glyphs() {
        const char* codeset = nl_langinfo(CODESET);
        utf8_ = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
        for (int b = 0; b < 256; ++b)
            encodable_[static_cast<size_t>(b)] = encodable(cp437_to_unicode(static_cast<uint8_t>(b)));
    }

    static bool encodable(char32_t u) {
        char out[MB_LEN_MAX];
        std::mbstate_t state{};
        return u < 0x7F || std::wcrtomb(out, static_cast<wchar_t>(u), &state) != static_cast<size_t>(-1);
    }

    // The line-drawing character, when the terminal has one: without it
    // curses gives an ASCII stand-in of its own, and ours reads better.
    static chtype line_char(LineGlyph g) {
        chtype c = 0;
        switch (g) {
        case LineGlyph::None: return 0;
        case LineGlyph::ULCorner: c = ACS_ULCORNER; break;
        case LineGlyph::URCorner: c = ACS_URCORNER; break;
        case LineGlyph::LLCorner: c = ACS_LLCORNER; break;
        case LineGlyph::LRCorner: c = ACS_LRCORNER; break;
        case LineGlyph::HLine: c = ACS_HLINE; break;
        case LineGlyph::VLine: c = ACS_VLINE; break;
        case LineGlyph::LTee: c = ACS_LTEE; break;
        case LineGlyph::RTee: c = ACS_RTEE; break;
        case LineGlyph::TTee: c = ACS_TTEE; break;
        case LineGlyph::BTee: c = ACS_BTEE; break;
        case LineGlyph::Plus: c = ACS_PLUS; break;
        case LineGlyph::Board: c = ACS_CKBOARD; break;
        case LineGlyph::Block: c = ACS_BLOCK; break;
        case LineGlyph::Bullet: c = ACS_BULLET; break;
        case LineGlyph::Diamond: c = ACS_DIAMOND; break;
        case LineGlyph::LArrow: c = ACS_LARROW; break;
        case LineGlyph::RArrow: c = ACS_RARROW; break;
        case LineGlyph::UArrow: c = ACS_UARROW; break;
        case LineGlyph::DArrow: c = ACS_DARROW; break;
        case LineGlyph::Degree: c = ACS_DEGREE; break;
        case LineGlyph::PlusMinus: c = ACS_PLMINUS; break;
        case LineGlyph::LessEqual: c = ACS_LEQUAL; break;
        case LineGlyph::GreaterEqual: c = ACS_GEQUAL; break;
        case LineGlyph::Pi: c = ACS_PI; break;
        case LineGlyph::Sterling: c = ACS_STERLING; break;
        }
        return (c & A_ALTCHARSET) ? c : 0;
    }

    void put_cell(int row, int col, const Cell& cell) {
        attr_t attrs = A_NORMAL;
        int pair = pair_for(cell.attr, attrs);
        const char32_t u = glyph_unicode(cell.ch, cell.page);
        if (!utf8_ && cell.page != CodePage::Cp437 && !encodable(u)) {
            // A Macintosh letter the locale cannot encode: as the PC would
            // show it, else in ASCII.
            const NarrowGlyph g = narrow_glyph(unicode_to_cp437(u));
            mvaddch(row, col,
                    static_cast<chtype>(static_cast<unsigned char>(g.ascii)) | attrs |
                        static_cast<chtype>(COLOR_PAIR(pair)));
            return;
        }
        if (!utf8_ && cell.page == CodePage::Cp437) {
            const NarrowGlyph g = narrow_glyph(cell.ch);
            if (const chtype line = line_char(g.line)) {
                mvaddch(row, col, line | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
                return;
            }
            if (!encodable_[cell.ch]) {
                mvaddch(row, col,
                        static_cast<chtype>(static_cast<unsigned char>(g.ascii)) | attrs |
                            static_cast<chtype>(COLOR_PAIR(pair)));
                return;
            }
        }
        wchar_t w[2] = {static_cast<wchar_t>(u), 0};
        cchar_t cc;
        setcchar(&cc, w, attrs, 0, &pair);
        mvadd_wch(row, col, &cc);
    }

    // The layout of the screen the terminal's size makes.
    static TerminalLayout terminal_layout() {
        const ScreenArea a = screen_for_terminal(COLS, LINES);
        return layout_terminal(COLS, LINES, a.cols, a.rows);
    }

    // Instead of a clipped screen whose buttons cannot be reached: one line
    // naming the size needed, until the terminal grows.
    void show_size_message() {
        erase();
        const std::string text = size_message(COLS, LINES);
        mvaddstr(std::max(0, LINES / 2), std::max(0, (COLS - static_cast<int>(text.size())) / 2), text.c_str());
        curs_set(0);
        refresh();
        too_small_ = true;
        shown_valid_ = false;
    }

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
        attr = readable_attribute(attr);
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
                // The terminal has gone: the program quits as on SIGHUP,
                // which may come later or not at all.
                eof_ = true;
                signal_quit();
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
            if (e.kind == InputEvent::Kind::Click || e.kind == InputEvent::Kind::Wheel) {
                int col = 0, row = 0;
                if (!layout_.screen_cell(e.col, e.row, col, row)) continue;
                e.col = col;
                e.row = row;
            }
            queue_.push_back(e);
        }
    }

    void resized() {
        resize_pending = 0;
        char drain[64];
        while (read(resize_in_.get(), drain, sizeof drain) > 0) {
        }
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
            resizeterm(ws.ws_row, ws.ws_col);
        clear();
        shown_valid_ = false;
        layout_ = terminal_layout();
        forget_presented();
        InputEvent e;
        e.kind = InputEvent::Kind::Resize;
        e.width = COLS;
        e.height = LINES;
        queue_.push_back(e);
    }

    KeyDecoder decoder_;
    UniqueFd resize_in_, resize_out_;  // the resize pipe; on_winch writes to its out end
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
    TerminalLayout layout_;
    bool too_small_ = false;
    // Without a UTF-8 locale: which glyphs the locale can still encode.
    bool utf8_ = true;
    std::array<bool, 256> encodable_{};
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
