// Host calls: services written in C++ that guest code reaches through stubs in ROM (the host-call
// opcode, then IRET or RETF), numbered in the order they are added. Call 0 is the stop stub at
// F000:0000 that ends a nested guest call. The CPU stops at a stub; run_guest() runs its handler.
#include <stdexcept>

#include "platform/cpu/host_call.h"
#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

constexpr uint32_t kRomBase = 0xF0000, kRomEnd = 0x100000;
constexpr uint32_t kStubAreaEnd = 0x8000;  // the stub area is F000:0000-7FFF; the rest is the BIOS's
constexpr uint8_t kIret = 0xCF, kRetf = 0xCB;

}  // namespace

void Machine::start_host_calls() {
    cpu.set_host_call_window(kRomBase, kRomEnd);
    calls_.push_back({"stop", nullptr});
    const auto stop = cpu::host_call_code(0);
    mem.load(stop_stub().lin(), stop.data(), stop.size());
}

uint16_t Machine::add_host_call(std::string name, Handler handler) {
    if (calls_.size() >= 0xFFFF) throw std::length_error("too many host calls");
    calls_.push_back({std::move(name), std::move(handler)});
    return static_cast<uint16_t>(calls_.size() - 1);
}

FarPtr Machine::place_rom(const uint8_t* bytes, size_t n) {
    if (rom_next_ + n > kStubAreaEnd) throw std::length_error("ROM stub area full");
    FarPtr at{kRomSeg, static_cast<uint16_t>(rom_next_)};
    mem.load(at.lin(), bytes, n);
    rom_next_ += static_cast<uint32_t>(n);
    return at;
}

FarPtr Machine::interrupt_stub(uint16_t call) {
    const auto op = cpu::host_call_code(call);
    const uint8_t code[] = {op[0], op[1], op[2], op[3], kIret};
    return place_rom(code, sizeof code);
}

FarPtr Machine::far_stub(uint16_t call) {
    const auto op = cpu::host_call_code(call);
    const uint8_t code[] = {op[0], op[1], op[2], op[3], kRetf};
    return place_rom(code, sizeof code);
}

}  // namespace kmqt::pc
