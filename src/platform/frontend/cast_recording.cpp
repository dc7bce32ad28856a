// The recording: screens compared with the last one written, the changes as ANSI sequences in
// JSON lines, times from the machine's clock.
#include "platform/frontend/cast_recording.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "platform/bios/display.h"
#include "platform/frontend/cp437.h"
#include "platform/frontend/json_text.h"
#include "platform/pc/machine.h"

namespace kmqt::frontend {

namespace {

// PC colour numbers (blue 1, red 4) to the ANSI ones (red 1, blue 4).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The SGR of a cell as the adapter shows it (the monochrome one: reverse, hidden, underlined).
std::string sgr(uint8_t attr, const pc::Screen& s) {
    // Bit 7 belongs to the background when blinking is off and is masked out when it is on:
    // attribute 9Eh gives foreground 14 with background 9 or 1.
    int fg = attr & 0x0F, bg = (attr >> 4) & (s.blink ? 0x07 : 0x0F);
    bool underline = false;
    if (s.mode == 7) {
        // Bits 3 and 7 are masked out to choose the case, so F8h counts as reverse just as 70h
        // does. Attribute 09h falls to the last case: foreground 15, underlined.
        const int base = attr & 0x77;
        if (base == 0x70)
            fg = 0, bg = 7;
        else if (base == 0x00)
            fg = bg = 0;
        else
            fg = 7 | (fg & 8), bg = 0, underline = (attr & 7) == 1;
    }
    // In a graphics mode the cell bytes are no characters, and screen_changes writes blanks there;
    // one fixed colour pair keeps those blanks even.
    if (!s.text) fg = 7, bg = 0;
    // The leading 0 clears blink and underline left by the cell before. Foreground 12 on
    // background 1 gives 91;44, since kAnsi turns 4 into 1 and 1 into 4.
    std::string out = "\x1b[0;" + std::to_string((fg & 8 ? 90 : 30) + kAnsi[fg & 7]) + ";" +
                      std::to_string((bg & 8 ? 100 : 40) + kAnsi[bg & 7]);
    if (s.text && s.blink && (attr & 0x80)) out += ";5";
    if (underline) out += ";4";
    return out + "m";
}

// Takes positions from 0 and sends them from 1, so row kRows is the status row beneath the screen.
std::string move_to(int row, int col) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

}  // namespace

std::string screen_changes(const pc::Screen* before, const std::string& before_status, const pc::Screen& now,
                           const std::string& status) {
    // The same cell bytes look different once the mode or the meaning of bit 7 changes, so
    // comparing cells is not enough then and all are sent again.
    const bool all = !before || before->text != now.text || before->mode != now.mode || before->blink != now.blink;
    std::string out = before ? "" : "\x1b[?25l\x1b[H\x1b[2J";
    int row = -1, col = -1;  // where the terminal's cursor is, as far as is known
    std::string shown_sgr;
    bool changed = !before;
    for (int r = 0; r < pc::Screen::kRows; ++r) {
        for (int c = 0; c < pc::Screen::kCols; ++c) {
            const pc::Cell& cell = now.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
            if (!all) {
                const pc::Cell& was = before->cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
                // A skipped cell leaves row and col where they were, so the next changed cell
                // fails the test below and gets a cursor move. Changed neighbours share one move.
                if (was.ch == cell.ch && was.attr == cell.attr) continue;
            }
            changed = true;
            if (r != row || c != col) out += move_to(r, c);
            const std::string a = sgr(cell.attr, now);
            // shown_sgr starts empty on each call, so the first cell written sets its colours
            // whatever the terminal had before.
            if (a != shown_sgr) out += shown_sgr = a;
            append_utf8(out, now.text ? cp437_to_unicode(cell.ch) : U' ');
            row = r;
            col = c + 1;
            // Row -1 matches no real row and so forces a move before the next cell.
            if (col == pc::Screen::kCols) row = -1;  // at the edge the next character would wrap
        }
    }
    if (!before || status != before_status) {
        // The whole line is erased first, or the end of a longer old status would remain after a
        // shorter one.
        out += move_to(pc::Screen::kRows, 0) + "\x1b[0;1m\x1b[2K" + status.substr(0, pc::Screen::kCols);
        changed = true;
    }
    const bool cursor = now.text && now.cursor_visible && now.cursor_row >= 0 && now.cursor_row < pc::Screen::kRows &&
                        now.cursor_col >= 0 && now.cursor_col < pc::Screen::kCols;
    const bool cursor_moved = !before || before->cursor_row != now.cursor_row || before->cursor_col != now.cursor_col ||
                              before->cursor_visible != now.cursor_visible || before->text != now.text;
    // A cursor that moved over unchanged cells still counts as a change. The empty result makes
    // event write no line.
    if (!changed && !cursor_moved) return {};
    // Leaves the terminal in its default colours, then puts the cursor back where the PC has it,
    // since drawing has moved it.
    out += "\x1b[0m";
    if (cursor) out += move_to(now.cursor_row, now.cursor_col);
    out += cursor ? "\x1b[?25h" : "\x1b[?25l";
    return out;
}

// Keeps a reference to `inner`, which must outlive this object. The header is flushed and the
// stream checked at once, so a file that cannot take it fails here and not in mid-session.
CastRecording::CastRecording(pc::FrontEnd& inner, const std::filesystem::path& path, bool timestamp)
    : inner_(inner), path_(path), out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) throw std::runtime_error("cannot write the recording " + path.string());
    std::string header =
        "{\"version\": 2, \"width\": " + std::to_string(kCastWidth) + ", \"height\": " + std::to_string(kCastHeight);
    if (timestamp) header += ", \"timestamp\": " + std::to_string(static_cast<long long>(std::time(nullptr)));
    header += ", \"title\": \"kmqt\", \"env\": {\"TERM\": \"xterm-256color\"}}\n";
    out_ << header;
    out_.flush();
    if (!out_) throw std::runtime_error("cannot write the recording " + path.string());
}

