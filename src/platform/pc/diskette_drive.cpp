// The drive's mechanics: the head between its stops, the spindle, and the track under the head
// laid out as the image holds it (sectors 1 to n in order from the index) unless formatted
// otherwise this run.
#include "platform/pc/diskette_drive.h"

#include <algorithm>

namespace kmqt::pc {

// Tracks the head position, the motor and the diskette, and maps the track under the head to
// sector IDs and image offsets. The image's size and the drive's type decide the medium on
// insertion; everything about a track then goes through medium_track(). The sector reads and
// writes use its result unchecked, so they need a position and head for which track_ids() finds a
// track.
DisketteDrive::DisketteDrive(uint8_t type_code) : type_(diskette_drive_type(type_code)) {}

void DisketteDrive::insert(DiskImage* image) {
    image_ = image;
    medium_.reset();
    // With no medium for this size, has_diskette() stays false and the drive behaves as empty.
    if (image_ && type_) medium_ = diskette_medium(type_->code, image_->size());
    // Recorded track layouts belong to the diskette that was in before.
    formatted_.clear();
    changed_ = true;
}

void DisketteDrive::step(bool inward) {
    if (!type_) return;
    if (inward && position_ < type_->last_position) ++position_;
    if (!inward && position_ > 0) --position_;
    // The pulse counts, not the movement: a step against a stop clears the line too.
    if (has_diskette()) changed_ = false;
}

void DisketteDrive::set_motor(bool on, uint64_t now) {
    // Only the change from off to on starts the spin-up; setting a running motor again must not
    // delay turning_from().
    if (on && !motor_) motor_on_at_ = now;
    motor_ = on;
}

std::optional<uint64_t> DisketteDrive::turning_from() const {
    if (!motor_ || !has_diskette()) return std::nullopt;
    return motor_on_at_ + kSpinUpNs;
}

// 300 rpm gives 200,000,000 ns, 360 rpm 166,666,666 ns.
uint64_t DisketteDrive::revolution_ns() const { return 60'000'000'000ull / (type_ ? type_->rpm : 300); }

std::optional<unsigned> DisketteDrive::medium_track() const {
    if (!has_diskette()) return std::nullopt;
    unsigned track = position_;
    if (medium_->double_step) {
        // Between two of the diskette's wide tracks the narrow head reads neither.
        if (track % 2) return std::nullopt;
        // Position 10 is track 5 of a 40-track diskette.
        track /= 2;
    }
    // The head can go beyond the last track, for example to position 82 with 80 tracks.
    if (track >= medium_->format.cylinders) return std::nullopt;
    return track;
}

std::optional<std::vector<SectorId>> DisketteDrive::track_ids(unsigned head, DataRate rate) const {
    const std::optional<unsigned> track = medium_track();
    if (!track || head >= medium_->format.heads || rate != medium_->rate) return std::nullopt;
    std::vector<uint8_t> order;
    if (auto it = formatted_.find({position_, head}); it != formatted_.end()) {
        // An entry without an order means unreadable, while no entry at all means the usual order.
        if (!it->second) return std::nullopt;
        order = *it->second;
    } else {
        for (uint8_t r = 1; r <= medium_->format.sectors; ++r) order.push_back(r);
    }
    std::vector<SectorId> ids;
    for (uint8_t r : order) ids.push_back({static_cast<uint8_t>(*track), static_cast<uint8_t>(head), r, 2});
    return ids;
}

uint64_t DisketteDrive::offset(unsigned head, uint8_t r) const {
    const DisketteFormat& f = medium_->format;
    // With 2 heads and 9 sectors, track 1, head 1, sector 3 is (1 * 2 + 1) * 9 + 2 = 29 sectors
    // in, byte 14848. Sectors count from 1.
    return ((uint64_t{*medium_track()} * f.heads + head) * f.sectors + (r - 1u)) * kSectorBytes;
}

bool DisketteDrive::read_sector(unsigned head, uint8_t r, uint8_t* out) const {
    return image_->read(offset(head, r), out, kSectorBytes);
}

bool DisketteDrive::write_sector(unsigned head, uint8_t r, const uint8_t* in) {
    return image_->write(offset(head, r), in, kSectorBytes);
}

bool DisketteDrive::bad_sector(unsigned head, uint8_t r) const {
    const std::optional<unsigned> track = medium_track();
    // Faults are matched by the diskette's track, not the head position.
    return track && bad_.count({static_cast<uint8_t>(*track), static_cast<uint8_t>(head), r});
}

bool DisketteDrive::format_track(unsigned head, DataRate rate, bool mfm, const std::vector<SectorId>& ids, uint8_t n,
                                 uint8_t fill) {
    const std::optional<unsigned> track = medium_track();
    bool holds = track && head < medium_->format.heads && rate == medium_->rate && mfm && n == 2 &&
                 ids.size() == medium_->format.sectors;
    std::vector<uint8_t> order;
    for (const SectorId& id : ids) {
        // As many distinct IDs as the track has sectors, all from 1 to n, name each sector exactly
        // once, so the fill below covers the whole track.
        holds = holds && id.c == *track && id.h == head && id.n == 2 && id.r >= 1 && id.r <= ids.size() &&
                std::find(order.begin(), order.end(), id.r) == order.end();
        order.push_back(id.r);
    }
    if (!holds) {
        // The image keeps its old bytes, but track_ids() no longer finds the track. This still
        // counts as success, since false is for a failed image.
        formatted_[{position_, head}] = std::nullopt;
        return true;
    }
    formatted_[{position_, head}] = order;
    std::vector<uint8_t> data(kSectorBytes, fill);
    for (uint8_t r : order)
        if (!write_sector(head, r, data.data())) return false;
    return true;
}

}  // namespace kmqt::pc
