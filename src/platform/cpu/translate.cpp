// Decoded blocks into x86-64 code (translate.h). Each trace of a block becomes a function that
// keeps the eight guest word registers in host registers, runs the trace's uops as host
// instructions of the same width (whose flags are the 286's own for the arithmetic the guest
// does), loops through the block's traces and hands back to the loop wherever the uop engine
// would leave the block. Uops it does not know hand over to the uop engine at that uop, so a
// block is translated as far as it can be. The uop handlers (uops.inc) stay the reference:
// cycles, instruction counts and flags at every exit are theirs.
#include "platform/cpu/translate.h"

#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
#define XBYAK_NO_OP_NAMES
#include <xbyak/xbyak.h>
#include <xbyak/xbyak_util.h>
#define KMQT_TRANSLATOR 1
#else
#define KMQT_TRANSLATOR 0
#endif

#include "platform/cpu/ops.h"

namespace kmqt::cpu {

#if KMQT_TRANSLATOR

namespace {

using K = UopKind;
using namespace Xbyak::util;
using Xbyak::Label;
using Xbyak::Reg16;
using Xbyak::Reg32;
using Xbyak::Reg64;
using Xbyak::Reg8;

// Guest flags by their FLAGS bits.
constexpr uint32_t fC = 0x1, fP = 0x4, fA = 0x10, fZ = 0x40, fS = 0x80, fO = 0x800;
constexpr uint32_t fAll = fC | fP | fA | fZ | fS | fO;

unsigned kind_index(K k) { return static_cast<unsigned>(k); }
bool in(K k, K first, K last) { return kind_index(k) >= kind_index(first) && kind_index(k) <= kind_index(last); }

// An ALU kind's operation (ADD OR ADC SBB AND SUB XOR CMP) and form (RR8 ... MI16).
enum : unsigned { RR8, RR16, MR8, MR16, RM8, RM16, RI8, RI16, MI8, MI16 };
bool alu_of(K k, unsigned& op, unsigned& form) {
    if (!in(k, K::AluRR8_0, K::AluMI16_7)) return false;
    unsigned rel = kind_index(k) - kind_index(K::AluRR8_0);
    op = rel / 10;
    form = rel % 10;
    return true;
}

bool is_jcc(K k) { return in(k, K::Jcc0, K::JccF); }
bool is_fused(K k) { return k == K::DecJnz16 || k == K::TestJz8 || k == K::CmpJz16 || k == K::CmpImmJz16; }
bool is_branch(K k) {
    return is_jcc(k) || is_fused(k) || k == K::Jmp || k == K::Loop || k == K::Loopz || k == K::Loopnz || k == K::Jcxz;
}

constexpr uint32_t kCondReads[8] = {fO, fC, fZ, fC | fZ, fS, fP, fS | fO, fZ | fS | fO};

// What a uop does to the flags, for the liveness the translator works out over the block.
struct Effect {
    uint32_t reads = 0, writes = 0, kills = 0;
    bool faults = false;  // may fault before doing anything: every flag is read there
    bool exits = false;   // control may leave after it (a store that ends the block)
    bool known = true;    // the translator runs it
};

Effect effect(K k, const Uop& u) {
    Effect e;
    unsigned op, form;
    if (alu_of(k, op, form)) {
        e.writes = fAll;
        e.reads = op == 2 || op == 3 ? fC : 0;
        e.kills = fAll;
        bool store = (form == MR8 || form == MR16 || form == MI8 || form == MI16) && op != 7;
        e.exits = store;
        e.faults = form == MR16 || form == RM16 || form == MI16;
        return e;
    }
    switch (k) {
        case K::TestRR8:
        case K::TestRR16:
        case K::TestRI8:
        case K::TestRI16:
        case K::TestRM8:
        case K::NegR8:
        case K::NegR16: e.writes = e.kills = fAll; return e;
        case K::TestRM16:
            e.writes = e.kills = fAll;
            e.faults = true;
            return e;
        case K::IncR8:
        case K::IncR16:
        case K::DecR8:
        case K::DecR16: e.writes = e.kills = fAll & ~fC; return e;
        case K::IncM8:
        case K::DecM8:
            e.writes = e.kills = fAll & ~fC;
            e.exits = true;
            return e;
        case K::IncM16:
        case K::DecM16:
            e.writes = e.kills = fAll & ~fC;
            e.exits = e.faults = true;
            return e;
        case K::ShiftR8_1:
        case K::ShiftR16_1:
        case K::ShiftR8_I:
        case K::ShiftR16_I: {
            auto s = static_cast<alu::Shift>(u.reg);
            bool rotate = s == alu::Shift::Rol || s == alu::Shift::Ror || s == alu::Shift::Rcl || s == alu::Shift::Rcr;
            bool counted = (k == K::ShiftR8_1 || k == K::ShiftR16_1) || (u.imm & 31) != 0;
            if (!counted) return e;  // a count of 0 does nothing
            e.writes = rotate ? fC | fO : fAll;
            e.reads = s == alu::Shift::Rcl || s == alu::Shift::Rcr ? fC : 0;
            e.kills = e.writes;
            return e;
        }
        case K::Clc:
        case K::Stc: e.writes = e.kills = fC; return e;
        case K::Cmc: e.reads = e.writes = e.kills = fC; return e;
        case K::MovRR8:
        case K::MovRR16:
        case K::MovRM8L:
        case K::MovRM8H:
        case K::MovRI8:
        case K::MovRI16:
        case K::NotR8:
        case K::NotR16:
        case K::XchgRR8:
        case K::XchgRR16:
        case K::Lea:
        case K::Cbw:
        case K::Cwd:
        case K::Nop:
        case K::Cld:
        case K::Std:
        case K::Cli:
        case K::MovRSeg: return e;
        case K::MovRM16:
        case K::PopR16: e.faults = true; return e;
        case K::MovMR8:
        case K::MovMI8: e.exits = true; return e;
        case K::MovMR16:
        case K::MovMI16:
        case K::PushR16:
        case K::PushImm: e.exits = e.faults = true; return e;
        case K::Loopz:
        case K::Loopnz: e.reads = fZ; return e;
        case K::Loop:
        case K::Jcxz:
        case K::Jmp: return e;
        case K::DecJnz16: e.writes = e.kills = fAll & ~fC; return e;
        case K::TestJz8:
        case K::CmpJz16:
        case K::CmpImmJz16: e.writes = e.kills = fAll; return e;
        case K::CallNear:
        case K::Ret:
        case K::JmpR16:
            e.reads = fAll;
            e.faults = true;
            return e;
        default:
            if (is_jcc(k)) {
                e.reads = kCondReads[(kind_index(k) - kind_index(K::Jcc0)) >> 1];
                return e;
            }
            e.reads = fAll;
            e.faults = true;
            e.known = false;
            return e;
    }
}

// Where the guest's flags are while translated code runs: nowhere that matters (nothing reads
// them before they are written again), in the host's flags, or saved as a host FLAGS word in
// ebp. Cpu::lf_ is brought up to date only on the way out.
enum class Flags { Dead, Host, Saved };

}  // namespace

struct Translator::Impl : Xbyak::CodeGenerator {
    static constexpr size_t kCodeSize = 16 << 20;
    static constexpr size_t kRoom = 64 << 10;  // a block's code at most, with its stubs

