// The interactive front end: the 80 x 25 PC screen in a terminal (ncursesw) and the keyboard.
// It renders video memory as read_screen() gives it and types keys; nothing more. Interactive
// time follows the host clock, so idle() blocks on the terminal until a key or the due time.
// A terminal of 24 rows shows a view of 24 that follows the cursor; one without a spare row
// shows the quit hint over the last row for the first seconds.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/frontend/bios_keys.h"
#include "platform/pc/frontend.h"
#include "platform/pc/screen.h"

namespace kmqt::frontend {

struct TerminalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The first PC row a view of `rows` rows shows (rows < 25), moved from `top` as little as keeps
// `cursor_row` in sight.
int view_top(int top, int rows, int cursor_row);
// The ncurses colour pair of a foreground and background among `colors` (8 or 16): pair 0 is
// grey on black, the other combinations fill pairs 1 to colors * colors - 1.
short color_pair(int fg, int bg, int colors);

class Terminal final : public pc::FrontEnd {
public:
    static constexpr size_t kQueueMax = 16;                // keys typed ahead of the machine, as a keyboard holds
    static constexpr uint64_t kHintNs = 5'000'000'000ull;  // the quit hint over the last row
    static constexpr uint64_t kNoteNs = 4'000'000'000ull;  // a note such as "screen written"

    // Takes over the terminal on standard input and output; throws TerminalError when it cannot
    // (not a terminal, an unknown one, or one that cannot place the cursor, such as TERM=dumb).
    // Ctrl-] s writes screen dumps into `dump_dir`.
    explicit Terminal(std::filesystem::path dump_dir);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Gives the terminal back (also done by the destructor). Safe to call twice.
    void end();

    void poll(pc::Machine& m) override;
    bool idle(pc::Machine& m, uint64_t due_ns, pc::WaitKind why) override;
    void bell(pc::Machine& m) override;

private:
    void setup_colors();
    void check_size();
    void render(pc::Machine& m);
    void draw_cell(int row, int col, const pc::Cell& cell, const pc::Screen& s);
    // The text for the status line now (the prefix help, a note, the hint), or "".
    std::string status_text(uint64_t now) const;
    int status_row() const;  // the terminal row it goes on: below the screen, or over the last row
    void follow_cursor(const pc::Screen& s);
    void dump_screen(pc::Machine& m);
    // Reads what the terminal has (waiting up to timeout_ms for the first key, -1: no wait).
    void read_input(pc::Machine& m, int timeout_ms);
    void take(pc::Machine& m, uint32_t ch, bool function_key);
    void prefix_command(pc::Machine& m, uint32_t ch, bool function_key);
    void queue(const Key& k);
    bool deliver(pc::Machine& m);
    void check_signal();

    std::filesystem::path dump_dir_;
    bool active_ = false;
    bool utf8_ = true;
    int colors_ = 0;  // 16, 8, or 0: bold and reverse video only
    bool too_small_ = false;
    bool redraw_all_ = true;
    bool prefix_ = false;
    bool help_held_ = false;        // Ctrl-] h: the help line stays up for the next command
    int rows_ = pc::Screen::kRows;  // PC rows shown: 25, or 24 in a terminal of 24 lines
    int top_ = 0;                   // the first PC row shown
    bool hint_ = true;              // the quit hint, until the first key or kHintNs
    uint64_t hint_end_ = 0;         // machine time it goes (0: not yet rendered)
    std::string note_;
    uint64_t note_end_ = 0;
    std::string shown_status_;  // what the status line shows now
    pc::Screen shown_{};
    bool cursor_shown_ = false;
    std::deque<Key> queue_;
    std::vector<std::pair<int, uint16_t>> extra_codes_;  // terminal-specific codes (Ctrl-arrows)
    uint64_t last_look_ns_ = 0;                          // host time of the last non-blocking look
    uint32_t speaker_starts_ = 0;                        // the speaker's starts as last looked at
};

}  // namespace kmqt::frontend
