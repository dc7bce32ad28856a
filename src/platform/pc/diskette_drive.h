// One diskette drive and the diskette in it, as the controller's cable sees them: a head that
// steps between positions and finds track 0, a spindle that turns once the motor is on, the
// change and write-protect lines, and the sectors passing under the head. Injected faults live
// here too (no diskette, write protection, bad sectors, a change line that sticks). Knows
// nothing of the controller's commands.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/pc/disk_image.h"
#include "platform/pc/diskette_media.h"

namespace kmqt::pc {

// An ID field: cylinder, head, record (sector) and size code N (2: 512 bytes).
struct SectorId {
    uint8_t c = 0, h = 0, r = 0, n = 2;
    bool operator==(const SectorId&) const = default;
};

class DisketteDrive {
public:
    static constexpr uint64_t kSpinUpNs = 400'000'000;  // motor on until the diskette turns at speed

    DisketteDrive() = default;
    explicit DisketteDrive(uint8_t type_code);

    bool installed() const { return type_.has_value(); }
    const DisketteDriveType& type() const { return *type_; }

    // Puts the image in (one whose size the drive reads) or takes the diskette out (nullptr).
    // Either way the change line goes active, as opening the door does.
    void insert(DiskImage* image);
    DiskImage* image() const { return image_; }
    bool has_diskette() const { return image_ && medium_ && !missing_; }
    const DisketteMedium& medium() const { return *medium_; }
    bool write_protected() const { return has_diskette() && (image_->read_only() || protect_); }

    unsigned position() const { return position_; }
    bool track0() const { return position_ == 0; }
    // One step pulse, outward (towards track 0) or inward; the head stops at its ends. A
    // diskette in the drive sees the pulse, and the change line goes inactive.
    void step(bool inward);
    bool changed() const { return change_stuck_ || changed_ || !has_diskette(); }

    void set_motor(bool on, uint64_t now);
    bool motor() const { return motor_; }
    // From when the diskette turns at speed; nothing while it does not turn (motor off, no
    // diskette). Index pulses come every revolution from then.
    std::optional<uint64_t> turning_from() const;
    uint64_t revolution_ns() const;

    // The ID fields of the track under `head` in the order they pass it, starting at the index
    // hole; nothing when no track there can be read at `rate` (another rate, no track at this
    // head position, a track formatted as the image cannot hold).
    std::optional<std::vector<SectorId>> track_ids(unsigned head, DataRate rate) const;
    // The data of sector `r` of the track under `head`: false when the image failed.
    bool read_sector(unsigned head, uint8_t r, uint8_t* out) const;
    bool write_sector(unsigned head, uint8_t r, const uint8_t* in);
    // A data field whose CRC does not check (the bad-sector fault).
    bool bad_sector(unsigned head, uint8_t r) const;
    // Formats the track under `head`: sectors `ids` of size code `n`, filled with `fill`. A
    // format the image can hold (its own geometry, rate, MFM and IDs, in any order) writes the
    // fill into the image; any other leaves the track unreadable for the rest of the run. False
    // when the image failed.
    bool format_track(unsigned head, DataRate rate, bool mfm, const std::vector<SectorId>& ids, uint8_t n,
                      uint8_t fill);

    // --- faults ----------------------------------------------------------------------------
    // A diskette taken out or put back in: either way the door was opened.
    void set_missing(bool on) {
        if (on != missing_) changed_ = true;
        missing_ = on;
    }
    void set_protect(bool on) { protect_ = on; }
    void set_seek_error(bool on) { seek_error_ = on; }
    bool seek_error() const { return seek_error_; }
    void set_change_stuck(bool on) { change_stuck_ = on; }
    void add_bad_sector(uint8_t c, uint8_t h, uint8_t s) { bad_.insert({c, h, s}); }
    void clear_bad_sectors() { bad_.clear(); }
    bool missing() const { return missing_; }
    bool protect_fault() const { return protect_; }
    bool change_stuck() const { return change_stuck_; }
    const std::set<std::tuple<uint8_t, uint8_t, uint8_t>>& bad_sectors() const { return bad_; }

private:
    // The diskette's track under the head (a 40-track diskette in an 80-track drive: only at
    // even positions).
    std::optional<unsigned> medium_track() const;
    uint64_t offset(unsigned head, uint8_t r) const;

    std::optional<DisketteDriveType> type_;
    DiskImage* image_ = nullptr;
    std::optional<DisketteMedium> medium_;
    unsigned position_ = 0;
    bool changed_ = true;
    bool motor_ = false;
    uint64_t motor_on_at_ = 0;
    // Tracks formatted otherwise this run, by head position and head: their sector order, or
    // nothing for a track the image cannot hold.
    std::map<std::pair<unsigned, unsigned>, std::optional<std::vector<uint8_t>>> formatted_;
    bool missing_ = false, protect_ = false, seek_error_ = false, change_stuck_ = false;
    std::set<std::tuple<uint8_t, uint8_t, uint8_t>> bad_;
};

}  // namespace kmqt::pc
