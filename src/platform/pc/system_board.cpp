// Port B and the NMI logic as the AT's board wires them: the NMI is the OR of the two latched
// checks, gated by the mask; the 286 takes it on the rising edge.
#include "platform/pc/system_board.h"

#include "platform/pc/machine.h"
#include "platform/pc/pit.h"

namespace kmqt::pc {

SystemBoard::SystemBoard(Machine& m, Pit& pit) : m_(m), pit_(pit) { update_gate(); }

// Each refresh request (a rising edge of timer 1's output) toggles the bit.
bool SystemBoard::refresh_bit() const {
    if (refresh_stopped_) return refresh_held_;
    return pit_.periods(1) & 1;
}

void SystemBoard::set_refresh_stopped(bool on) {
    if (on && !refresh_stopped_) refresh_held_ = refresh_bit();
    refresh_stopped_ = on;
}

void SystemBoard::set_gate2_stuck(Stuck s) {
    gate_stuck_ = s;
    update_gate();
}

void SystemBoard::update_gate() {
    bool gate = written_ & kGate2;
    if (gate_stuck_ != Stuck::No) gate = gate_stuck_ == Stuck::High;
    pit_.set_gate2(gate);
}

uint32_t SystemBoard::speaker_hz() const { return (written_ & kSpeakerData) && pit_.gate2() ? pit_.channel2_hz() : 0; }

void SystemBoard::parity_error(bool in_channel) {
    if (in_channel && !(written_ & kChannelOff)) channel_ = true;
    if (!in_channel && !(written_ & kParityOff)) parity_ = true;
    update_nmi();
}

void SystemBoard::update_nmi() {
    const bool line = !nmi_masked_ && (parity_ || channel_);
    if (line && !nmi_line_) m_.nmi();
    nmi_line_ = line;
}

void SystemBoard::set_nmi_masked(bool masked) {
    nmi_masked_ = masked;
    update_nmi();
}

uint8_t SystemBoard::in8(uint16_t) { return port_b(); }

uint8_t SystemBoard::port_b() const {
    uint8_t v = written_;
    if (refresh_bit()) v |= kRefresh;
    if (pit_.out(2)) v |= kOut2;
    if (channel_) v |= kChannelCheck;
    if (parity_) v |= kParityCheck;
    return v;
}

void SystemBoard::out8(uint16_t, uint8_t value) {
    const uint8_t on = kGate2 | kSpeakerData;
    if ((value & on) == on && (written_ & on) != on) ++speaker_starts_;
    written_ = value & 0x0F;
    if (written_ & kParityOff) parity_ = false;
    if (written_ & kChannelOff) channel_ = false;
    update_gate();
    update_nmi();
}

}  // namespace kmqt::pc
