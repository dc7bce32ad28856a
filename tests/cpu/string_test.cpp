// String instructions and their REP fast paths: copies and fills across pages and segment
// ends, overlap, read-only pages, the A20 mask, faults mid-REP, compares and scans in bulk,
// and pausing for the budget, interrupts and the trap flag with an exact resume.
#include <numeric>
#include <vector>

#include "platform/cpu/alu.h"

#include "fixture.h"

namespace kmqt::cpu::test {
namespace {

constexpr uint16_t kSrc = 0x4000, kDst = 0x6000;

class StringTest : public CpuTest {
protected:
    void SetUp() override {
        CpuTest::SetUp();
        cpu.r.ds = kSrc;
        cpu.r.es = kDst;
        for (uint32_t i = 0; i < 0x10000; ++i) bus.ram[lin(kSrc, 0) + i] = uint8_t(i * 7 + (i >> 8));
    }
    uint8_t src(uint16_t off) const { return peek(lin(kSrc, off)); }
    uint8_t dst(uint16_t off) const { return peek(lin(kDst, off)); }
};

// Block copies against the element-by-element definition, both directions and widths,
// starting at odd offsets so blocks end mid-page.
struct CopyCase {
    std::string name;
    bool down;
    bool words;
    uint16_t si, di, cx;
    friend std::ostream& operator<<(std::ostream& os, const CopyCase& c) { return os << c.name; }
};
class RepMovsTest : public StringTest, public ::testing::WithParamInterface<CopyCase> {};
TEST_P(RepMovsTest, CopiesLikeOneElementAtATime) {
    const auto& c = GetParam();
    cpu.r.si = c.si;
    cpu.r.di = c.di;
    cpu.r.cx = c.cx;
    cpu.set_flags(c.down ? kDF : 0);
    code({0xF3, uint8_t(c.words ? 0xA5 : 0xA4), 0xF4});
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    unsigned size = c.words ? 2 : 1;
    uint16_t step = c.down ? uint16_t(-size) : uint16_t(size);
    uint16_t s = c.si, d = c.di;
    for (unsigned i = 0; i < c.cx; ++i, s = uint16_t(s + step), d = uint16_t(d + step))
        for (unsigned b = 0; b < size; ++b) ASSERT_EQ(dst(uint16_t(d + b)), src(uint16_t(s + b))) << "element " << i;
    EXPECT_EQ(cpu.r.si, s);
    EXPECT_EQ(cpu.r.di, d);
    EXPECT_EQ(cpu.r.cx, 0);
    EXPECT_EQ(cpu.r.ip, 3);
}
INSTANTIATE_TEST_SUITE_P(Strings, RepMovsTest,
                         ::testing::Values(CopyCase{"BytesUp", false, false, 0x0123, 0x0FFD, 20000},
                                           CopyCase{"BytesDown", true, false, 0xF123, 0xE00D, 20000},
                                           CopyCase{"WordsUp", false, true, 0x0123, 0x0FFD, 10000},
                                           CopyCase{"WordsDown", true, true, 0xF122, 0xE00E, 10000},
                                           CopyCase{"BytesWrapTheSegment", false, false, 0xFFF0, 0xFFE0, 0x40}),
                         [](const auto& info) { return info.param.name; });

// MOVSB onto itself one byte further on spreads the first byte: the classic fill idiom.
TEST_F(StringTest, OverlappingCopyRepeatsThePattern) {
    cpu.r.es = kSrc;
    cpu.r.si = 0x100;
    cpu.r.di = 0x101;
    cpu.r.cx = 5000;
    uint8_t first = src(0x100);
    code({0xF3, 0xA4, 0xF4});
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    for (uint16_t i = 0; i <= 5000; ++i) ASSERT_EQ(src(uint16_t(0x100 + i)), first) << i;
}

TEST_F(StringTest, RepStoswFillsAcrossPages) {
    cpu.r.ax = 0xA55A;
    cpu.r.di = 0x0FF0;
    cpu.r.cx = 3000;
    code({0xF3, 0xAB, 0xF4});
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    for (uint16_t i = 0; i < 3000; ++i) ASSERT_EQ(peek16(lin(kDst, uint16_t(0x0FF0 + 2 * i))), 0xA55A);
    EXPECT_EQ(peek(lin(kDst, uint16_t(0x0FF0 + 6000))), 0);
    EXPECT_EQ(cpu.r.di, 0x0FF0 + 6000);
}

// 286: a word at offset FFFFh faults mid-REP. The faulting element is counted in CX, and so
// is the next one (the loop is running); its index register has already stepped; the pushed
// IP is the REP's first byte.
TEST_F(StringTest, WordAtSegmentEndFaultsMidRep) {
    vector(13, 0x100, {0xF4});
    cpu.r.di = 0xFFF1;
    cpu.r.cx = 16;
    code({0xF3, 0xAB});
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.cs, 0x0500);
    EXPECT_EQ(cpu.r.cx, 16 - 8 - 1);
    EXPECT_EQ(cpu.r.di, 0x0001);
    EXPECT_EQ(stack_word(0), 0);
}

TEST_F(StringTest, ReadOnlyDestinationGoesThroughTheBusInOrder) {
    bus.pages[lin(kDst, 0x1000) >> 12] = 0;
    cpu.r.si = 0x0FF0;
    cpu.r.di = 0x0FF0;
    cpu.r.cx = 0x30;
    code({0xF3, 0xA4, 0xF4});
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    ASSERT_EQ(bus.slow_writes.size(), 0x20u);  // the bytes from 1000h on
    for (unsigned i = 0; i < 0x20; ++i) {
        EXPECT_EQ(bus.slow_writes[i].addr, lin(kDst, uint16_t(0x1000 + i)));
        EXPECT_EQ(bus.slow_writes[i].value, src(uint16_t(0x1000 + i)));
    }
    EXPECT_EQ(dst(0x0FFF), src(0x0FFF));
    EXPECT_EQ(dst(0x1000), 0);
}

// With A20 closed a source at FFFF:0010 and beyond reads the bottom of memory.
TEST_F(StringTest, SourceFollowsTheA20Mask) {
    poke(0x000000, {1, 2, 3, 4});
    poke(0x100000, {9, 9, 9, 9});
    bus.addr_mask = 0xEFFFFF;
    cpu.r.ds = 0xFFFF;
    cpu.r.si = 0x0010;
    cpu.r.di = 0;
    cpu.r.cx = 4;
    code({0xF3, 0xA4, 0xF4});
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(dst(i), i + 1);
}

// A budget spent mid-REP leaves IP on the first prefix and CX counting what is left;
// the next run() resumes, segment override included.
TEST_F(StringTest, BudgetPausesAndResumesWithPrefixes) {
    cpu.r.es = 0x7000;
    cpu.r.si = 0;
    cpu.r.di = 0;
    cpu.r.cx = 40000;
    code({0xF3, 0x2E, 0xA4, 0xF4});  // REP MOVSB from CS:SI
    cpu.r.cs = kSrc;
    cpu.r.ip = 0xFF00;
    poke(lin(kSrc, 0xFF00), {0xF3, 0x2E, 0xA4, 0xF4});
    int runs = 0;
    Stop s;
    while ((s = cpu.run(5000)) == Stop::Budget) {
        ++runs;
        ASSERT_TRUE(cpu.r.ip == 0xFF00 || cpu.r.cx == 0);
    }
    EXPECT_EQ(s, Stop::Halt);
    EXPECT_GT(runs, 10);
    for (uint32_t i = 0; i < 40000; ++i) ASSERT_EQ(peek(lin(0x7000, uint16_t(i))), src(uint16_t(i)));
    EXPECT_EQ(cpu.r.cx, 0);
}

// An interrupt arriving during a long REP is taken between elements and the REP resumes.
TEST_F(StringTest, InterruptIsTakenBetweenElements) {
    vector(0x20, 0x100, {0x43, 0xCF});  // INC BX; IRET
    cpu.r.si = 0;
    cpu.r.di = 0;
    cpu.r.cx = 60000;
    cpu.set_flags(kIF);
    code({0xF3, 0xA4, 0xF4});
    ASSERT_EQ(cpu.run(1000), Stop::Budget);
    uint16_t left = cpu.r.cx;
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 60000);
    bus.irq_pending = true;
    ASSERT_EQ(cpu.run(100), Stop::Budget);
    EXPECT_EQ(bus.acks, 1);
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.bx, 1);
    EXPECT_EQ(cpu.r.cx, 0);
    for (uint32_t i = 0; i < 60000; ++i) ASSERT_EQ(dst(uint16_t(i)), src(uint16_t(i)));
}

