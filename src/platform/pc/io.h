// The I/O port space: which chip answers which port. Unclaimed ports read FFh.
#pragma once
#include <cstdint>
#include <vector>

namespace kmqt::pc {

// A chip that answers ports. A word access to a port is two byte accesses (port, port + 1),
// as the AT's bus makes them, unless the chip answers that port 16 bits wide (it asserts
// I/O CS 16: the fixed disk controller's data port).
class IoDevice {
public:
    virtual ~IoDevice() = default;
    virtual uint8_t in8(uint16_t port) = 0;
    virtual void out8(uint16_t port, uint8_t value) = 0;
    virtual bool wide(uint16_t) const { return false; }
    virtual uint16_t in16(uint16_t port) { return in8(port); }
    virtual void out16(uint16_t port, uint16_t value) { out8(port, static_cast<uint8_t>(value)); }
};

class PortMap {
public:
    PortMap() : map_(0x10000, nullptr) {}
    void attach(uint16_t first, uint16_t last, IoDevice* chip) {
        for (uint32_t p = first; p <= last; ++p) map_[p] = chip;
    }
    IoDevice* at(uint16_t port) const { return map_[port]; }
    uint8_t in8(uint16_t port) const { return map_[port] ? map_[port]->in8(port) : 0xFF; }
    void out8(uint16_t port, uint8_t value) const {
        if (map_[port]) map_[port]->out8(port, value);
    }
    uint16_t in16(uint16_t port) const {
        if (map_[port] && map_[port]->wide(port)) return map_[port]->in16(port);
        return static_cast<uint16_t>(in8(port) | in8(static_cast<uint16_t>(port + 1)) << 8);
    }
    void out16(uint16_t port, uint16_t value) const {
        if (map_[port] && map_[port]->wide(port)) return map_[port]->out16(port, value);
        out8(port, static_cast<uint8_t>(value));
        out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
    }

private:
    std::vector<IoDevice*> map_;
};

}  // namespace kmqt::pc
