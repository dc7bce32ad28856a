// A whole virtual PC with the program's run-time started, for tests that call the setup
// editor's routines directly: keys typed one at a time whenever the machine waits for one (a
// key may first let machine time pass; running out of keys is a test failure), the screen read
// back, CMOS registers read through the ports as a program would.
#pragma once
#include <memory>
#include <string>

#include "platform/pc/io.h"
#include "support/program_pc.h"

namespace kmqt::testing {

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

struct SetupMachine : ProgramPc {
    std::unique_ptr<PortCounter> counter;

    // A machine as the profile describes it, its CMOS memory set up for it (status 00h).
    explicit SetupMachine(const pc::Profile& p = at_profile(), bool set_up_cmos = true) {
        profile = p;
        typist.when_out = Typist::WhenOut::Fail;
        power_on({}, set_up_cmos);
    }

    // Queues keys: characters as typed, "\r" for Enter, "\b" for Backspace, "\x1b" for Esc.
    // The first key comes after `after_ns` of machine time.
    void type(const std::string& text, uint64_t after_ns = 0) { typist.type_text(text, after_ns); }
    void type_key(uint16_t bios_key) { typist.type_key(bios_key); }

    std::string row(int r) { return row_trimmed(screen(), r); }
    bool shows(const std::string& text) { return screen_shows(text); }
    uint8_t attr(int r, int c) { return screen().cells[static_cast<size_t>(r)][static_cast<size_t>(c)].attr; }
    int cursor_row() { return screen().cursor_row; }
    int cursor_col() { return screen().cursor_col; }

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