CastRecording::~CastRecording() { finish(); }

void CastRecording::finish() {
    if (!out_.is_open()) return;
    out_.close();
    // Closing flushes the stream, so a late write error shows up here. An earlier problem is kept,
    // as it tells where the recording stopped.
    if (!out_ && problem_.empty()) problem_ = "the recording " + path_.string() + " could not be written whole";
}

// Both looks and bells take their times here, as each call updates the state. If the last time was
// 5 s and the clock now says 1 s, base_ns_ grows by 5 s and the result is 6 s.
double CastRecording::seconds(pc::Machine& m) {
    const uint64_t now = m.now();
    if (now < machine_ns_) base_ns_ += machine_ns_;  // a new machine: its clock began again
    machine_ns_ = now;
    return static_cast<double>(base_ns_ + now) / 1e9;
}

void CastRecording::event(double at, const std::string& data) {
    if (!out_.is_open() || data.empty()) return;
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", at);
    out_ << "[" << time << ", \"o\", " << json_string(data) << "]\n";
    out_.flush();
    // A failed write ends the recording, not the session: the stream is closed, and look and event
    // then return at once.
    if (!out_) {
        problem_ = "the recording " + path_.string() + " stopped: it could not be written";
        out_.close();
    }
}

void CastRecording::look(pc::Machine& m) {
    if (!out_.is_open()) return;
    const pc::Screen s = bios::read_screen(m);
    std::string status;
    if (status_source_) {
        try {
            status = status_source_();
        } catch (const std::exception&) {}
    }
    const double at = seconds(m);
    // On the first look shown_ is empty, which makes screen_changes draw everything from a cleared
    // terminal. shown_ and shown_status_ must be replaced afterwards, as the next call works out
    // its differences from them.
    event(at, screen_changes(shown_ ? &*shown_ : nullptr, shown_status_, s, status));
    shown_ = s;
    shown_status_ = status;
}

void CastRecording::poll(pc::Machine& m) {
    // The inner front end goes first, so the look sees the machine as it left it.
    inner_.poll(m);
    look(m);
}

bool CastRecording::idle(pc::Machine& m, uint64_t due_ns, pc::WaitKind why) {
    // A wait, or software polling the keyboard: that at most once a millisecond.
    const uint64_t now = m.now();
    // The subtraction is unsigned: after a reset `now` is below looked_ns_, the difference wraps
    // to a huge number and the look takes place.
    if (due_ns > now || now - looked_ns_ >= kPollLookNs) {
        looked_ns_ = now;
        look(m);
    }
    const bool input = inner_.idle(m, due_ns, why);
    // The first look came before the inner call, so changes made during it are picked up here.
    if (input) look(m);
    return input;
}

void CastRecording::bell(pc::Machine& m) {
    inner_.bell(m);
    event(seconds(m), "\a");
}

}  // namespace kmqt::frontend
