// The interpreter loop: one switch over the first opcode byte, one line per opcode. Groups with
// a /reg sub-switch live in groups.cpp, string instructions in strings.cpp. Bus access only.
#include <utility>

#include "platform/cpu/ops.h"

namespace kmqt::cpu {

using u8 = uint8_t;
using u16 = uint16_t;

void Cpu::execute() {
    while (cycles_ < limit_) {
        start_ip_ = r.ip;
        ++instructions_;
        // 286: an instruction may not run past offset FFFFh of CS (#13); only instructions
        // starting in the last 10 bytes can, so only they pay for the length decode.
        if (r.ip > 0xFFF6) [[unlikely]] {
            if (r.ip + insn_length(r.ip) > 0x10000) {
                fault(13);
                continue;
            }
        }
        int op = fetch8();
    dispatch:
        switch (op) {
        case 0x00: alu_rm_reg<u8, 0>(); break;                 // ADD r/m8, r8
        case 0x01: alu_rm_reg<u16, 0>(); break;                // ADD r/m16, r16
        case 0x02: alu_reg_rm<u8, 0>(); break;                 // ADD r8, r/m8
        case 0x03: alu_reg_rm<u16, 0>(); break;                // ADD r16, r/m16
        case 0x04: alu_acc_imm<u8, 0>(); break;                // ADD AL, imm8
        case 0x05: alu_acc_imm<u16, 0>(); break;               // ADD AX, imm16
        case 0x06: push_seg(ES); break;                        // PUSH ES
        case 0x07: pop_seg(ES); break;                         // POP ES
        case 0x08: alu_rm_reg<u8, 1>(); break;                 // OR r/m8, r8
        case 0x09: alu_rm_reg<u16, 1>(); break;                // OR r/m16, r16
        case 0x0A: alu_reg_rm<u8, 1>(); break;                 // OR r8, r/m8
        case 0x0B: alu_reg_rm<u16, 1>(); break;                // OR r16, r/m16
        case 0x0C: alu_acc_imm<u8, 1>(); break;                // OR AL, imm8
        case 0x0D: alu_acc_imm<u16, 1>(); break;               // OR AX, imm16
        case 0x0E: push_seg(CS); break;                        // PUSH CS
        case 0x0F: exec_0f(); break;                           // 286 extensions, host call
        case 0x10: alu_rm_reg<u8, 2>(); break;                 // ADC r/m8, r8
        case 0x11: alu_rm_reg<u16, 2>(); break;                // ADC r/m16, r16
        case 0x12: alu_reg_rm<u8, 2>(); break;                 // ADC r8, r/m8
        case 0x13: alu_reg_rm<u16, 2>(); break;                // ADC r16, r/m16
        case 0x14: alu_acc_imm<u8, 2>(); break;                // ADC AL, imm8
        case 0x15: alu_acc_imm<u16, 2>(); break;               // ADC AX, imm16
        case 0x16: push_seg(SS); break;                        // PUSH SS
        case 0x17: pop_seg(SS); break;                         // POP SS
        case 0x18: alu_rm_reg<u8, 3>(); break;                 // SBB r/m8, r8
        case 0x19: alu_rm_reg<u16, 3>(); break;                // SBB r/m16, r16
        case 0x1A: alu_reg_rm<u8, 3>(); break;                 // SBB r8, r/m8
        case 0x1B: alu_reg_rm<u16, 3>(); break;                // SBB r16, r/m16
        case 0x1C: alu_acc_imm<u8, 3>(); break;                // SBB AL, imm8
        case 0x1D: alu_acc_imm<u16, 3>(); break;               // SBB AX, imm16
        case 0x1E: push_seg(DS); break;                        // PUSH DS
        case 0x1F: pop_seg(DS); break;                         // POP DS
        case 0x20: alu_rm_reg<u8, 4>(); break;                 // AND r/m8, r8
        case 0x21: alu_rm_reg<u16, 4>(); break;                // AND r/m16, r16
        case 0x22: alu_reg_rm<u8, 4>(); break;                 // AND r8, r/m8
        case 0x23: alu_reg_rm<u16, 4>(); break;                // AND r16, r/m16
        case 0x24: alu_acc_imm<u8, 4>(); break;                // AND AL, imm8
        case 0x25: alu_acc_imm<u16, 4>(); break;               // AND AX, imm16
        case 0x26: op = prefix(op); if (op < 0) break; goto dispatch;  // ES:
        case 0x27: daa(); break;                               // DAA
        case 0x28: alu_rm_reg<u8, 5>(); break;                 // SUB r/m8, r8
        case 0x29: alu_rm_reg<u16, 5>(); break;                // SUB r/m16, r16
        case 0x2A: alu_reg_rm<u8, 5>(); break;                 // SUB r8, r/m8
        case 0x2B: alu_reg_rm<u16, 5>(); break;                // SUB r16, r/m16
        case 0x2C: alu_acc_imm<u8, 5>(); break;                // SUB AL, imm8
        case 0x2D: alu_acc_imm<u16, 5>(); break;               // SUB AX, imm16
        case 0x2E: op = prefix(op); if (op < 0) break; goto dispatch;  // CS:
        case 0x2F: das(); break;                               // DAS
        case 0x30: alu_rm_reg<u8, 6>(); break;                 // XOR r/m8, r8
        case 0x31: alu_rm_reg<u16, 6>(); break;                // XOR r/m16, r16
        case 0x32: alu_reg_rm<u8, 6>(); break;                 // XOR r8, r/m8
        case 0x33: alu_reg_rm<u16, 6>(); break;                // XOR r16, r/m16
        case 0x34: alu_acc_imm<u8, 6>(); break;                // XOR AL, imm8
        case 0x35: alu_acc_imm<u16, 6>(); break;               // XOR AX, imm16
        case 0x36: op = prefix(op); if (op < 0) break; goto dispatch;  // SS:
        case 0x37: aaa(); break;                               // AAA
        case 0x38: alu_rm_reg<u8, 7>(); break;                 // CMP r/m8, r8
        case 0x39: alu_rm_reg<u16, 7>(); break;                // CMP r/m16, r16
        case 0x3A: alu_reg_rm<u8, 7>(); break;                 // CMP r8, r/m8
        case 0x3B: alu_reg_rm<u16, 7>(); break;                // CMP r16, r/m16
        case 0x3C: alu_acc_imm<u8, 7>(); break;                // CMP AL, imm8
        case 0x3D: alu_acc_imm<u16, 7>(); break;               // CMP AX, imm16
        case 0x3E: op = prefix(op); if (op < 0) break; goto dispatch;  // DS:
        case 0x3F: aas(); break;                               // AAS
        case 0x40: case 0x41: case 0x42: case 0x43:            // INC r16
        case 0x44: case 0x45: case 0x46: case 0x47: inc_dec_reg(op); break;
        case 0x48: case 0x49: case 0x4A: case 0x4B:            // DEC r16
        case 0x4C: case 0x4D: case 0x4E: case 0x4F: inc_dec_reg(op); break;
        case 0x50: case 0x51: case 0x52: case 0x53:            // PUSH r16 (PUSH SP: see push_reg)
        case 0x54: case 0x55: case 0x56: case 0x57: push_reg(op & 7); break;
        case 0x58: case 0x59: case 0x5A: case 0x5B:            // POP r16
        case 0x5C: case 0x5D: case 0x5E: case 0x5F: pop_reg(op & 7); break;
        case 0x60: pusha(); break;                             // PUSHA
        case 0x61: popa(); break;                              // POPA
        case 0x62: bound(); break;                             // BOUND r16, m16&16
        case 0x63: fault(6); break;                            // ARPL: protected mode only
        case 0x64: case 0x65: case 0x66: case 0x67: fault(6); break;  // 386 prefixes: #6
        case 0x68: push_imm(fetch16()); break;                 // PUSH imm16
        case 0x69: imul_imm(false); break;                     // IMUL r16, r/m16, imm16
        case 0x6A: push_imm(u16(int8_t(fetch8()))); break;     // PUSH imm8
        case 0x6B: imul_imm(true); break;                      // IMUL r16, r/m16, imm8
        case 0x6C: case 0x6D: case 0x6E: case 0x6F: exec_string(u8(op)); break;  // INS/OUTS
        case 0x70: case 0x71: case 0x72: case 0x73:            // JO JNO JB JAE
        case 0x74: case 0x75: case 0x76: case 0x77:            // JZ JNZ JBE JA
        case 0x78: case 0x79: case 0x7A: case 0x7B:            // JS JNS JP JNP
        case 0x7C: case 0x7D: case 0x7E: case 0x7F: jcc(condition(op & 15)); break;  // JL JGE JLE JG
        case 0x80: group1<u8>(false); break;                   // grp1 r/m8, imm8
        case 0x81: group1<u16>(false); break;                  // grp1 r/m16, imm16
        case 0x82: group1<u8>(false); break;                   // grp1 r/m8, imm8 (alias of 80)
        case 0x83: group1<u16>(true); break;                   // grp1 r/m16, imm8
        case 0x84: test_rm_reg<u8>(); break;                   // TEST r/m8, r8
        case 0x85: test_rm_reg<u16>(); break;                  // TEST r/m16, r16
        case 0x86: xchg_rm_reg<u8>(); break;                   // XCHG r/m8, r8
        case 0x87: xchg_rm_reg<u16>(); break;                  // XCHG r/m16, r16
        case 0x88: mov_rm_reg<u8>(); break;                    // MOV r/m8, r8
        case 0x89: mov_rm_reg<u16>(); break;                   // MOV r/m16, r16
        case 0x8A: mov_reg_rm<u8>(); break;                    // MOV r8, r/m8
        case 0x8B: mov_reg_rm<u16>(); break;                   // MOV r16, r/m16
        case 0x8C: mov_rm_sreg(); break;                       // MOV r/m16, sreg
        case 0x8D: lea(); break;                               // LEA r16, m
        case 0x8E: mov_sreg_rm(); break;                       // MOV sreg, r/m16
        case 0x8F: pop_rm(); break;                            // POP r/m16
        case 0x90: clk(3); break;                              // NOP (XCHG AX, AX)
        case 0x91: case 0x92: case 0x93:                       // XCHG AX, r16
        case 0x94: case 0x95: case 0x96: case 0x97: std::swap(r.ax, r.w[op & 7]); clk(3); break;
        case 0x98: r.ah() = u8(int8_t(r.al()) >> 7); clk(2); break;           // CBW
        case 0x99: r.dx = u16(int16_t(r.ax) >> 15); clk(2); break;            // CWD
        case 0x9A: call_far_imm(); break;                      // CALL ptr16:16
        case 0x9B: wait(); break;                              // WAIT
        case 0x9C: pushf(); break;                             // PUSHF
        case 0x9D: popf(); break;                              // POPF
        case 0x9E: sahf(); break;                              // SAHF
        case 0x9F: r.ah() = u8(flags()); clk(2); break;        // LAHF
        case 0xA0: mov_acc_moffs<u8>(false); break;            // MOV AL, moffs8
        case 0xA1: mov_acc_moffs<u16>(false); break;           // MOV AX, moffs16
        case 0xA2: mov_acc_moffs<u8>(true); break;             // MOV moffs8, AL
        case 0xA3: mov_acc_moffs<u16>(true); break;            // MOV moffs16, AX
        case 0xA4: case 0xA5: case 0xA6: case 0xA7: exec_string(u8(op)); break;  // MOVS CMPS
        case 0xA8: test_acc_imm<u8>(); break;                  // TEST AL, imm8
        case 0xA9: test_acc_imm<u16>(); break;                 // TEST AX, imm16
        case 0xAA: case 0xAB: case 0xAC: case 0xAD:            // STOS LODS
        case 0xAE: case 0xAF: exec_string(u8(op)); break;      // SCAS
        case 0xB0: case 0xB1: case 0xB2: case 0xB3:            // MOV r8, imm8
        case 0xB4: case 0xB5: case 0xB6: case 0xB7: r.b(op & 7) = fetch8(); clk(2); break;
        case 0xB8: case 0xB9: case 0xBA: case 0xBB:            // MOV r16, imm16
        case 0xBC: case 0xBD: case 0xBE: case 0xBF: r.w[op & 7] = fetch16(); clk(2); break;
        case 0xC0: shift_group<u8>(2); break;                  // grp2 r/m8, imm8
        case 0xC1: shift_group<u16>(2); break;                 // grp2 r/m16, imm8
        case 0xC2: ret_near(fetch16()); break;                 // RET imm16
        case 0xC3: ret_near(0); break;                         // RET
        case 0xC4: load_far_ptr(ES); break;                    // LES r16, m16:16
        case 0xC5: load_far_ptr(DS); break;                    // LDS r16, m16:16
        case 0xC6: mov_rm_imm<u8>(); break;                    // MOV r/m8, imm8
        case 0xC7: mov_rm_imm<u16>(); break;                   // MOV r/m16, imm16
        case 0xC8: enter_frame(); break;                       // ENTER imm16, imm8
        case 0xC9: leave(); break;                             // LEAVE
        case 0xCA: ret_far(fetch16()); break;                  // RETF imm16
        case 0xCB: ret_far(0); break;                          // RETF
        case 0xCC: clk(23); raise(3, r.ip); break;             // INT 3
        case 0xCD: { u8 n = fetch8(); clk(23); raise(n, r.ip); break; }  // INT imm8
        case 0xCE: into(); break;                              // INTO
        case 0xCF: iret(); break;                              // IRET
        case 0xD0: shift_group<u8>(0); break;                  // grp2 r/m8, 1
        case 0xD1: shift_group<u16>(0); break;                 // grp2 r/m16, 1
        case 0xD2: shift_group<u8>(1); break;                  // grp2 r/m8, CL
        case 0xD3: shift_group<u16>(1); break;                 // grp2 r/m16, CL
        case 0xD4: aam(fetch8()); break;                       // AAM imm8
        case 0xD5: aad(fetch8()); break;                       // AAD imm8
        case 0xD6: r.al() = lf_.cf() ? 0xFF : 0; clk(2); break;  // SALC (undocumented)
        case 0xD7: r.al() = rd8(data_base_ + u16(r.bx + r.al())); clk(5); break;  // XLAT
        case 0xD8: case 0xD9: case 0xDA: case 0xDB:            // ESC: coprocessor opcodes
        case 0xDC: case 0xDD: case 0xDE: case 0xDF: exec_esc(); break;
        case 0xE0: loop(--r.cx != 0 && !lf_.zf()); break;      // LOOPNZ rel8
        case 0xE1: loop(--r.cx != 0 && lf_.zf()); break;       // LOOPZ rel8
        case 0xE2: loop(--r.cx != 0); break;                   // LOOP rel8
        case 0xE3: loop(r.cx == 0); break;                     // JCXZ rel8
        case 0xE4: r.al() = port_in8(fetch8()); break;         // IN AL, imm8
        case 0xE5: r.ax = port_in16(fetch8()); break;          // IN AX, imm8
        case 0xE6: port_out8(fetch8(), r.al()); break;         // OUT imm8, AL
        case 0xE7: port_out16(fetch8(), r.ax); break;          // OUT imm8, AX
        case 0xE8: call_near(fetch16()); break;                // CALL rel16
        case 0xE9: { u16 d = fetch16(); r.ip = u16(r.ip + d); clk(8); break; }  // JMP rel16
        case 0xEA: jmp_far_imm(); break;                       // JMP ptr16:16
        case 0xEB: { int8_t d = int8_t(fetch8()); r.ip = u16(r.ip + d); clk(8); break; }  // JMP rel8
        case 0xEC: r.al() = port_in8(r.dx); break;             // IN AL, DX
        case 0xED: r.ax = port_in16(r.dx); break;              // IN AX, DX
        case 0xEE: port_out8(r.dx, r.al()); break;             // OUT DX, AL
        case 0xEF: port_out16(r.dx, r.ax); break;              // OUT DX, AX
        case 0xF0: op = prefix(op); if (op < 0) break; goto dispatch;  // LOCK
        case 0xF1: op = prefix(op); if (op < 0) break; goto dispatch;  // LOCK (alias)
        case 0xF2: op = prefix(op); if (op < 0) break; goto dispatch;  // REPNE
        case 0xF3: op = prefix(op); if (op < 0) break; goto dispatch;  // REP/REPE
        case 0xF4: halted_ = true; clk(2); stop(Stop::Halt); break;  // HLT
        case 0xF5: lf_.aux ^= LazyFlags::kAuxCF | LazyFlags::kAuxCFxOF; clk(2); break;  // CMC
        case 0xF6: group3<u8>(); break;                        // grp3 r/m8
        case 0xF7: group3<u16>(); break;                       // grp3 r/m16
        case 0xF8: set_cf(false); clk(2); break;               // CLC
        case 0xF9: set_cf(true); clk(2); break;                // STC
        case 0xFA: fl_ &= u16(~kIF); clk(3); break;            // CLI
        case 0xFB: sti(); break;                               // STI
        case 0xFC: fl_ &= u16(~kDF); clk(2); break;            // CLD
        case 0xFD: fl_ |= kDF; clk(2); break;                  // STD
        case 0xFE: group45(false); break;                      // grp4 r/m8: INC DEC
        case 0xFF: group45(true); break;                       // grp5 r/m16: INC DEC CALL JMP PUSH
        }
        if (prefixed_) [[unlikely]] end_prefix();
    }
}

// Prefixes only set state for the instruction that follows; they are not instruction
// boundaries. Returns the next opcode byte, or -1 when the instruction faulted.
int Cpu::prefix(int op) {
    switch (op) {
    case 0x26: data_base_ = stack_base_ = base_[ES]; break;
    case 0x2E: data_base_ = stack_base_ = base_[CS]; break;
    case 0x36: data_base_ = stack_base_ = base_[SS]; break;
    case 0x3E: data_base_ = stack_base_ = base_[DS]; break;
    case 0xF2: case 0xF3: rep_ = u8(op); break;
    default: break;  // LOCK: the bus is ours alone anyway
    }
    // 286: an instruction longer than 10 bytes raises #13. Only prefixes make one that long:
    // without them the longest is 6 bytes, so the length is decoded once, at the fifth prefix.
    if (!prefixed_) prefix_count_ = 0;
    prefixed_ = true;
    if (++prefix_count_ == 5 && insn_length(start_ip_) > 10) {
        fault(13);
        return -1;
    }
    return fetch8();
}

void Cpu::end_prefix() {
    prefixed_ = false;
    rep_ = 0;
    data_base_ = base_[DS];
    stack_base_ = base_[SS];
}

}  // namespace kmqt::cpu
