// The 765's data commands against the diskette under the head: read and write data (and their
// deleted-data forms), read track, read ID and format track. Sectors are found as their ID
// fields pass the head (two index pulses without the one sought end the search), their data
// moves through DMA channel 2 byte by byte, and terminal count from the DMA controller ends a
// transfer at the end of its sector.
#include <algorithm>
#include <array>

#include "platform/pc/diskette_controller.h"
#include "platform/pc/dma.h"
#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

// Result flags.
constexpr uint8_t kIcNormal = 0, kIcAbnormal = 1;
constexpr uint8_t kSt0EquipmentCheck = 0x10;
constexpr uint8_t kSt1EndOfCylinder = 0x80, kSt1DataError = 0x20, kSt1Overrun = 0x10, kSt1NoData = 0x04,
                  kSt1NotWritable = 0x02, kSt1MissingMark = 0x01;
constexpr uint8_t kSt2ControlMark = 0x40, kSt2DataError = 0x20, kSt2WrongCylinder = 0x10, kSt2BadCylinder = 0x02;

enum Code : uint8_t {
    kReadTrack = 0x02,
    kWriteData = 0x05,
    kReadData = 0x06,
    kWriteDeleted = 0x09,
    kReadId = 0x0A,
    kReadDeleted = 0x0C,
    kFormat = 0x0D,
};

bool writes(uint8_t code) { return code == kWriteData || code == kWriteDeleted; }

}  // namespace

uint64_t DisketteController::index_time(const DisketteDrive& d, uint64_t from) const {
    const uint64_t spin = *d.turning_from(), rev = d.revolution_ns();
    if (from <= spin) return spin;
    return spin + (from - spin + rev - 1) / rev * rev;
}

uint64_t DisketteController::slot_time(const DisketteDrive& d, size_t slots, size_t slot, uint64_t from) const {
    const uint64_t spin = *d.turning_from(), rev = d.revolution_ns();
    const uint64_t at = std::max(from, spin);
    const uint64_t phase = (at - spin) % rev, target = slot * (rev / slots);
    return at + (target >= phase ? target - phase : rev - phase + target);
}

bool DisketteController::dma_byte(uint16_t& data) {
    if (!(dor_ & kDmaEnable)) return false;  // the adapter gates DRQ and DACK
    const std::optional<bool> r = dma_.cycle(kDmaChannel, data);
    if (!r) return false;
    if (*r) xfer_.terminal = true;
    return true;
}

void DisketteController::start_transfer() {
    const uint8_t* c = command_.data();
    xfer_ = Transfer{};
    xfer_.code = c[0] & 0x1F;
    xfer_.mt = c[0] & 0x80;
    xfer_.mfm = c[0] & 0x40;
    xfer_.skip = c[0] & 0x20;
    xfer_.unit = c[1] & 3;
    xfer_.head = (c[1] >> 2) & 1;
    if (command_.size() >= 6) xfer_.id = {c[2], c[3], c[4], c[5]};
    if (command_.size() >= 9) {
        xfer_.eot = c[6];
        xfer_.gpl = c[7];
        xfer_.dtl = c[8];
    }
    begin_execution(writes(xfer_.code));
}

// The command's bytes are in: a command that writes ends at once on a write-protected
// diskette; any other waits for the diskette to turn.
void DisketteController::begin_execution(bool writing) {
    command_.clear();
    phase_ = Phase::Execution;
    const DisketteDrive* d = selected();
    if (writing && d && d->write_protected()) {
        xfer_.st1 |= kSt1NotWritable;
        end_transfer(kIcAbnormal);
        return;
    }
    xfer_.since = time();
    waiting_ = true;
    wait_for_diskette();
}

// Nothing happens until the selected drive's diskette turns: without index pulses the 765 waits
// for ever (the BIOS's time-out ends it with a reset).
void DisketteController::wait_for_diskette() {
    const DisketteDrive* d = selected();
    if (phase_ != Phase::Execution || !waiting_ || !d || !d->turning_from()) return;
    waiting_ = false;
    uint64_t start = std::max(time(), *d->turning_from());
    if (start > head_loaded_until_) {
        const uint64_t hlt = (hlt_ ? hlt_ : 128u) * 2'000'000ull * 500'000 / bits_per_second(rate_);
        start += hlt;
    }
    xfer_.since = start;
    later(start, [this] {
        if (xfer_.code == kReadId)
            read_id();
        else if (xfer_.code == kFormat)
            format_track();
        else
            next_sector();
    });
}

// The drive stopped turning (or was deselected) in the middle: the command waits again.
bool DisketteController::turning(const DisketteDrive* d) {
    if (d && d->turning_from() && *d->turning_from() <= time()) return true;
    waiting_ = true;
    wait_for_diskette();
    return false;
}