    Cpu& cpu;
    uint64_t count = 0;
    // Offsets of the Cpu's members from the Cpu, which r15 holds.
    int o_w, o_s, o_ip, o_res, o_aux, o_fl, o_limit, o_insns, o_base, o_mask, o_writable, o_lines, o_mem;

    explicit Impl(Cpu& c) : Xbyak::CodeGenerator(kCodeSize), cpu(c) {
        auto off = [&](const void* p) {
            return static_cast<int>(reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(&cpu));
        };
        o_w = off(&cpu.r.w[0]);
        o_s = off(&cpu.r.s[0]);
        o_ip = off(&cpu.r.ip);
        o_res = off(&cpu.lf_.res);
        o_aux = off(&cpu.lf_.aux);
        o_fl = off(&cpu.fl_);
        o_limit = off(&cpu.limit_);
        o_insns = off(&cpu.instructions_);
        o_base = off(&cpu.base_[0]);
        o_mask = off(&cpu.mask_);
        o_writable = off(&cpu.writable_);
        o_lines = off(&cpu.code_lines_[0]);
        o_mem = off(&cpu.mem_);
        setDefaultJmpNEAR(true);
    }

    // --- The slow paths, called from translated code ----------------------------------------
    static uint32_t load16(Cpu* c, uint32_t lin) { return c->rd16(lin); }
    // A store the direct path cannot make (a page not writable, a line holding code, a word
    // across pages): as the uop's USTORE. 1 when the block must end after the instruction.
    static uint32_t store8(Cpu* c, uint64_t now, uint32_t lin, uint32_t v) {
        return c->translated_store<uint8_t>(now, lin, static_cast<uint8_t>(v));
    }
    static uint32_t store16(Cpu* c, uint64_t now, uint32_t lin, uint32_t v) {
        return c->translated_store<uint16_t>(now, lin, static_cast<uint16_t>(v));
    }

    // --- Registers ---------------------------------------------------------------------------
    // Guest AX CX DX BX SP BP SI DI in rax rcx rdx rbx r8 r9 r10 r11, their upper halves zero;
    // AL..BH are the host's own byte registers. r15: the Cpu, r14: guest memory, r13: the cycle
    // count as of the trace's entry, ebp: saved flags; esi edi r12 are scratch.
    static constexpr int kHost[8] = {0, 1, 2, 3, 8, 9, 10, 11};  // rax rcx rdx rbx r8-r11
    static Reg16 w16(unsigned i) { return Reg16(kHost[i & 7]); }
    static Reg32 w32(unsigned i) { return Reg32(kHost[i & 7]); }
    static Reg64 w64(unsigned i) { return Reg64(kHost[i & 7]); }
    static Reg8 b8(unsigned i) { return Reg8(i & 7); }  // AL CL DL BL AH CH DH BH
    Xbyak::Address wmem(unsigned i) { return word[r15 + o_w + 2 * i]; }

    void load_regs() {
        for (unsigned i = 0; i < 8; ++i) movzx(w32(i), wmem(i));
    }
    void store_regs() {
        for (unsigned i = 0; i < 8; ++i) mov(wmem(i), w16(i));
    }

    // --- Flags -------------------------------------------------------------------------------
    Flags state = Flags::Dead;
    bool af0 = false;  // Host: the guest's AF is 0, whatever the host's is (logic ops, shifts)

    void capture() {
        pushf();
        pop(rbp);
        if (af0) and_(ebp, ~fA);
        state = Flags::Saved;
    }
    // Before host code that changes the host's flags: keeps the guest's if any of `live` is
    // in them.
    void glue(uint32_t live) {
        if (state != Flags::Host) return;
        if (live)
            capture();
        else
            state = Flags::Dead;
    }
    // The host's flags hold every guest flag again (from ebp).
    void restore_host() {
        if (state != Flags::Saved) return;
        push(rbp);
        popf();
        state = Flags::Host;
        af0 = false;
    }
    // The guest's CF in the host's CF, the other host flags to be overwritten.
    void carry_in() {
        if (state == Flags::Saved) bt(ebp, 0);
    }
    void produced(bool af_zero) {
        state = Flags::Host;
        af0 = af_zero;
    }
    // Cpu::lf_ from the saved FLAGS word in ebp (LazyFlags::set_word).
    void saved_to_lazy() {
        mov(esi, ebp);
        shr(esi, 6);
        and_(esi, 1);
        xor_(esi, 1);
        mov(dword[r15 + o_res], esi);
        mov(esi, ebp);
        and_(esi, fS | fA | fP);
        mov(edi, ebp);
        shr(edi, 4);  // ZF onto PF: a result of 0 has even parity
        and_(edi, fP);
        xor_(esi, edi);
        mov(edi, ebp);
        shl(edi, 31);
        or_(esi, edi);
        mov(edi, ebp);
        shr(edi, 11);
        xor_(edi, ebp);
        and_(edi, 1);
        shl(edi, 30);
        or_(esi, edi);
        mov(dword[r15 + o_aux], esi);
    }
    // ebp from Cpu::lf_ (LazyFlags::word).
    void lazy_to_saved() {
        mov(esi, dword[r15 + o_res]);
        mov(edi, dword[r15 + o_aux]);
        xor_(ebp, ebp);
        test(sil, sil);
        setp(bpl);
        shl(ebp, 2);
        xor_(ebp, edi);
        and_(ebp, fP);
        xor_(r12d, r12d);
        test(esi, esi);
        sete(r12b);
        shl(r12d, 6);
        or_(ebp, r12d);
        mov(r12d, esi);
        shr(r12d, 24);
        xor_(r12d, edi);
        and_(r12d, fS);
        or_(ebp, r12d);
        mov(r12d, edi);
        and_(r12d, fA);
        or_(ebp, r12d);
        mov(r12d, edi);
        shr(r12d, 31);
        or_(ebp, r12d);
        lea(r12d, ptr[rdi + rdi]);
        xor_(r12d, edi);
        shr(r12d, 20);
        and_(r12d, fO);
        or_(ebp, r12d);
        state = Flags::Saved;
    }

