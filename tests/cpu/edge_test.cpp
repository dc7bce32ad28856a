// 286 edge cases the hardware-captured vectors show beyond the common forms: REP string faults
// on either string, POP to a word at FFFFh, IDIV at its limits, AAM 0, instructions over 10
// bytes and far calls through a register. Each runs in both engines.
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

// 286: a REP string instruction that faults on a word at offset FFFFh has stepped the index
// register of the faulting access. In CX, a read that faults has its own element counted,
// except CMPS's first read (ES:DI), which leaves CX as it was; a write that faults has the
// next element counted as well, when there is one. The element may be the first or a later
// one, the prefix REPE or REPNE, the direction up or down.
struct RepFaultCase {
    const char* name;
    uint8_t rep, op;
    uint16_t si, di, cx;
    uint16_t want_cx, want_si, want_di;
    bool down = false;
};
const RepFaultCase kRepFaults[] = {
    {"MovswDestinationFirst", 0xF3, 0xA5, 0x0100, 0xFFFF, 9, 9 - 2, 0x0102, 0x0001},
    {"MovswDestinationLater", 0xF3, 0xA5, 0x0100, 0xFFF9, 9, 9 - 4 - 1, 0x0108, 0x0001},
    {"MovswDestinationLastElement", 0xF3, 0xA5, 0x0100, 0xFFFF, 1, 0, 0x0102, 0x0001},
    {"MovswSourceFirst", 0xF3, 0xA5, 0xFFFF, 0x0100, 9, 9 - 1, 0x0001, 0x0100},
    {"MovswSourceLater", 0xF3, 0xA5, 0xFFFB, 0x0100, 9, 9 - 3, 0x0001, 0x0104},
    {"StoswFirst", 0xF3, 0xAB, 0x0000, 0xFFFF, 16, 16 - 2, 0x0000, 0x0001},
    {"StoswLater", 0xF3, 0xAB, 0x0000, 0xFFF1, 16, 16 - 8 - 1, 0x0000, 0x0001},
    {"StoswLastElement", 0xF3, 0xAB, 0x0000, 0xFFFF, 1, 0, 0x0000, 0x0001},  // nothing left to count
    {"StoswDown", 0xF3, 0xAB, 0x0000, 0x0003, 16, 16 - 2 - 2, 0x0000, 0xFFFD, true},
    {"LodswFirst", 0xF3, 0xAD, 0xFFFF, 0x0000, 5, 5 - 1, 0x0001, 0x0000},
    {"LodswLater", 0xF3, 0xAD, 0xFFFB, 0x0000, 5, 5 - 3, 0x0001, 0x0000},
    {"OutswLater", 0xF3, 0x6F, 0xFFFD, 0x0000, 5, 5 - 2, 0x0001, 0x0000},
    {"InswFirst", 0xF3, 0x6D, 0x0000, 0xFFFF, 5, 5 - 2, 0x0000, 0x0001},
    {"InswLater", 0xF3, 0x6D, 0x0000, 0xFFFD, 5, 5 - 2 - 1, 0x0000, 0x0001},
    {"ScaswFirst", 0xF3, 0xAF, 0x0000, 0xFFFF, 5, 5 - 1, 0x0000, 0x0001},
    {"ScaswLater", 0xF3, 0xAF, 0x0000, 0xFFFD, 5, 5 - 1 - 1, 0x0000, 0x0001},
    {"ScaswRepneFirst", 0xF2, 0xAF, 0x0000, 0xFFFF, 5, 5 - 1, 0x0000, 0x0001},
    {"ScaswDown", 0xF3, 0xAF, 0x0000, 0x0001, 5, 5 - 1 - 1, 0x0000, 0xFFFD, true},
    {"ScaswLastElement", 0xF3, 0xAF, 0x0000, 0xFFFF, 1, 0, 0x0000, 0x0001},
    {"CmpswDestinationFirst", 0xF3, 0xA7, 0x0000, 0xFFFF, 5, 5, 0x0000, 0x0001},
    {"CmpswDestinationLater", 0xF3, 0xA7, 0x0000, 0xFFFB, 5, 5 - 2, 0x0004, 0x0001},
    {"CmpswDestinationRepne", 0xF2, 0xA7, 0x0000, 0xFFFF, 5, 5, 0x0000, 0x0001},
    {"CmpswDestinationDown", 0xF3, 0xA7, 0x0010, 0xFFFF, 5, 5, 0x0010, 0xFFFD, true},
    {"CmpswSourceFirst", 0xF3, 0xA7, 0xFFFF, 0x0000, 5, 5 - 1, 0x0001, 0x0002},
    {"CmpswSourceLater", 0xF3, 0xA7, 0xFFFD, 0x0000, 5, 5 - 2, 0x0001, 0x0004},
    {"CmpswSourceRepne", 0xF2, 0xA7, 0xFFFF, 0x0000, 5, 5 - 1, 0x0001, 0x0002},
    {"CmpswSourceLastElement", 0xF3, 0xA7, 0xFFFF, 0x0000, 1, 0, 0x0001, 0x0002},
};

