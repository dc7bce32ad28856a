// The 8237A pair as the AT wires it: DMA 1 decodes A0-A3 at 00h-0Fh, DMA 2 decodes A1-A4 at
// C0h-DFh (an odd port is the even one below it), and each channel's address bits above the
// 8237's 16 come from its page register, so a transfer wraps inside its 64 KB (byte channels)
// or 128 KB (word channels) and never carries into the page.
#include "platform/pc/dma.h"

#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

// The page register of each channel (offset from 80h); 8Fh is channel 4's, which the cascade
// never uses. The other registers of the page chip hold what is written and drive nothing.
constexpr uint8_t kPageOf[Dma::kChannels] = {0x07, 0x03, 0x01, 0x02, 0x0F, 0x0B, 0x09, 0x0A};

// Register numbers (A3-A0) of one 8237A.
enum Reg : unsigned {
    kStatusCommand = 8,  // read status, write command
    kRequest = 9,
    kSingleMask = 10,
    kMode = 11,
    kClearFlipFlop = 12,
    kTemporaryClear = 13,  // read temporary, write master clear
    kClearMask = 14,
    kAllMask = 15,
};

constexpr uint8_t kCommandDisable = 0x04;  // command bit 2: the controller takes no requests
constexpr uint8_t kModeAutoInit = 0x10, kModeDecrement = 0x20;

// What a read of a write-only register gives: the 8237A does not drive the bus, which floats high.
constexpr uint8_t kFloatingBus = 0xFF;

}  // namespace

void Dma::Controller::master_clear() {
    command = 0;
    mask = 0x0F;
    request = 0;
    terminal = 0;
    temporary = 0;
    high_byte = false;
}

Dma::Dma(Machine& m) : m_(m) { reset(); }

void Dma::reset() {
    for (Controller& c : chips_) {
        c.master_clear();
        for (Channel& ch : c.channels) ch.mode = 0;
    }
}

Dma::Transfer Dma::transfer(unsigned channel) const { return static_cast<Transfer>((chan(channel).mode >> 2) & 3); }

uint32_t Dma::address(unsigned channel) const {
    const uint32_t page = pages_[kPageOf[channel]];
    const uint32_t a = chan(channel).stick_address(chan(channel).address);
    if (channel < 4) return page << 16 | a;
    return (page & 0xFE) << 16 | a << 1;  // A0 is always 0; the page gives A17-A23
}

uint16_t Dma::count(unsigned channel) const { return chan(channel).stick_count(chan(channel).count); }

bool Dma::masked(unsigned channel) const { return controller(channel).mask & (1u << (channel % 4)); }

void Dma::set_stuck(unsigned channel, Register reg, Stuck bits) {
    Channel& c = chan(channel);
    (reg == Register::Address ? c.stuck_address : c.stuck_count) = bits;
}

void Dma::clear_stuck() {
    for (Controller& c : chips_)
        for (Channel& ch : c.channels) ch.stuck_address = ch.stuck_count = {};
}

bool Dma::step(unsigned channel) {
    Controller& chip = controller(channel);
    Channel& c = chan(channel);
    const uint16_t a = c.stick_address(c.address);
    c.address = c.stick_address(static_cast<uint16_t>((c.mode & kModeDecrement) ? a - 1 : a + 1));
    const uint16_t n = c.stick_count(c.count);
    c.count = c.stick_count(static_cast<uint16_t>(n - 1));
    if (n != 0) return false;
    // Terminal count: the status shows it, a software request ends, and the channel either
    // starts again from its base registers or masks itself.
    const uint8_t bit = static_cast<uint8_t>(1u << (channel % 4));
    chip.terminal |= bit;
    chip.request &= static_cast<uint8_t>(~bit);
    if (c.mode & kModeAutoInit) {
        c.address = c.stick_address(c.base_address);
        c.count = c.stick_count(c.base_count);
    } else {
        chip.mask |= bit;
    }
    return true;
}

std::optional<bool> Dma::cycle(unsigned channel, uint16_t& data) {
    if (channel >= kChannels || (controller(channel).command & kCommandDisable) || masked(channel)) return std::nullopt;
    if (static_cast<Kind>(chan(channel).mode >> 6) == Kind::Cascade) return std::nullopt;
    const uint32_t at = address(channel);
    switch (transfer(channel)) {
        case Transfer::Write:
            if (channel < 4) {
                m_.mem.write8(at, static_cast<uint8_t>(data));
            } else {
                m_.mem.write16(at, data);
            }
            break;
        case Transfer::Read: data = channel < 4 ? m_.mem.read8(at) : m_.mem.read16(at); break;
        case Transfer::Verify:
        case Transfer::Illegal: break;
    }
    return step(channel);
}

