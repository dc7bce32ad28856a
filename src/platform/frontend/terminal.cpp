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
// The prefix's keys, in two lines (terminal_commands.cpp carries them out).
constexpr const char* kPrefixHelp[] = {
    "Ctrl-] + q quit  b Ctrl-Break  a Alt  r Ctrl-Alt-Del  ] Ctrl-]  s screen dump",
    "         p picture  f set a fault  + faster  - slower  z pause  h keep this help",
};
constexpr const char* kPausedNote = "paused: the machine stands still; Ctrl-] z goes on";
constexpr const char* kTitle = "kmqt";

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

// The processor clocks the speed keys step through, in kHz: the first PCs, the AT's 6 and 8 MHz,
// the clocks of later PCs, and beyond.
constexpr uint32_t kClocksKhz[] = {1000,  2000,  4770,  6000,  8000,  10000,  12000,  16000,  20000,
                                   25000, 33000, 40000, 50000, 66000, 100000, 200000, 400000, 800000};

// The terminal's own xterm title stack: kept across the run, given back at the end.
constexpr const char* kPushTitle = "\x1b[22;2t";
constexpr const char* kPopTitle = "\x1b[23;2t";
std::string set_title_sequence(const std::string& text) { return "\x1b]2;" + text + "\x07"; }

