// The 8254 interval timer (ports 40h-43h) and system control port B (61h): channel 0 drives
// IRQ0, channel 1 the refresh toggle that timing loops watch, channel 2 the speaker.
#pragma once
#include <cstdint>

#include "platform/pc/io.h"

namespace kmqt::pc {

class Pit : public IoDevice {
public:
    static constexpr uint64_t kInputHz = 1193182;

    // `now` is the machine's clock in nanoseconds.
    explicit Pit(const uint64_t* now) : now_(now) {}
    void reset();
    // Channel 0-2's count as last loaded (65536 for 0) and its mode, as a program set them.
    uint32_t reload(unsigned channel) const { return ch_[channel].reload; }
    uint8_t mode(unsigned channel) const { return ch_[channel].mode; }

    // Machine time of the next IRQ0 edge.
    uint64_t next_irq0() const { return next_irq0_; }
    // Called when machine time has reached next_irq0(): schedules the following one.
    void irq0_done();

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

    // A channel's registers as they stand, for a debugger (reading them changes nothing).
    struct ChannelRegisters {
        uint16_t count;   // counting now
        uint32_t reload;  // the count loaded (10000h for 0)
        uint8_t mode, access;
        bool latched;
        uint16_t latch;
    };
    ChannelRegisters channel(unsigned i) const {
        const Channel& c = ch_[i % 3];
        return {count(c), c.reload, c.mode, c.access, c.latched, c.latch};
    }
    uint8_t port61() const { return port61_; }  // as last written

private:
    struct Channel {
        uint32_t reload = 0x10000;
        uint8_t mode = 3, access = 3;
        uint64_t start = 0;  // machine time the count was loaded
        bool write_lo_next = true, read_lo_next = true;
        bool latched = false;
        uint16_t latch = 0;
        uint8_t pending_lo = 0;
    };
    uint16_t count(const Channel& c) const;
    uint64_t period_ns(const Channel& c) const { return c.reload * 1000000000ull / kInputHz; }

    const uint64_t* now_;
    Channel ch_[3];
    uint64_t next_irq0_ = 0;
    uint8_t port61_ = 0;
};

}  // namespace kmqt::pc
