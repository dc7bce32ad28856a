// The diskette adapter's registers and the 765's command and result phases, its seek,
// recalibrate, specify and sense commands. The data commands are in diskette_transfer.cpp.
#include "platform/pc/diskette_controller.h"

#include <algorithm>

#include "platform/pc/dma.h"
#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

// Bytes of each command (the command byte included), by its low five bits. Every other code
// is the invalid command, which answers ST0 = 80h alone.
struct CommandSize {
    uint8_t code, bytes;
};
// clang-format off
constexpr CommandSize kCommands[] = {
    {0x02, 9},  // read track
    {0x03, 3},  // specify
    {0x04, 2},  // sense drive status
    {0x05, 9},  // write data
    {0x06, 9},  // read data
    {0x07, 2},  // recalibrate
    {0x08, 1},  // sense interrupt status
    {0x09, 9},  // write deleted data
    {0x0A, 2},  // read ID
    {0x0C, 9},  // read deleted data
    {0x0D, 6},  // format track
    {0x0F, 3},  // seek
};
// clang-format on

constexpr uint8_t kInvalid = 0x80;  // ST0 of the invalid command
constexpr uint8_t kSeekEnd = 0x20, kEquipmentCheck = 0x10, kAbnormal = 0x40, kReadyChanged = 0xC0;
constexpr uint8_t kSt3Protected = 0x40, kSt3Ready = 0x20, kSt3Track0 = 0x10, kSt3TwoSide = 0x08;
constexpr unsigned kRecalibrateSteps = 77;  // the 765 gives up on track 0 after these
constexpr uint64_t kByteGapNs = 12'000;     // RQM stays low after each byte through the data register
constexpr uint64_t kResetPollNs = 200'000;  // from reset released to the ready-change interrupt
constexpr uint8_t kReadData = 0xFF;         // what the data register gives outside the result phase

}  // namespace

DisketteController::DisketteController(Machine& m, Dma& dma, std::array<uint8_t, 2> drive_types)
    : m_(m), dma_(dma), drives_{DisketteDrive(drive_types[0]), DisketteDrive(drive_types[1])} {}

void DisketteController::insert(unsigned n, DiskImage* image) {
    drives_[n].insert(image);
    wait_for_diskette();
}

DisketteDrive* DisketteController::selected() {
    const unsigned n = dor_ & 3;
    if (n >= kDrives || !(dor_ & (0x10 << n)) || !drives_[n].installed()) return nullptr;
    return &drives_[n];
}

uint64_t DisketteController::step_ns() const {
    // The specified step rate counts in milliseconds at 500 kb/s; slower rates stretch it.
    const uint64_t ms = 16u - srt_;
    return ms * 1'000'000ull * 500'000 / bits_per_second(rate_);
}

void DisketteController::later(uint64_t due, std::function<void()> fn) {
    const unsigned epoch = epoch_;
    m_.at(due, [this, epoch, due, fn = std::move(fn)] {
        if (epoch != epoch_) return;
        const uint64_t outer = event_due_;
        event_due_ = due;
        fn();
        event_due_ = outer;
    });
}

uint64_t DisketteController::time() { return event_due_ ? event_due_ : m_.now(); }

// --- interrupt ---------------------------------------------------------------------------------

void DisketteController::update_irq() {
    const bool out = int_line_ && (dor_ & kDmaEnable);
    if (out && !irq_out_) m_.pic.raise(kIrq);
    irq_out_ = out;
}

void DisketteController::raise_interrupt() {
    if (dead_) return;
    int_line_ = true;
    update_irq();
}

void DisketteController::clear_interrupt() {
    int_line_ = false;
    update_irq();
}

// --- the adapter's registers -------------------------------------------------------------------

void DisketteController::write_dor(uint8_t value) {
    const uint8_t old = dor_;
    dor_ = value;
    const uint64_t now = m_.now();
    for (unsigned n = 0; n < kDrives; ++n) drives_[n].set_motor(value & (0x10 << n), now);
    if ((old & kNotReset) && !(value & kNotReset)) reset();
    if (!(old & kNotReset) && (value & kNotReset)) release_reset();
    update_irq();
    wait_for_diskette();
}

void DisketteController::reset() {
    ++epoch_;
    phase_ = Phase::Command;
    command_.clear();
    result_.clear();
    sense_.clear();
    seeking_ = 0;
    waiting_ = false;
    int_line_ = false;
    update_irq();
}

// Out of reset the 765 polls the four drives' ready lines; on the AT they are always ready, so
// each counts as changed and sense interrupt status reports the four in turn.
void DisketteController::release_reset() {
    ready_at_ = m_.now();
    later(m_.now() + kResetPollNs, [this] {
        for (uint8_t unit = 0; unit < 4; ++unit)
            sense_.push_back({static_cast<uint8_t>(kReadyChanged | unit), pcn_[unit]});
        raise_interrupt();
    });
}

uint8_t DisketteController::status() {
    if (dead_ || !(dor_ & kNotReset)) return 0x00;
    const bool ready = m_.now() >= ready_at_;
    switch (phase_) {
        case Phase::Command:
            return static_cast<uint8_t>((ready ? kRqm : 0) | (command_.empty() ? 0 : kBusy) | seeking_);
        case Phase::Execution: return static_cast<uint8_t>(kBusy | seeking_);
        case Phase::Result: return static_cast<uint8_t>((ready ? kRqm : 0) | kDio | kBusy | seeking_);
    }
    return 0;
}

