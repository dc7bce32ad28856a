// 286 edge cases the hardware-captured vectors show beyond the common forms: REP string faults
// after the first element, POP to a word at FFFFh, the IDIV quotient -80h/-8000h, AAM 0,
// instructions over 10 bytes and far calls through a register. Each runs in both engines.
#include "fixture.h"

namespace kmqt::cpu::test {
namespace {

// The engines must agree on each case: every test runs with decoded blocks on and off.
class EdgeTest : public CpuTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        CpuTest::SetUp();
        cpu.set_decoded_blocks(GetParam());
        for (uint8_t v : {0, 6, 13}) vector(v, uint16_t(0x100 + v * 16), {0xF4});
    }
    void load(std::initializer_list<uint8_t> bytes) { poke(lin(kCode, 0), bytes); }
    // The vector whose handler halted the run, or -1 when none did.
    int taken() const { return cpu.r.cs == 0x0500 ? (cpu.r.ip - 0x101) / 16 : -1; }
};

// 286: a REP string instruction that faults on a word at offset FFFFh has counted the
// faulting element in CX, and its index register has stepped. In the first element that is
// all; once the loop runs, it has also counted the next element when the fault is taken.
struct RepFaultCase {
    const char* name;
    uint8_t op;
    uint16_t si, di, cx;
    uint16_t want_cx, want_si, want_di;
};
const RepFaultCase kRepFaults[] = {
    {"MovswFirstElement", 0xA5, 0x0100, 0xFFFF, 9, 8, 0x0102, 0x0001},
    {"MovswLaterElement", 0xA5, 0x0100, 0xFFF9, 9, 9 - 4 - 1, 0x0108, 0x0001},
    {"StoswLaterElement", 0xAB, 0x0000, 0xFFF1, 16, 16 - 8 - 1, 0x0000, 0x0001},
    {"LodswLaterElement", 0xAD, 0xFFFB, 0x0000, 5, 5 - 3 - 1, 0x0001, 0x0000},
    {"OutswLaterElement", 0x6F, 0xFFFD, 0x0000, 5, 5 - 2 - 1, 0x0001, 0x0000},
    {"InswLaterElement", 0x6D, 0x0000, 0xFFFD, 5, 5 - 2 - 1, 0x0000, 0x0001},
    {"ScaswLaterElement", 0xAF, 0x0000, 0xFFFD, 5, 5 - 2 - 1, 0x0000, 0x0001},
    {"CmpswLaterElement", 0xA7, 0xFFFD, 0x0000, 5, 5 - 2 - 1, 0x0001, 0x0004},
};

TEST_P(EdgeTest, RepStringFaultAtSegmentEnd) {
    for (const auto& c : kRepFaults) {
        SetUp();
        // Equal strings and a scanned value that matches, so REPE runs on to the fault.
        bool scan = c.op == 0xAF || c.op == 0xA7;
        std::fill_n(bus.ram.begin() + lin(kData, 0), 0x10000, 0);
        cpu.r.si = c.si;
        cpu.r.di = c.di;
        cpu.r.cx = c.cx;
        load({0xF3, c.op, 0xF4});
        if (scan) cpu.r.ax = 0;
        ASSERT_EQ(run_to_halt(), Stop::Halt) << c.name;
        EXPECT_EQ(taken(), 13) << c.name;
        EXPECT_EQ(cpu.r.cx, c.want_cx) << c.name;
        EXPECT_EQ(cpu.r.si, c.want_si) << c.name;
        EXPECT_EQ(cpu.r.di, c.want_di) << c.name;
        EXPECT_EQ(stack_word(0), 0) << c.name;  // the REP prefix
    }
}

// 286: POP r/m16 has popped (SP moved) when the store to a word at offset FFFFh faults, so
// the exception frame sits two bytes higher than for a fault before the pop.
TEST_P(EdgeTest, PopToWordAtFFFFHasMovedSp) {
    cpu.r.bx = 0xFFFF;
    load({0x8F, 0x07, 0xF4});  // POP WORD [BX]
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(taken(), 13);
    EXPECT_EQ(cpu.r.sp, 0x1000 + 2 - 6);
    EXPECT_EQ(stack_word(0), 0);
}

// A pop from SS:FFFFh faults before SP moves.
TEST_P(EdgeTest, PopFromStackAtFFFFFaultsFirst) {
    cpu.r.sp = 0xFFFF;
    cpu.r.bx = 0xFFFF;
    load({0x8F, 0x07, 0xF4});
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(taken(), 13);
    EXPECT_EQ(cpu.r.sp, 0xFFFF - 6);
}