// Looks for the sector xfer_.id from xfer_.since on.
void DisketteController::next_sector() {
    DisketteDrive* d = selected();
    if (!turning(d)) return;
    const uint64_t from = xfer_.since;
    const uint64_t second_index = index_time(*d, from + 1) + d->revolution_ns();
    const std::optional<std::vector<SectorId>> ids =
        xfer_.mfm ? d->track_ids(xfer_.head, rate_) : std::optional<std::vector<SectorId>>{};
    if (!ids || ids->empty()) {
        xfer_.st1 |= kSt1MissingMark;
        later(second_index, [this] { end_transfer(kIcAbnormal); });
        return;
    }
    const uint64_t slot_ns = d->revolution_ns() / ids->size();
    if (xfer_.code == kReadTrack) {
        // From the index hole on, every sector in the order they pass, whatever its ID says.
        const size_t slot = xfer_.done % ids->size();
        const uint64_t at = xfer_.done == 0 ? index_time(*d, from) : slot_time(*d, ids->size(), slot, from);
        const SectorId id = (*ids)[slot];
        later(at + slot_ns, [this, id] { transfer_sector(id); });
        return;
    }
    for (size_t slot = 0; slot < ids->size(); ++slot) {
        if ((*ids)[slot] == xfer_.id) {
            const uint64_t at = slot_time(*d, ids->size(), slot, from);
            const SectorId id = (*ids)[slot];
            later(at + slot_ns, [this, id] { transfer_sector(id); });
            return;
        }
    }
    for (const SectorId& id : *ids)
        if (id.c != xfer_.id.c) xfer_.st2 |= id.c == 0xFF ? kSt2BadCylinder : kSt2WrongCylinder;
    xfer_.st1 |= kSt1NoData;
    later(second_index, [this] { end_transfer(kIcAbnormal); });
}

// The sector whose ID field just passed, its data field now under the head to its end.
void DisketteController::transfer_sector(const SectorId& id) {
    DisketteDrive* d = selected();
    if (!turning(d)) return;
    const uint64_t end = time();
    if (xfer_.code == kReadDeleted && xfer_.skip) {
        // A normal data address mark: read deleted data with skip passes the sector by.
        xfer_.st2 |= kSt2ControlMark;
        next_after(end);
        return;
    }
    std::array<uint8_t, kSectorBytes> data{};
    bool overrun = false;
    if (writes(xfer_.code)) {
        // The 765 asks for every byte; once terminal count has come it writes zeros.
        for (uint8_t& b : data) {
            uint16_t v = 0;
            if (!xfer_.terminal && !dma_byte(v)) {
                overrun = true;
                break;
            }
            b = static_cast<uint8_t>(v);
        }
        if (overrun) {
            xfer_.st1 |= kSt1Overrun;
            end_transfer(kIcAbnormal);
            return;
        }
        if (!d->write_sector(xfer_.head, id.r, data.data())) {
            xfer_.st0 |= kSt0EquipmentCheck;
            end_transfer(kIcAbnormal);
            return;
        }
    } else {
        if (!d->read_sector(xfer_.head, id.r, data.data())) {
            xfer_.st0 |= kSt0EquipmentCheck;
            end_transfer(kIcAbnormal);
            return;
        }
        for (uint8_t b : data) {
            if (xfer_.terminal) break;  // the rest of the sector is read for its CRC only
            uint16_t v = b;
            if (!dma_byte(v)) {
                overrun = true;
                break;
            }
        }
        if (overrun) {
            xfer_.st1 |= kSt1Overrun;
            end_transfer(kIcAbnormal);
            return;
        }
        // The data address mark is a normal one: read deleted data sees a control mark.
        if (xfer_.code == kReadDeleted) {
            xfer_.st2 |= kSt2ControlMark;
            end_transfer(kIcNormal);
            return;
        }
        if (d->bad_sector(xfer_.head, id.r)) {
            xfer_.st1 |= kSt1DataError;
            xfer_.st2 |= kSt2DataError;
            if (xfer_.code != kReadTrack) {
                end_transfer(kIcAbnormal);
                return;
            }
        }
        if (xfer_.code == kReadTrack && !(id == xfer_.id)) xfer_.st1 |= kSt1NoData;
    }
    ++xfer_.done;
    // Terminal count ends the command at the end of the sector; otherwise the next sector,
    // unless this was the last of the cylinder (end of track, then multi-track onto head 1).
    const bool last = xfer_.code == kReadTrack ? xfer_.done >= xfer_.eot : xfer_.id.r == xfer_.eot;
    if (xfer_.terminal) {
        advance_id();
        end_transfer(kIcNormal);
        return;
    }
    if (last && !(xfer_.mt && xfer_.head == 0 && xfer_.code != kReadTrack)) {
        advance_id();
        xfer_.st1 |= kSt1EndOfCylinder;
        end_transfer(kIcAbnormal);
        return;
    }
    next_after(end);
}

