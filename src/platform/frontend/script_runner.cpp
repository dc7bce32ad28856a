// Carrying out script commands at the moments the machine offers: timer ticks, keyboard polls,
// pauses and waits for a key. Every decision uses machine time only, so runs repeat exactly.
#include "platform/frontend/script_runner.h"

#include <ostream>

#include "platform/bios/display.h"
#include "platform/config/faults.h"
#include "platform/frontend/screen_dump.h"
#include "platform/frontend/screen_png.h"
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"
#include "platform/pc/stop.h"

namespace kmqt::frontend {

namespace {

// Plays a parsed script as a state machine driven by the machine's own calls. poll() and idle()
// both lead to advance(), which carries out as many commands as can finish at that moment and
// returns when one has to wait; the position, start time and key count stay in members until the
// next call. A true result means a key was just sent. The end of the script and an expired wait
// leave by throwing MachineStop, a screen file or fault that fails by ScriptError.
std::string seconds(uint64_t ns) { return std::to_string(ns / 1'000'000'000ull) + " s"; }

}  // namespace

// A replacement may leave only keys_on_the_way and screen_inputs unset; the runner calls the
// others without checking.
RunnerIo RunnerIo::machine() {
    RunnerIo io;
    io.type_key = pc::type_key;
    io.press_special = pc::press_special;
    io.buffer_empty = pc::keyboard_buffer_empty;
    io.keys_on_the_way = pc::keys_on_the_way;
    io.buffer_put = pc::keyboard_buffer_put;
    io.read_screen = bios::read_screen;
    io.screen_inputs = bios::screen_inputs;
    io.apply_fault = config::apply_fault;
    return io;
}

ScriptRunner::ScriptRunner(Script script, RunnerIo io, std::filesystem::path out_dir, std::ostream& notes)
    : script_(std::move(script)), io_(std::move(io)), out_dir_(std::move(out_dir)), notes_(notes) {}

// The result can be dropped: keys are typed only at a KeyWait, so a tick never yields true.
void ScriptRunner::poll(pc::Machine& m) { advance(m, Moment::Tick); }

bool ScriptRunner::idle(pc::Machine& m, uint64_t due_ns, pc::WaitKind why) {
    // A due time that is not in the future means the program is only polling, so it counts as a
    // Look even when it asks for a key.
    Moment at = due_ns <= m.now() ? Moment::Look : why == pc::WaitKind::Key ? Moment::KeyWait : Moment::Pause;
    return advance(m, at);
}

void ScriptRunner::fail(const Command& c, const std::string& why) {
    throw pc::MachineStop(pc::MachineStop::Kind::WaitFailed, printable(where(script_, c) + c.source + ": " + why));
}

bool ScriptRunner::screen_shows(pc::Machine& m, const Command& c) {
    if (io_.screen_inputs) {
        io_.screen_inputs(m, inputs_);
        // The position is part of the comparison because the next wait may seek another text on
        // the same screen. The swap below keeps both buffers' storage for later looks.
        if (looked_pos_ == pos_ && inputs_ == looked_inputs_) return looked_found_;
        looked_inputs_.swap(inputs_);
        looked_pos_ = pos_;
    }
    looked_found_ = screen_text_shows(m, c);
    return looked_found_;
}

bool ScriptRunner::screen_text_shows(pc::Machine& m, const Command& c) {
    const pc::Screen s = io_.read_screen(m);
    auto row_text = [&](int r) {
        std::string line(pc::Screen::kCols, ' ');
        for (int col = 0; col < pc::Screen::kCols; ++col) {
            uint8_t ch = s.cells[static_cast<size_t>(r)][static_cast<size_t>(col)].ch;
            line[static_cast<size_t>(col)] = static_cast<char>(ch == 0 ? ' ' : ch);  // 00h shows as a blank
        }
        return line;
    };
    if (c.kind == Command::Kind::WaitAt)
        return row_text(c.row).compare(static_cast<size_t>(c.col), c.text.size(), c.text) == 0;
    // Rows are searched one by one, so a text that runs over from one row to the next is not
    // found.
    for (int r = 0; r < pc::Screen::kRows; ++r)
        if (row_text(r).find(c.text) != std::string::npos) return true;
    return false;
}

ScriptRunner::Unrun ScriptRunner::unrun() const {
    Unrun u;
    size_t from = pos_;
    // A keys command whose last key is typed has done its part, even if the program never
    // settled again (the key reset the machine).
    if (from < script_.commands.size()) {
        const Command& c = script_.commands[from];
        // started_ matters here: key_ keeps the count of the previous command until the next one
        // begins. After three typed keys, a following keys command of three would otherwise look
        // done.
        if (c.kind == Command::Kind::Keys && started_ && key_ == c.keys.size()) ++from;
    }
    for (size_t i = from; i < script_.commands.size(); ++i) {
        const Command& c = script_.commands[i];
        if (c.kind == Command::Kind::End) continue;
        if (u.commands++ == 0) u.first_line = c.line;
        using K = Command::Kind;
        u.checks = u.checks || c.kind == K::Wait || c.kind == K::WaitAt || c.kind == K::Screen || c.kind == K::Picture;
    }
    return u;
}

bool ScriptRunner::advance(pc::Machine& m, Moment at) {
    // A machine call made below may come back into poll() or idle(). Such a nested call must not
    // move the script on, so it does nothing. Release clears the flag on exceptions too.
    if (busy_) return false;
    busy_ = true;
    struct Release {
        bool& b;
        ~Release() { b = false; }
    } release{busy_};

    using K = Command::Kind;
    // The program waits, and has every key typed so far: a chord's later bytes may still be on
    // their way while it waits between them.
    const bool on_the_way = io_.keys_on_the_way && io_.keys_on_the_way(m);
    const bool settled = (at == Moment::Pause || at == Moment::KeyWait) && !on_the_way;
    // Each pass returns, throws or finishes a command, so several commands can run at the same
    // machine time.
    for (;;) {
        if (pos_ >= script_.commands.size()) throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "the script ended");
        const Command& c = script_.commands[pos_];
        const uint64_t now = m.now();
        if (!started_) {
            started_ = true;
            rebase_ = false;
            since_ = now;
            last_look_ = now;
            key_ = 0;
            if (c.kind == K::Sleep) m.at(now + c.ns, nullptr);  // wake exactly when the sleep ends
        } else if (rebase_) {
            // After a restart the clock is behind since_, and the unsigned difference would wrap
            // to a huge value and exceed the limits at once. The current command's time therefore
            // counts from the new clock.
            rebase_ = false;
            since_ = now;
            last_look_ = now;
        }
        const uint64_t waited = now - since_;

        switch (c.kind) {
            case K::Keys:
                if (key_ < c.keys.size()) {
                    if (at == Moment::KeyWait && io_.buffer_empty(m) && !on_the_way) {
                        // The key is counted before it is sent, so unrun() sees it as typed even
                        // if the call does not return normally.
                        const Key& k = c.keys[key_++];
                        if (k.special)
                            io_.press_special(m, *k.special);
                        else
                            io_.type_key(m, k.code);
                        // The limit applies to each key, not to the whole command, and the
                        // settling time below runs from the last key. Returning at once also
                        // matters: on_the_way and settled were worked out before this key.
                        since_ = now;
                        return true;
                    }
                    if (waited > kWaitLimitNs)
                        fail(c, "the machine did not ask for key " + std::to_string(key_ + 1) + " of " +
                                    std::to_string(c.keys.size()) + " within " + seconds(kWaitLimitNs));
                    return false;
                }
                // Every key is typed: go on once the program has taken them and waits again.
                if (!settled && waited < kSettleLimitNs) return false;
                break;
            case K::Typeahead: {
                size_t lost = 0;
                // Later keys are still tried after one is refused, and a loss is only noted; the
                // script goes on.
                for (const Key& k : c.keys)
                    if (!io_.buffer_put(m, k.code)) ++lost;
                if (lost)
                    notes_ << printable(where(script_, c)) << "the keyboard buffer was full: " << lost << " of "
                           << c.keys.size() << " keys were lost\n";
                break;
            }
            case K::Wait:
            case K::WaitAt:
                if (at == Moment::Look) {
                    // Only keyboard polls are held back, as they can come very often; ticks and
                    // real waits look at once. The first such look comes 1 ms after the command
                    // began.
                    if (now - last_look_ < kLookIntervalNs) return false;
                    last_look_ = now;
                }
                // The screen is checked before the limit, so a text found on a late look still
                // counts.
                if (!screen_shows(m, c)) {
                    if (waited > kWaitLimitNs) fail(c, "not on the screen after " + seconds(kWaitLimitNs));
                    return false;
                }
                break;
            case K::Screen:
            case K::Picture:
                // A screen is taken once the program has stopped drawing and waits.
                if (!settled && waited < kSettleLimitNs) return false;
                try {
                    // Inside the working folder, without following a link out of it.
                    if (c.kind == K::Screen)
                        write_screen_beneath(out_dir_, c.text, io_.read_screen(m));
                    else
                        write_picture_beneath(out_dir_, c.text, io_.read_screen(m));
                } catch (const std::runtime_error& e) {
                    throw ScriptError(printable(where(script_, c) + e.what()));
                }
                break;
            case K::Sleep:
                if (waited < c.ns) return false;
                break;
            case K::Fault: try { io_.apply_fault(m, c.text, c.value);
                } catch (const config::ProfileError& e) {
                    throw ScriptError(printable(where(script_, c) + e.what()));
                }
                break;
            case K::End: throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "the script ended");
        }
        // Reached only by a finished command. After a throw pos_ still names the command that
        // failed, and unrun() starts from there.
        ++pos_;
        started_ = false;
    }
}

}  // namespace kmqt::frontend