// 286: IDIV gives -80h / -8000h as a quotient (the 8086 raised #0); one beyond is #0.
struct IdivCase {
    const char* name;
    bool word;
    uint16_t ax, dx, divisor;
    int vector;
    uint16_t want_ax, want_dx;
};
const IdivCase kIdiv[] = {
    {"ByteMinus128", false, 0xFF80, 0, 0x01, -1, 0x0080, 0},              // -128 / 1
    {"ByteMinus129", false, 0xFF7F, 0, 0x01, 0, 0xFF7F, 0},               // too wide
    {"BytePlus128", false, 0x0080, 0, 0x01, 0, 0x0080, 0},                // too wide
    {"ByteMinus128ByMinus1", false, 0x0080, 0, 0xFF, -1, 0x0080, 0},      // 128 / -1
    {"ByteMinus128RemainderMinus1", false, 0xFEFF, 0, 0x02, -1, 0xFF80, 0},  // -257 / 2
    {"ByteMinus128ByMinus2", false, 0x0100, 0, 0xFE, -1, 0x0080, 0},      // 256 / -2
    {"WordMinus32768", true, 0x0000, 0xFFFF, 0x0002, -1, 0x8000, 0},      // -65536 / 2
    {"WordMinus32768ByMinus1", true, 0x8000, 0x0000, 0xFFFF, -1, 0x8000, 0},  // 32768 / -1
    {"WordPlus32768", true, 0x8000, 0x0000, 0x0001, 0, 0x8000, 0},        // too wide
};

TEST_P(EdgeTest, IdivQuotientAtTheNegativeLimit) {
    for (const auto& c : kIdiv) {
        SetUp();
        cpu.r.ax = c.ax;
        cpu.r.dx = c.dx;
        cpu.r.bx = c.divisor;
        if (c.word) load({0xF7, 0xFB, 0xF4});  // IDIV BX
        else load({0xF6, 0xFB, 0xF4});         // IDIV BL
        ASSERT_EQ(run_to_halt(), Stop::Halt) << c.name;
        EXPECT_EQ(taken(), c.vector) << c.name;
        EXPECT_EQ(cpu.r.ax, c.want_ax) << c.name;
        if (c.word) {
            EXPECT_EQ(cpu.r.dx, c.want_dx) << c.name;
        }
    }
}

// AAM 0 raises #0 after the division step has tested the zero divisor: the flags it leaves,
// and pushes, are those of a zero result (ZF PF set, SF clear); AX is unchanged.
TEST_P(EdgeTest, AamZeroLeavesTheFlagsOfAZeroResult) {
    cpu.r.ax = 0x1285;
    cpu.set_flags(kSF | kCF | kOF | kAF);
    load({0xD4, 0x00, 0xF4});
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(taken(), 0);
    EXPECT_EQ(cpu.r.ax, 0x1285);
    uint16_t pushed = stack_word(2);
    EXPECT_EQ(pushed & (kSF | kZF | kPF), kZF | kPF);
    EXPECT_EQ(cpu.flags() & (kSF | kZF | kPF), kZF | kPF);
}

// 286: an instruction longer than 10 bytes, prefixes included, raises #13 with nothing done.
struct LongCase {
    const char* name;
    std::vector<uint8_t> code;
    bool faults;
};
const LongCase kLong[] = {
    {"TenBytesRun", {0x26, 0x26, 0x26, 0x26, 0xC7, 0x84, 0x00, 0x10, 0x34, 0x12}, false},
    {"ElevenBytesMovImm", {0x26, 0x26, 0x26, 0x26, 0x26, 0xC7, 0x84, 0x00, 0x10, 0x34, 0x12}, true},
    {"ElevenBytesAluImm", {0x2E, 0x3E, 0x26, 0x36, 0x26, 0x81, 0x87, 0x00, 0x10, 0x34, 0x12}, true},
    {"TenPrefixesAndNop", {0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x90}, true},
    {"NinePrefixesAndNop", {0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x90}, false},
    {"RepPrefixesAndMovsb", {0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xA4}, true},
    {"LockPrefixesAndInc", {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xFF, 0x87, 0x00, 0x10}, true},
    {"ElevenBytesImul", {0x26, 0x26, 0x26, 0x26, 0x26, 0x69, 0x87, 0x00, 0x10, 0x34, 0x12}, true},
    {"ElevenBytesTestImm", {0x26, 0x26, 0x26, 0x26, 0x26, 0xF7, 0x87, 0x00, 0x10, 0x34, 0x12}, true},
};

TEST_P(EdgeTest, InstructionOverTenBytesFaults) {
    for (const auto& c : kLong) {
        SetUp();
        cpu.r.cx = 1;
        for (size_t i = 0; i < c.code.size(); ++i) bus.ram[lin(kCode, uint16_t(i))] = c.code[i];
        bus.ram[lin(kCode, uint16_t(c.code.size()))] = 0xF4;
        ASSERT_EQ(run_to_halt(), Stop::Halt) << c.name;
        EXPECT_EQ(taken(), c.faults ? 13 : -1) << c.name;
        if (c.faults) {
            EXPECT_EQ(stack_word(0), 0) << c.name;
        }
    }
}

// FF /3 and FF /5 with a register operand have no far pointer to load: #6 with the
// instruction's own address pushed and nothing else on the stack.
TEST_P(EdgeTest, FarCallThroughARegisterIsInvalid) {
    for (uint8_t modrm : {0xD8, 0xDB, 0xDF, 0xE8}) {
        SetUp();
        load({0x2E, 0xFF, modrm, 0xF4});
        ASSERT_EQ(run_to_halt(), Stop::Halt) << int(modrm);
        EXPECT_EQ(taken(), 6) << int(modrm);
        EXPECT_EQ(cpu.r.sp, 0x1000 - 6) << int(modrm);
        EXPECT_EQ(stack_word(0), 0) << int(modrm);
        EXPECT_EQ(stack_word(1), kCode) << int(modrm);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, EdgeTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Blocks" : "Interpreter"; });

}  // namespace
}  // namespace kmqt::cpu::test
