// LPT1 and its printer: a character is taken on the rising edge of strobe when the printer is
// ready; it is then busy for the set time and acknowledges with a short low pulse.
#include "platform/pc/printer.h"

#include "platform/pc/machine.h"

namespace kmqt::pc {

uint64_t Printer::ready_at() {
    if (failed() || !(control_ & kNotInit)) return 0;
    return busy_until_;
}

uint8_t Printer::status() {
    const uint64_t now = m_.now();
    uint8_t v = 0x07;  // unused lines read high
    bool busy = failed() || !(control_ & kNotInit) || now < busy_until_;
    if (!busy) v |= kNotBusy;
    if (!(printed_ && now >= busy_until_ && now < busy_until_ + kAckNs)) v |= kAckHigh;
    if (paper_out_) v |= kPaperOut;
    if (!offline_ && !io_error_) v |= kSelected;
    if (!failed()) v |= kNoError;
    return v;
}

void Printer::print(uint8_t c) {
    if (sink_ && !sink_(c)) io_error_ = true;
}

uint8_t Printer::in8(uint16_t port) {
    switch (port - kBase) {
        case 0: return data_;
        case 1: return status();
        case 2: return static_cast<uint8_t>(control_ | 0xE0);
        default: return 0xFF;
    }
}

void Printer::out8(uint16_t port, uint8_t value) {
    switch (port - kBase) {
        case 0: data_ = value; break;
        case 2: {
            const uint64_t now = m_.now();
            bool strobe = (value & kStrobe) && !(control_ & kStrobe);
            control_ = value & 0x1F;
            if (!(control_ & kNotInit)) {  // initialise: whatever was in progress is dropped
                busy_until_ = now;
                printed_ = false;
            }
            if (strobe && (status() & kNotBusy)) {
                print(data_);
                busy_until_ = now + busy_ns_;
                printed_ = true;
            }
            break;
        }
        default: break;
    }
}

}  // namespace kmqt::pc
