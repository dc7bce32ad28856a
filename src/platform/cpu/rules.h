// The 286 rules both engines apply, each in one place: instruction timings of the forms the
// block decoder knows, the #13 for a word at offset FFFFh, the stack limits and the ModRM
// address forms. Pure constexpr values; no CPU state, no memory.
#pragma once
#include <cstdint>

namespace kmqt::cpu {

// 286: a word at offset FFFFh would run past the 64 KB segment limit; real mode raises #13
// instead of wrapping to offset 0 as the 8086 does.
constexpr bool word_at_segment_end(uint16_t off) { return off == 0xFFFF; }

// Pushes and pops obey the same rule: may `words` pushes (pops) starting at SP go ahead
// without one of them touching the word at offset FFFFh?
constexpr bool stack_room_ok(uint16_t sp, unsigned words) { return !(sp & 1) || sp >= 2 * words; }
constexpr bool stack_avail_ok(uint16_t sp, unsigned words) { return !(sp & 1) || sp < 0x10000u - 2 * words; }

// The eight memory forms of ModRM by rm: base and index register (word register numbers:
// AX CX DX BX SP BP SI DI), whether there is an index, and whether the default segment is SS
// (BP-based). rm 6 with mod 0 is a bare 16-bit displacement with DS instead.
struct AddressForm {
    uint8_t base, index;
    bool indexed, stack;
};
inline constexpr AddressForm kAddressForms[8] = {
    {3, 6, true, false},   // [BX+SI]
    {3, 7, true, false},   // [BX+DI]
    {5, 6, true, true},    // [BP+SI]
    {5, 7, true, true},    // [BP+DI]
    {6, 0, false, false},  // [SI]
    {7, 0, false, false},  // [DI]
    {5, 0, false, true},   // [BP], or [disp16] with mod 0
    {3, 0, false, false},  // [BX]
};
constexpr bool direct_address(uint8_t modrm) { return (modrm & 0xC7) == 0x06; }
// Displacement bytes that follow a ModRM byte.
constexpr unsigned displacement_bytes(uint8_t modrm) {
    unsigned mod = modrm >> 6;
    return mod == 1 ? 1 : mod == 2 || direct_address(modrm) ? 2 : 0;
}

// Clock counts (80286, real mode, no wait states) of the forms both engines run. r: register,
// m: memory, i: immediate; destination first. Forms only the interpreter runs keep their
// counts beside their code.
namespace clocks {
constexpr uint8_t alu_rr = 2, alu_rm = 7, alu_ri = 3;
constexpr uint8_t alu_mr(bool cmp) { return cmp ? 6 : 7; }  // CMP only reads the memory
constexpr uint8_t alu_mi(bool cmp) { return cmp ? 6 : 7; }
constexpr uint8_t test_rr = 2, test_rm = 6, test_ri = 3;
constexpr uint8_t mov_rr = 2, mov_mr = 3, mov_rm = 5, mov_ri = 2, mov_mi = 3;
constexpr uint8_t mov_acc_load = 5, mov_acc_store = 3;  // A0-A3
constexpr uint8_t mov_sreg_r = 2, mov_sreg_m = 5, mov_r_sreg = 2, mov_m_sreg = 3;
constexpr uint8_t xchg_rr = 3, xchg_rm = 5;
constexpr uint8_t inc_r = 2, inc_m = 7;  // INC DEC NOT NEG alike
constexpr uint8_t push = 3, push_m = 5, pop = 5;
constexpr uint8_t lea = 3, nop = 3, convert = 2, flag = 2, cli = 3;  // convert: CBW CWD
constexpr uint8_t shift1_r = 2, shift1_m = 7;                        // by 1
constexpr uint8_t shiftn_r = 5, shiftn_m = 8;                        // by CL or imm8, plus the count
constexpr uint8_t jcc_taken = 8, jcc_not = 3;
constexpr uint8_t loop_taken = 9, loop_not = 4;  // LOOP LOOPZ LOOPNZ JCXZ
constexpr uint8_t jmp = 8, jmp_m = 12, call = 8, call_m = 12, ret = 12;
constexpr uint8_t longest_jump = 12;
constexpr uint8_t int_n = 23;  // before the delivery's own 2
}  // namespace clocks

}  // namespace kmqt::cpu
