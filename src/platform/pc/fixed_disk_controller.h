// The AT's fixed disk controller (a WD1003-compatible one): the task file at 1F0h-1F7h (data
// 16 bits wide through 1F0h, error or write precompensation, sector count, sector number,
// cylinder low and high, drive and head, status or command), the fixed disk register at 3F6h
// (reset, interrupt enable, head select 3) and bits 6-0 of 3F7h; IRQ 14. Its drives turn at
// 3600 rpm: seeks, rotation and each sector take machine time. Knows nothing of the BIOS.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/pc/disk_image.h"
#include "platform/pc/fixed_disk_types.h"
#include "platform/pc/io.h"

namespace kmqt::pc {

class Machine;

// One drive on the controller's cable: its geometry (its type), the image of its sectors, where
// its heads are, how its tracks were formatted this run, and its injected faults.
struct FixedDiskDrive {
    std::optional<FixedDiskType> type;  // nothing: no drive
    DiskImage* image = nullptr;
    unsigned cylinder = 0;    // where the heads are
    unsigned believed = 0;    // where the controller last sent them
    bool seek_error = false;  // a seek lands one cylinder past its target
    // Sectors whose data fields read uncorrectable: the bad-sector fault (C, H, S), and those a
    // write long gave an ECC that does not match their data.
    std::set<std::tuple<uint16_t, uint8_t, uint8_t>> bad, bad_ecc;
    // Tracks formatted this run, by cylinder and head: the sector numbers in the order they pass
    // the head, with the bad block flag of each; nothing for a format the image cannot hold.
    struct Track {
        std::vector<uint8_t> order;
        std::set<uint8_t> bad_blocks;
    };
    std::map<std::pair<unsigned, unsigned>, std::optional<Track>> formatted;
};

class FixedDiskController : public IoDevice {
public:
    static constexpr unsigned kIrq = 14, kDrives = 2;
    static constexpr uint16_t kBase = 0x1F0, kControl = 0x3F6;
    static constexpr uint64_t kRevolutionNs = 60'000'000'000ull / 3600;

    // Status register (1F7h) bits.
    static constexpr uint8_t kBusy = 0x80, kReady = 0x40, kWriteFault = 0x20, kSeekComplete = 0x10, kDrq = 0x08,
                             kCorrected = 0x04, kIndex = 0x02, kError = 0x01;
    // Error register (1F1h) bits.
    static constexpr uint8_t kBadBlock = 0x80, kUncorrectable = 0x40, kIdNotFound = 0x10, kAborted = 0x04,
                             kTrack0NotFound = 0x02, kAddressMarkNotFound = 0x01;
    // Fixed disk register (3F6h) bits.
    static constexpr uint8_t kNoInterrupt = 0x02, kReset = 0x04, kHeadSelect3 = 0x08;
    // The diagnostic code of a controller that passes its self test.
    static constexpr uint8_t kDiagnosticPassed = 0x01;

    FixedDiskController(Machine& m, std::array<uint8_t, 2> types);

    FixedDiskDrive& drive(unsigned n) { return drives_[n]; }
    // Puts the image (of the drive type's size) behind drive `n`.
    void attach(unsigned n, DiskImage* image) { drives_[n].image = image; }

    // The fixed-disk-failure fault: the diagnostic code the controller's self test gives
    // (01h passes; 02h-05h name the part that failed). A failed controller runs nothing but its
    // diagnostic and reset; every other command is aborted.
    void set_diagnostic_code(uint8_t code) { diagnostic_ = code; }
    uint8_t diagnostic_code() const { return diagnostic_; }
    // A dead IRQ 14: the controller's interrupt never reaches the interrupt controller.
    void set_irq_dead(bool on) { irq_dead_ = on; }
    bool irq_dead() const { return irq_dead_; }
    // The controller's interrupt request, before the fixed disk register's enable.
    bool interrupt_line() const { return intrq_; }

    // 3F7h bits 6-0: write gate, head select and drive select, all active low.
    uint8_t digital_input() const;