// TF: one trap per element, each returning to the REP.
TEST_F(StringTest, TrapFlagStepsEachElement) {
    vector(1, 0x100, {0x43, 0xCF});  // INC BX; IRET
    cpu.r.cx = 5;
    cpu.set_flags(kTF);
    code({0xF3, 0xA4, 0xF4});
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.bx, 5);
    EXPECT_EQ(cpu.r.cx, 0);
}

struct ScanCase {
    std::string name;
    std::vector<uint8_t> code;
    uint16_t cx, si, di;
    bool zf;
    friend std::ostream& operator<<(std::ostream& os, const ScanCase& c) { return os << c.name; }
};
class ScanTest : public StringTest, public ::testing::WithParamInterface<ScanCase> {};
TEST_P(ScanTest, StopsOnTheCondition) {
    const auto& c = GetParam();
    for (uint16_t i = 0; i < 100; ++i) poke(lin(kDst, i), {src(i)});
    poke(lin(kDst, 40), {uint8_t(src(40) ^ 0xFF)});
    cpu.r.al() = src(60);
    cpu.r.cx = 100;
    for (size_t i = 0; i < c.code.size(); ++i) bus.ram[lin(kCode, uint16_t(i))] = c.code[i];
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.cx, c.cx);
    EXPECT_EQ(cpu.r.si, c.si);
    EXPECT_EQ(cpu.r.di, c.di);
    EXPECT_EQ(bool(cpu.flags() & kZF), c.zf);
}
INSTANTIATE_TEST_SUITE_P(
    Strings, ScanTest,
    ::testing::Values(ScanCase{"RepeCmpsbStopsAtDifference", {0xF3, 0xA6, 0xF4}, 59, 41, 41, false},
                      ScanCase{"RepneCmpsbStopsAtEqual", {0xF2, 0xA6, 0xF4}, 99, 1, 1, true},
                      ScanCase{"RepneScasbFindsAl", {0xF2, 0xAE, 0xF4}, 39, 0, 61, true}),
    [](const auto& info) { return info.param.name; });

