// The CPU's whole view of the machine: physical memory it reads directly, a map of the pages it
// may write directly, and the I/O ports. Nothing here knows what a PC is.
#pragma once
#include <cstdint>

namespace kmqt::cpu {

class Bus {
public:
    static constexpr uint32_t kMemorySize = 1u << 24;  // 24 address lines
    static constexpr uint32_t kPageShift = 12;
    static constexpr uint32_t kPages = kMemorySize >> kPageShift;

    // The physical address space, kMemorySize bytes. Reads of any address come from here.
    uint8_t* mem = nullptr;
    // One entry per 4 KB page: nonzero where a write may go straight into `mem`.
    // Writes to the other pages go to write_slow() (ROM, absent memory, injected faults).
    const uint8_t* page_writable = nullptr;
    // Applied to every physical address: 0xFFFFFF, or 0xEFFFFF while the A20 gate is closed.
    uint32_t addr_mask = 0xFFFFFF;
    // INTR: set while a maskable interrupt waits; the CPU takes it between instructions when IF
    // is set, calling acknowledge_interrupt() for the vector number.
    bool irq_pending = false;

    virtual void write_slow(uint32_t addr, uint8_t value) = 0;
    virtual uint8_t in8(uint16_t port) = 0;
    virtual void out8(uint16_t port, uint8_t value) = 0;
    virtual uint16_t in16(uint16_t port) {
        uint16_t lo = in8(port);
        return static_cast<uint16_t>(lo | (in8(static_cast<uint16_t>(port + 1)) << 8));
    }
    virtual void out16(uint16_t port, uint16_t value) {
        out8(port, static_cast<uint8_t>(value));
        out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
    }
    virtual uint8_t acknowledge_interrupt() = 0;

protected:
    ~Bus() = default;
};

}  // namespace kmqt::cpu