uint8_t DisketteController::in8(uint16_t port) {
    switch (port) {
        case kMsr: return status();
        case kData: return read_data();
        case kDir: {
            const uint8_t low = input_bits_ ? static_cast<uint8_t>(input_bits_() & 0x7F) : 0x7F;
            const DisketteDrive* d = selected();
            return static_cast<uint8_t>(low | (d && d->changed() ? 0x80 : 0));
        }
        default: return 0xFF;  // 3F2h is write-only on the AT's adapter
    }
}

void DisketteController::out8(uint16_t port, uint8_t value) {
    switch (port) {
        case kDor: write_dor(value); break;
        case kData: write_data(value); break;
        case kDir: rate_ = static_cast<DataRate>(value & 3); break;
        default: break;
    }
}

// --- command and result phases -----------------------------------------------------------------

void DisketteController::write_data(uint8_t value) {
    if (dead_ || !(dor_ & kNotReset) || phase_ != Phase::Command || m_.now() < ready_at_) return;
    if (command_.empty()) {
        command_bytes_ = 0;
        for (const CommandSize& c : kCommands)
            if (c.code == (value & 0x1F)) command_bytes_ = c.bytes;
        if (!command_bytes_) {
            finish({kInvalid}, false);
            return;
        }
    }
    command_.push_back(value);
    ready_at_ = m_.now() + kByteGapNs;
    if (command_.size() == command_bytes_) execute();
}

uint8_t DisketteController::read_data() {
    if (dead_ || phase_ != Phase::Result || m_.now() < ready_at_) return kReadData;
    const uint8_t v = result_[result_at_++];
    if (result_at_ == 1) clear_interrupt();
    ready_at_ = m_.now() + kByteGapNs;
    if (result_at_ == result_.size()) {
        phase_ = Phase::Command;
        result_.clear();
    }
    return v;
}

void DisketteController::finish(std::vector<uint8_t> result, bool interrupt) {
    command_.clear();
    result_ = std::move(result);
    result_at_ = 0;
    phase_ = Phase::Result;
    ready_at_ = m_.now() + kByteGapNs;
    if (interrupt) raise_interrupt();
}

void DisketteController::execute() {
    switch (command_[0] & 0x1F) {
        case 0x03: specify(); break;
        case 0x04: sense_drive_status(); break;
        case 0x07: seek(true); break;
        case 0x08: sense_interrupt_status(); break;
        case 0x0A: read_id(); break;
        case 0x0D: format_track(); break;
        case 0x0F: seek(false); break;
        default: start_transfer(); break;  // read, write, read track, read and write deleted
    }
}

void DisketteController::specify() {
    srt_ = command_[1] >> 4;
    hut_ = command_[1] & 0x0F;
    hlt_ = command_[2] >> 1;
    non_dma_ = command_[2] & 1;
    command_.clear();
}

void DisketteController::sense_drive_status() {
    const uint8_t unit = command_[1] & 3, head = (command_[1] >> 2) & 1;
    uint8_t st3 = static_cast<uint8_t>(kSt3Ready | head << 2 | unit);
    if (const DisketteDrive* d = selected()) {
        if (d->write_protected()) st3 |= kSt3Protected;
        if (d->track0()) st3 |= kSt3Track0;
        st3 |= kSt3TwoSide;
    }
    finish({st3}, false);
}

void DisketteController::sense_interrupt_status() {
    if (sense_.empty()) {
        finish({kInvalid}, false);
        return;
    }
    const Sense s = sense_.front();
    sense_.pop_front();
    seeking_ &= static_cast<uint8_t>(~(1u << (s.st0 & 3)));
    clear_interrupt();
    finish({s.st0, s.pcn}, false);
}

// Seek and recalibrate step the drive the adapter selects (the 765's own unit bits only choose
// which present cylinder number it keeps); the controller takes commands again at once and
// interrupts at the end.
void DisketteController::seek(bool recalibrate) {
    const uint8_t unit = command_[1] & 3, head = (command_[1] >> 2) & 1;
    const uint8_t target = recalibrate ? 0 : command_[2];
    command_.clear();
    seeking_ |= static_cast<uint8_t>(1u << unit);
    DisketteDrive* d = selected();
    unsigned pulses;
    bool inward = false, reached = true;
    if (recalibrate) {
        // Steps outward until the drive signals track 0, at most 77 times.
        const unsigned to_zero = d ? d->position() : kRecalibrateSteps + 1;
        reached = to_zero <= kRecalibrateSteps;
        pulses = std::min(to_zero, kRecalibrateSteps);
    } else {
        inward = target > pcn_[unit];
        pulses = inward ? target - pcn_[unit] : pcn_[unit] - target;
    }
    const bool overshoot = !recalibrate && d && pulses && d->seek_error();
    later(m_.now() + pulses * step_ns(), [this, d, unit, head, target, pulses, inward, reached, overshoot] {
        if (d) {
            for (unsigned i = 0; i < pulses + (overshoot ? 1 : 0); ++i) d->step(inward);
        }
        pcn_[unit] = target;
        uint8_t st0 = static_cast<uint8_t>(kSeekEnd | head << 2 | unit);
        if (!reached) st0 |= kAbnormal | kEquipmentCheck;
        sense_.push_back({st0, target});
        raise_interrupt();
    });
}

}  // namespace kmqt::pc