// REPE/REPNE CMPS and SCAS compare in bulk up to the element that ends the repeat: against the
// element-by-element definition (CX, SI, DI, the flags of the last compare and the REP's
// timing), for both prefixes, both directions and widths, ends early, late, at the last
// element, never, and across pages and the segment's end; and the same run in slices of one
// cycle, which pauses after every element, must end the same.
struct BulkScanCase {
    uint8_t op;   // A6 CMPSB, A7 CMPSW, AE SCASB, AF SCASW
    uint8_t rep;  // F3 REPE, F2 REPNE
    bool down;
    uint16_t si, di, cx;
    int ends_at;  // the element whose compare ends the repeat, -1: none
};

class RepScanTest : public StringTest {
protected:
    // Lays out ES:DI (and DS:SI) so that element `ends_at` is the first to end the repeat.
    void lay_out(const BulkScanCase& c) {
        const bool words = c.op & 1, cmps = c.op < 0xA8, repe = c.rep == 0xF3;
        const unsigned size = words ? 2 : 1;
        const uint16_t step = c.down ? uint16_t(-size) : uint16_t(size);
        cpu.r.ax = 0x3C5A;
        uint16_t s = c.si, d = c.di;
        for (int i = 0; i < int(c.cx); ++i, s = uint16_t(s + step), d = uint16_t(d + step)) {
            bool equal = (i == c.ends_at) != repe;  // REPE runs on equal pairs, REPNE on unequal
            for (unsigned b = 0; b < size; ++b) {
                uint8_t v = cmps ? uint8_t(i * 13 + b) : uint8_t(cpu.r.ax >> (8 * b));
                if (cmps) poke(lin(kSrc, uint16_t(s + b)), {v});
                poke(lin(kDst, uint16_t(d + b)), {uint8_t(equal ? v : v ^ (b + 1 == size ? 0x80 : 0x01))});
            }
        }
    }
    struct Expected {
        uint16_t cx, si, di, flags;
    };
    Expected reference(const BulkScanCase& c) {
        const bool words = c.op & 1, cmps = c.op < 0xA8, repe = c.rep == 0xF3;
        const unsigned size = words ? 2 : 1;
        const uint16_t step = c.down ? uint16_t(-size) : uint16_t(size);
        Expected e{c.cx, c.si, c.di, uint16_t(cpu.flags())};
        while (e.cx) {
            auto rd = [&](uint16_t seg, uint16_t off) {
                return words ? peek16(lin(seg, off)) : uint16_t(peek(lin(seg, off)));
            };
            uint16_t a = cmps ? rd(kSrc, e.si) : uint16_t(words ? cpu.r.ax : cpu.r.ax & 0xFF);
            uint16_t b = rd(kDst, e.di);
            LazyFlags f = words ? alu::sub<uint16_t>(a, b, 0).f : alu::sub<uint8_t>(uint8_t(a), uint8_t(b), 0).f;
            e.flags = uint16_t((e.flags & ~0x8D5) | f.word());
            if (cmps) e.si = uint16_t(e.si + step);
            e.di = uint16_t(e.di + step);
            --e.cx;
            if (f.zf() != repe) break;
        }
        return e;
    }
};

