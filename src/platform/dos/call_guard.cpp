// CallGuard: the vector table, the interrupt controllers and the keyboard controller saved
// before a module call and put back after it.
#include "platform/dos/call_guard.h"

namespace kmqt::crt {

namespace {

constexpr uint16_t kPicMaster = 0x20, kPicSlave = 0xA0;
constexpr uint8_t kOcw3ReadIsr = 0x0B, kOcw3ReadIrr = 0x0A, kSpecificEoi = 0x60;
constexpr uint16_t kKbcData = 0x60, kKbcCommand = 0x64;
constexpr uint8_t kKbcWriteCommandByte = 0x60, kKbcOutputFull = 0x01;

uint8_t in_service(pc::Machine& m, uint16_t pic) {
    m.port_out(pic, kOcw3ReadIsr);
    uint8_t isr = m.port_in(pic);
    m.port_out(pic, kOcw3ReadIrr);
    return isr;
}

// Ends the levels that went in service during the call (highest priority first), so the
// interrupts below them come through again. True when there were any.
bool end_levels(pc::Machine& m, uint16_t pic, uint8_t before) {
    const uint8_t now = in_service(m, pic);
    for (uint8_t level = 0; level < 8; ++level)
        if ((now & ~before) & (1u << level)) m.port_out(pic, static_cast<uint8_t>(kSpecificEoi | level));
    return (now & ~before) != 0;
}

bool put_mask(pc::Machine& m, uint16_t pic, uint8_t mask) {
    if (m.port_in(static_cast<uint16_t>(pic + 1)) == mask) return false;
    m.port_out(static_cast<uint16_t>(pic + 1), mask);
    return true;
}

}  // namespace

CallGuard::CallGuard(pc::Machine& m) : m_(m) {
    for (uint32_t a = 0; a < kVectorBytes; ++a) vectors_[a] = m.mem.read8(a);
    master_mask_ = m.port_in(kPicMaster + 1);
    slave_mask_ = m.port_in(kPicSlave + 1);
    master_isr_ = in_service(m, kPicMaster);
    slave_isr_ = in_service(m, kPicSlave);
    kbc_command_ = m.kbc.command_byte();
}

std::vector<std::string> CallGuard::restore() {
    std::vector<std::string> notes;
    for (uint32_t a = 0; a < kVectorBytes; ++a)
        if (m_.mem.read8(a) != vectors_[a]) {
            m_.mem.load(0, vectors_.data(), vectors_.size());
            notes.push_back("the interrupt vector table");
            break;
        }
    const bool slave_levels = end_levels(m_, kPicSlave, slave_isr_);
    const bool master_levels = end_levels(m_, kPicMaster, master_isr_);
    if (slave_levels || master_levels) notes.push_back("the interrupt controllers' levels in service");
    const bool slave_mask = put_mask(m_, kPicSlave, slave_mask_);
    const bool master_mask = put_mask(m_, kPicMaster, master_mask_);
    if (slave_mask || master_mask) notes.push_back("the interrupt controllers' masks");
    if (m_.kbc.command_byte() != kbc_command_) {
        m_.port_out(kKbcCommand, kKbcWriteCommandByte);
        m_.port_out(kKbcData, kbc_command_);
        notes.push_back("the keyboard controller's command byte");
    }
    return notes;
}

void CallGuard::drain_keyboard_controller() {
    if (m_.port_in(kKbcCommand) & kKbcOutputFull) m_.port_in(kKbcData);
}

}  // namespace kmqt::crt
