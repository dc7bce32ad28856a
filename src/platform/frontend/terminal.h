// The interactive front end: the 80 x 25 PC screen in a terminal (ncursesw) and the keyboard.
// It renders video memory as read_screen() gives it and types keys; beside the screen (never on
// it) it shows what runs, on the row below or in the terminal's title. Interactive time follows
// the host clock, so idle() blocks on the terminal until a key or the due time. A terminal of 24
// rows shows a view of 24 that follows the cursor; one without a spare row shows the quit hint
// over the last row for the first seconds.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/config/faults.h"
#include "platform/frontend/bios_keys.h"
#include "platform/frontend/status_source.h"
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
// The processor clock the speed keys step to from `hz`: the next of a list of clocks (1 MHz,
// the AT's 6 and 8, on to 800 MHz) above it, or below it; `hz` itself at either end.
uint32_t next_clock_hz(uint32_t hz, bool faster);

class Terminal final : public pc::FrontEnd {
public:
    static constexpr size_t kQueueMax = 16;                // keys typed ahead of the machine, as a keyboard holds
    static constexpr uint64_t kHintNs = 5'000'000'000ull;  // the quit hint over the last row
    static constexpr uint64_t kNoteNs = 4'000'000'000ull;  // a note such as "screen written"

    // Takes over the terminal on standard input and output; throws TerminalError when it cannot
    // (not a terminal, an unknown one, or one that cannot place the cursor, such as TERM=dumb).
    // Ctrl-] s and Ctrl-] p write screen dumps and pictures into `dump_dir`.
    explicit Terminal(std::filesystem::path dump_dir);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Gives the terminal back (also done by the destructor). Safe to call twice.
    void end();
    // Where the line about what runs comes from (none: nothing is shown); looked at every tick.
    void set_status_source(StatusSource source);
    // The faults set with Ctrl-] f, for the next power-on of the run.
    const config::FaultsSet& faults_set() const { return faults_set_; }

    void poll(pc::Machine& m) override;
    bool idle(pc::Machine& m, uint64_t due_ns, pc::WaitKind why) override;
    void bell(pc::Machine& m) override;

private:
    // A line at the bottom of the terminal: below the screen where there is room, else over it.
    struct PanelLine {
        std::string text;
        bool strong = true;  // reverse video (else dim, as the hint below the screen)
    };
    enum class Panel { None, Hint, Note, Help, Prompt };

    // --- the screen (terminal.cpp) ---
    void setup_colors();
    void check_size();
    void render(pc::Machine& m);
    void draw_cell(int row, int col, const pc::Cell& cell, const pc::Screen& s);
    void draw_line(int row, const std::string& text, unsigned attr, bool pad);
    // What goes at the bottom now, and which kind of it.
    Panel panel(uint64_t now, std::vector<PanelLine>& lines) const;
    void follow_cursor(const pc::Screen& s);
    void show_title(const std::string& text);
    void restore_title();
    // Reads what the terminal has (waiting up to timeout_ms for the first key, 0: no wait).
    void read_input(pc::Machine& m, int timeout_ms);
    void check_signal();
    void look_at_status(pc::Machine& m);

    // --- keys and commands (terminal_commands.cpp) ---
    void take(pc::Machine& m, uint32_t ch, bool function_key, bool alt = false);
    void type_key(uint32_t ch, bool function_key, bool alt);
    void prefix_command(pc::Machine& m, uint32_t ch, bool function_key, bool alt);
    void prompt_key(pc::Machine& m, uint32_t ch, bool function_key);
    void prompt_lines(pc::Machine& m, std::vector<PanelLine>& lines) const;
    void set_fault(pc::Machine& m);
    void dump_screen(pc::Machine& m, bool picture);
    void change_clock(pc::Machine& m, bool faster);
    void note(pc::Machine& m, std::string text);
    void hold(pc::Machine& m);  // Ctrl-] z: the machine stands until Ctrl-] z again
    void queue(const Key& k);
    bool deliver(pc::Machine& m);

    std::filesystem::path dump_dir_;
    bool active_ = false;
    bool utf8_ = true;
    int colors_ = 0;  // 16, 8, or 0: bold and reverse video only
    bool too_small_ = false;
    bool redraw_all_ = true;
    bool prefix_ = false;
    bool help_held_ = false;        // Ctrl-] h: the help stays up for the next command
    int rows_ = pc::Screen::kRows;  // PC rows shown: 25, or 24 in a terminal of 24 lines
    int top_ = 0;                   // the first PC row shown
    bool hint_ = true;              // the quit hint, until the first key or kHintNs
    uint64_t hint_end_ = 0;         // machine time it goes (0: not yet rendered)
    std::string note_;
    uint64_t note_end_ = 0;
    std::vector<std::string> shown_panel_;  // what the bottom lines show now
    int shown_panel_top_ = -1;
    std::string shown_run_;       // the line about what runs, as shown below the screen
    bool run_row_stale_ = false;  // the panel covered that row meanwhile
    pc::Screen shown_{};
    bool cursor_shown_ = false;
    std::deque<Key> queue_;
    std::vector<std::pair<int, uint16_t>> extra_codes_;  // terminal-specific codes (Ctrl-arrows)
    uint64_t last_look_ns_ = 0;                          // host time of the last non-blocking look

    StatusSource status_source_;
    std::string run_status_;    // what the source said at the last look
    bool xterm_title_ = false;  // the terminal takes xterm's title sequences (terminfo XT)
    bool title_pushed_ = false;
    std::string shown_title_;
    bool clear_at_end_ = false;  // no alternate screen to leave: wipe the screen at the end

    config::FaultsSet faults_set_;
    bool prompt_open_ = false;  // Ctrl-] f: the fault prompt
    std::string prompt_;
    std::string prompt_message_;
    bool paused_ = false;
    uint32_t clock_hz_ = 0;        // the clock the speed keys chose (0: the profile's)
    uint32_t speaker_starts_ = 0;  // the speaker's starts as last looked at
};

}  // namespace kmqt::frontend