    // --- Exits -------------------------------------------------------------------------------
    // Each exit is a stub after the block's code, made once the state there is known.
    struct Stub {
        Label label;
        Flags state;
        bool af0;
        uint32_t code;
        int ip = -1;          // IP to leave for (kExitLeave, kExitSlow), -1: in r12d
        bool reload = false;  // the registers are in Cpu::r already (after a call)
        int replay = -1;      // Host: the uop whose compare makes the host's flags again
    };
    std::vector<std::unique_ptr<Stub>> stubs;
    int stub_replay = -1;  // for the next exit_to()
    // The last uop emitted when it was a compare (CMP, TEST, the first half of a fused pair)
    // whose flags are the host's now and whose registers are as it found them, else -1.
    int replay = -1;
    static bool compares(K k) {
        return k == K::AluRR8_7 || k == K::AluRR16_7 || k == K::AluRI8_7 || k == K::AluRI16_7 || k == K::TestRR8 ||
               k == K::TestRR16 || k == K::TestRI8 || k == K::TestRI16 || k == K::TestJz8 || k == K::CmpJz16 ||
               k == K::CmpImmJz16;
    }
    // The compare of uop `j` once more, for its flags.
    void compare_again(unsigned j) {
        const Uop& u = uop(j);
        switch (kind(j)) {
            case K::AluRR8_7: cmp(b8(u.rm), b8(u.reg)); break;
            case K::AluRR16_7:
            case K::CmpJz16: cmp(w16(u.rm), w16(u.reg)); break;
            case K::AluRI8_7: cmp(b8(u.rm), static_cast<uint8_t>(u.imm)); break;
            case K::AluRI16_7:
            case K::CmpImmJz16: cmp(w16(u.rm), sx16(u.imm)); break;
            case K::TestRR8: test(b8(u.rm), b8(u.reg)); break;
            case K::TestRR16: test(w16(u.rm), w16(u.reg)); break;
            case K::TestRI8: test(b8(u.rm), static_cast<uint8_t>(u.imm)); break;
            case K::TestRI16: test(w16(u.rm), sx16(u.imm)); break;
            default: test(b8(((u.rm & 1) << 2) | (u.rm >> 1)), static_cast<uint8_t>(u.imm)); break;  // TestJz8
        }
    }

    Label& exit_to(uint32_t code, int ip = -1, bool reload = false) {
        auto s = std::make_unique<Stub>();
        s->state = state;
        s->af0 = af0;
        s->code = code;
        s->ip = ip;
        s->reload = reload;
        s->replay = stub_replay;
        stub_replay = -1;
        stubs.push_back(std::move(s));
        return stubs.back()->label;
    }

    void emit_stubs() {
        for (auto& s : stubs) {
            L(s->label);
            if (!s->reload) store_regs();
            if (s->replay >= 0) compare_again(static_cast<unsigned>(s->replay));
            if (s->state == Flags::Host) {
                pushf();
                pop(rbp);
                if (s->af0) and_(ebp, ~fA);
            }
            if (s->state != Flags::Dead) saved_to_lazy();
            if (s->ip >= 0)
                mov(word[r15 + o_ip], static_cast<uint16_t>(s->ip));
            else if ((s->code >> 8) <= kExitSlow)
                mov(word[r15 + o_ip], r12w);
            mov(eax, s->code);
            jmp(*epilogue);
        }
        stubs.clear();
    }

    std::unique_ptr<Label> epilogue;
    void emit_epilogue() {
        L(*epilogue);
        pop(rsi);
        mov(qword[rsi], r13);
        pop(r15);
        pop(r14);
        pop(r13);
        pop(r12);
        pop(rbp);
        pop(rbx);
        ret();
    }

    // --- The block ---------------------------------------------------------------------------
    Block* blk = nullptr;
    uint16_t bip = 0;
    std::vector<uint32_t> live_before, live_after;
    std::vector<Label> body;    // per uop that starts a trace
    std::vector<bool> emitted;  // trace bodies translated (by first uop)
    static constexpr unsigned kUops = Block::kMaxUops + Block::kMaxTraces;

    uint16_t uip(unsigned off) const { return static_cast<uint16_t>(bip + off); }
    const Uop& uop(unsigned i) const { return blk->uops[i]; }
    K kind(unsigned i) const { return static_cast<K>(blk->uops[i].kind); }

    void liveness() {
        unsigned n = blk->nuops;
        live_before.assign(n + 1, 0);
        live_after.assign(n + 1, 0);
        for (bool changed = true; changed;) {
            changed = false;
            for (unsigned i = n; i-- > 0;) {
                const Uop& u = uop(i);
                K k = kind(i);
                uint32_t after, before;
                Effect e = effect(k, u);
                if (k == K::End) {
                    after = before = fAll;
                } else if (is_branch(k)) {
                    // Taken, a branch may leave the block (the budget ends at the back edge of
                    // a loop too): every flag counts as read there.
                    uint32_t fall = k == K::Jmp ? 0 : live_before[i + 1];
                    after = fAll | fall;
                    before = e.reads | (after & ~e.kills);
                } else {
                    after = e.exits ? fAll : live_before[i + 1];
                    before = e.faults ? fAll : e.reads | (after & ~e.kills);
                }
                live_after[i] = after;
                if (before != live_before[i]) {
                    live_before[i] = before;
                    changed = true;
                }
            }
        }
    }

