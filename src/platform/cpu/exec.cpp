// The loop: decoded blocks (uops.inc) where it can, else the interpreter, a threaded dispatch
// over the first opcode byte with one line per opcode. Groups with a /reg sub-switch live in
// groups.cpp, string instructions in strings.cpp. Bus access only.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/cpu/ops.h"

namespace kmqt::cpu {

using u8 = uint8_t;
using u16 = uint16_t;

// Prefixes only set state for the instruction that follows; they are not instruction
// boundaries. Fetches the next opcode byte into `op`; false when the instruction faulted.
KMQT_INLINE bool Cpu::prefix(Hot& h, uint8_t& op) {
    switch (op) {
    case 0x26: data_base_ = stack_base_ = base_[ES]; break;
    case 0x2E: data_base_ = stack_base_ = base_[CS]; break;
    case 0x36: data_base_ = stack_base_ = base_[SS]; break;
    case 0x3E: data_base_ = stack_base_ = base_[DS]; break;
    case 0xF2: case 0xF3: rep_ = u8(op); break;
    default: break;  // LOCK: the bus is ours alone anyway
    }
    if (!prefixed()) {
        hold(kPrefixed);
        prefix_count_ = 0;
    }
    // 286 (a decision the captures confirm): an instruction longer than 10 bytes, counted from
    // its first prefix with ModRM, displacement and immediate, raises #13 before any of it
    // runs, with the first prefix's IP pushed. Only prefixes make one that long: without
    // them the longest is 6 bytes, so the length is decoded once, at the fifth prefix, and
    // the count goes on however many prefixes follow. (The block engine leaves instructions
    // with five prefixes or more to this: block_decode.cpp.)
    if (++prefix_count_ == 5 && insn_length(h.start) > 10) {
        fault(h, 13);
        return false;
    }
    op = fetch8(h);
    return true;
}

// Fixups are per-instruction state (prefixes, a redirected fetch, one instruction left to
// the interpreter, a store into the running block) that the loop's `slow` path undoes after
// the instruction. A zero limit sends the instruction's NEXT there, so the instructions
// without fixups never check for them.
KMQT_INLINE void Cpu::hold(Fixup f) {
    if (!fixups_) held_limit_ = limit_;
    limit_ = 0;
    fixups_ |= f;
}

KMQT_INLINE void Cpu::end_fixups(Hot& h) {
    if (fixups_ & kPrefixed) {
        rep_ = 0;
        data_base_ = base_[DS];
        stack_base_ = base_[SS];
    }
    if (fixups_ & kRedirected) h.code = reinterpret_cast<uintptr_t>(mem_ + base_[CS]);
    fixups_ = 0;
    limit_ = held_limit_;
}

// An instruction the flat fetch cannot serve: copies its bytes, each through the A20 mask
// and with IP wrapping, into fetch_buf_ and points h.code there. False when it faulted.
KMQT_INLINE bool Cpu::redirect(Hot& h) {
    // 286: an instruction may not run past offset FFFFh of CS (#13).
    if (h.ip + insn_length(h.ip) > 0x10000) {
        fault(h, 13);
        return false;
    }
    for (unsigned k = 0; k < sizeof fetch_buf_; ++k)
        fetch_buf_[k] = rd8(base_[CS] + static_cast<uint16_t>(h.ip + k));
    hold(kRedirected);
    h.code = reinterpret_cast<uintptr_t>(fetch_buf_) - h.ip;
    return true;
}

// The block's bytes still what it was decoded from? The last page of memory has nothing
// readable after it, so blocks there compare bytewise.
KMQT_INLINE bool Cpu::block_current(const Block& b) const {
    if (b.phys < Bus::kMemorySize - 0x1000) [[likely]] return b.same_bytes(mem_ + b.phys);
    return std::memcmp(mem_ + b.phys, b.bytes, b.nbytes) == 0;
}

// A linked block not checked in this epoch: still the bytes at `linear`? Out of line, since
// every exit of every uop has a copy of the link code.
[[gnu::noinline]] bool Cpu::recheck(Block& b, uint32_t linear) {
    if (b.phys != (linear & mask_) || !block_current(b)) return false;
    b.epoch = epoch_;
    mark_code(b);
    return true;
}

// Stores from uops: a store into decoded code (a new epoch), perhaps the running block's
// own bytes, ends the block after this instruction, so the next one is looked up afresh. A
// store may reach a device (write_slow), which sees the cycle count at the instruction's
// start (`now`): uops publish it only here. Either way the limit drops to zero, which the
// uop checks after the store.
template <class T> KMQT_INLINE void Cpu::block_store(uint64_t now, uint32_t lin, T v) {
    cycles_ = now;
    uint64_t epoch = epoch_;
    wr<T>(lin, v);
    if (epoch_ != epoch) [[unlikely]] hold(kStale);
}

KMQT_INLINE void Cpu::block_push(uint64_t now, uint16_t v) {
    r.sp = static_cast<uint16_t>(r.sp - 2);
    block_store<uint16_t>(now, base_[SS] + r.sp, v);
}

// Self-modifying code: a page whose blocks had to be decoded again kSmcStrikes times runs
// through the interpreter, a window of kSmcWindow cycles at a time, for the next kSmcCool
// windows started on it; then blocks are tried again. Code that rewrites itself then costs
// what the interpreter costs, plus a decode now and then.
constexpr uint8_t kSmcStrikes = 4;
constexpr uint16_t kSmcCool = 1000;

inline bool Cpu::smc_page(uint32_t phys) {
    if (!smc_cooling_) [[likely]] return false;
    uint16_t& cool = smc_cool_[phys >> Bus::kPageShift];
    if (!cool) return false;
    if (--cool == 0) {
        smc_strikes_[phys >> Bus::kPageShift] = 0;
        --smc_cooling_;
    }
    ++stats_.smc_fallbacks;
    return true;
}

inline void Cpu::smc_strike(uint32_t phys) {
    ++stats_.stale;
    uint32_t page = phys >> Bus::kPageShift;
    if (++smc_strikes_[page] >= kSmcStrikes) {
        if (!smc_cool_[page]) ++smc_cooling_;
        smc_cool_[page] = kSmcCool;
    }
}

// The loop. Code runs as decoded blocks (block.h, block_decode.cpp, uops.inc) wherever it can; an
// instruction the decoder leaves alone runs through the interpreter's opcode table, one at a
// time (pages whose code keeps changing, a window at a time). IP, the cycle count and the
// code segment view live in registers (h) while the loop runs; out-of-line code gets them
// through cold(). The cycle count a device called back during an instruction sees is the
// count at that instruction's start (the interpreter publishes it at each instruction, uops
// before each store); instructions() is brought up to date when the loop ends.
//
// Both dispatches are threaded: every handler ends in its own copy of the jump to the next
// (NEXT, UNEXT), so each indirect jump sees the previous instruction as context.
//
// The loop is built twice: with the block engine, and as the interpreter alone (blocks off,
// and the windows of a page whose code keeps changing). In one function the uops' state
// would be live across every indirect jump and crowd the interpreter's out of the host's
// registers.
void Cpu::execute() {
    if (blocks_on_) loop<true>();
    else loop<false>();
}

template <bool Blocks> void Cpu::loop() {
    Hot h = hot();
    uint64_t count = 0;
    uint8_t op = 0;
    [[maybe_unused]] uint16_t bip = 0;   // IP of the running block
    [[maybe_unused]] Uop* d = nullptr;   // its current uop
    [[maybe_unused]] Uop* head = nullptr;  // and its first
    static const void* const kOps[256] = {
        &&op_00, &&op_01, &&op_02, &&op_03, &&op_04, &&op_05, &&op_06, &&op_07, &&op_08, &&op_09, &&op_0A, &&op_0B, &&op_0C, &&op_0D, &&op_0E, &&op_0F,
        &&op_10, &&op_11, &&op_12, &&op_13, &&op_14, &&op_15, &&op_16, &&op_17, &&op_18, &&op_19, &&op_1A, &&op_1B, &&op_1C, &&op_1D, &&op_1E, &&op_1F,
        &&op_20, &&op_21, &&op_22, &&op_23, &&op_24, &&op_25, &&op_26, &&op_27, &&op_28, &&op_29, &&op_2A, &&op_2B, &&op_2C, &&op_2D, &&op_2E, &&op_2F,
        &&op_30, &&op_31, &&op_32, &&op_33, &&op_34, &&op_35, &&op_36, &&op_37, &&op_38, &&op_39, &&op_3A, &&op_3B, &&op_3C, &&op_3D, &&op_3E, &&op_3F,
        &&op_40, &&op_41, &&op_42, &&op_43, &&op_44, &&op_45, &&op_46, &&op_47, &&op_48, &&op_49, &&op_4A, &&op_4B, &&op_4C, &&op_4D, &&op_4E, &&op_4F,
        &&op_50, &&op_51, &&op_52, &&op_53, &&op_54, &&op_55, &&op_56, &&op_57, &&op_58, &&op_59, &&op_5A, &&op_5B, &&op_5C, &&op_5D, &&op_5E, &&op_5F,
        &&op_60, &&op_61, &&op_62, &&op_63, &&op_64, &&op_65, &&op_66, &&op_67, &&op_68, &&op_69, &&op_6A, &&op_6B, &&op_6C, &&op_6D, &&op_6E, &&op_6F,
        &&op_70, &&op_71, &&op_72, &&op_73, &&op_74, &&op_75, &&op_76, &&op_77, &&op_78, &&op_79, &&op_7A, &&op_7B, &&op_7C, &&op_7D, &&op_7E, &&op_7F,
        &&op_80, &&op_81, &&op_82, &&op_83, &&op_84, &&op_85, &&op_86, &&op_87, &&op_88, &&op_89, &&op_8A, &&op_8B, &&op_8C, &&op_8D, &&op_8E, &&op_8F,
        &&op_90, &&op_91, &&op_92, &&op_93, &&op_94, &&op_95, &&op_96, &&op_97, &&op_98, &&op_99, &&op_9A, &&op_9B, &&op_9C, &&op_9D, &&op_9E, &&op_9F,
        &&op_A0, &&op_A1, &&op_A2, &&op_A3, &&op_A4, &&op_A5, &&op_A6, &&op_A7, &&op_A8, &&op_A9, &&op_AA, &&op_AB, &&op_AC, &&op_AD, &&op_AE, &&op_AF,
        &&op_B0, &&op_B1, &&op_B2, &&op_B3, &&op_B4, &&op_B5, &&op_B6, &&op_B7, &&op_B8, &&op_B9, &&op_BA, &&op_BB, &&op_BC, &&op_BD, &&op_BE, &&op_BF,
        &&op_C0, &&op_C1, &&op_C2, &&op_C3, &&op_C4, &&op_C5, &&op_C6, &&op_C7, &&op_C8, &&op_C9, &&op_CA, &&op_CB, &&op_CC, &&op_CD, &&op_CE, &&op_CF,
        &&op_D0, &&op_D1, &&op_D2, &&op_D3, &&op_D4, &&op_D5, &&op_D6, &&op_D7, &&op_D8, &&op_D9, &&op_DA, &&op_DB, &&op_DC, &&op_DD, &&op_DE, &&op_DF,
        &&op_E0, &&op_E1, &&op_E2, &&op_E3, &&op_E4, &&op_E5, &&op_E6, &&op_E7, &&op_E8, &&op_E9, &&op_EA, &&op_EB, &&op_EC, &&op_ED, &&op_EE, &&op_EF,
        &&op_F0, &&op_F1, &&op_F2, &&op_F3, &&op_F4, &&op_F5, &&op_F6, &&op_F7, &&op_F8, &&op_F9, &&op_FA, &&op_FB, &&op_FC, &&op_FD, &&op_FE, &&op_FF};
#define OP(n) op_##n:
#define NEXT                                           \
    do {                                               \
        if (h.cyc >= limit_) [[unlikely]] goto slow;   \
        cycles_ = h.cyc;                               \
        h.start = h.ip;                                \
        ++count;                                       \
        if (h.ip >= h.iplim) [[unlikely]] goto careful; \
        op = fetch8(h);                                \
        goto *kOps[op];                                \
    } while (0)

slow:
    // Reached when the budget is spent, an event asked for a boundary, an instruction with
    // fixups ended, or a block transferred control to a block not linked (uops.inc).
    if (fixups_) end_fixups(h);
    if (h.cyc >= limit_) goto done;
    if constexpr (!Blocks) {
        cycles_ = h.cyc;
        h.start = h.ip;
        goto interpret_on;
    } else {
#define KMQT_UOP_LABEL(name) &&u_##name,
        static const void* const kUops[] = {KMQT_UOPS(KMQT_UOP_LABEL)};
#undef KMQT_UOP_LABEL
    {
        uint32_t lin = base_[CS] + h.ip;
        uint32_t phys = lin & mask_;
        cycles_ = h.cyc;
        h.start = h.ip;
        Uop* from = link_from_;
        link_from_ = nullptr;
        if (interpreted_opcode(mem_[phys])) goto interpret;
        if (smc_page(phys)) {  // a window of the interpreter alone
            sync(h);
            uint64_t limit = limit_;
            limit_ = std::min<uint64_t>(limit, h.cyc + kSmcWindow);
            loop<false>();
            if (limit_) limit_ = limit;  // else an event ended the window
            h = hot();
            goto slow;
        }
        uint32_t slot = ((lin ^ (uint32_t(h.ip) << 16)) * 0x9E3779B1u) >> (32 - kBlockBits);
        Block& b = blocks_[slot];
        uint64_t key = Block::key_of(lin, h.ip);
        if (b.key != key || b.phys != phys || !b.nbytes) [[unlikely]] {
            // Code is decoded the second time it is reached: code that runs once (a straight
            // walk through memory) is not decoded for nothing.
            if (b.seen != key) {
                b.seen = key;
                goto interpret;
            }
            decode(b, lin, h.ip, phys, kUops);
        } else if (b.epoch != epoch_) {
            if (!block_current(b)) [[unlikely]] {
                smc_strike(phys);
                decode(b, lin, h.ip, phys, kUops);
            }
            b.epoch = epoch_;
            mark_code(b);
        }
        if (b.nuops == 0) goto interpret;
        if (from) from->link = &b;
        // Near the end of the budget the interpreter runs on, one instruction at a time.
        if (h.cyc + b.span >= limit_) goto interpret;
        bip = h.ip;
        d = head = b.uops;
        goto *d->run;
    }


#include "platform/cpu/uops.inc"
    }

interpret: __attribute__((unused));  // (labels each build of the loop may not use)
    // One instruction through the interpreter; its NEXT comes back through `slow` to look for
    // a block. With blocks off, NEXT goes straight on to the next instruction.
    if constexpr (Blocks) hold(kFallback);
interpret_on: __attribute__((unused));
    ++count;
    if (h.ip >= h.iplim) [[unlikely]] goto careful;
    op = fetch8(h);
    goto *kOps[op];

careful:
    if (!redirect(h)) NEXT;
    op = fetch8(h);
    goto *kOps[op];


    // One line per opcode. Handlers taking `h` are inlined here; cold() runs the others on the
    // members.
    OP(00) alu_rm_reg<u8, 0>(h); NEXT;                              // ADD r/m8, r8
    OP(01) alu_rm_reg<u16, 0>(h); NEXT;                             // ADD r/m16, r16
    OP(02) alu_reg_rm<u8, 0>(h); NEXT;                              // ADD r8, r/m8
    OP(03) alu_reg_rm<u16, 0>(h); NEXT;                             // ADD r16, r/m16
    OP(04) alu_acc_imm<u8, 0>(h); NEXT;                             // ADD AL, imm8
    OP(05) alu_acc_imm<u16, 0>(h); NEXT;                            // ADD AX, imm16
    OP(06) push_seg(h, ES); NEXT;                                   // PUSH ES
    OP(07) pop_seg(h, ES); NEXT;                                    // POP ES
    OP(08) alu_rm_reg<u8, 1>(h); NEXT;                              // OR r/m8, r8
    OP(09) alu_rm_reg<u16, 1>(h); NEXT;                             // OR r/m16, r16
    OP(0A) alu_reg_rm<u8, 1>(h); NEXT;                              // OR r8, r/m8
    OP(0B) alu_reg_rm<u16, 1>(h); NEXT;                             // OR r16, r/m16
    OP(0C) alu_acc_imm<u8, 1>(h); NEXT;                             // OR AL, imm8
    OP(0D) alu_acc_imm<u16, 1>(h); NEXT;                            // OR AX, imm16
    OP(0E) push_seg(h, CS); NEXT;                                   // PUSH CS
    OP(0F) cold(h, [&] { exec_0f(); }); NEXT;                       // 286 extensions, host call
    OP(10) alu_rm_reg<u8, 2>(h); NEXT;                              // ADC r/m8, r8
    OP(11) alu_rm_reg<u16, 2>(h); NEXT;                             // ADC r/m16, r16
    OP(12) alu_reg_rm<u8, 2>(h); NEXT;                              // ADC r8, r/m8
    OP(13) alu_reg_rm<u16, 2>(h); NEXT;                             // ADC r16, r/m16
    OP(14) alu_acc_imm<u8, 2>(h); NEXT;                             // ADC AL, imm8
    OP(15) alu_acc_imm<u16, 2>(h); NEXT;                            // ADC AX, imm16
    OP(16) push_seg(h, SS); NEXT;                                   // PUSH SS
    OP(17) pop_seg(h, SS); NEXT;                                    // POP SS
    OP(18) alu_rm_reg<u8, 3>(h); NEXT;                              // SBB r/m8, r8
    OP(19) alu_rm_reg<u16, 3>(h); NEXT;                             // SBB r/m16, r16
    OP(1A) alu_reg_rm<u8, 3>(h); NEXT;                              // SBB r8, r/m8
    OP(1B) alu_reg_rm<u16, 3>(h); NEXT;                             // SBB r16, r/m16
    OP(1C) alu_acc_imm<u8, 3>(h); NEXT;                             // SBB AL, imm8
    OP(1D) alu_acc_imm<u16, 3>(h); NEXT;                            // SBB AX, imm16
    OP(1E) push_seg(h, DS); NEXT;                                   // PUSH DS
    OP(1F) pop_seg(h, DS); NEXT;                                    // POP DS
    OP(20) alu_rm_reg<u8, 4>(h); NEXT;                              // AND r/m8, r8
    OP(21) alu_rm_reg<u16, 4>(h); NEXT;                             // AND r/m16, r16
    OP(22) alu_reg_rm<u8, 4>(h); NEXT;                              // AND r8, r/m8
    OP(23) alu_reg_rm<u16, 4>(h); NEXT;                             // AND r16, r/m16
    OP(24) alu_acc_imm<u8, 4>(h); NEXT;                             // AND AL, imm8
    OP(25) alu_acc_imm<u16, 4>(h); NEXT;                            // AND AX, imm16
    OP(26) if (prefix(h, op)) goto *kOps[op]; NEXT;                 // ES:
    OP(27) cold(h, [&] { daa(); }); NEXT;                           // DAA
    OP(28) alu_rm_reg<u8, 5>(h); NEXT;                              // SUB r/m8, r8
    OP(29) alu_rm_reg<u16, 5>(h); NEXT;                             // SUB r/m16, r16
    OP(2A) alu_reg_rm<u8, 5>(h); NEXT;                              // SUB r8, r/m8
    OP(2B) alu_reg_rm<u16, 5>(h); NEXT;                             // SUB r16, r/m16
    OP(2C) alu_acc_imm<u8, 5>(h); NEXT;                             // SUB AL, imm8
    OP(2D) alu_acc_imm<u16, 5>(h); NEXT;                            // SUB AX, imm16
    OP(2E) if (prefix(h, op)) goto *kOps[op]; NEXT;                 // CS:
    OP(2F) cold(h, [&] { das(); }); NEXT;                           // DAS
    OP(30) alu_rm_reg<u8, 6>(h); NEXT;                              // XOR r/m8, r8
    OP(31) alu_rm_reg<u16, 6>(h); NEXT;                             // XOR r/m16, r16
    OP(32) alu_reg_rm<u8, 6>(h); NEXT;                              // XOR r8, r/m8
    OP(33) alu_reg_rm<u16, 6>(h); NEXT;                             // XOR r16, r/m16
    OP(34) alu_acc_imm<u8, 6>(h); NEXT;                             // XOR AL, imm8
    OP(35) alu_acc_imm<u16, 6>(h); NEXT;                            // XOR AX, imm16
    OP(36) if (prefix(h, op)) goto *kOps[op]; NEXT;                 // SS:
    OP(37) cold(h, [&] { aaa(); }); NEXT;                           // AAA
    OP(38) alu_rm_reg<u8, 7>(h); NEXT;                              // CMP r/m8, r8
    OP(39) alu_rm_reg<u16, 7>(h); NEXT;                             // CMP r/m16, r16
    OP(3A) alu_reg_rm<u8, 7>(h); NEXT;                              // CMP r8, r/m8
    OP(3B) alu_reg_rm<u16, 7>(h); NEXT;                             // CMP r16, r/m16
    OP(3C) alu_acc_imm<u8, 7>(h); NEXT;                             // CMP AL, imm8
    OP(3D) alu_acc_imm<u16, 7>(h); NEXT;                            // CMP AX, imm16
    OP(3E) if (prefix(h, op)) goto *kOps[op]; NEXT;                 // DS:
    OP(3F) cold(h, [&] { aas(); }); NEXT;                           // AAS
    OP(40) OP(41) OP(42) OP(43)                                     // INC r16
    OP(44) OP(45) OP(46) OP(47) inc_dec_reg(h, op); NEXT;
    OP(48) OP(49) OP(4A) OP(4B)                                     // DEC r16
    OP(4C) OP(4D) OP(4E) OP(4F) inc_dec_reg(h, op); NEXT;
    OP(50) OP(51) OP(52) OP(53)                                     // PUSH r16 (PUSH SP: see push_reg)
    OP(54) OP(55) OP(56) OP(57) push_reg(h, op & 7); NEXT;
    OP(58) OP(59) OP(5A) OP(5B)                                     // POP r16
    OP(5C) OP(5D) OP(5E) OP(5F) pop_reg(h, op & 7); NEXT;
    OP(60) cold(h, [&] { pusha(); }); NEXT;                         // PUSHA
    OP(61) cold(h, [&] { popa(); }); NEXT;                          // POPA
    OP(62) cold(h, [&] { bound(); }); NEXT;                         // BOUND r16, m16&16
    OP(63) fault(h, 6); NEXT;                                       // ARPL: protected mode only
    OP(64) OP(65) OP(66) OP(67) fault(h, 6); NEXT;                  // 386 prefixes: #6
    OP(68) push_imm(h, fetch16(h)); NEXT;                           // PUSH imm16
    OP(69) cold(h, [&] { imul_imm(false); }); NEXT;                 // IMUL r16, r/m16, imm16
    OP(6A) push_imm(h, u16(int8_t(fetch8(h)))); NEXT;               // PUSH imm8
    OP(6B) cold(h, [&] { imul_imm(true); }); NEXT;                  // IMUL r16, r/m16, imm8
    OP(6C) OP(6D) OP(6E) OP(6F) cold(h, [&] { exec_string(u8(op)); }); NEXT; // INS/OUTS
    OP(70) OP(71) OP(72) OP(73)                                     // JO JNO JB JAE
    OP(74) OP(75) OP(76) OP(77)                                     // JZ JNZ JBE JA
    OP(78) OP(79) OP(7A) OP(7B)                                     // JS JNS JP JNP
    OP(7C) OP(7D) OP(7E) OP(7F) jcc(h, condition(op & 15)); NEXT;   // JL JGE JLE JG
    OP(80) group1<u8>(h, false); NEXT;                              // grp1 r/m8, imm8
    OP(81) group1<u16>(h, false); NEXT;                             // grp1 r/m16, imm16
    OP(82) group1<u8>(h, false); NEXT;                              // grp1 r/m8, imm8 (alias of 80)
    OP(83) group1<u16>(h, true); NEXT;                              // grp1 r/m16, imm8
    OP(84) test_rm_reg<u8>(h); NEXT;                                // TEST r/m8, r8
    OP(85) test_rm_reg<u16>(h); NEXT;                               // TEST r/m16, r16
    OP(86) xchg_rm_reg<u8>(h); NEXT;                                // XCHG r/m8, r8
    OP(87) xchg_rm_reg<u16>(h); NEXT;                               // XCHG r/m16, r16
    OP(88) mov_rm_reg<u8>(h); NEXT;                                 // MOV r/m8, r8
    OP(89) mov_rm_reg<u16>(h); NEXT;                                // MOV r/m16, r16
    OP(8A) mov_reg_rm<u8>(h); NEXT;                                 // MOV r8, r/m8
    OP(8B) mov_reg_rm<u16>(h); NEXT;                                // MOV r16, r/m16
    OP(8C) mov_rm_sreg(h); NEXT;                                    // MOV r/m16, sreg
    OP(8D) lea(h); NEXT;                                            // LEA r16, m
    OP(8E) mov_sreg_rm(h); NEXT;                                    // MOV sreg, r/m16
    OP(8F) cold(h, [&] { pop_rm(); }); NEXT;                        // POP r/m16
    OP(90) clk(h, clocks::nop); NEXT;                               // NOP (XCHG AX, AX)
    OP(91) OP(92) OP(93)                                            // XCHG AX, r16
    OP(94) OP(95) OP(96) OP(97) std::swap(r.ax, r.w[op & 7]); clk(h, clocks::xchg_rr); NEXT;
    OP(98) r.ah() = u8(int8_t(r.al()) >> 7); clk(h, clocks::convert); NEXT; // CBW
    OP(99) r.dx = u16(int16_t(r.ax) >> 15); clk(h, clocks::convert); NEXT; // CWD
    OP(9A) cold(h, [&] { call_far_imm(); }); NEXT;                  // CALL ptr16:16
    OP(9B) cold(h, [&] { wait(); }); NEXT;                          // WAIT
    OP(9C) cold(h, [&] { pushf(); }); NEXT;                         // PUSHF
    OP(9D) cold(h, [&] { popf(); }); NEXT;                          // POPF
    OP(9E) cold(h, [&] { sahf(); }); NEXT;                          // SAHF
    OP(9F) r.ah() = u8(flags()); clk(h, 2); NEXT;                   // LAHF
    OP(A0) mov_acc_moffs<u8>(h, false); NEXT;                       // MOV AL, moffs8
    OP(A1) mov_acc_moffs<u16>(h, false); NEXT;                      // MOV AX, moffs16
    OP(A2) mov_acc_moffs<u8>(h, true); NEXT;                        // MOV moffs8, AL
    OP(A3) mov_acc_moffs<u16>(h, true); NEXT;                       // MOV moffs16, AX
    OP(A4) OP(A5) OP(A6) OP(A7) cold(h, [&] { exec_string(u8(op)); }); NEXT; // MOVS CMPS
    OP(A8) test_acc_imm<u8>(h); NEXT;                               // TEST AL, imm8
    OP(A9) test_acc_imm<u16>(h); NEXT;                              // TEST AX, imm16
    OP(AA) OP(AB) OP(AC) OP(AD)                                     // STOS LODS
    OP(AE) OP(AF) cold(h, [&] { exec_string(u8(op)); }); NEXT;      // SCAS
    OP(B0) OP(B1) OP(B2) OP(B3)                                     // MOV r8, imm8
    OP(B4) OP(B5) OP(B6) OP(B7) r.set_b(op & 7, fetch8(h)); clk(h, clocks::mov_ri); NEXT;
    OP(B8) OP(B9) OP(BA) OP(BB)                                     // MOV r16, imm16
    OP(BC) OP(BD) OP(BE) OP(BF) r.w[op & 7] = fetch16(h); clk(h, clocks::mov_ri); NEXT;
    OP(C0) shift_group<u8>(h, 2); NEXT;                             // grp2 r/m8, imm8
    OP(C1) shift_group<u16>(h, 2); NEXT;                            // grp2 r/m16, imm8
    OP(C2) ret_near(h, fetch16(h)); NEXT;                           // RET imm16
    OP(C3) ret_near(h, 0); NEXT;                                    // RET
    OP(C4) cold(h, [&] { load_far_ptr(ES); }); NEXT;                // LES r16, m16:16
    OP(C5) cold(h, [&] { load_far_ptr(DS); }); NEXT;                // LDS r16, m16:16
    OP(C6) mov_rm_imm<u8>(h); NEXT;                                 // MOV r/m8, imm8
    OP(C7) mov_rm_imm<u16>(h); NEXT;                                // MOV r/m16, imm16
    OP(C8) cold(h, [&] { enter_frame(); }); NEXT;                   // ENTER imm16, imm8
    OP(C9) cold(h, [&] { leave(); }); NEXT;                         // LEAVE
    OP(CA) cold(h, [&] { ret_far(fetch16()); }); NEXT;              // RETF imm16
    OP(CB) cold(h, [&] { ret_far(0); }); NEXT;                      // RETF
    OP(CC) clk(h, 23); cold(h, [&] { raise(3, r.ip); }); NEXT;      // INT 3
    OP(CD) { u8 n = fetch8(h); clk(h, clocks::int_n); cold(h, [&] { raise(n, r.ip); }); NEXT; } // INT n
    OP(CE) cold(h, [&] { into(); }); NEXT;                          // INTO
    OP(CF) cold(h, [&] { iret(); }); NEXT;                          // IRET
    OP(D0) shift_group<u8>(h, 0); NEXT;                             // grp2 r/m8, 1
    OP(D1) shift_group<u16>(h, 0); NEXT;                            // grp2 r/m16, 1
    OP(D2) shift_group<u8>(h, 1); NEXT;                             // grp2 r/m8, CL
    OP(D3) shift_group<u16>(h, 1); NEXT;                            // grp2 r/m16, CL
    OP(D4) cold(h, [&] { aam(fetch8()); }); NEXT;                   // AAM imm8
    OP(D5) cold(h, [&] { aad(fetch8()); }); NEXT;                   // AAD imm8
    OP(D6) r.al() = lf_.cf() ? 0xFF : 0; clk(h, 2); NEXT;           // SALC (undocumented)
    OP(D7) r.al() = rd8(data_base_ + u16(r.bx + r.al())); clk(h, 5); NEXT; // XLAT
    OP(D8) OP(D9) OP(DA) OP(DB)                                     // ESC: coprocessor opcodes
    OP(DC) OP(DD) OP(DE) OP(DF) cold(h, [&] { exec_esc(); }); NEXT;
    OP(E0) loop(h, --r.cx != 0 && !lf_.zf()); NEXT;                 // LOOPNZ rel8
    OP(E1) loop(h, --r.cx != 0 && lf_.zf()); NEXT;                  // LOOPZ rel8
    OP(E2) loop(h, --r.cx != 0); NEXT;                              // LOOP rel8
    OP(E3) loop(h, r.cx == 0); NEXT;                                // JCXZ rel8
    OP(E4) { u8 p = fetch8(h); cold(h, [&] { r.al() = port_in8(p); }); } NEXT; // IN AL, imm8
    OP(E5) { u8 p = fetch8(h); cold(h, [&] { r.ax = port_in16(p); }); } NEXT; // IN AX, imm8
    OP(E6) cold(h, [&] { port_out8(fetch8(), r.al()); }); NEXT;     // OUT imm8, AL
    OP(E7) cold(h, [&] { port_out16(fetch8(), r.ax); }); NEXT;      // OUT imm8, AX
    OP(E8) call_near(h); NEXT;                                      // CALL rel16
    OP(E9) { u16 d = fetch16(h); h.ip = u16(h.ip + d); clk(h, clocks::jmp); NEXT; } // JMP rel16
    OP(EA) cold(h, [&] { jmp_far_imm(); }); NEXT;                   // JMP ptr16:16
    OP(EB) { int8_t d = int8_t(fetch8(h)); h.ip = u16(h.ip + d); clk(h, clocks::jmp); NEXT; } // JMP rel8
    OP(EC) cold(h, [&] { r.al() = port_in8(r.dx); }); NEXT;         // IN AL, DX
    OP(ED) cold(h, [&] { r.ax = port_in16(r.dx); }); NEXT;          // IN AX, DX
    OP(EE) cold(h, [&] { port_out8(r.dx, r.al()); }); NEXT;         // OUT DX, AL
    OP(EF) cold(h, [&] { port_out16(r.dx, r.ax); }); NEXT;          // OUT DX, AX
    OP(F0) if (prefix(h, op)) goto *kOps[op]; NEXT;                 // LOCK
    OP(F1) if (prefix(h, op)) goto *kOps[op]; NEXT;                 // LOCK (alias)
    OP(F2) if (prefix(h, op)) goto *kOps[op]; NEXT;                 // REPNE
    OP(F3) if (prefix(h, op)) goto *kOps[op]; NEXT;                 // REP/REPE
    OP(F4) halted_ = true; clk(h, 2); stop(Stop::Halt); NEXT;       // HLT
    OP(F5) lf_.aux ^= LazyFlags::kAuxCF | LazyFlags::kAuxCFxOF; clk(h, clocks::flag); NEXT; // CMC
    OP(F6) cold(h, [&] { group3<u8>(); }); NEXT;                    // grp3 r/m8
    OP(F7) cold(h, [&] { group3<u16>(); }); NEXT;                   // grp3 r/m16
    OP(F8) set_cf(false); clk(h, clocks::flag); NEXT;               // CLC
    OP(F9) set_cf(true); clk(h, clocks::flag); NEXT;                // STC
    OP(FA) fl_ &= u16(~kIF); clk(h, clocks::cli); NEXT;             // CLI
    OP(FB) cold(h, [&] { sti(); }); NEXT;                           // STI
    OP(FC) fl_ &= u16(~kDF); clk(h, clocks::flag); NEXT;            // CLD
    OP(FD) fl_ |= kDF; clk(h, clocks::flag); NEXT;                  // STD
    OP(FE) cold(h, [&] { group45(false); }); NEXT;                  // grp4 r/m8: INC DEC
    OP(FF) cold(h, [&] { group45(true); }); NEXT;                   // grp5 r/m16: INC DEC CALL JMP PUSH

done:
#undef NEXT
#undef OP
    sync(h);
    instructions_ += count;
}

template void Cpu::loop<true>();
template void Cpu::loop<false>();


}  // namespace kmqt::cpu
