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

#include "platform/bios/display.h"
#include "platform/frontend/cp437.h"
#include "platform/frontend/screen_dump.h"
#include "platform/frontend/terminal_guard.h"
#include "platform/frontend/terminal_keys.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"

namespace kmqt::frontend {

namespace {

// PC colour numbers (blue is 1, red 4) to the terminal's (ANSI: red is 1, blue 4).
constexpr short kAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                            COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr const char* kHint = "Ctrl-] q: power off and quit   Ctrl-] h: keys a terminal cannot send";
constexpr const char* kPrefixHelp = "Ctrl-] + q quit  b Ctrl-Break  a Alt  r Ctrl-Alt-Del  ] Ctrl-]  s screen dump";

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

int view_top(int top, int rows, int cursor_row) {
    if (cursor_row < 0 || cursor_row >= pc::Screen::kRows) return top;
    if (cursor_row < top) return cursor_row;
    if (cursor_row >= top + rows) return cursor_row - rows + 1;
    return top;
}

short color_pair(int fg, int bg, int colors) {
    const int i = bg * colors + fg, grey_on_black = 7;
    if (i == grey_on_black) return 0;
    return static_cast<short>(i < grey_on_black ? i + 1 : i);
}

Terminal::Terminal(std::filesystem::path dump_dir) : dump_dir_(std::move(dump_dir)) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
        throw TerminalError("standard input and output must be a terminal");
    // Only the character type follows the user's locale: numbers and messages stay as they are.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    const char* term_env = std::getenv("TERM");
    const std::string term = term_env ? term_env : "";
    guard_terminal(STDIN_FILENO);
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) {
        release_terminal();
        throw TerminalError(
            "the terminal type TERM=" + term +
            " is unknown here (no terminfo entry); run with TERM=xterm, or headless with --script FILE");
    }
    set_term(screen);
    // A terminal that cannot place the cursor (TERM=dumb, a printing terminal) cannot show a
    // screen: drawing would only scroll garbage.
    if (cap("cup").empty()) {
        endwin();
        delscreen(screen);
        release_terminal();
        throw TerminalError("the terminal TERM=" + term +
                            " cannot place the cursor, so it cannot show the PC's screen; run in a terminal such "
                            "as xterm, or headless with --script FILE");
    }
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
    // https://no-color.org: NO_COLOR set and not empty asks for no colours at all.
    const char* no_color = std::getenv("NO_COLOR");
    if ((no_color && *no_color) || !has_colors()) return;
    start_color();
    // Pair 0 is the terminal's own; it is asked to be the PC's normal grey on black, so that
    // the 64 pairs of an 8-colour terminal (xterm, screen, the Linux console) hold all 64
    // combinations: grey on black as pair 0, the other 63 as pairs 1-63.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS >= 256)
        colors_ = 16;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64)
        colors_ = 8;
    else
        return;
    for (int bg = 0; bg < colors_; ++bg)
        for (int fg = 0; fg < colors_; ++fg)
            if (short pair = color_pair(fg, bg, colors_))
                init_pair(pair, static_cast<short>(kAnsi[fg & 7] + (fg & 8)),
                          static_cast<short>(kAnsi[bg & 7] + (bg & 8)));
}

