// The MC146818 real-time clock with its 64 bytes of battery-backed CMOS memory (ports 70h/71h),
// its periodic and update-ended interrupts on IRQ 8.
// Time comes from the machine's clock plus an offset; the memory lives in an NvramStore. The
// chip never touches files and knows nothing of the BIOS.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/pc/io.h"
#include "platform/pc/nvram_store.h"

namespace kmqt::pc {

class Machine;

class CmosRtc : public IoDevice {
public:
    static constexpr uint8_t kRegA = 0x0A, kRegB = 0x0B, kRegC = 0x0C, kRegD = 0x0D;
    static constexpr uint8_t kUpdateInProgress = 0x80;     // register A
    static constexpr uint8_t kSet = 0x80;                  // register B: updates inhibited
    static constexpr uint8_t kValidRam = 0x80;             // register D: the battery is good
    static constexpr uint64_t kUpdateWarningNs = 244'000;  // UIP shows this long before an update
    static constexpr uint64_t kSaveDelayNs = 55'000'000;   // NVRAM writes are saved this much later
    static constexpr unsigned kIrq = 8;                    // the periodic and update-ended interrupts

    // `clock_start`: the local time (seconds since 1970) the clock shows at power-on in virtual
    // time mode, before the store's offset; in host time mode the host's local time is used.
    CmosRtc(Machine& m, NvramStore& store, int64_t clock_start);
    ~CmosRtc() override;  // saves what has not been saved yet
    CmosRtc(const CmosRtc&) = delete;
    CmosRtc& operator=(const CmosRtc&) = delete;

    // One register by number (00h-3Fh), as a read or write through port 71h would be, but
    // without touching the index the guest selected at port 70h.
    uint8_t read(uint8_t reg);
    void write(uint8_t reg, uint8_t value);

    // True when the memory did not survive the last power-off: nothing was saved, or the
    // battery failed (register D showed it when the memory was saved).
    bool power_was_lost() const { return power_lost_; }
    // The memory is lost now (a dead battery at power-on): every byte 00h, register A 26h,
    // B 02h, and the time registers hold no valid time until the clock is set.
    void lose_contents();
    // The time registers hold a valid date and time in the current data mode.
    bool time_valid() const { return tracking_; }
    // The clock counts: a valid time, the divider on, SET clear and no stopped-clock fault.
    bool running() const { return tracking_ && !frozen_; }

    // Faults.
    void set_stopped(bool on);
    bool stopped() const { return stopped_; }
    void set_battery_dead(bool on);
    bool battery_dead() const { return battery_dead_; }

    // Writes any unsaved change to the store now.
    void flush();

    // Bit 7 of each write to port 70h goes here: the board's NMI mask, which it latches beside
    // the register index.
    void set_nmi_mask(std::function<void(bool)> mask) { nmi_mask_ = std::move(mask); }

    // For a debugger: a register as a read would give it, but register C without clearing its
    // flags, and the index last selected at port 70h.
    uint8_t peek(uint8_t reg);
    uint8_t index() const { return index_; }

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

private:
    int64_t clock_ns() const;            // the clock's time, in nanoseconds since 1970 (local)
    void encode_time();                  // the current time into the time registers (when tracking)
    void decode_time(int64_t phase_ns);  // the time registers into the clock, or raw mode
    void set_clock_ns(int64_t ns);
    void update_halt();
    void changed();           // the saved image is out of date
    void save();              // flush() without reading the clock
    uint8_t flags_since_c();  // register C's flags as a read would give them, nothing cleared
    uint8_t read_c();
    void update_irq();

    Machine& m_;
    NvramStore& store_;
    CmosBytes regs_{};
    uint8_t index_ = 0;
    int64_t base_ns_ = 0;  // the clock at machine time 0, before the offset
    int64_t offset_ns_ = 0;
    bool tracking_ = false;  // time registers follow the clock; else they hold raw bytes
    bool frozen_ = false;    // halted: the clock stands at frozen_ns_
    int64_t frozen_ns_ = 0;
    bool stopped_ = false, battery_dead_ = false, power_lost_ = false;
    int64_t last_c_clock_ns_ = 0;     // for the update-ended flag
    uint64_t last_c_machine_ns_ = 0;  // for the periodic flag
    bool dirty_ = false, save_scheduled_ = false;
    bool irq_line_ = false;
    uint32_t irq_gen_ = 0;  // a stale wake-up for IRQ 8 is dropped
    std::function<void(bool)> nmi_mask_;
};

}  // namespace kmqt::pc