// A request written to the request register: served only in block mode, where it runs the
// whole block to terminal count; no device answers the acknowledge, so a write to memory
// stores what the floating data bus holds. A count whose bits stick may never reach terminal
// count: the real part would hold the bus for ever; this one lets go after a full count's
// worth of cycles, its request still set.
void Dma::software_request(unsigned channel) {
    if (controller(channel).command & kCommandDisable) return;
    if (static_cast<Kind>(chan(channel).mode >> 6) != Kind::Block) return;
    constexpr uint64_t kMostCycles = 0x10000;
    uint64_t cycles = 0;
    bool done = false;
    while (!done && cycles < kMostCycles) {
        uint16_t floating = channel < 4 ? 0xFF : 0xFFFF;
        const uint32_t at = address(channel);
        if (transfer(channel) == Transfer::Write) {
            if (channel < 4)
                m_.mem.write8(at, static_cast<uint8_t>(floating));
            else
                m_.mem.write16(at, floating);
        }
        done = step(channel);
        ++cycles;
    }
    m_.hold_bus(cycles * kCycleNs);
}

uint8_t Dma::read_register(unsigned chip, unsigned reg) {
    Controller& c = chips_[chip];
    if (reg < 8) {
        const unsigned n = chip * 4 + reg / 2;
        const uint16_t v = reg % 2 ? count(n) : chan(n).stick_address(chan(n).address);
        const bool high = c.high_byte;
        c.high_byte = !c.high_byte;
        return static_cast<uint8_t>(high ? v >> 8 : v);
    }
    switch (reg) {
        case kStatusCommand: {
            const uint8_t status = static_cast<uint8_t>(c.terminal | c.request << 4);
            c.terminal = 0;
            return status;
        }
        case kTemporaryClear: return c.temporary;
        default: return kFloatingBus;
    }
}

void Dma::write_register(unsigned chip, unsigned reg, uint8_t value) {
    Controller& c = chips_[chip];
    if (reg < 8) {
        Channel& ch = c.channels[reg / 2];
        uint16_t& base = reg % 2 ? ch.base_count : ch.base_address;
        base = c.high_byte ? static_cast<uint16_t>((base & 0x00FF) | value << 8)
                           : static_cast<uint16_t>((base & 0xFF00) | value);
        c.high_byte = !c.high_byte;
        // A write loads the base and the current register together.
        if (reg % 2)
            ch.count = ch.base_count = ch.stick_count(base);
        else
            ch.address = ch.base_address = ch.stick_address(base);
        return;
    }
    const unsigned n = value & 3;
    const uint8_t bit = static_cast<uint8_t>(1u << n);
    switch (reg) {
        case kStatusCommand: c.command = value; break;
        case kRequest:
            if (value & 0x04) {
                c.request |= bit;
                software_request(chip * 4 + n);
            } else {
                c.request &= static_cast<uint8_t>(~bit);
            }
            break;
        case kSingleMask:
            if (value & 0x04)
                c.mask |= bit;
            else
                c.mask &= static_cast<uint8_t>(~bit);
            break;
        case kMode: c.channels[n].mode = static_cast<uint8_t>(value & 0xFC); break;
        case kClearFlipFlop: c.high_byte = false; break;
        case kTemporaryClear: c.master_clear(); break;
        case kClearMask: c.mask = 0; break;
        case kAllMask: c.mask = value & 0x0F; break;
        default: break;
    }
}

uint8_t Dma::in8(uint16_t port) {
    if (port <= 0x0F) return read_register(0, port);
    if (port >= 0xC0 && port <= 0xDF) return read_register(1, (port - 0xC0u) >> 1);
    if (port >= 0x80 && port <= 0x8F) return pages_[port - 0x80u];
    return kFloatingBus;
}

void Dma::out8(uint16_t port, uint8_t value) {
    if (port <= 0x0F) {
        write_register(0, port, value);
    } else if (port >= 0xC0 && port <= 0xDF) {
        write_register(1, (port - 0xC0u) >> 1, value);
    } else if (port >= 0x80 && port <= 0x8F) {
        pages_[port - 0x80u] = value;
    }
}

}  // namespace kmqt::pc