    // Settles the cycles and instructions of uop `i` left with `cycles` of its own, as USETTLE.
    void settle(unsigned i, unsigned cycles) {
        const Uop& u = uop(i);
        add(r13, static_cast<int>(u.before + cycles));
        add(qword[r15 + o_insns], static_cast<int>(u.count));
    }

    // A branch taken from uop `i` to `target` (the trace at uop `t`, or none): as UBRANCH.
    void branch(unsigned i, unsigned cycles, uint16_t target, unsigned t) {
        if (t != Uop::kOut) {
            // Every exit sees the flags exact, the one the budget may take here too. Where
            // the trace branched to needs none of them and a compare made them (a fused pair,
            // a CMP or TEST before a Jcc), that exit makes them again from the registers,
            // which the compare left as they were: no save on the way.
            K k = kind(i);
            bool keeps_registers = k != K::Loop && k != K::Loopz && k != K::Loopnz;  // LOOP counts CX down
            bool again = state == Flags::Host && live_before[t] == 0 && emitted[t] && replay >= 0 && keeps_registers;
            if (state == Flags::Host && !again) capture();
            Flags keep = state;
            bool keep_af = af0;
            settle(i, cycles);
            lea(rsi, ptr[r13 + uop(t).tspan]);
            cmp(rsi, qword[r15 + o_limit]);
            if (again) stub_replay = replay;
            jae(exit_to(kExitSlow << 8 | i, target), T_NEAR);
            state = again ? Flags::Dead : keep;
            af0 = keep_af;
            if (emitted[t])
                jmp(body[t], T_NEAR);
            else
                jmp(exit_to(kExitResume << 8 | t), T_NEAR);
            return;
        }
        // Out of the block: as UJUMP (its own start is a trace of the block, above).
        if (state == Flags::Host) capture();
        settle(i, cycles);
        jmp(exit_to(kExitLeave << 8 | i, target), T_NEAR);
    }

    // The memory operand's offset of uop `u` into esi (zero-extended).
    void offset(const Uop& u) {
        bool b = u.mbase != 0, x = u.mindex != 0;
        int disp = static_cast<int16_t>(u.disp);
        if (b && x)
            lea(esi, ptr[w64(u.base) + w64(u.index) + disp]);
        else if (b)
            lea(esi, ptr[w64(u.base) + disp]);
        else if (x)
            lea(esi, ptr[w64(u.index) + disp]);
        else
            mov(esi, static_cast<uint16_t>(u.disp));
        movzx(esi, si);
    }
    // The operand's physical address into esi; a word at offset FFFFh raises #13 (as UWORD).
    // Changes the host's flags: glue() comes first.
    void address(unsigned i, bool word_access) {
        const Uop& u = uop(i);
        glue(live_before[i]);
        offset(u);
        if (word_access) {
            cmp(esi, 0xFFFF);
            je(exit_to(kExitFault << 8 | i | 13u << 16), T_NEAR);
        }
        add(esi, dword[r15 + o_base + 4 * u.seg]);
        and_(esi, dword[r15 + o_mask]);
    }
    // Code out of the way of the straight path (slow paths), emitted after the block's code
    // and jumping back.
    struct Cold {
        Label entry, back;
        std::function<void()> body;
    };
    std::vector<std::unique_ptr<Cold>> cold;
    template <class F>
    Cold& outline(F f) {
        cold.push_back(std::make_unique<Cold>());
        cold.back()->body = f;
        return *cold.back();
    }
    void emit_cold() {
        for (size_t k = 0; k < cold.size(); ++k) {  // a body may outline more
            Cold& c = *cold[k];
            L(c.entry);
            c.body();
            jmp(c.back, T_NEAR);
        }
        cold.clear();
    }

    // Calls out with every guest register in Cpu::r, and back.
    template <class F>
    void call_saved(F f) {
        store_regs();
        f();
        load_regs();
    }

    // A word from [r14 + rsi] into `dst` (not esi, edi); one across a page through rd16.
    void load_word(Reg32 dst) {
        mov(edi, esi);
        and_(edi, 0xFFF);
        cmp(edi, 0xFFF);
        Cold& c = outline([this, dst] {
            call_saved([this] {
                push(rsi);  // the address, for a store after the load (twice: the stack stays aligned)
                push(rsi);
                mov(rdi, r15);
                mov(rax, reinterpret_cast<uintptr_t>(&load16));
                call(rax);
                mov(r12d, eax);
                pop(rsi);
                pop(rsi);
            });
            movzx(dst, r12w);
        });
        je(c.entry, T_NEAR);
        movzx(dst, word[r14 + rsi]);
        L(c.back);
    }

    // A store of host register `reg` (its low byte or word; -1: the immediate `imm`) at the
    // physical address in esi: uop `i`'s store, straight into memory where the page is
    // writable and the line holds no code, else through Cpu::block_store. With `stored` a
    // store that ends the block leaves as USTORED does (CallNear leaves anyway).
    void store(unsigned i, unsigned bytes, int reg, uint32_t imm, bool stored) {
        glue(live_after[i]);
        Flags s = state;
        bool a = af0;
        Cold& c = outline([this, i, bytes, reg, imm, stored, s, a] {
            store_regs();
            if (reg >= 0)
                mov(ecx, Reg32(reg));
            else
                mov(ecx, imm);
            mov(edx, esi);
            lea(rsi, ptr[r13 + uop(i).before]);
            mov(rdi, r15);
            mov(rax, bytes == 1 ? reinterpret_cast<uintptr_t>(&store8) : reinterpret_cast<uintptr_t>(&store16));
            call(rax);
            mov(r12d, eax);
            load_regs();
            if (stored) {
                Flags keep = state;
                bool keep_af = af0;
                state = s;
                af0 = a;
                test(r12d, r12d);
                jnz(exit_to(kExitStored << 8 | i), T_NEAR);
                state = keep;
                af0 = keep_af;
            }
        });
        mov(edi, esi);
        shr(edi, 12);
        add(rdi, qword[r15 + o_writable]);
        cmp(byte[rdi], 0);
        je(c.entry, T_NEAR);
        mov(edi, esi);
        shr(edi, 8);
        cmp(byte[r15 + rdi + o_lines], 0);
        jne(c.entry, T_NEAR);
        if (bytes == 2) {
            mov(edi, esi);
            and_(edi, 0xFFF);
            cmp(edi, 0xFFF);
            je(c.entry, T_NEAR);
        }
        if (reg >= 0) {
            if (bytes == 1)
                mov(byte[r14 + rsi], Reg8(reg, reg >= 4));
            else
                mov(word[r14 + rsi], Reg16(reg));
        } else {
            if (bytes == 1)
                mov(byte[r14 + rsi], static_cast<uint8_t>(imm));
            else
                mov(word[r14 + rsi], static_cast<uint16_t>(imm));
        }
        L(c.back);
    }

