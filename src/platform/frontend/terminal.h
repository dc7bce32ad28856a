// The interactive front end: the 80 x 25 PC screen in a terminal (ncursesw) and the keyboard.
// It renders video memory as read_screen() gives it and types keys; nothing more. Interactive
// time follows the host clock, so idle() blocks on the terminal until a key or the due time.
#pragma once
#include <cstdint>
#include <deque>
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

class Terminal final : public pc::FrontEnd {
public:
    static constexpr size_t kQueueMax = 16;  // keys typed ahead of the machine, as a keyboard holds

    // Takes over the terminal on standard input and output; throws TerminalError when it cannot.
    Terminal();
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Gives the terminal back (also done by the destructor). Safe to call twice.
    void end();

    void poll(pc::Machine& m) override;
    bool idle(pc::Machine& m, uint64_t due_ns, pc::WaitKind why) override;
    void bell(pc::Machine& m) override;

private:
    enum class ColorMode { Mono, Eight, Sixteen };
    void setup_colors();
    void check_size();
    void render(pc::Machine& m);
    void draw_cell(int row, int col, const pc::Cell& cell, const pc::Screen& s);
    void draw_status();
    // Reads what the terminal has (waiting up to timeout_ms for the first key, -1: no wait).
    void read_input(pc::Machine& m, int timeout_ms);
    void take(pc::Machine& m, uint32_t ch, bool function_key);
    void prefix_command(pc::Machine& m, uint32_t ch, bool function_key);
    void queue(const Key& k);
    bool deliver(pc::Machine& m);
    void check_signal();

    bool active_ = false;
    bool utf8_ = true;
    ColorMode colors_ = ColorMode::Mono;
    bool too_small_ = false;
    bool redraw_all_ = true;
    bool prefix_ = false;
    bool status_dirty_ = true;
    pc::Screen shown_{};
    bool cursor_shown_ = false;
    std::deque<Key> queue_;
    std::vector<std::pair<int, uint16_t>> extra_codes_;  // terminal-specific codes (Ctrl-arrows)
    uint64_t last_look_ns_ = 0;                          // host time of the last non-blocking look
};

}  // namespace kmqt::frontend
