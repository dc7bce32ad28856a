// The 8254 interval timer (ports 40h-43h): channel 0 drives IRQ0, channel 1 the memory refresh
// requests, channel 2 the speaker; channel 2's gate comes from the system board (port 61h).
// Counts follow the machine clock rather than being stepped. Knows nothing of the BIOS.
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

    // Channel 2's gate input (channels 0 and 1 have theirs tied high).
    void set_gate2(bool high);
    bool gate2() const { return ch_[2].gate; }
    // The output of channel 0-2 now.
    bool out(unsigned channel) const;
    // Periods channel 0-2 has completed since its count was loaded (or its gate reloaded it):
    // in modes 2 and 3 one per rising edge of the output; in the one-shot modes 0 or 1.
    uint64_t periods(unsigned channel) const;
    // The frequency of channel 2's square wave (mode 3 or 2) while it counts, else 0.
    uint32_t channel2_hz() const;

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

private:
    struct Channel {
        uint32_t reload = 0x10000;
        uint8_t mode = 3, access = 3;
        bool gate = true;
        bool loaded = true;      // a count was written since the control word
        bool running = true;     // counting: loaded, the gate allows it (and triggered, modes 1, 5)
        bool triggered = false;  // modes 1 and 5: a rising gate edge started the count
        uint64_t origin = 0;     // input-clock tick at which the count was (re)loaded
        uint64_t held = 0;       // ticks counted before the gate stopped the count
        bool write_lo_next = true, read_lo_next = true;
        bool latched = false;
        uint16_t latch = 0;
        uint8_t pending_lo = 0;
    };
    uint64_t tick() const;                     // the input clock's ticks at the machine time
    uint64_t elapsed(const Channel& c) const;  // ticks counted from the loaded value
    uint16_t count(const Channel& c) const;
    uint64_t period_ns(const Channel& c) const { return c.reload * 1000000000ull / kInputHz; }
    void load(Channel& c, uint16_t v);

    const uint64_t* now_;
    Channel ch_[3];
    uint64_t next_irq0_ = 0;
};

}  // namespace kmqt::pc