    // The host's Jcc for guest condition `cc` (the encodings are the same).
    void jcc_host(unsigned cc, const Label& to) {
        switch (cc & 15) {
            case 0x0: jo(to, T_NEAR); break;
            case 0x1: jno(to, T_NEAR); break;
            case 0x2: jb(to, T_NEAR); break;
            case 0x3: jnb(to, T_NEAR); break;
            case 0x4: jz(to, T_NEAR); break;
            case 0x5: jnz(to, T_NEAR); break;
            case 0x6: jbe(to, T_NEAR); break;
            case 0x7: ja(to, T_NEAR); break;
            case 0x8: js(to, T_NEAR); break;
            case 0x9: jns(to, T_NEAR); break;
            case 0xA: jp(to, T_NEAR); break;
            case 0xB: jnp(to, T_NEAR); break;
            case 0xC: jl(to, T_NEAR); break;
            case 0xD: jge(to, T_NEAR); break;
            case 0xE: jle(to, T_NEAR); break;
            default: jg(to, T_NEAR); break;
        }
    }
    // Jumps to `to` when guest condition `cc` holds, from wherever the flags are.
    void jump_if(unsigned cc, const Label& to) {
        if (state == Flags::Saved) {
            static constexpr uint32_t kBits[8] = {fO, fC, fZ, fC | fZ, fS, fP, 0, 0};
            uint32_t bits = kBits[(cc & 15) >> 1];
            if (bits) {
                test(ebp, bits);
                if (cc & 1)
                    jz(to, T_NEAR);
                else
                    jnz(to, T_NEAR);
                return;
            }
            restore_host();
        }
        jcc_host(cc, to);
    }

    // A conditional branch of uop `i` to `target` taken with `cycles`: `cond` emits the jump to
    // the taken path, which leaves out of line; not taken goes on.
    template <class C>
    void cond_branch(unsigned i, unsigned cycles, uint16_t target, C cond) {
        Label taken, on;
        cond(taken);
        Flags s = state;
        bool a = af0;
        jmp(on, T_NEAR);
        L(taken);
        branch(i, cycles, target, uop(i).jump);
        state = s;
        af0 = a;
        L(on);
    }
    // The same where the condition's opposite is as easy to test (`skip` jumps past the taken
    // path when the branch is not taken): the path not taken is one jump.
    template <class C>
    void cond_branch_inverted(unsigned i, unsigned cycles, uint16_t target, C skip) {
        Label on;
        skip(on);
        Flags s = state;
        bool a = af0;
        branch(i, cycles, target, uop(i).jump);
        state = s;
        af0 = a;
        L(on);
    }

    // Writes the low byte of `src` (a scratch register) into the high byte of guest word
    // register `w` (AH..BH), without touching the flags.
    void high_byte(unsigned w, Reg32 src) {
        movzx(src, Reg8(src.getIdx(), src.getIdx() >= 4));
        lea(src, ptr[src.cvt64() * 8]);
        lea(src, ptr[src.cvt64() * 8]);
        lea(src, ptr[src.cvt64() * 4]);
        movzx(w32(w), b8(w));
        lea(w32(w), ptr[w64(w) + src.cvt64()]);
    }
    // A guest byte register as a byte operand that may stand beside a REX register: the high
    // bytes copied into `scratch` first.
    Reg8 byte_operand(unsigned b, Reg32 scratch) {
        if (b < 4) return b8(b);
        movzx(scratch, b8(b));
        return Reg8(scratch.getIdx(), true);
    }

    // --- Which uops the translator runs ------------------------------------------------------
    // The shift and rotate counts the host's own shifts agree on (with OF, only 1).
    bool shift_ok(unsigned i) const {
        const Uop& u = uop(i);
        K k = kind(i);
        bool byte = k == K::ShiftR8_1 || k == K::ShiftR8_I;
        unsigned w = byte ? 8 : 16;
        unsigned c = (k == K::ShiftR8_1 || k == K::ShiftR16_1) ? 1 : u.imm & 31;
        if (c == 0) return true;
        auto s = static_cast<alu::Shift>(u.reg);
        bool rcx = s == alu::Shift::Rcl || s == alu::Shift::Rcr;
        if (c > (rcx ? w : w - 1)) return false;
        return c == 1 || !(live_after[i] & fO);
    }
    bool supported(unsigned i) const {
        K k = kind(i);
        if (!effect(k, uop(i)).known && k != K::End) return false;
        if (k == K::ShiftR8_1 || k == K::ShiftR16_1 || k == K::ShiftR8_I || k == K::ShiftR16_I) return shift_ok(i);
        return true;
    }
    static bool ends_trace(K k) {
        return k == K::End || k == K::Jmp || k == K::CallNear || k == K::Ret || k == K::JmpR16;
    }