TEST_P(EdgeTest, RepStringFaultAtSegmentEnd) {
    for (const auto& c : kRepFaults) {
        SetUp();
        // REPE: equal strings and a scanned value that matches; REPNE: the scanned value and
        // the source differ from the zeros at ES:DI. Either way the REP runs on to the fault.
        std::fill_n(bus.ram.begin() + lin(kData, 0), 0x10000, 0);
        if (c.rep == 0xF2) {
            cpu.r.ax = 0x5A5A;
            cpu.r.ds = 0x4000;
            std::fill_n(bus.ram.begin() + lin(0x4000, 0), 0x10000, 0x5A);
        }
        cpu.r.si = c.si;
        cpu.r.di = c.di;
        cpu.r.cx = c.cx;
        if (c.down) cpu.set_flags(kDF);
        load({c.rep, c.op, 0xF4});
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

// 286: IDIV raises #0 only for a quotient whose magnitude exceeds 80h (8000h): -128 is a
// result, however it is reached, and so is +128, which comes back as 80h (the 8086 raised #0
// for both). A negative dividend skips the test made before the division steps, which then
// lose the bits shifted out of the top: a quotient too wide comes back wrong, without #0,
// when what is left fits.
struct IdivCase {
    const char* name;
    bool word;
    uint16_t ax, dx, divisor;
    int vector;
    uint16_t want_ax, want_dx;
};
const IdivCase kIdiv[] = {
    {"ByteMinus128", false, 0xFF80, 0, 0x01, -1, 0x0080, 0},                   // -128 / 1
    {"ByteMinus129", false, 0xFF7F, 0, 0x01, 0, 0xFF7F, 0},                    // too wide
    {"BytePlus128", false, 0x0080, 0, 0x01, -1, 0x0080, 0},                    // 128 / 1: 80h
    {"BytePlus128ByMinus1", false, 0xFF80, 0, 0xFF, -1, 0x0080, 0},            // -128 / -1: 80h
    {"BytePlus128Remainder1", false, 0x0101, 0, 0x02, -1, 0x0180, 0},          // 257 / 2
    {"BytePlus129", false, 0x0102, 0, 0x02, 0, 0x0102, 0},                     // 258 / 2: too wide
    {"ByteMinus128ByMinus1", false, 0x0080, 0, 0xFF, -1, 0x0080, 0},           // 128 / -1
    {"ByteMinus128RemainderMinus1", false, 0xFEFF, 0, 0x02, -1, 0xFF80, 0},    // -257 / 2
    {"ByteMinus128ByMinus2", false, 0x0100, 0, 0xFE, -1, 0x0080, 0},           // 256 / -2
    {"WordMinus32768", true, 0x0000, 0xFFFF, 0x0002, -1, 0x8000, 0},           // -65536 / 2
    {"WordMinus32768ByMinus1", true, 0x8000, 0x0000, 0xFFFF, -1, 0x8000, 0},   // 32768 / -1
    {"WordPlus32768", true, 0x8000, 0x0000, 0x0001, -1, 0x8000, 0},            // 32768 / 1: 8000h
    {"WordPlus32768Remainder1", true, 0x0001, 0x0001, 0x0002, -1, 0x8000, 1},  // 65537 / 2
    {"WordPlus32769", true, 0x0002, 0x0001, 0x0002, 0, 0x0002, 1},             // too wide
    {"WordMinus32769", true, 0x7FFF, 0xFFFF, 0x0001, 0, 0x7FFF, 0xFFFF},       // too wide
    // -32319 / 124 (-260.6) runs as -(32319 - 4000h) / 124: -128, remainder -63
    {"ByteNegativeTooWideComesBackWrong", false, 0x81C1, 0, 0x7C, -1, 0xC180, 0},
    {"ByteNegativeTooWideByNegative", false, 0x81C1, 0, 0x84, -1, 0xC180, 0},
    {"ByteNegativeTooWideStillFaults", false, 0x8864, 0, 0x68, 0, 0x8864, 0},  // -30620 / 104
    {"BytePositiveTooWideFaults", false, 0x7415, 0, 0x68, 0, 0x7415, 0},       // 29717 / 104
    {"WordNegativeTooWideComesBackWrong", true, 0xF1B7, 0x8E0F, 0x63E0, -1, 0x8000, 0xF1B7},
};

TEST_P(EdgeTest, IdivQuotientOfMagnitude80h) {
    for (const auto& c : kIdiv) {
        SetUp();
        cpu.r.ax = c.ax;
        cpu.r.dx = c.dx;
        cpu.r.bx = c.divisor;
        if (c.word)
            load({0xF7, 0xFB, 0xF4});  // IDIV BX
        else
            load({0xF6, 0xFB, 0xF4});  // IDIV BL
        ASSERT_EQ(run_to_halt(), Stop::Halt) << c.name;
        EXPECT_EQ(taken(), c.vector) << c.name;
        EXPECT_EQ(cpu.r.ax, c.want_ax) << c.name;
        if (c.word) {
            EXPECT_EQ(cpu.r.dx, c.want_dx) << c.name;
        }
    }
}

// 286: AAM 0 raises #0 with AX unchanged and the same flags, left and pushed, whatever AL
// was: SF and ZF clear, PF set.
TEST_P(EdgeTest, AamZeroLeavesFixedFlags) {
    for (uint16_t ax : {0x1285, 0xB09A, 0x0000, 0x00FF}) {
        SetUp();
        cpu.r.ax = ax;
        cpu.set_flags(kSF | kZF | kCF | kOF | kAF);
        load({0xD4, 0x00, 0xF4});
        ASSERT_EQ(run_to_halt(), Stop::Halt);
        EXPECT_EQ(taken(), 0);
        EXPECT_EQ(cpu.r.ax, ax);
        uint16_t pushed = stack_word(2);
        EXPECT_EQ(pushed & (kSF | kZF | kPF), kPF) << ax;
        EXPECT_EQ(cpu.flags() & (kSF | kZF | kPF), kPF) << ax;
    }
}

// 286: an instruction longer than 10 bytes, counted from its first prefix with ModRM,
// displacement and immediate, raises #13 with nothing done and the first prefix's IP pushed.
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
    // Six prefixes: the count goes on past the fifth.
    {"SixPrefixesTenBytes", {0x3E, 0x26, 0x3E, 0x2E, 0x3E, 0x36, 0x80, 0x44, 0x01, 0x12}, false},
    {"SixPrefixesElevenBytes", {0x3E, 0x26, 0x3E, 0x2E, 0x3E, 0x36, 0x80, 0x84, 0x00, 0x10, 0x12}, true},
    {"SixPrefixesTwelveBytes", {0xF0, 0x26, 0x3E, 0x2E, 0x3E, 0x36, 0x81, 0x84, 0x00, 0x10, 0x34, 0x12}, true},
    {"SixPrefixesFarCall", {0x2E, 0x36, 0x26, 0x2E, 0x36, 0x26, 0x9A, 0x00, 0x02, 0x00, 0x05}, true},
    {"FivePrefixesFarCallRuns", {0x2E, 0x36, 0x26, 0x2E, 0x36, 0x9A, 0x00, 0x02, 0x00, 0x05}, false},
};

TEST_P(EdgeTest, InstructionOverTenBytesFaults) {
    for (const auto& c : kLong) {
        SetUp();
        cpu.r.cx = 1;
        // Straight-line code the block engine takes before the long instruction, so the
        // limit holds in a block's run as well as in the interpreter's.
        const uint8_t lead[] = {0x40, 0x43, 0x40, 0x43};  // INC AX, INC BX twice
        for (size_t i = 0; i < sizeof lead; ++i) bus.ram[lin(kCode, uint16_t(i))] = lead[i];
        const uint16_t at = sizeof lead;
        for (size_t i = 0; i < c.code.size(); ++i) bus.ram[lin(kCode, uint16_t(at + i))] = c.code[i];
        bus.ram[lin(kCode, uint16_t(at + c.code.size()))] = 0xF4;
        poke(lin(0x0500, 0x0200), {0xF4});  // the far calls' target halts too
        ASSERT_EQ(run_to_halt(), Stop::Halt) << c.name;
        EXPECT_EQ(cpu.r.ax, 2) << c.name;
        if (c.faults) {
            EXPECT_EQ(taken(), 13) << c.name;
            EXPECT_EQ(cpu.r.sp, 0x1000 - 6) << c.name;
            EXPECT_EQ(stack_word(0), at) << c.name;  // the first prefix
            EXPECT_EQ(stack_word(1), kCode) << c.name;
        } else {
            EXPECT_NE(taken(), 13) << c.name;
        }
    }
}

// FF /3 and FF /5 with a register operand have no far pointer to load: #6 before anything
// is pushed, the frame the exception's alone with the IP of the first prefix, for every
// register and whatever the prefixes.
TEST_P(EdgeTest, FarCallThroughARegisterIsInvalid) {
    struct FarCase {
        std::vector<uint8_t> prefixes;
        uint8_t modrm;
    };
    std::vector<FarCase> cases;
    for (uint8_t modrm = 0xD8; modrm <= 0xDF; ++modrm) cases.push_back({{}, modrm});  // CALL FAR
    for (uint8_t modrm = 0xE8; modrm <= 0xEF; ++modrm) cases.push_back({{}, modrm});  // JMP FAR
    cases.push_back({{0x2E}, 0xDB});
    cases.push_back({{0xF0, 0x26, 0x3E}, 0xD8});
    cases.push_back({{0x36, 0x2E}, 0xEF});
    for (const FarCase& c : cases) {
        SetUp();
        cpu.r.ip = 0x0010;
        std::vector<uint8_t> code = c.prefixes;
        code.insert(code.end(), {0xFF, c.modrm, 0xF4});
        for (size_t i = 0; i < code.size(); ++i) bus.ram[lin(kCode, uint16_t(0x10 + i))] = code[i];
        ASSERT_EQ(run_to_halt(), Stop::Halt) << int(c.modrm);
        EXPECT_EQ(taken(), 6) << int(c.modrm);
        EXPECT_EQ(cpu.r.sp, 0x1000 - 6) << int(c.modrm);
        EXPECT_EQ(stack_word(0), 0x0010) << int(c.modrm);
        EXPECT_EQ(stack_word(1), kCode) << int(c.modrm);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, EdgeTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Blocks" : "Interpreter"; });

}  // namespace
}  // namespace kmqt::cpu::test