TEST_F(RepScanTest, ComparesLikeOneElementAtATime) {
    std::vector<BulkScanCase> cases;
    for (uint8_t op : {0xA6, 0xA7, 0xAE, 0xAF})
        for (uint8_t rep : {0xF3, 0xF2})
            for (bool down : {false, true}) {
                uint16_t si = down ? 0x8FF0 : 0x0FF5, di = down ? 0x7FF1 : 0x2FEC;  // across a page
                for (int ends : {0, 1, 5, 8, 9, 16, 299, -1}) cases.push_back({op, rep, down, si, di, 300, ends});
                cases.push_back({op, rep, down, si, di, 1, 0});
                cases.push_back({op, rep, down, si, di, 1, -1});
                // through the segment's end (words even there: one at FFFFh would fault)
                cases.push_back(
                    {op, rep, down, uint16_t(down ? 0x0010 : 0xFFE0), uint16_t(down ? 0x0022 : 0xFFD0), 64, 40});
            }
    for (const BulkScanCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "op " << int(c.op) << " rep " << int(c.rep) << " down "
                                          << c.down << " cx " << c.cx << std::dec << " ends at " << c.ends_at);
        uint16_t flags[2];
        for (int sliced = 0; sliced < 2; ++sliced) {
            SetUp();
            cpu.set_flags(c.down ? kDF | kCF : kZF);
            lay_out(c);
            Expected want = reference(c);
            cpu.r.si = c.si;
            cpu.r.di = c.di;
            cpu.r.cx = c.cx;
            code({c.rep, c.op, 0xF4});
            const uint64_t start = cpu.cycles();
            Stop s = Stop::Budget;
            for (int k = 0; k < 20000 && s == Stop::Budget; ++k) s = cpu.run(sliced ? 1 : 1000000);
            ASSERT_EQ(s, Stop::Halt);
            EXPECT_EQ(cpu.r.cx, want.cx);
            EXPECT_EQ(cpu.r.si, want.si);
            EXPECT_EQ(cpu.r.di, want.di);
            EXPECT_EQ(cpu.flags() & 0x8D5, want.flags & 0x8D5);
            EXPECT_EQ(cpu.r.ip, 3);
            if (!sliced) {  // setup, each element, the HLT
                const unsigned each = c.op < 0xA8 ? 9 : 8;
                EXPECT_EQ(cpu.cycles() - start, 5u + each * (c.cx - want.cx) + 2u);
            }
            flags[sliced] = cpu.flags();
        }
        EXPECT_EQ(flags[0], flags[1]);
    }
}

// Where the host cuts the run (a budget spent in the middle of a REP) does not show in the
// cycles: a REP paused and taken up again costs what one run whole does, in each form.
TEST(StringTiming, APausedRepCostsWhatAWholeOneDoes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
    } cases[] = {
        {"REP LODSB", {0xB9, 0xE8, 0x03, 0xF3, 0xAC, 0xF4}},
        {"REP MOVSW", {0xB9, 0xE8, 0x03, 0xF3, 0xA5, 0xF4}},
        {"REP STOSB", {0xB9, 0xE8, 0x03, 0xF3, 0xAA, 0xF4}},
        {"REPE CMPSB", {0xB9, 0xE8, 0x03, 0xF3, 0xA6, 0xF4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t cycles[2] = {};
        for (int cut = 0; cut < 2; ++cut) {
            TestBus bus;
            Cpu cpu(bus);
            cpu.reset();
            cpu.r.cs = 0x1000;
            cpu.r.ip = 0;
            cpu.r.ss = 0x2000;
            cpu.r.sp = 0x1000;
            cpu.r.ds = 0x3000;
            cpu.r.es = 0x4000;
            for (size_t i = 0; i < c.code.size(); ++i) bus.ram[0x10000 + i] = c.code[i];
            Stop s = Stop::Budget;
            for (int n = 0; n < 100000 && s == Stop::Budget; ++n) s = cpu.run(cut ? 37 : 1'000'000);
            ASSERT_EQ(s, Stop::Halt);
            EXPECT_EQ(cpu.r.cx, 0);
            cycles[cut] = cpu.cycles();
        }
        EXPECT_EQ(cycles[1], cycles[0]);
    }
}

}  // namespace
}  // namespace kmqt::cpu::test