void Terminal::check_size() {
    const bool small = LINES < pc::Screen::kRows - 1 || COLS < pc::Screen::kCols;
    if (small) {
        erase();
        std::string msg =
            "kmqt shows the PC's screen of 80 columns and 25 lines (24 will do); make this "
            "terminal at least 80 x 24 (it has " +
            std::to_string(COLS) + " x " + std::to_string(LINES) + "). Keys wait until then. Ctrl-] q quits.";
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
    rows_ = std::min(LINES, pc::Screen::kRows);
    top_ = std::min(top_, pc::Screen::kRows - rows_);
    redraw_all_ = true;
    shown_status_.clear();
}

void Terminal::draw_cell(int row, int col, const pc::Cell& cell, const pc::Screen& s) {
    int fg = cell.attr & 0x0F;
    int bg = (cell.attr >> 4) & (s.blink ? 0x07 : 0x0F);
    attr_t a = A_NORMAL;
    if (s.blink && (cell.attr & 0x80)) a |= A_BLINK;
    if (s.mode == 7) {
        // The monochrome adapter: 70h is reverse, 01h underlined, 00h and 08h hidden.
        const int base = cell.attr & 0x77;
        if (base == 0x70)
            fg = 0, bg = 7;
        else if (base == 0x00)
            fg = bg = 0;
        else
            fg = 7 | (fg & 8), bg = 0;
        if ((cell.attr & 0x07) == 0x01 && base != 0x70) a |= A_UNDERLINE;
    }
    short pair = 0;
    switch (colors_) {
        case 16: pair = color_pair(fg, bg, colors_); break;
        case 8:
            // Eight colours: the bright ones as bold, bright backgrounds as their dark colour.
            pair = color_pair(fg & 7, bg & 7, colors_);
            if (fg & 8) a |= A_BOLD;
            break;
        default:
            if ((bg & 7) != 0 && (fg & 7) == 0) a |= A_REVERSE;
            if (fg & 8) a |= A_BOLD;
            break;
    }
    wchar_t glyph[2] = {
        utf8_ ? static_cast<wchar_t>(cp437_to_unicode(cell.ch)) : static_cast<wchar_t>(ascii_fallback(cell.ch)), L'\0'};
    if (!s.text) glyph[0] = L' ';
    cchar_t cc;
    setcchar(&cc, glyph, a, pair, nullptr);
    mvadd_wch(row, col, &cc);
}

std::string Terminal::status_text(uint64_t now) const {
    if (prefix_) return kPrefixHelp;
    if (!note_.empty() && now < note_end_) return note_;
    // With a row of its own the hint stays; over the screen only for the first moments.
    if (LINES > pc::Screen::kRows || (hint_ && (hint_end_ == 0 || now < hint_end_))) return kHint;
    return {};
}

int Terminal::status_row() const { return LINES > pc::Screen::kRows ? pc::Screen::kRows : LINES - 1; }

void Terminal::follow_cursor(const pc::Screen& s) {
    if (rows_ >= pc::Screen::kRows || !s.cursor_visible) return;
    const int top = view_top(top_, rows_, s.cursor_row);
    if (top != top_) {
        top_ = top;
        redraw_all_ = true;
    }
}

void Terminal::render(pc::Machine& m) {
    if (too_small_) return;
    const uint64_t now = m.now();
    if (hint_end_ == 0) hint_end_ = now + kHintNs;
    const pc::Screen s = bios::read_screen(m);
    follow_cursor(s);
    const std::string status = status_text(now);
    const bool over = status_row() < rows_;                   // the status line covers the last row shown
    if (status != shown_status_ && over) redraw_all_ = true;  // rare: put the row under it back
    const bool all = redraw_all_ || s.blink != shown_.blink || s.mode != shown_.mode || s.text != shown_.text;
    bool changed = all;
    // A sign at the edge of a hidden row: beside the screen when there is a column to spare.
    const int sign_col = COLS > pc::Screen::kCols ? pc::Screen::kCols : pc::Screen::kCols - 1;
    const int sign_row = rows_ == pc::Screen::kRows ? -1 : top_ > 0 ? 0 : rows_ - 1;
    for (int t = 0; t < rows_; ++t) {
        if (over && t == status_row() && !status.empty()) continue;
        const size_t r = static_cast<size_t>(t + top_);
        for (int c = 0; c < pc::Screen::kCols; ++c) {
            if (t == sign_row && c == sign_col) continue;
            const pc::Cell& now_cell = s.cells[r][static_cast<size_t>(c)];
            const pc::Cell& was = shown_.cells[r][static_cast<size_t>(c)];
            if (all || now_cell.ch != was.ch || now_cell.attr != was.attr) {
                draw_cell(t, c, now_cell, s);
                changed = true;
            }
        }
    }
    if (all && sign_row >= 0 && !(over && sign_row == status_row() && !status.empty())) {
        attron(A_REVERSE);
        mvaddstr(sign_row, sign_col, utf8_ ? (top_ > 0 ? "\u2191" : "\u2193") : (top_ > 0 ? "^" : "v"));
        attroff(A_REVERSE);
    }
    if (all || status != shown_status_) {
        const int row = status_row();
        if (!over) {
            move(row, 0);
            clrtoeol();
        }
        if (!status.empty()) {
            const attr_t a = prefix_ || over ? A_REVERSE : A_DIM;
            attron(a);
            std::string line = status;
            if (over) line.resize(pc::Screen::kCols, ' ');
            mvaddnstr(row, 0, line.c_str(), pc::Screen::kCols);
            attroff(a);
        }
        shown_status_ = status;
        changed = true;
    }
    const int crow = s.cursor_row - top_;
    const bool visible = s.text && s.cursor_visible && crow >= 0 && crow < rows_ && s.cursor_col >= 0 &&
                         s.cursor_col < pc::Screen::kCols && !prefix_;
    if (visible != cursor_shown_ || s.cursor_row != shown_.cursor_row || s.cursor_col != shown_.cursor_col)
        changed = true;
    if (visible != cursor_shown_) curs_set(visible ? 1 : 0);
    cursor_shown_ = visible;
    shown_ = s;
    redraw_all_ = false;
    if (!changed) return;
    if (visible) move(crow, s.cursor_col);
    refresh();
}

void Terminal::dump_screen(pc::Machine& m) {
    try {
        const std::filesystem::path p = write_screen_new(dump_dir_, "screen", bios::read_screen(m));
        note_ = "screen written to " + p.string();
    } catch (const std::exception& e) {
        note_ = e.what();
    }
    note_end_ = m.now() + kNoteNs;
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
    const bool held = help_held_;
    prefix_ = help_held_ = false;
    if (function_key) return;
    // While the terminal is too small nothing reaches the machine unseen; only quitting works.
    const bool keys_ok = !too_small_;
    switch (ch) {
        case 'q':
        case 'Q': throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "powered off from the keyboard");
        case 'b':
        case 'B':
            if (keys_ok) queue(Key{0, pc::SpecialKey::CtrlBreak});
            break;
        case 'a':
        case 'A':
            if (keys_ok) queue(Key{0, pc::SpecialKey::AltAlone});
            break;
        case 'r':
        case 'R':
            if (keys_ok) queue(Key{0, pc::SpecialKey::CtrlAltDel});
            break;
        case kPrefixChar:
            // The held help line reads "Ctrl-] + q quit ...": a Ctrl-] typed then begins the
            // command the user reads there, and is not typed into the machine.
            if (held) {
                prefix_ = help_held_ = true;
                break;
            }
            [[fallthrough]];
        case ']':
            if (keys_ok) queue(Key{0x1B1D, std::nullopt});
            break;
        case 's':
        case 'S':
            if (keys_ok) dump_screen(m);
            break;
        case 'h':
        case 'H':
        case '?':
            prefix_ = help_held_ = true;  // the help stays up until a command is chosen
            break;
        default: break;
    }
}

void Terminal::take(pc::Machine& m, uint32_t ch, bool function_key) {
    if (function_key && ch == static_cast<uint32_t>(KEY_RESIZE)) {
        check_size();
        return;
    }
    hint_ = false;  // the user has found the keyboard
    if (prefix_) {
        prefix_command(m, ch, function_key);
        return;
    }
    if (!function_key && ch == kPrefixChar) {
        prefix_ = true;
        return;
    }
    if (too_small_) {
        beep();  // the screen cannot be seen: the key is not typed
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
    // The speaker: the terminal's bell once for each time it was switched on since the last look.
    if (m.sysboard.speaker_starts() != speaker_starts_) beep();
    speaker_starts_ = m.sysboard.speaker_starts();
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