    // ALU ops: as the AluXX_n handlers, with the host's instruction of the same width; the
    // source an operand or an immediate (16-bit ones as xbyak takes them: sign-extended).
    static uint32_t sx16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
    template <class B>
    void alu_op(unsigned op, const Xbyak::Operand& a, const B& b) {
        switch (op) {
            case 0: add(a, b); break;
            case 1: or_(a, b); break;
            case 2: adc(a, b); break;
            case 3: sbb(a, b); break;
            case 4: and_(a, b); break;
            case 5: sub(a, b); break;
            case 6: xor_(a, b); break;
            default: cmp(a, b); break;
        }
    }
    void alu_imm(unsigned op, const Xbyak::Operand& a, uint32_t imm) { alu_op(op, a, a.isBit(16) ? sx16(imm) : imm); }
    static bool logic(unsigned op) { return op == 1 || op == 4 || op == 6; }

    bool emit_alu(unsigned i, unsigned op, unsigned form) {
        const Uop& u = uop(i);
        bool carry = op == 2 || op == 3;
        switch (form) {
            case RR8:
                if (carry) carry_in();
                alu_op(op, b8(u.rm), b8(u.reg));
                break;
            case RR16:
                if (carry) carry_in();
                alu_op(op, w16(u.rm), w16(u.reg));
                break;
            case RI8:
                if (carry) carry_in();
                alu_imm(op, b8(u.rm), static_cast<uint8_t>(u.imm));
                break;
            case RI16:
                if (carry) carry_in();
                alu_imm(op, w16(u.rm), static_cast<uint16_t>(u.imm));
                break;
            case RM8:
                address(i, false);
                if (u.reg < 4) {
                    if (carry) carry_in();
                    alu_op(op, b8(u.reg), byte[r14 + rsi]);
                } else {
                    movzx(edi, byte[r14 + rsi]);
                    movzx(esi, b8(u.reg));
                    if (carry) carry_in();
                    alu_op(op, sil, dil);
                    if (op != 7) high_byte(u.reg & 3, esi);
                }
                break;
            case RM16:
                address(i, true);
                load_word(edi);
                if (carry) carry_in();
                alu_op(op, w16(u.reg), di);
                break;
            case MR8:
            case MI8: {
                address(i, false);
                movzx(r12d, byte[r14 + rsi]);
                if (form == MR8) {
                    Reg8 src = byte_operand(u.reg, edi);
                    if (carry) carry_in();
                    alu_op(op, r12b, src);
                } else {
                    if (carry) carry_in();
                    alu_imm(op, r12b, static_cast<uint8_t>(u.imm));
                }
                produced(logic(op));
                if (op != 7) store(i, 1, 12, 0, true);
                return true;
            }
            default: {  // MR16, MI16
                address(i, true);
                load_word(r12d);
                if (carry) carry_in();
                if (form == MR16)
                    alu_op(op, r12w, w16(u.reg));
                else
                    alu_imm(op, r12w, static_cast<uint16_t>(u.imm));
                produced(logic(op));
                if (op != 7) store(i, 2, 12, 0, true);
                return true;
            }
        }
        produced(logic(op));
        return true;
    }

    void emit_shift(unsigned i) {
        const Uop& u = uop(i);
        K k = kind(i);
        bool byte = k == K::ShiftR8_1 || k == K::ShiftR8_I;
        unsigned c = (k == K::ShiftR8_1 || k == K::ShiftR16_1) ? 1 : u.imm & 31;
        if (c == 0) return;
        auto s = static_cast<alu::Shift>(u.reg);
        const uint32_t szpa = fS | fZ | fP | fA;
        bool rotate = s == alu::Shift::Rol || s == alu::Shift::Ror || s == alu::Shift::Rcl || s == alu::Shift::Rcr;
        if (rotate && (live_after[i] & szpa))
            restore_host();  // left as they are
        else if (s == alu::Shift::Rcl || s == alu::Shift::Rcr)
            carry_in();
        Reg8 b = b8(u.rm);
        Reg16 w = w16(u.rm);
        auto go = [&](auto& r) {
            switch (s) {
                case alu::Shift::Rol: rol(r, c); break;
                case alu::Shift::Ror: ror(r, c); break;
                case alu::Shift::Rcl: rcl(r, c); break;
                case alu::Shift::Rcr: rcr(r, c); break;
                case alu::Shift::Shl:
                case alu::Shift::Sal: shl(r, c); break;
                case alu::Shift::Shr: shr(r, c); break;
                default: sar(r, c); break;
            }
        };
        if (byte)
            go(b);
        else
            go(w);
        if (rotate)
            state = Flags::Host;  // AF as before: af0 stays
        else
            produced(true);
    }

    void emit_fused(unsigned i) {
        const Uop& u = uop(i);
        K k = kind(i);
        unsigned cycles;
        if (k == K::DecJnz16) {
            if (live_after[i] & fC) carry_in();
            dec(w16(u.rm));
            produced(false);
            cycles = clocks::inc_r;
        } else if (k == K::TestJz8) {
            unsigned r = ((u.rm & 1) << 2) | (u.rm >> 1);  // `rm` is the byte's offset in r.w
            test(b8(r), static_cast<uint8_t>(u.imm));
            produced(true);
            cycles = clocks::test_ri;
        } else if (k == K::CmpJz16) {
            cmp(w16(u.rm), w16(u.reg));
            produced(false);
            cycles = clocks::alu_rr;
        } else {
            cmp(w16(u.rm), sx16(u.imm));
            produced(false);
            cycles = clocks::alu_ri;
        }
        replay = compares(k) ? static_cast<int>(i) : -1;
        uint16_t target = uip(u.next + u.disp);
        bool jnz_ = u.index != 0;
        cond_branch(i, cycles + clocks::jcc_taken, target, [&](const Label& to) {
            if (jnz_)
                jnz(to, T_NEAR);
            else
                jz(to, T_NEAR);
        });
    }

    // A stack check as UROOM(1) (`push`) or UAVAIL(1), faulting as uop `i`.
    void stack_check(unsigned i, bool push) {
        glue(live_before[i]);
        Label ok;
        test(r8d, 1);
        jz(ok, T_NEAR);
        cmp(r8d, push ? 2 : 0xFFFE);
        if (push)
            jb(exit_to(kExitFault << 8 | i | 13u << 16), T_NEAR);
        else
            jae(exit_to(kExitFault << 8 | i | 13u << 16), T_NEAR);
        L(ok);
    }
    // esi = the physical address of SS:SP.
    void stack_address() {
        mov(esi, r8d);
        add(esi, dword[r15 + o_base + 4 * 2]);
        and_(esi, dword[r15 + o_mask]);
    }

