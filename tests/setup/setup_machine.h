// A whole virtual PC with the program's run-time started, for tests that call the setup
// editor's routines directly: keys typed one at a time whenever the machine waits for one,
// the screen read back, CMOS registers read through the ports as a program would.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/bios/display.h"
#include "platform/boot/boot.h"
#include "platform/frontend/bios_keys.h"
#include "platform/pc/frontend.h"
#include "platform/pc/io.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/nvram_store.h"
#include "platform/pc/profile.h"

namespace kmqt::testing {

// Types the queued keys, one each time the machine waits for a key (also at a keyboard poll
// loop, which the BIOS turns into such a wait). A key may first let machine time pass while the
// machine waits. Running out of keys is a test failure.
class KeyQueue : public pc::FrontEnd {
public:
    struct Pending {
        uint16_t code;
        uint64_t after_ns;  // how long the machine waits before this key comes
    };
    std::deque<Pending> keys;
    int waits = 0;
    std::function<void()> before_key;  // runs just before each key is typed
    std::function<void()> in_pause;    // runs when the machine idles without asking for a key
    void poll(pc::Machine&) override {}
    bool idle(pc::Machine& m, uint64_t due, pc::WaitKind why) override {
        if (due <= m.now()) return false;
        if (why != pc::WaitKind::Key) {
            if (in_pause) in_pause();
            return false;
        }
        if (keys.empty()) throw std::runtime_error("the program waits for a key, but none is left");
        if (keys.front().after_ns) {
            if (!held_since_) held_since_ = m.now();
            if (m.now() - *held_since_ < keys.front().after_ns) return false;
            held_since_.reset();
        }
        ++waits;
        if (before_key) before_key();
        pc::type_key(m, keys.front().code);
        keys.pop_front();
        return true;
    }

private:
    std::optional<uint64_t> held_since_;
};

// Counts the accesses to ports 70h/71h and passes them on to the chip.
class PortCounter : public pc::IoDevice {
public:
    explicit PortCounter(pc::IoDevice* chip) : chip_(chip) {}
    int accesses = 0;
    uint8_t in8(uint16_t port) override {
        ++accesses;
        return chip_->in8(port);
    }
    void out8(uint16_t port, uint8_t value) override {
        ++accesses;
        chip_->out8(port, value);
    }

private:
    pc::IoDevice* chip_;
};

// The profile of the tests: the template's PC/AT, its clock starting at 1990-05-14 09:00:00.
inline pc::Profile at_profile() {
    pc::Profile p;
    p.clock_start = 642675600;
    return p;
}

struct SetupMachine {
    pc::Profile profile;
    pc::MemoryNvram nvram;
    KeyQueue typer;
    std::unique_ptr<PortCounter> counter;
    std::unique_ptr<pc::Machine> machine;

    // A machine as the profile describes it, its CMOS memory set up for it (status 00h).
    explicit SetupMachine(const pc::Profile& p = at_profile(), bool set_up_cmos = true) : profile(p) {
        if (set_up_cmos) nvram.bytes = pc::cmos_defaults(profile);
        boot::Options options;
        options.front = &typer;
        machine = boot::start_new(profile, nvram, options).machine;
    }
    pc::Machine& m() { return *machine; }

    // Queues keys: characters as typed, "\r" for Enter, "\b" for Backspace, "\x1b" for Esc.
    // The first key comes after `after_ns` of machine time.
    void type(const std::string& text, uint64_t after_ns = 0) {
        for (char c : text) {
            std::optional<uint16_t> key = frontend::key_for_char(c);
            if (!key) throw std::invalid_argument(std::string("no key for ") + c);
            typer.keys.push_back({*key, after_ns});
            after_ns = 0;
        }
    }
    void type_key(uint16_t bios_key) { typer.keys.push_back({bios_key, 0}); }

    std::string row(int r) {
        pc::Screen s = bios::read_screen(m());
        std::string line;
        for (const pc::Cell& c : s.cells[static_cast<size_t>(r)]) line.push_back(static_cast<char>(c.ch));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }
    bool shows(const std::string& text) {
        for (int r = 0; r < pc::Screen::kRows; ++r)
            if (row(r).find(text) != std::string::npos) return true;
        return false;
    }
    uint8_t attr(int r, int c) {
        return bios::read_screen(m()).cells[static_cast<size_t>(r)][static_cast<size_t>(c)].attr;
    }
    int cursor_row() { return bios::read_screen(m()).cursor_row; }
    int cursor_col() { return bios::read_screen(m()).cursor_col; }

    uint8_t cmos(uint8_t reg) {
        m().port_out(0x70, reg);
        return m().port_in(0x71);
    }
    void set_cmos(uint8_t reg, uint8_t value) {
        m().port_out(0x70, reg);
        m().port_out(0x71, value);
    }
    // Counts what the program does at ports 70h/71h from now on.
    PortCounter& count_cmos_ports() {
        counter = std::make_unique<PortCounter>(m().ports.at(0x70));
        m().ports.attach(0x70, 0x71, counter.get());
        return *counter;
    }
};

}  // namespace kmqt::testing
