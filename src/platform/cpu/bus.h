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
    // NMI: set by the bus on the line's rising edge; the CPU takes it (vector 2) at the next
    // instruction boundary whatever IF says, and clears it. A second NMI waits for the IRET that
    // ends the first handler.
    bool nmi_pending = false;
    // One entry per 4 KB page, or null for none: nonzero where the bus wants to hear of every
    // byte the CPU reads as data (read_checked()), such as memory with a parity error.
    const uint8_t* page_checked = nullptr;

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
    // The CPU read the byte at physical address `addr`, on a page page_checked marks. The bus
    // may raise the NMI here; the CPU takes it after the instruction.
    virtual void read_checked(uint32_t addr) { (void)addr; }

protected:
    ~Bus() = default;
};

}  // namespace kmqt::cpu