    void emit(unsigned i) {
        const Uop& u = uop(i);
        K k = kind(i);
        uint32_t need = live_after[i];
        unsigned op, form;
        if (alu_of(k, op, form)) {
            emit_alu(i, op, form);
            return;
        }
        if (is_jcc(k)) {
            unsigned cc = kind_index(k) - kind_index(K::Jcc0);
            cond_branch_inverted(i, clocks::jcc_taken, uip(u.next + u.imm),
                                 [&](const Label& on) { jump_if(cc ^ 1, on); });
            return;
        }
        if (is_fused(k)) {
            emit_fused(i);
            return;
        }
        switch (k) {
            case K::End: {
                uint16_t target = uip(u.at);
                if (target == bip) {  // ULEAVE's way back to the block's start
                    branch(i, 0, target, 0);
                    return;
                }
                if (state == Flags::Host) capture();
                settle(i, 0);
                jmp(exit_to(kExitLeave << 8 | i, target), T_NEAR);
                return;
            }
            case K::Jmp: branch(i, clocks::jmp, uip(u.next + u.imm), u.jump); return;
            case K::Loop:
            case K::Loopz:
            case K::Loopnz:
            case K::Jcxz: {
                if (k != K::Jcxz) {
                    lea(ecx, ptr[rcx - 1]);  // CX counts down without touching the flags
                    movzx(ecx, cx);
                }
                cond_branch(i, clocks::loop_taken, uip(u.next + u.imm), [&](const Label& to) {
                    Label skip, zero;
                    if (k == K::Jcxz) {
                        jrcxz(zero);
                        jmp(skip, T_NEAR);
                        L(zero);
                        jmp(to, T_NEAR);
                        L(skip);
                        return;
                    }
                    jrcxz(skip);
                    if (k == K::Loopz)
                        jump_if(4, to);
                    else if (k == K::Loopnz)
                        jump_if(5, to);
                    else
                        jmp(to, T_NEAR);
                    L(skip);
                });
                return;
            }
            case K::MovRR8: mov(b8(u.rm), b8(u.reg)); return;
            case K::MovRR16: mov(w16(u.rm), w16(u.reg)); return;
            case K::MovRI8: mov(b8(u.rm), static_cast<uint8_t>(u.imm)); return;
            case K::MovRI16: mov(w32(u.rm), static_cast<uint16_t>(u.imm)); return;
            case K::XchgRR8: xchg(b8(u.rm), b8(u.reg)); return;
            case K::XchgRR16: xchg(w32(u.rm), w32(u.reg)); return;
            case K::Lea:
                offset(u);
                mov(w32(u.reg), esi);
                return;
            case K::Cbw: cbw(); return;
            case K::Cwd: cwd(); return;
            case K::Nop: return;
            case K::Cld:
            case K::Std:
            case K::Cli:
                glue(live_before[i]);
                if (k == K::Std)
                    or_(word[r15 + o_fl], sx16(kDF));
                else
                    and_(word[r15 + o_fl], sx16(k == K::Cld ? ~kDF : ~kIF));
                return;
            case K::Clc:
            case K::Stc:
            case K::Cmc:
                if (state == Flags::Saved) {
                    if (k == K::Clc)
                        and_(ebp, ~fC);
                    else if (k == K::Stc)
                        or_(ebp, fC);
                    else
                        xor_(ebp, fC);
                    return;
                }
                if (k == K::Clc)
                    clc();
                else if (k == K::Stc)
                    stc();
                else
                    cmc();
                if (state == Flags::Dead) produced(false);
                return;
            case K::MovRSeg: movzx(w32(u.rm), word[r15 + o_s + 2 * u.reg]); return;
            case K::NotR8: not_(b8(u.rm)); return;
            case K::NotR16: not_(w16(u.rm)); return;
            case K::NegR8:
            case K::NegR16:
                if (k == K::NegR8)
                    neg(b8(u.rm));
                else
                    neg(w16(u.rm));
                produced(false);
                return;
            case K::IncR8:
            case K::IncR16:
            case K::DecR8:
            case K::DecR16: {
                if (need & fC) carry_in();
                if (k == K::IncR8)
                    inc(b8(u.rm));
                else if (k == K::DecR8)
                    dec(b8(u.rm));
                else if (k == K::IncR16)
                    inc(w16(u.rm));
                else
                    dec(w16(u.rm));
                produced(false);
                return;
            }
            case K::TestRR8:
            case K::TestRR16:
            case K::TestRI8:
            case K::TestRI16:
                if (k == K::TestRR8)
                    test(b8(u.rm), b8(u.reg));
                else if (k == K::TestRR16)
                    test(w16(u.rm), w16(u.reg));
                else if (k == K::TestRI8)
                    test(b8(u.rm), static_cast<uint8_t>(u.imm));
                else
                    test(w16(u.rm), sx16(u.imm));
                produced(true);
                return;
            case K::ShiftR8_1:
            case K::ShiftR16_1:
            case K::ShiftR8_I:
            case K::ShiftR16_I: emit_shift(i); return;
            case K::MovRM16:
                address(i, true);
                load_word(w32(u.reg));
                return;
            case K::MovRM8L:
                address(i, false);
                mov(b8(u.reg), byte[r14 + rsi]);
                return;
            case K::MovRM8H:
                address(i, false);
                movzx(esi, byte[r14 + rsi]);
                high_byte(u.reg, esi);
                return;
            case K::MovMR8:
                address(i, false);
                if (u.reg < 4) {
                    store(i, 1, u.reg, 0, true);
                } else {
                    movzx(edi, b8(u.reg));  // a high byte has no encoding beside a REX register
                    mov(r12d, edi);
                    store(i, 1, 12, 0, true);
                }
                return;
            case K::MovMI8:
                address(i, false);
                store(i, 1, -1, u.imm, true);
                return;
            case K::MovMR16:
                address(i, true);
                store(i, 2, w32(u.reg).getIdx(), 0, true);
                return;
            case K::MovMI16:
                address(i, true);
                store(i, 2, -1, u.imm, true);
                return;
            case K::TestRM8:
                address(i, false);
                movzx(edi, byte[r14 + rsi]);
                test(dil, byte_operand(u.reg, esi));
                produced(true);
                return;
            case K::TestRM16:
                address(i, true);
                load_word(edi);
                test(di, w16(u.reg));
                produced(true);
                return;
            case K::IncM8:
            case K::DecM8:
            case K::IncM16:
            case K::DecM16: {
                bool w = k == K::IncM16 || k == K::DecM16;
                address(i, w);
                if (w)
                    load_word(r12d);
                else
                    movzx(r12d, byte[r14 + rsi]);
                if (need & fC) carry_in();
                if (k == K::IncM8)
                    inc(r12b);
                else if (k == K::DecM8)
                    dec(r12b);
                else if (k == K::IncM16)
                    inc(r12w);
                else
                    dec(r12w);
                produced(false);
                store(i, w ? 2 : 1, 12, 0, true);
                return;
            }
            case K::PushR16:
            case K::PushImm:
                stack_check(i, true);
                if (k == K::PushR16) movzx(r12d, w16(u.rm));  // PUSH SP: SP before the push
                lea(r8d, ptr[r8 - 2]);
                movzx(r8d, r8w);
                stack_address();
                if (k == K::PushR16)
                    store(i, 2, 12, 0, true);
                else
                    store(i, 2, -1, u.imm, true);
                return;
            case K::PopR16:
                stack_check(i, false);
                stack_address();
                load_word(r12d);
                lea(r8d, ptr[r8 + 2]);
                movzx(r8d, r8w);
                mov(w32(u.rm), r12d);  // POP SP: the popped value wins
                return;
            case K::CallNear:
                stack_check(i, true);
                lea(r8d, ptr[r8 - 2]);
                movzx(r8d, r8w);
                stack_address();
                store(i, 2, -1, uip(u.next), false);
                if (state == Flags::Host) capture();
                settle(i, clocks::call);
                jmp(exit_to(kExitLeave << 8 | i, uip(u.next + u.imm)), T_NEAR);
                return;
            case K::Ret:
                stack_check(i, false);
                stack_address();
                load_word(r12d);
                lea(r8d, ptr[r8 + 2 + u.imm]);
                movzx(r8d, r8w);
                settle(i, clocks::ret);
                jmp(exit_to(kExitLeave << 8 | i), T_NEAR);
                return;
            case K::JmpR16:
                glue(live_before[i]);
                movzx(r12d, w16(u.rm));
                settle(i, clocks::jmp);
                jmp(exit_to(kExitLeave << 8 | i), T_NEAR);
                return;
            default: return;
        }
    }

