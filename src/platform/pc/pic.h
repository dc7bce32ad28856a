// The two 8259A interrupt controllers of the AT (master 20h-21h, slave A0h-A1h cascaded on the
// master's IR2), with the faults of their inputs and masks. Knows nothing of the BIOS.
#pragma once
#include <cstdint>

#include "platform/pc/io.h"

namespace kmqt::pc {

class Pic : public IoDevice {
public:
    Pic();
    void reset();
    // An edge on IRQ line 0-15, from a source that pulses (the timer, the keyboard controller).
    void raise(unsigned irq);
    // The level of IRQ line 0-15, from a source that holds its request (the serial ports, the
    // clock). A rising edge requests; a line that falls before the CPU takes the request
    // withdraws it; in level-triggered mode a line still high requests again.
    void set_line(unsigned irq, bool high);
    // True when an unmasked request outranks everything in service.
    bool pending() const;
    // The CPU takes the interrupt: returns its vector and marks it in service.
    uint8_t acknowledge();

    // Faults. A dead line (bit n: IRQ n) never reaches its controller's input; IRQ 2 is the
    // master's input from the slave. A stuck mask bit reads and acts as 1 (`ones`) or 0
    // (`zeros`) whatever is written.
    void set_dead_lines(uint16_t lines) { dead_ = lines; }
    void set_stuck_mask(uint16_t ones, uint16_t zeros);
    uint16_t dead_lines() const { return dead_; }

    // One controller's registers as they stand, for a debugger (reading them changes nothing):
    // the request register as the data sheet's IRR (the master's with the slave's request on
    // IR2), the mask as it reads.
    struct Registers {
        uint8_t irr, isr, imr, base, init_step, lowest;
        bool icw4, read_isr, auto_eoi, special_mask, level_mode;
    };
    Registers registers(bool slave) const {
        const Chip& c = slave ? slave_ : master_;
        const uint8_t irr = static_cast<uint8_t>(c.requests() | (slave ? 0 : cascade()));
        return {irr,    c.isr,      c.mask(),   c.base,         c.init_step, c.lowest,
                c.icw4, c.read_isr, c.auto_eoi, c.special_mask, c.level_mode};
    }
    uint16_t stuck_ones() const { return static_cast<uint16_t>(master_.stuck_ones | slave_.stuck_ones << 8); }
    uint16_t stuck_zeros() const { return static_cast<uint16_t>(master_.stuck_zeros | slave_.stuck_zeros << 8); }

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

private:
    struct Chip {
        uint8_t irr = 0, isr = 0, imr = 0xFF, base = 0;
        uint8_t held = 0;                         // input lines high (sources that hold)
        uint8_t stuck_ones = 0, stuck_zeros = 0;  // faults of the mask register
        uint8_t lowest = 7;                       // the level of lowest priority (rotation)
        uint8_t init_step = 0;                    // 0: ready; 2-4: expecting ICW2-ICW4
        bool icw4 = false, single = false, level_mode = false;
        bool read_isr = false, poll = false, special_mask = false;
        bool auto_eoi = false, rotate_auto_eoi = false;
        uint8_t mask() const { return static_cast<uint8_t>((imr | stuck_ones) & ~stuck_zeros); }
        uint8_t requests() const { return static_cast<uint8_t>(irr | (level_mode ? held : 0)); }
        int best(uint8_t extra) const;  // highest-priority request not blocked, or -1
        void eoi(uint8_t ocw2);
        void take(int level);  // an acknowledge (or a poll) of `level`
        uint8_t read(bool data);
        void write(bool data, uint8_t v);
        void line(unsigned n, bool high);
    };
    // The slave's INT output as the master's IR2 sees it.
    uint8_t cascade() const;
    Chip master_, slave_;
    uint16_t dead_ = 0;
};

}  // namespace kmqt::pc
