// The two 8259A interrupt controllers of the AT (master 20h-21h, slave A0h-A1h cascaded on IRQ2).
#pragma once
#include <cstdint>

#include "platform/pc/io.h"

namespace kmqt::pc {

class Pic : public IoDevice {
public:
    Pic();
    void reset();
    // An edge on IRQ line 0-15.
    void raise(unsigned irq);
    // True when an unmasked request outranks everything in service.
    bool pending() const;
    // The CPU takes the interrupt: returns its vector and marks it in service.
    uint8_t acknowledge();

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

    // One controller's registers as they stand, for a debugger (reading them changes nothing).
    struct Registers {
        uint8_t irr, isr, imr, base, init_step;
        bool icw4, read_isr, auto_eoi;
    };
    Registers registers(bool slave) const {
        const Chip& c = slave ? slave_ : master_;
        return {c.irr, c.isr, c.imr, c.base, c.init_step, c.icw4, c.read_isr, c.auto_eoi};
    }

private:
    struct Chip {
        uint8_t irr = 0, isr = 0, imr = 0xFF, base = 0;
        uint8_t init_step = 0;  // 0: ready; 2-4: expecting ICW2-ICW4
        bool icw4 = false, read_isr = false, auto_eoi = false;
        int best() const;  // highest-priority request not blocked, or -1
        void eoi(uint8_t ocw2);
        uint8_t read(bool data) const { return data ? imr : (read_isr ? isr : irr); }
        void write(bool data, uint8_t v);
    };
    Chip master_, slave_;
};

}  // namespace kmqt::pc
