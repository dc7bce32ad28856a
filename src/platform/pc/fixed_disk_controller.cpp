// The fixed disk controller's registers: the task file, the data port and its sector buffer,
// the fixed disk register, reset and the interrupt. Commands are in fixed_disk_commands.cpp,
// the drives' mechanics in fixed_disk_media.cpp.
#include "platform/pc/fixed_disk_controller.h"

#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

constexpr uint64_t kResetNs = 10'000'000;  // the controller's self test after a reset
constexpr uint64_t kIndexPulseNs = 100'000;
constexpr uint16_t kFloatingWord = 0xFFFF;

}  // namespace

FixedDiskController::FixedDiskController(Machine& m, std::array<uint8_t, 2> types) : m_(m) {
    for (unsigned n = 0; n < kDrives; ++n) drives_[n].type = fixed_disk_type(types[n]);
}

void FixedDiskController::later(uint64_t due, void (FixedDiskController::*fn)()) {
    const unsigned epoch = epoch_;
    m_.at(due, [this, epoch, fn] {
        if (epoch == epoch_) (this->*fn)();
    });
}

FixedDiskDrive* FixedDiskController::selected() {
    FixedDiskDrive& d = drives_[(sdh_ >> 4) & 1];
    return d.type && d.image ? &d : nullptr;
}

// Head select 3 reaches the drives only while the fixed disk register enables it.
unsigned FixedDiskController::head() const { return sdh_ & ((control_ & kHeadSelect3) ? 0x0F : 0x07); }

unsigned FixedDiskController::track_sectors() const {
    const unsigned n = (sdh_ >> 4) & 1;
    if (params_[n].sectors) return params_[n].sectors;
    return drives_[n].type ? drives_[n].type->sectors : 17;
}

unsigned FixedDiskController::heads() const {
    const unsigned n = (sdh_ >> 4) & 1;
    if (params_[n].heads) return params_[n].heads;
    return drives_[n].type ? drives_[n].type->heads : 16;
}

// --- interrupt ---------------------------------------------------------------------------------

void FixedDiskController::update_irq() {
    const bool out = intrq_ && !(control_ & kNoInterrupt) && !irq_dead_;
    if (out && !irq_out_) m_.pic.raise(kIrq);
    irq_out_ = out;
}

void FixedDiskController::interrupt() {
    intrq_ = true;
    update_irq();
}

void FixedDiskController::finish(uint8_t error) {
    busy_ = false;
    drq_ = false;
    op_ = Op::None;
    error_ = error;
    err_ = error != 0;
    interrupt();
}

// --- reset -------------------------------------------------------------------------------------

void FixedDiskController::reset() {
    ++epoch_;
    busy_ = true;
    drq_ = false;
    op_ = Op::None;
    intrq_ = false;
    update_irq();
}

// Out of reset the controller has run its self test: the error register holds its code, the
// task file its starting values, and the drive parameters must be given again.
void FixedDiskController::reset_done() {
    busy_ = false;
    error_ = diagnostic_;
    err_ = false;
    write_fault_ = false;
    seek_complete_ = true;
    count_ = sector_ = 1;
    cyl_low_ = cyl_high_ = sdh_ = 0;
    params_ = {};
}

// --- registers ---------------------------------------------------------------------------------

uint8_t FixedDiskController::status() const {
    const FixedDiskDrive& d = drives_[(sdh_ >> 4) & 1];
    const bool ready = d.type && d.image;
    uint8_t s = 0;
    if (ready) s |= kReady;
    if (ready && seek_complete_) s |= kSeekComplete;
    if (busy_) return static_cast<uint8_t>(s | kBusy);
    if (write_fault_) s |= kWriteFault;
    if (drq_) s |= kDrq;
    if (ready && m_.now() % kRevolutionNs < kIndexPulseNs) s |= kIndex;
    if (err_) s |= kError;
    return s;
}

uint8_t FixedDiskController::digital_input() const {
    const unsigned drive = (sdh_ >> 4) & 1;
    uint8_t v = static_cast<uint8_t>((~head() & 0x0F) << 2 | (drive ? 0x01 : 0x02));
    if (!(op_ == Op::Write && busy_)) v |= 0x40;  // write gate inactive
    return v;
}

uint16_t FixedDiskController::in16(uint16_t port) {
    if (port != kBase) return in8(port);
    if (!drq_ || op_ != Op::Read || at_ + 1 >= buffer_.size() || (long_ && at_ >= 512)) return kFloatingWord;
    const uint16_t w = static_cast<uint16_t>(buffer_[at_] | buffer_[at_ + 1] << 8);
    at_ += 2;
    if (at_ == buffer_.size()) buffer_done();
    return w;
}

void FixedDiskController::out16(uint16_t port, uint16_t value) {
    if (port != kBase) return out8(port, static_cast<uint8_t>(value));
    if (!drq_ || (op_ != Op::Write && op_ != Op::Format) || at_ + 1 >= buffer_.size() || (long_ && at_ >= 512)) return;
    buffer_[at_] = static_cast<uint8_t>(value);
    buffer_[at_ + 1] = static_cast<uint8_t>(value >> 8);
    at_ += 2;
    if (at_ == buffer_.size()) buffer_done();
}

uint8_t FixedDiskController::in8(uint16_t port) {
    switch (port) {
        case kBase:
            // A long read gives its ECC bytes one at a time; a byte read of the data otherwise
            // takes a whole word, of which the bus carries the low half.
            if (long_ && drq_ && op_ == Op::Read && at_ >= 512 && at_ < buffer_.size()) {
                const uint8_t b = buffer_[at_++];
                if (at_ == buffer_.size()) buffer_done();
                return b;
            }
            return static_cast<uint8_t>(in16(port));
        case kBase + 1: return error_;
        case kBase + 2: return count_;
        case kBase + 3: return sector_;
        case kBase + 4: return cyl_low_;
        case kBase + 5: return cyl_high_;
        case kBase + 6: return sdh_;
        case kBase + 7: {
            const uint8_t s = status();
            intrq_ = false;  // reading the status acknowledges the interrupt
            update_irq();
            return s;
        }
        default: return 0xFF;  // 3F6h is write-only on the AT
    }
}

void FixedDiskController::out8(uint16_t port, uint8_t value) {
    switch (port) {
        case kBase:
            if (long_ && drq_ && op_ == Op::Write && at_ >= 512 && at_ < buffer_.size()) {
                buffer_[at_++] = value;
                if (at_ == buffer_.size()) buffer_done();
                return;
            }
            out16(port, static_cast<uint16_t>(0xFF00 | value));  // the high half floats
            return;
        case kBase + 1: precomp_ = value; return;
        case kBase + 2: count_ = value; return;
        case kBase + 3: sector_ = value; return;
        case kBase + 4: cyl_low_ = value; return;
        case kBase + 5: cyl_high_ = value; return;
        case kBase + 6: sdh_ = value; return;
        case kBase + 7: command(value); return;
        case kControl: {
            const uint8_t old = control_;
            control_ = value;
            if ((value & kReset) && !(old & kReset)) reset();
            if (!(value & kReset) && (old & kReset)) later(m_.now() + kResetNs, &FixedDiskController::reset_done);
            update_irq();
            return;
        }
        default: return;
    }
}

}  // namespace kmqt::pc
