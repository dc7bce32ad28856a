// The host-call opcode: 0F FF followed by the call's 16-bit number (little-endian), an opcode the
// 286 does not define. Inside the host-call window the CPU stops with Stop::HostCall; elsewhere
// it is an invalid opcode. Depends on nothing.
#pragma once
#include <array>
#include <cstdint>

namespace kmqt::cpu {

constexpr uint8_t kHostCallOp0 = 0x0F, kHostCallOp1 = 0xFF;
constexpr unsigned kHostCallBytes = 4;

// The four bytes of host call `call`.
constexpr std::array<uint8_t, kHostCallBytes> host_call_code(uint16_t call) {
    return {kHostCallOp0, kHostCallOp1, static_cast<uint8_t>(call), static_cast<uint8_t>(call >> 8)};
}

}  // namespace kmqt::cpu