    bool wide(uint16_t port) const override { return port == kBase; }
    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;
    uint16_t in16(uint16_t port) override;
    void out16(uint16_t port, uint16_t value) override;

private:
    enum class Op { None, Read, Write, Verify, Format };
    struct Params {
        uint8_t sectors = 0, heads = 0;  // from initialize drive parameters; 0: never given
    };

    void command(uint8_t code);
    void reset();
    void finish(uint8_t error);
    void interrupt();
    void update_irq();
    void later(uint64_t due, void (FixedDiskController::*fn)());
    // The sectors and heads multi-sector commands step through: as initialized, else the drive's.
    unsigned track_sectors() const;
    unsigned heads() const;
    uint8_t status() const;
    FixedDiskDrive* selected();
    unsigned head() const;
    uint16_t cylinder() const { return static_cast<uint16_t>(cyl_low_ | (cyl_high_ & 0x03) << 8); }

    // --- the drive's mechanics and media (fixed_disk_media.cpp) ----------------------------
    // Moves the heads of `d` to `cyl` (track 0 by its sensor, for a restore); returns when they
    // settle.
    uint64_t seek_to(FixedDiskDrive& d, unsigned cyl, uint64_t from, bool restore = false);
    static uint64_t seek_ns(unsigned distance);
    // The sector numbers of the track under head `h` in the order they pass, nothing when the
    // track cannot be read (no such head, a format the image cannot hold).
    std::optional<std::vector<uint8_t>> track(const FixedDiskDrive& d, unsigned h) const;
    // When the ID field of sector `s` on head `h` next passes, from `from`; nothing when it is
    // not on the track (or the track under the heads is another cylinder's).
    std::optional<uint64_t> find_sector(const FixedDiskDrive& d, unsigned cyl, unsigned h, uint8_t s,
                                        uint64_t from) const;
    uint64_t offset(const FixedDiskDrive& d, unsigned cyl, unsigned h, uint8_t s) const;
    bool bad_sector(const FixedDiskDrive& d, unsigned cyl, unsigned h, uint8_t s) const;
    bool bad_block(const FixedDiskDrive& d, unsigned cyl, unsigned h, uint8_t s) const;

    // --- commands (fixed_disk_commands.cpp) -------------------------------------------------
    void seek_command(bool restore);
    void start_read();
    void start_write();
    void start_verify();
    void start_format();
    void find_next(uint64_t from);
    void sector_under_head();
    void buffer_done();
    void verify_done();
    void format_done();
    void diagnostic_done();
    void seek_done();
    void reset_done();
    void advance();
    unsigned tries() const { return retries_ ? 10 : 2; }

    Machine& m_;
    std::array<FixedDiskDrive, kDrives> drives_;
    std::array<Params, kDrives> params_;
    uint8_t diagnostic_ = kDiagnosticPassed;
    bool irq_dead_ = false;

    // The task file.
    uint8_t error_ = kDiagnosticPassed, precomp_ = 0, count_ = 1, sector_ = 1, cyl_low_ = 0, cyl_high_ = 0, sdh_ = 0;
    uint8_t control_ = 0;
    bool busy_ = false, drq_ = false, write_fault_ = false, seek_complete_ = true, err_ = false;
    bool intrq_ = false, irq_out_ = false;
    unsigned epoch_ = 0;  // a reset ends everything scheduled before it

    // The command in progress.
    Op op_ = Op::None;
    uint8_t code_ = 0;
    bool retries_ = true, long_ = false;
    unsigned remaining_ = 0;  // sectors still to do
    std::vector<uint8_t> buffer_;
    size_t at_ = 0;  // next byte of the buffer for the host
    // A verify's outcome, known when it starts and shown when its time is up.
    struct Outcome {
        uint8_t error = 0;
        uint8_t count = 0, sector = 0, cyl_low = 0, cyl_high = 0, sdh = 0;
    } outcome_;
};

}  // namespace kmqt::pc
