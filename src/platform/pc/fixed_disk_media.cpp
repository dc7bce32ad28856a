// The fixed disk drives' mechanics: a seek's time by its distance, the heads' position (one
// cylinder off after each seek with the seek-error fault, but never after a restore, which
// finds track 0 by its sensor), sectors passing the heads at 3600 rpm, and where each sector
// lies in the image.
#include <algorithm>

#include "platform/pc/fixed_disk_controller.h"

namespace kmqt::pc {

namespace {

// A voice-coil drive of the AT's time: 4 ms to start and settle, and 0.1 ms a cylinder (so 4.1
// ms to the next cylinder, 65 ms across 615).
constexpr uint64_t kSeekStartNs = 4'000'000, kSeekPerCylinderNs = 100'000;
// An image keeps no layout: its tracks read as formatted 1:1, each cylinder's sector 1 a few
// sectors on from the one before (cylinder skew), so that a pass from one cylinder to the
// next finds sector 1 just after the seek instead of a revolution later.
constexpr unsigned kCylinderSkew = 5;

}  // namespace

uint64_t FixedDiskController::seek_ns(unsigned distance) {
    return distance ? kSeekStartNs + distance * kSeekPerCylinderNs : 0;
}

uint64_t FixedDiskController::seek_to(FixedDiskDrive& d, unsigned cyl, uint64_t from, bool restore) {
    const unsigned last = d.type->cylinders - 1u;
    unsigned target = std::min(cyl, last);
    const unsigned distance = target > d.cylinder ? target - d.cylinder : d.cylinder - target;
    if (distance && d.seek_error && !restore)
        target = target > d.cylinder ? std::min(target + 1, last) : (target ? target - 1 : 0);
    const uint64_t done = from + seek_ns(distance);
    d.cylinder = target;
    d.believed = cyl;
    return done;
}

std::optional<std::vector<uint8_t>> FixedDiskController::track(const FixedDiskDrive& d, unsigned h) const {
    if (h >= d.type->heads) return std::nullopt;
    if (auto it = d.formatted.find({d.cylinder, h}); it != d.formatted.end()) {
        if (!it->second) return std::nullopt;
        return it->second->order;
    }
    const unsigned n = d.type->sectors, shift = d.cylinder * kCylinderSkew % n;
    std::vector<uint8_t> order;
    for (unsigned slot = 0; slot < n; ++slot) order.push_back(static_cast<uint8_t>(1 + (slot + n - shift) % n));
    return order;
}

std::optional<uint64_t> FixedDiskController::find_sector(const FixedDiskDrive& d, unsigned cyl, unsigned h, uint8_t s,
                                                         uint64_t from) const {
    if (d.cylinder != cyl) return std::nullopt;  // the IDs under the heads name another cylinder
    const std::optional<std::vector<uint8_t>> order = track(d, h);
    if (!order) return std::nullopt;
    const auto it = std::find(order->begin(), order->end(), s);
    if (it == order->end()) return std::nullopt;
    const uint64_t slot_ns = kRevolutionNs / order->size();
    const uint64_t phase = from % kRevolutionNs, target = static_cast<uint64_t>(it - order->begin()) * slot_ns;
    return from + (target >= phase ? target - phase : kRevolutionNs - phase + target);
}

uint64_t FixedDiskController::offset(const FixedDiskDrive& d, unsigned cyl, unsigned h, uint8_t s) const {
    return ((uint64_t{cyl} * d.type->heads + h) * d.type->sectors + (s - 1u)) * 512;
}

bool FixedDiskController::bad_sector(const FixedDiskDrive& d, unsigned cyl, unsigned h, uint8_t s) const {
    const auto key = std::make_tuple(static_cast<uint16_t>(cyl), static_cast<uint8_t>(h), s);
    return d.bad.count(key) || d.bad_ecc.count(key);
}

bool FixedDiskController::bad_block(const FixedDiskDrive& d, unsigned cyl, unsigned h, uint8_t s) const {
    auto it = d.formatted.find({cyl, h});
    return it != d.formatted.end() && it->second && it->second->bad_blocks.count(s);
}

}  // namespace kmqt::pc