// On to the next sector from `from`: the next record, or side 1 of a multi-track command.
void DisketteController::next_after(uint64_t from) {
    if (xfer_.code != kReadTrack && xfer_.id.r == xfer_.eot) {
        xfer_.head = 1;
        xfer_.id.h ^= 1;
        xfer_.id.r = 1;
    } else {
        ++xfer_.id.r;
    }
    xfer_.since = from;
    next_sector();
}

// The ID register after the last sector: the next record, or the first of the next side or
// cylinder past the end of track.
void DisketteController::advance_id() {
    if (xfer_.id.r != xfer_.eot) {
        ++xfer_.id.r;
        return;
    }
    xfer_.id.r = 1;
    if (xfer_.mt) {
        if (xfer_.head == 1) ++xfer_.id.c;
        xfer_.id.h ^= 1;
    } else {
        ++xfer_.id.c;
    }
}

void DisketteController::end_transfer(uint8_t ic) {
    const uint8_t st0 = static_cast<uint8_t>(ic << 6 | xfer_.st0 | xfer_.head << 2 | xfer_.unit);
    const uint64_t hut = (hut_ ? hut_ : 16u) * 16'000'000ull * 500'000 / bits_per_second(rate_);
    head_loaded_until_ = time() + hut;
    finish({st0, xfer_.st1, xfer_.st2, xfer_.id.c, xfer_.id.h, xfer_.id.r, xfer_.id.n}, true);
}

void DisketteController::read_id() {
    if (phase_ != Phase::Execution) {
        // The command has just been given.
        const uint8_t c0 = command_[0], c1 = command_[1];
        xfer_ = Transfer{};
        xfer_.code = kReadId;
        xfer_.mfm = c0 & 0x40;
        xfer_.unit = c1 & 3;
        xfer_.head = (c1 >> 2) & 1;
        begin_execution(false);
        return;
    }
    const DisketteDrive* d = selected();
    if (!turning(d)) return;
    const uint64_t from = xfer_.since;
    const std::optional<std::vector<SectorId>> ids =
        xfer_.mfm ? d->track_ids(xfer_.head, rate_) : std::optional<std::vector<SectorId>>{};
    if (!ids || ids->empty()) {
        xfer_.st1 |= kSt1MissingMark;
        later(index_time(*d, from + 1) + d->revolution_ns(), [this] { end_transfer(kIcAbnormal); });
        return;
    }
    // The first ID field to pass the head; its few bytes take a tenth of the sector's time.
    size_t best = 0;
    uint64_t best_at = UINT64_MAX;
    for (size_t slot = 0; slot < ids->size(); ++slot) {
        const uint64_t at = slot_time(*d, ids->size(), slot, from);
        if (at < best_at) {
            best_at = at;
            best = slot;
        }
    }
    const SectorId id = (*ids)[best];
    later(best_at + d->revolution_ns() / ids->size() / 10, [this, id] {
        xfer_.id = id;
        end_transfer(kIcNormal);
    });
}

// Format track: from the index hole, one revolution; the DMA channel gives C, H, R, N of each
// sector in turn.
void DisketteController::format_track() {
    if (phase_ != Phase::Execution) {
        const uint8_t* c = command_.data();
        xfer_ = Transfer{};
        xfer_.code = kFormat;
        xfer_.mfm = c[0] & 0x40;
        xfer_.unit = c[1] & 3;
        xfer_.head = (c[1] >> 2) & 1;
        xfer_.id.n = c[2];
        xfer_.eot = c[3];  // sectors per track
        xfer_.gpl = c[4];
        xfer_.dtl = c[5];  // the fill byte
        begin_execution(true);
        return;
    }
    const DisketteDrive* d = selected();
    if (!turning(d)) return;
    const uint64_t start = index_time(*d, xfer_.since);
    later(start + d->revolution_ns(), [this] {
        DisketteDrive* drive = selected();
        if (!turning(drive)) return;
        std::vector<SectorId> ids;
        for (unsigned s = 0; s < xfer_.eot; ++s) {
            uint8_t f[4];
            for (uint8_t& b : f) {
                uint16_t v = 0;
                if (xfer_.terminal || !dma_byte(v)) {
                    xfer_.st1 |= kSt1Overrun;
                    drive->format_track(xfer_.head, rate_, xfer_.mfm, {}, 0, 0);
                    end_transfer(kIcAbnormal);
                    return;
                }
                b = static_cast<uint8_t>(v);
            }
            ids.push_back({f[0], f[1], f[2], f[3]});
            xfer_.id = ids.back();
        }
        if (!drive->format_track(xfer_.head, rate_, xfer_.mfm, ids, ids.empty() ? 0 : xfer_.id.n, xfer_.dtl))
            xfer_.st0 |= kSt0EquipmentCheck;
        end_transfer(xfer_.st0 ? kIcAbnormal : kIcNormal);
    });
}

}  // namespace kmqt::pc
