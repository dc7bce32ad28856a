// The UART's registers and its transmitter, receiver and interrupt logic. The holding register
// passes its character to the idle shift register at once; the shift register takes a whole
// frame at the divisor's rate, then hands the character to the line or, in loopback, to the
// receiver.
#include "platform/pc/serial_port.h"

#include <bit>

#include "platform/pc/machine.h"

namespace kmqt::pc {

SerialPort::SerialPort(Machine& m, uint16_t base, unsigned irq) : m_(m), base_(base), irq_(irq) {
    inputs_ = modem_inputs();
}

void SerialPort::set_sink(Sink sink) {
    sink_ = std::move(sink);
    device_failed_ = false;
    inputs_changed();
    update_irq();
}

void SerialPort::set_loopback_faults(uint8_t lines, uint8_t data_bits) {
    lost_ = lines;
    data_faults_ = data_bits;
    inputs_changed();
    update_irq();
}

uint64_t SerialPort::frame_ns() const {
    // In half bits: the start bit, 5-8 data bits, the parity bit, 1 stop bit (1.5 for five
    // data bits with two, else 2).
    const unsigned data = 5 + (lcr_ & 3);
    unsigned half_bits = 2 * (1 + data + ((lcr_ & kParityOn) ? 1 : 0));
    half_bits += (lcr_ & 0x04) ? (data == 5 ? 3 : 4) : 2;
    const uint64_t divisor = divisor_ ? divisor_ : 0x10000;
    return divisor * 16 * half_bits * 1'000'000'000ull / (2ull * kClockHz);
}

// In loopback the four modem control outputs come back as the status inputs (DTR as DSR, RTS
// as CTS, OUT1 as RI, OUT2 as DCD); otherwise they are the device's: one that keeps what it
// gets is always ready (DSR, CTS, DCD), no cable gives none.
uint8_t SerialPort::modem_inputs() const {
    uint8_t v;
    if (loopback()) {
        v = static_cast<uint8_t>(((mcr_ & kDtr) ? kDsr : 0) | ((mcr_ & kRts) ? kCts : 0) | ((mcr_ & kOut1) ? kRi : 0) |
                                 ((mcr_ & kOut2) ? kDcd : 0));
        v &= static_cast<uint8_t>(~lost_);
    } else {
        v = sink_ && !device_failed_ ? kDsr | kCts | kDcd : 0;
    }
    return v;
}

void SerialPort::inputs_changed() {
    const uint8_t now = modem_inputs(), changed = now ^ inputs_;
    if (changed & kCts) deltas_ |= kDeltaCts;
    if (changed & kDsr) deltas_ |= kDeltaDsr;
    if (changed & kDcd) deltas_ |= kDeltaDcd;
    if ((inputs_ & kRi) && !(now & kRi)) deltas_ |= kTrailingRi;  // RI's trailing edge only
    inputs_ = now;
}

void SerialPort::start_frame() {
    tsr_ = thr_;
    thr_full_ = false;
    shifting_ = true;
    thre_pending_ = true;
    const uint32_t gen = ++frame_gen_;
    m_.at(m_.now() + frame_ns(), [this, gen] { frame_done(gen); });
}

void SerialPort::frame_done(uint32_t gen) {
    if (gen != frame_gen_) return;
    shifting_ = false;
    const uint8_t c = tsr_ & word_mask();
    if (lcr_ & kBreak) {
        // The line is held spacing: the character is not seen as sent.
    } else if (loopback()) {
        if (!(lost_ & kLostData)) {
            const uint8_t flipped = data_faults_ & word_mask();
            // Parity is made before the corruption, so an odd number of bad bits shows.
            const bool parity_seen = (lcr_ & kParityOn) && !(lcr_ & kStickParity);
            receive(c ^ flipped, parity_seen && (std::popcount(flipped) & 1) ? kPe : 0);
        }
    } else if (sink_ && !device_failed_ && !sink_(c)) {
        device_failed_ = true;  // the device drops its ready lines
        inputs_changed();
    }
    if (thr_full_) start_frame();
    update_irq();
}

void SerialPort::arm_break() {
    if (!((lcr_ & kBreak) && loopback())) return;
    const uint32_t gen = ++break_gen_;
    m_.at(m_.now() + frame_ns(), [this, gen] {
        if (gen != break_gen_ || !((lcr_ & kBreak) && loopback())) return;
        receive(0, kBi | kFe);  // one zero character for the whole break
        update_irq();
    });
}

void SerialPort::receive(uint8_t c, uint8_t errors) {
    if (data_ready_) errors |= kOe;  // the character before was not read: it is lost
    rbr_ = c;
    data_ready_ = true;
    errors_ |= errors;
}

// Highest first: receiver line status, received data, holding register empty, modem status.
uint8_t SerialPort::identify() const {
    if ((ier_ & 0x04) && errors_) return 0x06;
    if ((ier_ & 0x01) && data_ready_) return 0x04;
    if ((ier_ & 0x02) && thre_pending_) return 0x02;
    if ((ier_ & 0x08) && deltas_) return 0x00;
    return 0x01;
}

void SerialPort::update_irq() {
    // The adapter drives the IRQ line through OUT2; loopback forces the outputs inactive.
    const bool line = !(identify() & 0x01) && (mcr_ & kOut2) && !loopback();
    if (line == irq_line_) return;
    irq_line_ = line;
    m_.interrupt_line(irq_, line);
}

SerialPort::Registers SerialPort::registers() const {
    const bool idle = !thr_full_;
    const uint8_t lsr =
        static_cast<uint8_t>((data_ready_ ? kDr : 0) | errors_ | (idle ? kThre : 0) | (idle && !shifting_ ? kTemt : 0));
    return {ier_,     identify(),
            lcr_,     mcr_,
            lsr,      static_cast<uint8_t>(modem_inputs() | deltas_),
            scratch_, rbr_,
            divisor_, sink_ && !device_failed_};
}

uint8_t SerialPort::in8(uint16_t port) {
    uint8_t v = 0xFF;
    switch (static_cast<uint16_t>(port - base_)) {
        case kData:
            if (lcr_ & kDlab) {
                v = static_cast<uint8_t>(divisor_);
            } else {
                v = rbr_;
                data_ready_ = false;
            }
            break;
        case kIer: v = (lcr_ & kDlab) ? static_cast<uint8_t>(divisor_ >> 8) : ier_; break;
        case kIir:
            v = identify();
            if (v == 0x02) thre_pending_ = false;  // reading its identification clears it
            break;
        case kLcr: v = lcr_; break;
        case kMcr: v = mcr_; break;
        case kLsr: {
            const bool idle = !thr_full_;
            v = static_cast<uint8_t>((data_ready_ ? kDr : 0) | errors_ | (idle ? kThre : 0) |
                                     (idle && !shifting_ ? kTemt : 0));
            errors_ = 0;
            break;
        }
        case kMsr:
            inputs_changed();
            v = static_cast<uint8_t>(inputs_ | deltas_);
            deltas_ = 0;
            break;
        case kScratch: v = scratch_; break;
        default: break;
    }
    update_irq();
    return v;
}

void SerialPort::out8(uint16_t port, uint8_t value) {
    switch (static_cast<uint16_t>(port - base_)) {
        case kData:
            if (lcr_ & kDlab) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
                break;
            }
            thr_ = value;
            thr_full_ = true;
            thre_pending_ = false;
            if (!shifting_) start_frame();
            break;
        case kIer:
            if (lcr_ & kDlab) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | value << 8);
                break;
            }
            // Enabling the holding register interrupt while it is empty raises it at once.
            if ((value & 0x02) && !(ier_ & 0x02) && !thr_full_) thre_pending_ = true;
            ier_ = value & 0x0F;
            break;
        case kLcr: {
            const bool was_break = lcr_ & kBreak;
            lcr_ = value;
            if ((lcr_ & kBreak) && !was_break) arm_break();
            break;
        }
        case kMcr: {
            const bool was_loop = loopback();
            mcr_ = value & 0x1F;
            inputs_changed();
            if (loopback() && !was_loop) arm_break();
            break;
        }
        case kScratch: scratch_ = value; break;
        default: break;  // the identification and status registers are read-only
    }
    update_irq();
}

}  // namespace kmqt::pc
