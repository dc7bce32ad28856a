// The one front end the tests type through: queued keys, each typed when the machine really
// waits for one, turned into BIOS keys by the real key table (frontend::parse_keys for script
// notation, frontend::key_for_char for characters), chords pressed as the keyboard sends them.
// What happens when the keys run out is the test's choice.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios/display.h"
#include "platform/frontend/bios_keys.h"
#include "platform/frontend/script.h"
#include "platform/pc/frontend.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"

namespace kmqt::testing {

constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint16_t kKeyEsc = 0x011B;

// The key that types a character on the keyboard: the key table's, or Ctrl with the letter for
// the control codes 01h-1Ah that have no key of their own (Ctrl-Z for 1Ah).
inline std::optional<uint16_t> key_typing(char c) {
    if (const std::optional<uint16_t> k = frontend::key_for_char(c)) return k;
    if (c >= 1 && c <= 26) return frontend::ctrl_letter(static_cast<char>('A' + c - 1));
    return std::nullopt;
}

class Typist : public pc::FrontEnd {
public:
    struct Pending {
        frontend::Key key;
        uint64_t after_ns = 0;  // how long the machine waits for this key before it comes
    };
    // A wait for a key once none is left: the machine is powered off (the run ends, as a
    // script's end does), Enter is typed, the test fails, or the time passes.
    enum class WhenOut { PowerOff, Enter, Fail, Nothing };

    std::deque<Pending> keys;
    WhenOut when_out = WhenOut::PowerOff;
    // Also type at a look for input (software polling the keyboard, a due not after now): for
    // tests of a program that polls.
    bool answer_looks = false;
    bool keep_screens = false;  // keep the screen of every wait in `seen`
    int waits = 0;              // waits for a key answered (also those that found none left)
    int looks = 0;              // looks for input that were no wait
    int bells = 0;
    std::vector<pc::Screen> seen;  // with keep_screens: the screen at each wait, before its key
    // At each wait answered, before its key is typed (the test may look at the machine).
    std::function<void(pc::Machine&)> on_wait;
    // When the machine idles without asking for a key (a pause).
    std::function<void()> in_pause;
    // When a wait finds no key left, before `when_out`: may queue more.
    std::function<void(Typist&)> refill;
    // At every timer tick, busy or idle.
    std::function<void(pc::Machine&)> on_poll;

    // Keys in script notation: characters, <Name> keys, << for '<'.
    void type(std::string_view script_keys, uint64_t after_ns = 0) {
        for (const frontend::Key& k : frontend::parse_keys(script_keys)) push({k, after_ns}), after_ns = 0;
    }
    // Characters as typed on the keyboard ("\r" Enter, "\b" Backspace, "\x1b" Esc, "\x03" Ctrl-C).
    void type_text(std::string_view chars, uint64_t after_ns = 0) {
        for (char c : chars) {
            const std::optional<uint16_t> code = key_typing(c);
            if (!code) throw std::invalid_argument(std::string("no key types ") + frontend::printable({&c, 1}));
            push({{*code, {}}, after_ns});
            after_ns = 0;
        }
    }
    // BIOS keys (scan code high, character low) as they are.
    void type_key(uint16_t bios_key, uint64_t after_ns = 0) { push({{bios_key, {}}, after_ns}); }
    void type_keys(const std::vector<uint16_t>& bios_keys) {
        for (uint16_t k : bios_keys) type_key(k);
    }
    void type_keys(std::initializer_list<uint16_t> bios_keys) { type_keys(std::vector<uint16_t>(bios_keys)); }
    void press(pc::SpecialKey chord) { push({{0, chord}, 0}); }
    void push(const Pending& k) { keys.push_back(k); }

    void poll(pc::Machine& m) override {
        if (on_poll) on_poll(m);
    }
    void bell(pc::Machine&) override { ++bells; }
    bool idle(pc::Machine& m, uint64_t due, pc::WaitKind why) override {
        const bool look = due <= m.now();
        if (look) ++looks;
        if (why != pc::WaitKind::Key) {
            if (!look && in_pause) in_pause();
            return false;
        }
        if (look && !answer_looks) return false;
        // A chord's bytes come one after the other at the keyboard's pace, and a key goes only
        // into an empty buffer: the machine's time runs on to them first.
        if (pc::keys_on_the_way(m) || !pc::keyboard_buffer_empty(m)) return false;
        if (keys.empty() && refill) refill(*this);
        if (!keys.empty() && keys.front().after_ns) {
            if (!held_since_) held_since_ = m.now();
            if (m.now() - *held_since_ < keys.front().after_ns) return false;
            held_since_.reset();
        }
        ++waits;
        if (keep_screens) seen.push_back(bios::read_screen(m));
        if (on_wait) on_wait(m);
        if (keys.empty()) {
            switch (when_out) {
                case WhenOut::PowerOff: throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "no more keys");
                case WhenOut::Enter: pc::type_key(m, kKeyEnter); return true;
                case WhenOut::Fail: throw std::runtime_error("the program waits for a key, but none is left");
                case WhenOut::Nothing: return false;
            }
        }
        const Pending k = keys.front();
        keys.pop_front();
        if (k.key.special)
            pc::press_special(m, *k.key.special);
        else
            pc::type_key(m, k.key.code);
        return true;
    }

private:
    std::optional<uint64_t> held_since_;
};

}  // namespace kmqt::testing
