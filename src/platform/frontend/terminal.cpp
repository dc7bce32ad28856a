// The terminal front end with ncursesw: the PC's attributes as colours, CP437 as Unicode, only
// changed cells drawn at each tick, and keys typed one at a time as the machine takes them.
#include "platform/frontend/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/frontend/cp437.h"
#include "platform/frontend/terminal_guard.h"
#include "platform/frontend/terminal_keys.h"
#include "platform/bios/display.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"

namespace kmqt::frontend {

namespace {

// PC colour numbers (blue is 1, red 4) to the terminal's (ANSI: red is 1, blue 4).
constexpr short kAnsi[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                            COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr const char* kHint = "Ctrl-] q: power off and quit   Ctrl-] h: keys a terminal cannot send";
constexpr const char* kPrefixHelp =
    "Ctrl-] then:  q quit  b Ctrl-Break  a Alt  r Ctrl-Alt-Del  ] Ctrl-]  other: back";

// Extra terminfo keys (xterm's modified cursor keys) and what they are on the PC.
struct NamedCode {
    const char* cap;
    uint16_t bios;
};
constexpr NamedCode kModifiedKeys[] = {
    {"kLFT5", 0x7300}, {"kRIT5", 0x7400}, {"kHOM5", 0x7700}, {"kEND5", 0x7500},
    {"kPRV5", 0x8400}, {"kNXT5", 0x7600}, {"kUP5", 0x8D00},  {"kDN5", 0x9100},
};

// Without a UTF-8 terminal: frames from ASCII, other characters beyond it as '?'.
char ascii_fallback(uint8_t ch) {
    if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
    if (ch == 0x00 || ch == 0xFF) return ' ';
    if (ch == 0xB3 || ch == 0xBA) return '|';
    if (ch == 0xC4 || ch == 0xCD) return '-';
    if ((ch >= 0xB0 && ch <= 0xB2) || (ch >= 0xDB && ch <= 0xDF)) return '#';
    if (ch >= 0xB4 && ch <= 0xDA) return '+';
    return '?';
}

std::string cap(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    if (!s || s == reinterpret_cast<char*>(-1)) return {};
    return s;
}

}  // namespace

Terminal::Terminal() {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
        throw TerminalError("standard input and output must be a terminal");
    // Only the character type follows the user's locale: numbers and messages stay as they are.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    guard_terminal(STDIN_FILENO);
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) {
        release_terminal();
        const char* term = std::getenv("TERM");
        throw TerminalError(std::string("cannot drive this terminal (TERM=") + (term ? term : "") + ")");
    }
    set_term(screen);
    active_ = true;
    set_terminal_reset_sequence(cap("sgr0") + cap("cnorm") + cap("rmkx") + cap("rmcup") + "\r\n");
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    setup_colors();
    for (const NamedCode& k : kModifiedKeys) {
        std::string seq = cap(k.cap);
        int code = seq.empty() ? 0 : key_defined(seq.c_str());
        if (code > 0) extra_codes_.push_back({code, k.bios});
    }
    check_size();
}

Terminal::~Terminal() { end(); }

void Terminal::end() {
    if (!active_) return;
    active_ = false;
    curs_set(1);
    endwin();
    release_terminal();
}

void Terminal::setup_colors() {
    if (!has_colors()) return;
    start_color();
    // The terminal's own default colours are unknown (a light theme, say): every PC colour is
    // sent as itself, light grey included.
    use_default_colors();
    if (COLORS >= 16 && COLOR_PAIRS >= 257) {
        colors_ = ColorMode::Sixteen;
        for (int bg = 0; bg < 16; ++bg)
            for (int fg = 0; fg < 16; ++fg)
                init_pair(static_cast<short>(1 + bg * 16 + fg), static_cast<short>(kAnsi[fg & 7] + (fg & 8)),
                          static_cast<short>(kAnsi[bg & 7] + (bg & 8)));
    } else if (COLORS >= 8 && COLOR_PAIRS >= 65) {
        colors_ = ColorMode::Eight;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg) init_pair(static_cast<short>(1 + bg * 8 + fg), kAnsi[fg], kAnsi[bg]);
    }
}

