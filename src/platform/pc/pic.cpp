// 8259A pair: edge- or level-triggered requests, fully nested or special mask mode, rotating
// priorities, normal, specific and automatic EOI, the poll command.
#include "platform/pc/pic.h"

namespace kmqt::pc {

namespace {

constexpr uint8_t kIcw1 = 0x10, kIcw1NeedsIcw4 = 0x01, kIcw1Single = 0x02, kIcw1Level = 0x08;
constexpr uint8_t kIcw4AutoEoi = 0x02;
constexpr uint8_t kOcw3 = 0x08, kOcw3Poll = 0x04, kOcw3ReadRegister = 0x02, kOcw3ReadIsr = 0x01;
constexpr uint8_t kOcw3SetMask = 0x40, kOcw3SpecialMask = 0x20;
constexpr uint8_t kCascadeLevel = 2;

uint8_t bit(int level) { return static_cast<uint8_t>(1u << level); }

}  // namespace

Pic::Pic() { reset(); }

void Pic::reset() {
    const Chip stuck_master = master_, stuck_slave = slave_;
    master_ = Chip{};
    slave_ = Chip{};
    master_.stuck_ones = stuck_master.stuck_ones;
    master_.stuck_zeros = stuck_master.stuck_zeros;
    slave_.stuck_ones = stuck_slave.stuck_ones;
    slave_.stuck_zeros = stuck_slave.stuck_zeros;
    // The BIOS programs these at power-on; start as it leaves them so early code works.
    master_.base = 0x08;
    slave_.base = 0x70;
    master_.imr = 0xB8;  // timer, keyboard, cascade and diskette enabled, as the BIOS leaves them
    slave_.imr = 0xFF;
}

void Pic::set_stuck_mask(uint16_t ones, uint16_t zeros) {
    master_.stuck_ones = static_cast<uint8_t>(ones);
    master_.stuck_zeros = static_cast<uint8_t>(zeros);
    slave_.stuck_ones = static_cast<uint8_t>(ones >> 8);
    slave_.stuck_zeros = static_cast<uint8_t>(zeros >> 8);
}

// Levels in priority order from the one after the lowest. Fully nested: a level in service
// holds off itself and everything below it. Special mask mode: only the mask holds a level off
// (and a level in service does not interrupt itself).
int Pic::Chip::best(uint8_t extra) const {
    const uint8_t req = static_cast<uint8_t>((requests() | extra) & ~mask());
    for (int k = 1; k <= 8; ++k) {
        const int level = (lowest + k) & 7;
        if (special_mask) {
            if ((req & bit(level)) && !(isr & bit(level))) return level;
            continue;
        }
        if (isr & bit(level)) return -1;
        if (req & bit(level)) return level;
    }
    return -1;
}

void Pic::Chip::take(int level) {
    irr &= static_cast<uint8_t>(~bit(level));
    if (!auto_eoi)
        isr |= bit(level);
    else if (rotate_auto_eoi)
        lowest = static_cast<uint8_t>(level);
}

// OCW2: R, SL and EOI in bits 7-5, the level in bits 2-0.
void Pic::Chip::eoi(uint8_t ocw2) {
    const int level = ocw2 & 7;
    auto highest_in_service = [this]() {
        for (int k = 1; k <= 8; ++k)
            if (isr & bit((lowest + k) & 7)) return (lowest + k) & 7;
        return -1;
    };
    switch (ocw2 >> 5) {
        case 0: rotate_auto_eoi = false; break;  // clear rotate in automatic EOI mode
        case 4: rotate_auto_eoi = true; break;   // set it
        case 1:                                  // non-specific EOI
        case 5: {                                // and rotate
            const int done = highest_in_service();
            if (done < 0) break;
            isr &= static_cast<uint8_t>(~bit(done));
            if (ocw2 & 0x80) lowest = static_cast<uint8_t>(done);
            break;
        }
        case 3:  // specific EOI
        case 7:  // and rotate
            isr &= static_cast<uint8_t>(~bit(level));
            if (ocw2 & 0x80) lowest = static_cast<uint8_t>(level);
            break;
        case 6: lowest = static_cast<uint8_t>(level); break;  // set priority
        default: break;                                       // no operation
    }
}

uint8_t Pic::Chip::read(bool data) {
    if (poll) {  // the poll word, and the request it names is taken as an acknowledge would
        poll = false;
        const int level = best(0);
        if (level < 0) return 0x00;
        take(level);
        return static_cast<uint8_t>(0x80 | level);
    }
    if (data) return mask();
    return read_isr ? isr : irr;
}

void Pic::Chip::write(bool data, uint8_t v) {
    if (!data) {
        if (v & kIcw1) {
            icw4 = v & kIcw1NeedsIcw4;
            single = v & kIcw1Single;
            level_mode = v & kIcw1Level;
            imr = 0;
            isr = irr = 0;
            lowest = 7;
            read_isr = poll = special_mask = false;
            auto_eoi = rotate_auto_eoi = false;
            init_step = 2;
        } else if ((v & 0x18) == kOcw3) {
            if (v & kOcw3Poll) poll = true;
            if (v & kOcw3ReadRegister) read_isr = v & kOcw3ReadIsr;
            if (v & kOcw3SetMask) special_mask = v & kOcw3SpecialMask;
        } else if ((v & 0x18) == 0x00) {
            eoi(v);
        }
        return;
    }
    switch (init_step) {
        case 2:
            base = v & 0xF8;
            init_step = single ? (icw4 ? 4 : 0) : 3;
            break;
        case 3: init_step = icw4 ? 4 : 0; break;  // ICW3: the cascade wiring, fixed on the board
        case 4:
            auto_eoi = v & kIcw4AutoEoi;
            init_step = 0;
            break;
        default: imr = v; break;
    }
}

void Pic::Chip::line(unsigned n, bool high) {
    const uint8_t b = bit(static_cast<int>(n));
    if (high && !(held & b)) irr |= b;  // the rising edge
    if (!high && (held & b)) irr &= static_cast<uint8_t>(~b);
    held = static_cast<uint8_t>(high ? held | b : held & ~b);
}

void Pic::raise(unsigned irq) {
    if (irq >= 16 || (dead_ & (1u << irq))) return;
    Chip& c = irq < 8 ? master_ : slave_;
    c.irr |= bit(static_cast<int>(irq & 7));
}

void Pic::set_line(unsigned irq, bool high) {
    if (irq >= 16) return;
    if (dead_ & (1u << irq)) high = false;
    (irq < 8 ? master_ : slave_).line(irq & 7, high);
}

uint8_t Pic::cascade() const {
    if (dead_ & (1u << kCascadeLevel)) return 0;
    return slave_.best(0) >= 0 ? bit(kCascadeLevel) : 0;
}

bool Pic::pending() const { return master_.best(cascade()) >= 0; }

uint8_t Pic::acknowledge() {
    const uint8_t from_slave = cascade();
    const int level = master_.best(from_slave);
    if (level < 0) return static_cast<uint8_t>(master_.base + 7);  // spurious
    master_.take(level);
    if (level == kCascadeLevel && from_slave) {
        const int slave_level = slave_.best(0);
        slave_.take(slave_level);
        return static_cast<uint8_t>(slave_.base + slave_level);
    }
    return static_cast<uint8_t>(master_.base + level);
}

uint8_t Pic::in8(uint16_t port) {
    if (port & 0x80) return slave_.read(port & 1);
    // The slave's request is the master's IR2 input, which its request register shows.
    const bool irr = !(port & 1) && !master_.poll && !master_.read_isr;
    return static_cast<uint8_t>(master_.read(port & 1) | (irr ? cascade() : 0));
}

void Pic::out8(uint16_t port, uint8_t value) {
    Chip& c = (port & 0x80) ? slave_ : master_;
    c.write(port & 1, value);
}

}  // namespace kmqt::pc