    void prologue(unsigned first) {
        push(rbx);
        push(rbp);
        push(r12);
        push(r13);
        push(r14);
        push(r15);
        push(rsi);
        mov(r15, rdi);
        mov(r14, qword[r15 + o_mem]);
        mov(r13, qword[rsi]);
        load_regs();
        if (live_before[first])
            lazy_to_saved();
        else
            state = Flags::Dead;
    }

    bool translate(Block& b, const void* entry) {
        blk = &b;
        bip = static_cast<uint16_t>(b.key >> 32);
        unsigned n = b.nuops;
        if (n == 0) return false;
        liveness();
        std::vector<unsigned> firsts{0};
        for (unsigned i = 0; i + 1 < n; ++i)
            if (kind(i) == K::End) firsts.push_back(i + 1);
        body = std::vector<Label>(n + 1);
        emitted.assign(n + 1, false);
        bool any = false;
        for (unsigned f : firsts)
            if (supported(f)) emitted[f] = any = true;
        if (!any) return false;
        epilogue = std::make_unique<Label>();
        std::vector<std::pair<unsigned, const void*>> entries;
        for (unsigned f : firsts) {
            if (!emitted[f]) continue;
            align(16);
            entries.push_back({f, getCurr()});
            prologue(f);
            L(body[f]);
            replay = -1;
            for (unsigned i = f;; ++i) {
                if (!supported(i)) {
                    jmp(exit_to(kExitResume << 8 | i), T_NEAR);
                    break;
                }
                emit(i);
                if (!is_jcc(kind(i))) replay = compares(kind(i)) ? static_cast<int>(i) : -1;
                if (ends_trace(kind(i))) break;
            }
        }
        emit_cold();
        emit_stubs();
        emit_epilogue();
        b.ntranslated = 0;
        for (auto& [f, code] : entries) {
            Block::Translated& t = b.translated[b.ntranslated++];
            t.first = static_cast<uint8_t>(f);
            t.handler = b.uops[f].run;
            t.code = code;
            b.uops[f].run = entry;
        }
        ++count;
        return true;
    }
};

bool Translator::available() {
    static const bool ok = [] {
        Xbyak::util::Cpu host;
        return host.has(Xbyak::util::Cpu::tSSE2);
    }();
    return ok;
}

Translator::Translator(Cpu& cpu) : impl_(std::make_unique<Impl>(cpu)) {}
std::unique_ptr<Translator> Translator::make(Cpu& cpu) {
    try {
        return std::make_unique<Translator>(cpu);
    } catch (const std::exception&) {  // xbyak found no memory to make runnable
        return nullptr;
    }
}
Translator::~Translator() = default;
bool Translator::translate(Block& b, const void* entry) { return impl_->translate(b, entry); }
bool Translator::full() const { return impl_->getSize() + Impl::kRoom > Impl::kCodeSize; }
void Translator::forget() { impl_->reset(); }
uint64_t Translator::translations() const { return impl_->count; }

#else  // a host without the translator

struct Translator::Impl {};
bool Translator::available() { return false; }
std::unique_ptr<Translator> Translator::make(Cpu&) { return nullptr; }
Translator::Translator(Cpu&) {}
Translator::~Translator() = default;
bool Translator::translate(Block&, const void*) { return false; }
bool Translator::full() const { return false; }
void Translator::forget() {}
uint64_t Translator::translations() const { return 0; }

#endif

}  // namespace kmqt::cpu