void write_out(const std::string& bytes) {
    std::fputs(bytes.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

uint32_t next_clock_hz(uint32_t hz, bool faster) {
    if (faster) {
        for (uint32_t khz : kClocksKhz)
            if (khz * 1000 > hz) return khz * 1000;
    } else {
        for (auto it = std::rbegin(kClocksKhz); it != std::rend(kClocksKhz); ++it)
            if (*it * 1000 < hz) return *it * 1000;
    }
    return hz;
}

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
    // A terminal without an alternate screen (the Linux console, a VT100) would keep the PC's
    // screen after the run: it is wiped at the end instead.
    clear_at_end_ = cap("rmcup").empty();
    xterm_title_ = tigetflag(const_cast<char*>("XT")) > 0;
    set_terminal_reset_sequence(cap("sgr0") + cap("cnorm") + cap("rmkx") + cap("rmcup") +
                                (clear_at_end_ ? cap("clear") : "\r\n"));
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
    restore_title();
    curs_set(1);
    endwin();
    if (clear_at_end_) {
        putp(cap("clear").c_str());
        std::fflush(stdout);
    }
    release_terminal();
}

void Terminal::set_status_source(StatusSource source) {
    status_source_ = std::move(source);
    if (!status_source_) run_status_.clear();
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
            std::to_string(COLS) + " x " + std::to_string(LINES) +
            "). Until then keys typed do not reach the PC. Ctrl-] q quits.";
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
    shown_panel_.clear();
    shown_panel_top_ = -1;
    shown_run_.clear();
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

// A line of the terminal's own (ASCII): `pad` fills it to the screen's width, as over the
// screen, where it must cover the PC's row; else the rest of the terminal's row is cleared.
void Terminal::draw_line(int row, const std::string& text, unsigned attr, bool pad) {
    std::string line = text.substr(0, pc::Screen::kCols);
    if (pad) line.resize(pc::Screen::kCols, ' ');
    move(row, 0);
    if (!pad) clrtoeol();
    attron(attr);
    mvaddnstr(row, 0, line.c_str(), pc::Screen::kCols);
    attroff(attr);
}

Terminal::Panel Terminal::panel(uint64_t now, std::vector<PanelLine>& lines) const {
    lines.clear();
    if (prompt_open_) return Panel::Prompt;  // its lines need the machine: render() asks for them
    if (prefix_) {
        for (const char* l : kPrefixHelp) lines.push_back({l, true});
        return Panel::Help;
    }
    if (paused_) {
        lines.push_back({kPausedNote, true});
        return Panel::Note;
    }
    if (!note_.empty() && now < note_end_) {
        lines.push_back({note_, LINES <= pc::Screen::kRows});
        return Panel::Note;
    }
    // With a row of its own the hint stays; over the screen only for the first moments.
    if (LINES > pc::Screen::kRows || (hint_ && (hint_end_ == 0 || now < hint_end_))) {
        lines.push_back({kHint, LINES <= pc::Screen::kRows});
        return Panel::Hint;
    }
    return Panel::None;
}

void Terminal::follow_cursor(const pc::Screen& s) {
    if (rows_ >= pc::Screen::kRows || !s.cursor_visible) return;
    const int top = view_top(top_, rows_, s.cursor_row);
    if (top != top_) {
        top_ = top;
        redraw_all_ = true;
    }
}

void Terminal::show_title(const std::string& text) {
    if (!xterm_title_ || text == shown_title_) return;
    std::string seq;
    if (!title_pushed_) {
        // The user's title comes back at the end (and at once where a terminal lacks the stack,
        // kmqt's own name is what stays).
        seq += kPushTitle;
        title_pushed_ = true;
        set_terminal_reset_sequence(cap("sgr0") + cap("cnorm") + cap("rmkx") + set_title_sequence(kTitle) + kPopTitle +
                                    cap("rmcup") + (clear_at_end_ ? cap("clear") : "\r\n"));
    }
    if (text.empty())
        seq += set_title_sequence(kTitle) + kPopTitle + kPushTitle;
    else
        seq += set_title_sequence(text);
    write_out(seq);
    shown_title_ = text;
}

void Terminal::restore_title() {
    if (!title_pushed_) return;
    write_out(set_title_sequence(kTitle) + kPopTitle);
    title_pushed_ = false;
    shown_title_.clear();
}

void Terminal::look_at_status(pc::Machine&) {
    if (!status_source_) return;
    try {
        run_status_ = status_source_();
    } catch (const std::exception&) {
        run_status_.clear();  // the program's memory is not there to read (between power-ons)
    }
}

void Terminal::render(pc::Machine& m) {
    if (too_small_) return;
    const uint64_t now = m.now();
    if (hint_end_ == 0) hint_end_ = now + kHintNs;
    const pc::Screen s = bios::read_screen(m);
    follow_cursor(s);

    // The bottom of the terminal: the panel (help, prompt, a note, the hint) on its last lines,
    // the line about what runs on the row below the screen; without such a row, in the title.
    std::vector<PanelLine> lines;
    const Panel kind = panel(now, lines);
    if (kind == Panel::Prompt) prompt_lines(m, lines);
    const int run_row = LINES > pc::Screen::kRows ? pc::Screen::kRows : -1;
    int panel_top = LINES - static_cast<int>(lines.size());
    bool run_shown = run_row >= 0 && !run_status_.empty();
    if (run_shown && panel_top <= run_row) {
        if (kind == Panel::Hint) {
            lines.clear();  // what runs matters more than the hint
            panel_top = LINES;
        } else {
            run_shown = false;  // a note or the help for a moment
        }
    }
    show_title(run_row < 0 ? run_status_ : "");
    std::vector<std::string> texts;
    for (const PanelLine& l : lines) texts.push_back(l.text);
    const int covered_from = std::min(panel_top, rows_);  // the first PC row under the panel
    if (texts != shown_panel_ || panel_top != shown_panel_top_) {
        // The rows it covered come back; those it covers now are drawn over.
        if (std::min(shown_panel_top_ < 0 ? LINES : shown_panel_top_, rows_) < rows_ || covered_from < rows_)
            redraw_all_ = true;
    }
    const bool all = redraw_all_ || s.blink != shown_.blink || s.mode != shown_.mode || s.text != shown_.text;
    bool changed = all;
    // A sign at the edge of a hidden row: beside the screen when there is a column to spare.
    const int sign_col = COLS > pc::Screen::kCols ? pc::Screen::kCols : pc::Screen::kCols - 1;
    const int sign_row = rows_ == pc::Screen::kRows ? -1 : top_ > 0 ? 0 : rows_ - 1;
    for (int t = 0; t < covered_from; ++t) {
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
    if (all && sign_row >= 0 && sign_row < covered_from) {
        attron(A_REVERSE);
        mvaddstr(sign_row, sign_col, utf8_ ? (top_ > 0 ? "\u2191" : "\u2193") : (top_ > 0 ? "^" : "v"));
        attroff(A_REVERSE);
    }
    const std::string run_text = run_shown ? run_status_ : "";
    if (run_row >= 0 && run_row < panel_top && (all || run_row_stale_ || run_text != shown_run_)) {
        draw_line(run_row, run_text, A_BOLD, false);
        shown_run_ = run_text;
        run_row_stale_ = false;
        changed = true;
    }
    if (all || texts != shown_panel_ || panel_top != shown_panel_top_) {
        for (int row = std::max(rows_, shown_panel_top_ < 0 ? LINES : shown_panel_top_); row < panel_top; ++row)
            if (row != run_row) draw_line(row, "", A_NORMAL, false);  // what the panel left below the screen
        for (size_t i = 0; i < lines.size(); ++i) {
            const int row = panel_top + static_cast<int>(i);
            draw_line(row, lines[i].text, lines[i].strong ? A_REVERSE : A_DIM, row < rows_);
        }
        shown_panel_ = texts;
        shown_panel_top_ = panel_top;
        if (panel_top <= run_row) run_row_stale_ = true;  // covered: drawn again once uncovered
        changed = true;
    }
    // The cursor: in the prompt while it is open, else the PC's where it shows.
    int crow = s.cursor_row - top_, ccol = s.cursor_col;
    bool visible = s.text && s.cursor_visible && crow >= 0 && crow < covered_from && ccol >= 0 &&
                   ccol < pc::Screen::kCols && !prefix_;
    if (kind == Panel::Prompt && !prefix_ && !lines.empty()) {
        crow = LINES - 1;
        ccol = std::min(static_cast<int>(lines.back().text.size()), pc::Screen::kCols - 1);
        visible = true;
    }
    if (visible != cursor_shown_ || crow != shown_.cursor_row - top_ || ccol != shown_.cursor_col) changed = true;
    if (visible != cursor_shown_) curs_set(visible ? 1 : 0);
    cursor_shown_ = visible;
    shown_ = s;
    shown_.cursor_row = crow + top_;
    shown_.cursor_col = ccol;
    redraw_all_ = false;
    if (!changed) return;
    if (visible) move(crow, ccol);
    refresh();
}

void Terminal::check_signal() {
    if (int sig = pending_stop_signal())
        throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "stopped by signal " + std::to_string(sig));
}

void Terminal::read_input(pc::Machine& m, int timeout_ms) {
    const uint64_t deadline = pc::host_clock_ns() + static_cast<uint64_t>(std::max(timeout_ms, 0)) * 1'000'000;
    for (;;) {
        bool any = false;
        wint_t ch = 0;
        for (int rc; (rc = wget_wch(stdscr, &ch)) != ERR;) {
            any = true;
            // A terminal sends Alt with a key as Esc and the key at once: one key, not two.
            if (rc == OK && ch == 0x1B) {
                wint_t next = 0;
                const int rc2 = wget_wch(stdscr, &next);
                if (rc2 == OK && key_for_terminal_alt(static_cast<uint32_t>(next))) {
                    take(m, static_cast<uint32_t>(next), false, true);
                    continue;
                }
                take(m, 0x1B, false);
                if (rc2 == ERR) break;
                ch = next;
                rc = rc2;
            }
            take(m, static_cast<uint32_t>(ch), rc == KEY_CODE_YES);
        }
        check_signal();
        const uint64_t now = pc::host_clock_ns();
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
    if (clock_hz_ && m.config().cpu_hz != clock_hz_) m.set_cpu_hz(clock_hz_);  // after a reboot too
    read_input(m, 0);
    if (paused_) hold(m);
    look_at_status(m);
    deliver(m);
    render(m);
    // The speaker: the terminal's bell once for each time it was switched on since the last look.
    if (m.sysboard.speaker_starts() != speaker_starts_) beep();
    speaker_starts_ = m.sysboard.speaker_starts();
}

bool Terminal::idle(pc::Machine& m, uint64_t due_ns, pc::WaitKind) {
    check_signal();
    if (paused_) hold(m);
    look_at_status(m);
    render(m);
    if (deliver(m)) return true;
    const uint64_t now = m.now();
    if (due_ns <= now) {
        // Software polls the keyboard: look at the terminal at most once a millisecond.
        const uint64_t host = pc::host_clock_ns();
        if (host - last_look_ns_ < 1'000'000) return false;
        last_look_ns_ = host;
        read_input(m, 0);
        if (paused_) hold(m);
        return deliver(m);
    }
    const uint64_t ms = (due_ns - now + 999'999) / 1'000'000;
    read_input(m, static_cast<int>(std::min<uint64_t>(ms, 1000)));
    if (paused_) hold(m);
    render(m);
    return deliver(m);
}

void Terminal::bell(pc::Machine&) { beep(); }

}  // namespace kmqt::frontend
