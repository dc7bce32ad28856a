// 8254: counts are derived from the machine clock rather than stepped, so reading a counter or
// the refresh bit costs nothing until someone looks.
#include "platform/pc/pit.h"

namespace kmqt::pc {

void Pit::reset() {
    for (Channel& c : ch_) c = Channel{};
    ch_[1].reload = 18;  // refresh: about every 15 us
    ch_[1].mode = 2;
    port61_ = 0;
    next_irq0_ = *now_ + period_ns(ch_[0]);
}

void Pit::irq0_done() {
    uint64_t p = period_ns(ch_[0]);
    if (p == 0) p = 1;
    next_irq0_ += p;
    if (next_irq0_ <= *now_) next_irq0_ = *now_ + p;  // a long stall loses ticks, as hardware would
}

uint16_t Pit::count(const Channel& c) const {
    uint64_t ticks = (*now_ - c.start) * kInputHz / 1000000000ull;
    uint32_t n = c.reload - static_cast<uint32_t>(ticks % c.reload);
    if (c.mode == 3) n = (n * 2) % c.reload;  // square wave counts down by two, twice per period
    return static_cast<uint16_t>(n);
}

uint8_t Pit::in8(uint16_t port) {
    if (port == 0x61) {
        // Bit 4 toggles with each refresh request, bit 5 follows channel 2's output.
        uint64_t refresh = (*now_ * kInputHz / 1000000000ull) / ch_[1].reload;
        uint8_t v = static_cast<uint8_t>(port61_ & 0x0F);
        if (refresh & 1) v |= 0x10;
        if (count(ch_[2]) > ch_[2].reload / 2) v |= 0x20;
        return v;
    }
    if (port == 0x43) return 0xFF;
    Channel& c = ch_[port & 3];
    uint16_t v = c.latched ? c.latch : count(c);
    uint8_t out;
    switch (c.access) {
        case 1:
            out = static_cast<uint8_t>(v);
            c.latched = false;
            break;
        case 2:
            out = static_cast<uint8_t>(v >> 8);
            c.latched = false;
            break;
        default:
            out = c.read_lo_next ? static_cast<uint8_t>(v) : static_cast<uint8_t>(v >> 8);
            if (!c.read_lo_next) c.latched = false;
            c.read_lo_next = !c.read_lo_next;
            break;
    }
    return out;
}

void Pit::out8(uint16_t port, uint8_t value) {
    if (port == 0x61) {
        port61_ = value;
        return;
    }
    if (port == 0x43) {
        unsigned sel = value >> 6;
        if (sel == 3) return;  // read-back command: not used by PC software of the era
        Channel& c = ch_[sel];
        unsigned access = (value >> 4) & 3;
        if (access == 0) {  // counter latch
            c.latch = count(c);
            c.latched = true;
            c.read_lo_next = true;
            return;
        }
        c.access = static_cast<uint8_t>(access);
        c.mode = static_cast<uint8_t>((value >> 1) & 7);
        if (c.mode > 5) c.mode -= 4;
        c.write_lo_next = c.read_lo_next = true;
        return;
    }
    Channel& c = ch_[port & 3];
    auto load = [&](uint16_t v) {
        c.reload = v ? v : 0x10000;
        c.start = *now_;
        if (&c == &ch_[0]) next_irq0_ = *now_ + period_ns(c);
    };
    switch (c.access) {
        case 1: load(value); break;
        case 2: load(static_cast<uint16_t>(value << 8)); break;
        default:
            if (c.write_lo_next) {
                c.pending_lo = value;
            } else {
                load(static_cast<uint16_t>(c.pending_lo | (value << 8)));
            }
            c.write_lo_next = !c.write_lo_next;
            break;
    }
}

}  // namespace kmqt::pc
