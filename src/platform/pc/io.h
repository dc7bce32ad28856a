// The I/O port space: which chip answers which port. Unclaimed ports read FFh.
#pragma once
#include <cstdint>
#include <vector>

namespace kmqt::pc {

// A chip that answers ports.
class IoDevice {
public:
    virtual ~IoDevice() = default;
    virtual uint8_t in8(uint16_t port) = 0;
    virtual void out8(uint16_t port, uint8_t value) = 0;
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

private:
    std::vector<IoDevice*> map_;
};

}  // namespace kmqt::pc