void Terminal::check_size() {
    const bool small = LINES < pc::Screen::kRows || COLS < pc::Screen::kCols;
    if (small) {
        erase();
        std::string msg = "kmqt shows the PC's screen of 80 columns and 25 lines; make this terminal at least "
                          "that large (it has " + std::to_string(COLS) + " x " + std::to_string(LINES) +
                          "). Ctrl-] q quits.";
        int row = 0;
        const size_t width = COLS > 0 ? static_cast<size_t>(COLS) : 1;
        while (!msg.empty() && row < LINES) {
            size_t n = std::min(msg.size(), width);
            if (n < msg.size()) {
                size_t blank = msg.rfind(' ', n);
                if (blank != std::string::npos && blank > 0) n = blank;
            }
            mvaddnstr(row++, 0, msg.c_str(), static_cast<int>(n));
            msg.erase(0, std::min(msg.size(), n + 1));
        }
        curs_set(0);
        cursor_shown_ = false;
        refresh();
    } else if (too_small_) {
        clear();
    }
    too_small_ = small;
    redraw_all_ = true;
    status_dirty_ = true;
}

void Terminal::draw_cell(int row, int col, const pc::Cell& cell, const pc::Screen& s) {
    int fg = cell.attr & 0x0F;
    int bg = (cell.attr >> 4) & (s.blink ? 0x07 : 0x0F);
    attr_t a = A_NORMAL;
    if (s.blink && (cell.attr & 0x80)) a |= A_BLINK;
    if (s.mode == 7) {
        // The monochrome adapter: 70h is reverse, 01h underlined, 00h and 08h hidden.
        const int base = cell.attr & 0x77;
        if (base == 0x70) fg = 0, bg = 7;
        else if (base == 0x00) fg = bg = 0;
        else fg = 7 | (fg & 8), bg = 0;
        if ((cell.attr & 0x07) == 0x01 && base != 0x70) a |= A_UNDERLINE;
    }
    short pair = 0;
    switch (colors_) {
        case ColorMode::Sixteen: pair = static_cast<short>(1 + bg * 16 + fg); break;
        case ColorMode::Eight:
            pair = static_cast<short>(1 + (bg & 7) * 8 + (fg & 7));
            if (fg & 8) a |= A_BOLD;
            break;
        case ColorMode::Mono:
            if ((bg & 7) != 0 && (fg & 7) == 0) a |= A_REVERSE;
            if (fg & 8) a |= A_BOLD;
            break;
    }
    wchar_t glyph[2] = {utf8_ ? static_cast<wchar_t>(cp437_to_unicode(cell.ch))
                              : static_cast<wchar_t>(ascii_fallback(cell.ch)),
                        L'\0'};
    if (!s.text) glyph[0] = L' ';
    cchar_t cc;
    setcchar(&cc, glyph, a, pair, nullptr);
    mvadd_wch(row, col, &cc);
}

void Terminal::draw_status() {
    status_dirty_ = false;
    const int row = LINES > pc::Screen::kRows ? pc::Screen::kRows : (prefix_ ? pc::Screen::kRows - 1 : -1);
    if (row < 0) return;
    const char* text = prefix_ ? kPrefixHelp : kHint;
    attr_t a = prefix_ ? A_REVERSE : A_DIM;
    move(row, 0);
    clrtoeol();
    attron(a);
    mvaddnstr(row, 0, text, pc::Screen::kCols);
    attroff(a);
}

void Terminal::render(pc::Machine& m) {
    if (too_small_) return;
    const pc::Screen s = bios::read_screen(m);
    const bool all = redraw_all_ || s.blink != shown_.blink || s.mode != shown_.mode || s.text != shown_.text;
    bool changed = all;
    for (int r = 0; r < pc::Screen::kRows; ++r) {
        for (int c = 0; c < pc::Screen::kCols; ++c) {
            const pc::Cell& now = s.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
            const pc::Cell& was = shown_.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
            if (all || now.ch != was.ch || now.attr != was.attr) {
                draw_cell(r, c, now, s);
                changed = true;
            }
        }
    }
    if (status_dirty_) {
        draw_status();
        changed = true;
    }
    const bool visible = s.text && s.cursor_visible && s.cursor_row >= 0 && s.cursor_row < pc::Screen::kRows &&
                         s.cursor_col >= 0 && s.cursor_col < pc::Screen::kCols && !prefix_;
    if (visible != cursor_shown_ || s.cursor_row != shown_.cursor_row || s.cursor_col != shown_.cursor_col)
        changed = true;
    if (visible != cursor_shown_) curs_set(visible ? 1 : 0);
    cursor_shown_ = visible;
    shown_ = s;
    redraw_all_ = false;
    if (!changed) return;
    if (visible) move(s.cursor_row, s.cursor_col);
    refresh();
}

