// 8259A pair: edge-triggered requests, fully nested priorities, normal and specific EOI.
#include "platform/pc/pic.h"

namespace kmqt::pc {

Pic::Pic() { reset(); }

void Pic::reset() {
    master_ = Chip{};
    slave_ = Chip{};
    // The BIOS programs these at power-on; start as it leaves them so early code works.
    master_.base = 0x08;
    slave_.base = 0x70;
    master_.imr = 0xB8;  // timer, keyboard, cascade and diskette enabled, as the BIOS leaves them
    slave_.imr = 0xFF;
}

int Pic::Chip::best() const {
    for (int i = 0; i < 8; ++i) {
        uint8_t bit = static_cast<uint8_t>(1u << i);
        if (isr & bit) return -1;  // something of higher or equal priority is in service
        if ((irr & ~imr) & bit) return i;
    }
    return -1;
}

void Pic::Chip::eoi(uint8_t ocw2) {
    if (ocw2 & 0x40) {  // specific EOI
        isr &= static_cast<uint8_t>(~(1u << (ocw2 & 7)));
        return;
    }
    for (int i = 0; i < 8; ++i)
        if (isr & (1u << i)) {
            isr &= static_cast<uint8_t>(~(1u << i));
            return;
        }
}

void Pic::Chip::write(bool data, uint8_t v) {
    if (!data) {
        if (v & 0x10) {  // ICW1
            icw4 = v & 1;
            imr = 0;
            isr = irr = 0;
            read_isr = false;
            init_step = 2;
        } else if ((v & 0x18) == 0x08) {  // OCW3
            if (v & 2) read_isr = v & 1;
        } else if ((v & 0x18) == 0x00) {  // OCW2
            if (v & 0x20) eoi(v);
        }
        return;
    }
    switch (init_step) {
        case 2:
            base = v & 0xF8;
            init_step = 3;
            break;
        case 3: init_step = icw4 ? 4 : 0; break;
        case 4:
            auto_eoi = v & 2;
            init_step = 0;
            break;
        default: imr = v; break;
    }
}

void Pic::raise(unsigned irq) {
    if (irq < 8)
        master_.irr |= static_cast<uint8_t>(1u << irq);
    else if (irq < 16) {
        slave_.irr |= static_cast<uint8_t>(1u << (irq - 8));
    }
}

bool Pic::pending() const {
    Chip m = master_;
    if (slave_.best() >= 0) m.irr |= 0x04;
    return m.best() >= 0;
}

uint8_t Pic::acknowledge() {
    Chip m = master_;
    int sbest = slave_.best();
    if (sbest >= 0) m.irr |= 0x04;
    int mbest = m.best();
    if (mbest < 0) return static_cast<uint8_t>(master_.base + 7);  // spurious
    if (mbest == 2 && sbest >= 0) {
        if (!master_.auto_eoi) master_.isr |= 0x04;
        slave_.irr &= static_cast<uint8_t>(~(1u << sbest));
        if (!slave_.auto_eoi) slave_.isr |= static_cast<uint8_t>(1u << sbest);
        return static_cast<uint8_t>(slave_.base + sbest);
    }
    master_.irr &= static_cast<uint8_t>(~(1u << mbest));
    if (!master_.auto_eoi) master_.isr |= static_cast<uint8_t>(1u << mbest);
    return static_cast<uint8_t>(master_.base + mbest);
}

uint8_t Pic::in8(uint16_t port) {
    Chip& c = (port & 0x80) ? slave_ : master_;
    return c.read(port & 1);
}

void Pic::out8(uint16_t port, uint8_t value) {
    Chip& c = (port & 0x80) ? slave_ : master_;
    c.write(port & 1, value);
}

}  // namespace kmqt::pc
