// 8254: counts and outputs are derived from the machine clock rather than stepped, so reading a
// counter costs nothing until someone looks. Modes 0-5 with their gate behaviour as the data
// sheet gives it; a count loaded in modes 2 and 3 starts at once rather than at the end of the
// current period.
#include "platform/pc/pit.h"

namespace kmqt::pc {

uint64_t Pit::tick() const {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(*now_) * kInputHz / 1000000000u);
}

void Pit::reset() {
    const uint64_t t = tick();
    const bool gate2 = ch_[2].gate;  // an input: the board's, not the timer's
    for (Channel& c : ch_) {
        c = Channel{};
        c.origin = t;
    }
    ch_[2].gate = ch_[2].running = gate2;
    ch_[1].reload = 18;  // refresh: about every 15 us
    ch_[1].mode = 2;
    next_irq0_ = *now_ + period_ns(ch_[0]);
}

void Pit::irq0_done() {
    uint64_t p = period_ns(ch_[0]);
    if (p == 0) p = 1;
    next_irq0_ += p;
    if (next_irq0_ <= *now_) next_irq0_ = *now_ + p;  // a long stall loses ticks, as hardware would
}

uint64_t Pit::elapsed(const Channel& c) const { return c.running ? tick() - c.origin : c.held; }

uint16_t Pit::count(const Channel& c) const {
    const uint64_t e = elapsed(c);
    switch (c.mode) {
        case 2: return static_cast<uint16_t>(c.reload - e % c.reload);
        case 3: {  // down by two, twice per period
            const uint64_t phase = e % c.reload, half = (c.reload + 1) / 2;
            return static_cast<uint16_t>(c.reload - 2 * (phase < half ? phase : phase - half));
        }
        case 1:
        case 5:
            if (!c.triggered) return static_cast<uint16_t>(c.reload);
            [[fallthrough]];
        default:  // 0 and 4 count on past zero
            return static_cast<uint16_t>(c.reload - e);
    }
}

bool Pit::out(unsigned channel) const {
    const Channel& c = ch_[channel % 3];
    if (!c.loaded) return c.mode != 0;
    const uint64_t e = elapsed(c);
    switch (c.mode) {
        case 0: return e >= c.reload;                               // low until the terminal count
        case 1: return !c.triggered || e >= c.reload;               // low from the trigger to the count
        case 2: return !c.running || e % c.reload != c.reload - 1;  // low for the last tick
        case 3: return !c.running || e % c.reload < (c.reload + 1) / 2;
        case 4: return e != c.reload;                   // a strobe at the terminal count
        default: return !c.triggered || e != c.reload;  // 5: the same, after a trigger
    }
}

uint64_t Pit::periods(unsigned channel) const {
    const Channel& c = ch_[channel % 3];
    if (!c.loaded) return 0;
    const uint64_t e = elapsed(c);
    if (c.mode == 2 || c.mode == 3) return e / c.reload;
    return e >= c.reload ? 1 : 0;
}

uint32_t Pit::channel2_hz() const {
    const Channel& c = ch_[2];
    if (!c.loaded || !c.running || (c.mode != 3 && c.mode != 2)) return 0;
    return static_cast<uint32_t>(kInputHz / c.reload);
}

void Pit::set_gate2(bool high) {
    Channel& c = ch_[2];
    if (c.gate == high) return;
    c.gate = high;
    if (!c.loaded) return;
    const uint64_t t = tick();
    switch (c.mode) {
        case 0:
        case 4:  // the gate only suspends the count
            if (high) {
                c.origin = t - c.held;
                c.running = true;
            } else {
                c.held = t - c.origin;
                c.running = false;
            }
            break;
        case 2:
        case 3:  // low: the output goes high and the count stops; the rising edge reloads it
            c.running = high;
            c.origin = t;
            c.held = 0;
            break;
        default:  // 1 and 5: the rising edge triggers the count, the level does nothing
            if (high) {
                c.origin = t;
                c.triggered = c.running = true;
            }
            break;
    }
}

void Pit::load(Channel& c, uint16_t v) {
    c.reload = v ? v : 0x10000;
    c.loaded = true;
    c.origin = tick();
    c.held = 0;
    const bool by_trigger = c.mode == 1 || c.mode == 5;
    c.running = by_trigger ? c.triggered : c.gate;
    if (&c == &ch_[0]) next_irq0_ = *now_ + period_ns(c);
}

uint8_t Pit::in8(uint16_t port) {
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
        c.loaded = c.running = c.triggered = false;  // the output takes its mode's initial level
        return;
    }
    Channel& c = ch_[port & 3];
    switch (c.access) {
        case 1: load(c, value); break;
        case 2: load(c, static_cast<uint16_t>(value << 8)); break;
        default:
            if (c.write_lo_next) {
                c.pending_lo = value;
            } else {
                load(c, static_cast<uint16_t>(c.pending_lo | (value << 8)));
            }
            c.write_lo_next = !c.write_lo_next;
            break;
    }
}

}  // namespace kmqt::pc
