// The AT's diskette adapter: a µPD765A-compatible controller (main status 3F4h, data 3F5h)
// with the adapter's digital output register (3F2h: drive select, motor enables, reset, DMA
// and interrupt enable), configuration control register (3F7h write: the data rate) and digital
// input register (3F7h read: bit 7 the change line; bits 6-0 belong to the fixed disk adapter).
// It interrupts on IRQ 6 and transfers through DMA channel 2. Commands go through their
// command, execution and result phases in machine time: steps at the specified rate, sectors
// as they pass the head. Knows nothing of the BIOS.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/pc/diskette_drive.h"
#include "platform/pc/io.h"

namespace kmqt::pc {

class Machine;
class Dma;

class DisketteController : public IoDevice {
public:
    static constexpr unsigned kIrq = 6, kDmaChannel = 2, kDrives = 2;
    static constexpr uint16_t kDor = 0x3F2, kMsr = 0x3F4, kData = 0x3F5, kDir = 0x3F7;

    // Main status register bits.
    static constexpr uint8_t kRqm = 0x80, kDio = 0x40, kNonDma = 0x20, kBusy = 0x10;
    // Digital output register bits.
    static constexpr uint8_t kNotReset = 0x04, kDmaEnable = 0x08;

    DisketteController(Machine& m, Dma& dma, std::array<uint8_t, 2> drive_types);

    DisketteDrive& drive(unsigned n) { return drives_[n]; }
    const DisketteDrive& drive(unsigned n) const { return drives_[n]; }
    // Puts an image into drive `n` (or takes the diskette out, with nullptr).
    void insert(unsigned n, DiskImage* image);

    // The dead-controller fault: the 765 answers nothing (its status reads 00h, no interrupt).
    void set_dead(bool on) { dead_ = on; }
    bool dead() const { return dead_; }

    // The 765's interrupt output, before the adapter's gate (DOR bit 3).
    bool interrupt_line() const { return int_line_; }

    // Bits 6-0 of 3F7h, which the fixed disk adapter drives.
    void set_input_bits(std::function<uint8_t()> bits) { input_bits_ = std::move(bits); }

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

private:
    enum class Phase { Command, Execution, Result };
    // An interrupt that sense interrupt status reports: a seek or recalibrate that ended, or
    // a drive's ready line seen after a reset.
    struct Sense {
        uint8_t st0, pcn;
    };
    // A data command in execution: what it was given and where it is.
    struct Transfer {
        uint8_t code = 0;
        bool mt = false, mfm = false, skip = false;
        unsigned unit = 0, head = 0;
        SectorId id;  // C, H, R, N: the sector it looks for next
        uint8_t eot = 0, gpl = 0, dtl = 0;
        uint8_t st0 = 0, st1 = 0, st2 = 0;
        bool terminal = false;  // the DMA channel reached terminal count
        unsigned done = 0;      // sectors transferred (read track, format)
        uint64_t since = 0;     // when the search for the current sector began
    };

    uint8_t status();
    void write_data(uint8_t value);
    uint8_t read_data();
    void write_dor(uint8_t value);
    void reset();
    void release_reset();

    // --- commands (diskette_controller.cpp) -------------------------------------------------
    void execute();
    void specify();
    void sense_drive_status();
    void sense_interrupt_status();
    void seek(bool recalibrate);
    void finish(std::vector<uint8_t> result, bool interrupt);
    void raise_interrupt();
    void clear_interrupt();
    void update_irq();
    // Runs `fn` at `due` unless a reset comes first.
    void later(uint64_t due, std::function<void()> fn);
    // The machine time the controller acts at: an event's own due time while it runs (on the
    // host's clock the machine's may have moved past it by then), else now.
    uint64_t time();
    uint64_t step_ns() const;
    // The drive the adapter selects: DOR bits 1-0, its motor enabled, installed.
    DisketteDrive* selected();

    // --- data commands against the diskette (diskette_transfer.cpp) --------------------------
    void start_transfer();
    void begin_execution(bool writing);
    void wait_for_diskette();
    bool turning(const DisketteDrive* d);
    void next_sector();
    void next_after(uint64_t from);
    void transfer_sector(const SectorId& id);
    void read_id();
    void format_track();
    void end_transfer(uint8_t ic);
    void advance_id();
    bool dma_byte(uint16_t& data);
    // When slot `slot` of the track next passes the head, at or after `from`.
    uint64_t slot_time(const DisketteDrive& d, size_t slots, size_t slot, uint64_t from) const;
    uint64_t index_time(const DisketteDrive& d, uint64_t from) const;

    Machine& m_;
    Dma& dma_;
    std::array<DisketteDrive, kDrives> drives_;
    std::function<uint8_t()> input_bits_;
    bool dead_ = false;

    uint8_t dor_ = 0;
    DataRate rate_ = DataRate::k500;
    Phase phase_ = Phase::Command;
    std::vector<uint8_t> command_;
    size_t command_bytes_ = 0;
    std::vector<uint8_t> result_;
    size_t result_at_ = 0;
    uint64_t ready_at_ = 0;  // RQM stays low after each byte until then
    std::array<uint8_t, 4> pcn_{};
    uint8_t seeking_ = 0;  // main status bits 0-3: drives in seek mode
    std::deque<Sense> sense_;
    uint8_t srt_ = 0, hut_ = 0, hlt_ = 0;
    bool non_dma_ = false;
    bool int_line_ = false, irq_out_ = false;
    uint64_t head_loaded_until_ = 0;
    bool waiting_ = false;    // a command waits for the selected diskette to turn
    unsigned epoch_ = 0;      // a reset ends everything scheduled before it
    uint64_t event_due_ = 0;  // while an event runs: when it was due
    Transfer xfer_;
};

}  // namespace kmqt::pc