void Terminal::check_signal() {
    if (int sig = pending_stop_signal())
        throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "stopped by signal " + std::to_string(sig));
}

void Terminal::queue(const Key& k) {
    if (queue_.size() >= kQueueMax) {
        beep();  // the keyboard's buffer is full, as on the PC
        return;
    }
    queue_.push_back(k);
}

bool Terminal::deliver(pc::Machine& m) {
    if (queue_.empty()) return false;
    const Key k = queue_.front();
    queue_.pop_front();
    if (k.special)
        pc::press_special(m, *k.special);
    else
        pc::type_key(m, k.code);
    return true;
}

void Terminal::prefix_command(pc::Machine& m, uint32_t ch, bool function_key) {
    (void)m;
    prefix_ = false;
    status_dirty_ = true;
    if (LINES <= pc::Screen::kRows) redraw_all_ = true;  // the help covered the last row
    if (function_key) return;
    switch (ch) {
        case 'q':
        case 'Q':
            throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "powered off from the keyboard");
        case 'b':
        case 'B': queue(Key{0, pc::SpecialKey::CtrlBreak}); break;
        case 'a':
        case 'A': queue(Key{0, pc::SpecialKey::AltAlone}); break;
        case 'r':
        case 'R': queue(Key{0, pc::SpecialKey::CtrlAltDel}); break;
        case ']':
        case kPrefixChar: queue(Key{0x1B1D, std::nullopt}); break;
        case 'h':
        case 'H':
        case '?':
            prefix_ = true;  // the help stays up until a command is chosen
            break;
        default: break;
    }
}

void Terminal::take(pc::Machine& m, uint32_t ch, bool function_key) {
    if (function_key && ch == static_cast<uint32_t>(KEY_RESIZE)) {
        check_size();
        return;
    }
    if (prefix_) {
        prefix_command(m, ch, function_key);
        return;
    }
    if (!function_key && ch == kPrefixChar) {
        prefix_ = true;
        status_dirty_ = true;
        if (too_small_) return;
        draw_status();
        refresh();
        return;
    }
    std::optional<uint16_t> code;
    if (function_key) {
        code = key_for_terminal_code(static_cast<int>(ch));
        for (const auto& [c, bios] : extra_codes_)
            if (!code && static_cast<uint32_t>(c) == ch) code = bios;
    } else {
        code = key_for_terminal_char(ch);
    }
    if (code) queue(Key{*code, std::nullopt});
}

void Terminal::read_input(pc::Machine& m, int timeout_ms) {
    const uint64_t deadline = m.now() + static_cast<uint64_t>(std::max(timeout_ms, 0)) * 1'000'000;
    for (;;) {
        bool any = false;
        wint_t ch = 0;
        for (int rc; (rc = wget_wch(stdscr, &ch)) != ERR;) {
            any = true;
            take(m, static_cast<uint32_t>(ch), rc == KEY_CODE_YES);
        }
        check_signal();
        const uint64_t now = m.now();
        if (any || now >= deadline) return;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>((deadline - now + 999'999) / 1'000'000));
        check_signal();
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN))
            throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "the terminal went away");
        // Readable, interrupted (a resize) or timed out: read and look again.
    }
}

void Terminal::poll(pc::Machine& m) {
    read_input(m, 0);
    deliver(m);
    render(m);
}

bool Terminal::idle(pc::Machine& m, uint64_t due_ns, pc::WaitKind) {
    check_signal();
    render(m);
    if (deliver(m)) return true;
    const uint64_t now = m.now();
    if (due_ns <= now) {
        // Software polls the keyboard: look at the terminal at most once a millisecond.
        if (now - last_look_ns_ < 1'000'000) return false;
        last_look_ns_ = now;
        read_input(m, 0);
        return deliver(m);
    }
    const uint64_t ms = (due_ns - now + 999'999) / 1'000'000;
    read_input(m, static_cast<int>(std::min<uint64_t>(ms, 1000)));
    render(m);
    return deliver(m);
}

void Terminal::bell(pc::Machine&) { beep(); }

}  // namespace kmqt::frontend
