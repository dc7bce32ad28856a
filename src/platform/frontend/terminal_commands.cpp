// The terminal's keys: what goes to the machine, and the commands behind the prefix Ctrl-]:
// the keys a terminal cannot send, dumps and pictures, the fault prompt, the processor clock and
// the pause.
#include <curses.h>

#include <algorithm>

#include "platform/bios/display.h"
#include "platform/config/faults.h"
#include "platform/frontend/screen_dump.h"
#include "platform/frontend/screen_png.h"
#include "platform/frontend/terminal.h"
#include "platform/frontend/terminal_keys.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"

namespace kmqt::frontend {

namespace {

constexpr const char* kPromptHead = "Set a fault: NAME VALUE, Enter sets it, Esc leaves, Tab completes the name";
constexpr const char* kPromptLabel = "fault ";
constexpr size_t kPromptMax = 200;
// Terminals send either 0x7F or 0x08 for the Backspace key, so prompt_key takes both; Ctrl-U
// empties the line.
constexpr uint32_t kBackspace = 0x7F, kCtrlH = 0x08, kCtrlC = 0x03, kCtrlU = 0x15, kTab = 0x09;

// Adding 1000 before dropping the first digit keeps leading zeros of the fraction: 4,770,000 Hz
// leaves 770, becomes "1770", then "770", then "77", and reads "4.77 MHz". A whole number of MHz
// gets no point, and anything below 1 kHz is cut off.
std::string mhz_text(uint32_t hz) {
    std::string s = std::to_string(hz / 1'000'000);
    if (const uint32_t khz = hz / 1000 % 1000) {
        std::string frac = std::to_string(1000 + khz).substr(1);
        while (frac.back() == '0') frac.pop_back();
        s += "." + frac;
    }
    return s + " MHz";
}

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

// There is one slot: a new note replaces the one still showing and starts its time again, counted
// on the machine's clock.
void Terminal::note(pc::Machine& m, std::string text) {
    note_ = std::move(text);
    note_end_ = m.now() + kNoteNs;
}

// Success and failure both end as a note, so a directory that cannot be written does not end the
// run.
void Terminal::dump_screen(pc::Machine& m, bool picture) {
    try {
        // Read from the machine and not from the terminal, so the dump holds none of the panel
        // lines that may cover the screen.
        const pc::Screen s = bios::read_screen(m);
        const std::filesystem::path p =
            picture ? write_picture_new(dump_dir_, "screen", s) : write_screen_new(dump_dir_, "screen", s);
        note(m, (picture ? "picture written to " : "screen written to ") + p.string());
    } catch (const std::exception& e) {
        note(m, e.what());
    }
}

void Terminal::change_clock(pc::Machine& m, bool faster) {
    const uint32_t was = m.config().cpu_hz, hz = next_clock_hz(was, faster);
    // next_clock_hz() gives back the same value at either end of its list, which is how the end is
    // recognised; the machine and clock_hz_ are then left alone.
    if (hz == was) {
        note(m, "the processor clock stays at " + mhz_text(was) + (faster ? ", the fastest" : ", the slowest"));
        return;
    }
    m.set_cpu_hz(hz);
    clock_hz_ = hz;
    note(m, "processor clock " + mhz_text(hz) + " (Ctrl-] + faster, Ctrl-] - slower)");
}

// prefix_command() only flips paused_; the standing still happens here. The loop goes on reading
// keys, because the Ctrl-] z that clears paused_ has to arrive through the same input path.
void Terminal::hold(pc::Machine& m) {
    m.hold_clock(true);
    redraw_all_ = true;
    while (paused_) {
        render(m);
        read_input(m, 500);  // Ctrl-] z goes on; Ctrl-] q quits; other keys wait for the machine
    }
    m.hold_clock(false);
    redraw_all_ = true;
}

void Terminal::queue(const Key& k) {
    // When the queue is full the new key is dropped and the 16 older ones keep their order.
    if (queue_.size() >= kQueueMax) {
        beep();  // the keyboard's buffer is full, as on the PC
        return;
    }
    queue_.push_back(k);
}

// Hands over at most one key a call and tells whether it did. While paused the queue is left
// untouched, so keys typed meanwhile reach the machine afterwards in the order typed.
bool Terminal::deliver(pc::Machine& m) {
    if (queue_.empty() || paused_) return false;
    const Key k = queue_.front();
    queue_.pop_front();
    // A special key wins over the code, which is why the entries for Ctrl-Break and its like can
    // carry a code of 0.
    if (k.special)
        pc::press_special(m, *k.special);
    else
        pc::type_key(m, k.code);
    return true;
}

// --- the fault prompt ---------------------------------------------------------------------------

void Terminal::prompt_lines(pc::Machine& m, std::vector<PanelLine>& lines) const {
    // An error from set_fault() takes the place of the instructions and stays there until another
    // error replaces it or the prompt is opened anew.
    lines.push_back({prompt_message_.empty() ? kPromptHead : prompt_message_, true});
    for (const config::FaultInfo& f : config::fault_table()) {
        std::string value;
        // Caught for each fault separately, so one value that cannot be read costs only its own
        // entry and not the whole list.
        try {
            value = config::fault_value(m, f.name);
        } catch (const std::exception&) {
            value = "?";
        }
        std::string line = "  " + std::string(f.name);
        // resize() pads but also cuts: with the two leading blanks, a name longer than 20
        // characters would lose its end.
        line.resize(22, ' ');
        line += "now " + value;
        // The accepted values start at column 38, or two blanks after a long value. With "on" the
        // line is 28 long and is padded to 38; at 40 it would grow to 42.
        line.resize(std::max<size_t>(line.size() + 2, 38), ' ');
        line += f.values;
        lines.push_back({line, true});
    }
    lines.push_back({kPromptLabel + prompt_, true});
}

// Splits at the first blank, so a value may hold blanks itself: "x  a b" gives the name "x" and
// the value "a b". Each failure returns with the prompt open and its text intact, ready to be
// corrected.
void Terminal::set_fault(pc::Machine& m) {
    const std::string text = trimmed(prompt_);
    const size_t blank = text.find(' ');
    const std::string name = text.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : trimmed(text.substr(blank));
    if (name.empty() || value.empty()) {
        prompt_message_ = "give the fault's name and its value, such as: printer-offline on";
        return;
    }
    try {
        config::apply_fault(m, name, value);
    } catch (const std::exception& e) {
        prompt_message_ = e.what();
        return;
    }
    prompt_open_ = false;
    // Reached only after apply_fault() has accepted the value, so a refused one is never
    // remembered. The note reads the value back from the machine and does not echo the typed text.
    faults_set_.remember(m, name);
    note(m, "fault " + name + " is now " + config::fault_value(m, name));
}

void Terminal::prompt_key(pc::Machine& m, uint32_t ch, bool function_key) {
    // With keypad decoding, curses reports Backspace and Enter as codes of its own, so both are
    // handled here as well as among the characters below. Other function keys do nothing in the
    // prompt.
    if (function_key) {
        if (ch == static_cast<uint32_t>(KEY_BACKSPACE) && !prompt_.empty()) prompt_.pop_back();
        if (ch == static_cast<uint32_t>(KEY_ENTER)) set_fault(m);
        return;
    }
    switch (ch) {
        case 0x1B:
        case kCtrlC: prompt_open_ = false; return;
        case '\r':
        case '\n': set_fault(m); return;
        case kBackspace:
        case kCtrlH:
            if (!prompt_.empty()) prompt_.pop_back();
            return;
        case kCtrlU: prompt_.clear(); return;
        // Completes only the name, so a blank ends it. With no match or several the text stays as
        // it is; a single match also gets the blank that separates the value.
        case kTab: {
            // The one fault whose name begins with what is typed.
            if (prompt_.find(' ') != std::string::npos) return;
            const config::FaultInfo* only = nullptr;
            int n = 0;
            for (const config::FaultInfo& f : config::fault_table())
                if (std::string(f.name).rfind(prompt_, 0) == 0) only = &f, ++n;
            if (n == 1) prompt_ = std::string(only->name) + " ";
            return;
        }
        default:
            // Only printable ASCII gets in, so each character is one byte and pop_back() removes
            // exactly one.
            if (ch >= 0x20 && ch < 0x7F && prompt_.size() < kPromptMax) prompt_.push_back(static_cast<char>(ch));
            return;
    }
}

// --- keys ---------------------------------------------------------------------------------------

void Terminal::type_key(uint32_t ch, bool function_key, bool alt) {
    if (too_small_) {
        beep();  // the screen cannot be seen: the key is not typed
        return;
    }
    // Stays empty for a key the tables do not know; such a key is dropped without a beep.
    std::optional<uint16_t> code;
    if (alt) {
        code = key_for_terminal_alt(ch);
    } else if (function_key) {
        code = key_for_terminal_code(static_cast<int>(ch));
        // The codes found for this terminal are asked only when the fixed table has no answer, and
        // the first match wins.
        for (const auto& [c, bios] : extra_codes_)
            if (!code && static_cast<uint32_t>(c) == ch) code = bios;
    } else {
        code = key_for_terminal_char(ch);
    }
    if (code) queue(Key{*code, std::nullopt});
}

void Terminal::prefix_command(pc::Machine& m, uint32_t ch, bool function_key, bool alt) {
    // Both flags are cleared before the choice, so a command is over after one key unless its
    // branch sets them again; the old value is kept because two places below depend on it.
    const bool held = help_held_;
    prefix_ = help_held_ = false;
    // While the terminal is too small nothing reaches the machine unseen; only quitting works.
    const bool keys_ok = !too_small_;
    if (!function_key && !alt) {
        switch (ch) {
            case 'q':
            // Leaves by exception, so it also gets out of the loop in hold().
            case 'Q': throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "powered off from the keyboard");
            case 'b':
            case 'B':
                if (keys_ok) queue(Key{0, pc::SpecialKey::CtrlBreak});
                return;
            case 'a':
            case 'A':
                if (keys_ok) queue(Key{0, pc::SpecialKey::AltAlone});
                return;
            case 'r':
            case 'R':
                if (keys_ok) queue(Key{0, pc::SpecialKey::CtrlAltDel});
                return;
            case kPrefixChar:
                // The held help line reads "Ctrl-] + q quit ...": a Ctrl-] typed then begins the
                // command the user reads there, and is not typed into the machine.
                if (held) {
                    prefix_ = help_held_ = true;
                    return;
                }
                [[fallthrough]];
            case ']':
                // The way to type the prefix character into the machine: Ctrl-] twice, or Ctrl-]
                // and then ].
                if (keys_ok) queue(Key{0x1B1D, std::nullopt});
                return;
            case 's':
            case 'S':
                if (keys_ok) dump_screen(m, false);
                return;
            case 'p':
            case 'P':
                if (keys_ok) dump_screen(m, true);
                return;
            case 'f':
            case 'F':
                if (keys_ok) {
                    prompt_open_ = true;
                    prompt_.clear();
                    prompt_message_.clear();
                }
                return;
            case '+':
            case '=': change_clock(m, true); return;
            case '-':
            case '_': change_clock(m, false); return;
            case 'z':
            // deliver() stops handing over keys as soon as this is set.
            case 'Z': paused_ = !paused_; return;
            case 'h':
            case 'H':
            case '?':
                prefix_ = help_held_ = true;  // the help stays up until a command is chosen
                return;
            default: break;
        }
    }
    // Not a command. After Ctrl-] h the user may simply type on: the key is the machine's.
    if (held) {
        if (prompt_open_)
            prompt_key(m, ch, function_key);
        else
            type_key(ch, function_key, alt);
    }
}

void Terminal::take(pc::Machine& m, uint32_t ch, bool function_key, bool alt) {
    // A resize comes through the key input but is no keystroke: handled first, it neither uses up
    // a waiting prefix nor removes the hint.
    if (function_key && ch == static_cast<uint32_t>(KEY_RESIZE)) {
        check_size();
        return;
    }
    hint_ = false;  // the user has found the keyboard
    // Tested before the prompt, so Ctrl-] commands work while a fault is being typed.
    if (prefix_) {
        prefix_command(m, ch, function_key, alt);
        return;
    }
    if (!function_key && !alt && ch == kPrefixChar) {
        prefix_ = true;
        return;
    }
    if (prompt_open_) {
        if (!alt) prompt_key(m, ch, function_key);
        return;
    }
    type_key(ch, function_key, alt);
}

}  // namespace kmqt::frontend
