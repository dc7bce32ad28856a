// The core's debugging hooks, with decoded blocks and without: breakpoints by linear address
// (whatever segment:offset reaches them, in code already decoded, at an interrupt handler), only
// the pages holding them looked at, and a tracer told of every instruction, interrupt and
// exception without changing what runs.
#include <cstring>
#include <vector>

#include "fixture.h"

namespace kmqt::cpu::test {
namespace {

class DebugTest : public CpuTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        CpuTest::SetUp();
        cpu.set_decoded_blocks(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, DebugTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Blocks" : "Interpreter"; });

TEST_P(DebugTest, BreakpointStopsBeforeItsInstructionAndAStepRunsIt) {
    code({0x40, 0x40, 0x40, 0xF4});  // INC AX x3; HLT
    cpu.set_breakpoint(lin(kCode, 2), true);
    EXPECT_TRUE(cpu.breakpoint_at(lin(kCode, 2)));
    EXPECT_FALSE(cpu.breakpoint_at(lin(kCode, 1)));
    ASSERT_EQ(cpu.run(1000), Stop::Breakpoint);
    EXPECT_EQ(cpu.r.ip, 2);
    EXPECT_EQ(cpu.r.ax, 2);
    EXPECT_EQ(cpu.instructions(), 2u);
    // Still there: run() stops again before running anything.
    ASSERT_EQ(cpu.run(1000), Stop::Breakpoint);
    EXPECT_EQ(cpu.r.ax, 2);
    EXPECT_EQ(cpu.step(), Stop::Budget);
    EXPECT_EQ(cpu.r.ax, 3);
    EXPECT_EQ(cpu.run(1000), Stop::Halt);
}

TEST_P(DebugTest, AnySegmentOffsetPairReachesTheLinearAddress) {
    // JMP FAR (kCode+1):0002h, the same linear address as kCode:0012h.
    code({0xEA, 0x02, 0x00, uint8_t(kCode + 1), uint8_t((kCode + 1) >> 8)});
    poke(lin(kCode, 0x12), {0x43, 0xF4});  // INC BX; HLT
    cpu.set_breakpoint(lin(kCode, 0x12), true);
    ASSERT_EQ(cpu.run(1000), Stop::Breakpoint);
    EXPECT_EQ(cpu.r.cs, kCode + 1);
    EXPECT_EQ(cpu.r.ip, 2);
    EXPECT_EQ(cpu.r.bx, 0);
}

// A loop that has run as decoded blocks: a breakpoint set in it stops every time round.
TEST_P(DebugTest, BreakpointInCodeAlreadyDecodedStopsEachTimeRound) {
    code({0xB9, 0xE8, 0x03,  // 0: MOV CX, 1000
          0x40,              // 3: INC AX
          0x43,              // 4: INC BX
          0xE2, 0xFC,        // 5: LOOP 3
          0xF4});            // 7: HLT
    ASSERT_EQ(cpu.run(2000), Stop::Budget);
    ASSERT_GT(cpu.r.ax, 10);
    // Rounds still to pass INC BX: CX counts the current one until its LOOP has run.
    const int left = cpu.r.cx - (cpu.r.ip == 5 ? 1 : 0);
    cpu.set_breakpoint(lin(kCode, 4), true);
    int hits = 0;
    while (cpu.run(1'000'000) == Stop::Breakpoint) {
        ++hits;
        EXPECT_EQ(cpu.r.ip, 4);
        EXPECT_EQ(cpu.r.ax, cpu.r.bx + 1);
        cpu.step();
    }
    EXPECT_EQ(cpu.r.ip, 8);
    EXPECT_EQ(hits, left);
    EXPECT_EQ(cpu.r.ax, 1000);
    EXPECT_EQ(cpu.r.bx, 1000);
}

// A loop in one page calling a routine in another: once the blocks are linked, a breakpoint
// set in the routine's page still stops every call (host writes reported, as the PC's are, so
// no new run by itself has blocks checked again).
TEST_P(DebugTest, BreakpointInALinkedBlockOfAnotherPageStopsEachCall) {
    cpu.set_host_writes_reported(true);
    code({0xB9, 0x64, 0x00,            // 0: MOV CX, 100
          0xE8, 0xFD, 0x1F,            // 3: CALL 2003h (the next page)
          0xE2, 0xFB,                  // 6: LOOP 3
          0xF4});                      // 8: HLT
    poke(lin(kCode, 0x2003), {0x40,    // INC AX
                              0x43,    // INC BX
                              0xC3});  // RET
    ASSERT_EQ(cpu.run(600), Stop::Budget);
    ASSERT_GT(cpu.r.ax, 5);
    const int calls_left = 100 - cpu.r.bx;
    cpu.set_breakpoint(lin(kCode, 0x2004), true);
    int hits = 0;
    while (cpu.run(1'000'000) == Stop::Breakpoint) {
        ++hits;
        EXPECT_EQ(cpu.r.ip, 0x2004);
        cpu.step();
    }
    EXPECT_EQ(cpu.r.ax, 100);
    EXPECT_EQ(cpu.r.bx, 100);
    EXPECT_EQ(hits, calls_left);
}

TEST_P(DebugTest, OnlyThePagesHoldingBreakpointsAreLookedAt) {
    code({0xB9, 0xE8, 0x03, 0x40, 0xE2, 0xFD, 0xF4});  // MOV CX, 1000; L: INC AX; LOOP L; HLT
    cpu.set_breakpoint(lin(kData, 0), true);           // a page the code never runs in
    ASSERT_EQ(cpu.run(1'000'000), Stop::Halt);
    EXPECT_EQ(cpu.r.ax, 1000);
    EXPECT_EQ(cpu.block_stats().breakpoint_looks, 0u);

    SetUp();
    cpu.set_breakpoint(lin(kData, 0), true);
    cpu.set_breakpoint(lin(kCode, 0x100), true);  // the code's page, not on its path
    ASSERT_EQ(cpu.run(1'000'000), Stop::Halt);
    EXPECT_EQ(cpu.r.ax, 1000);
    EXPECT_GE(cpu.block_stats().breakpoint_looks, 2000u);

    SetUp();
    cpu.clear_breakpoints();
    uint64_t looks = cpu.block_stats().breakpoint_looks;
    ASSERT_EQ(cpu.run(1'000'000), Stop::Halt);
    EXPECT_EQ(cpu.block_stats().breakpoint_looks, looks);
}

TEST_P(DebugTest, BreakpointAtAnInterruptHandlerStopsAfterTheDelivery) {
    vector(0x20, 0x0100, {0x43, 0xCF});  // INC BX; IRET
    code({0xFB, 0x90, 0x90, 0xF4});      // STI; NOP; NOP; HLT
    bus.irq_pending = true;
    cpu.set_breakpoint(lin(0x0500, 0x0100), true);
    ASSERT_EQ(cpu.run(1000), Stop::Breakpoint);
    EXPECT_EQ(cpu.r.cs, 0x0500);
    EXPECT_EQ(cpu.r.ip, 0x0100);
    EXPECT_EQ(bus.acks, 1);
    EXPECT_EQ(cpu.r.bx, 0);
    cpu.set_breakpoint(lin(0x0500, 0x0100), false);
    EXPECT_EQ(cpu.run(1000), Stop::Halt);
    EXPECT_EQ(cpu.r.bx, 1);
}

struct Seen {
    Tracer::Event event;
    uint8_t vector;
    uint16_t cs, ip;
    bool operator==(const Seen&) const = default;
};

class Recorder final : public Tracer {
public:
    void step(const Cpu& c, Event e, uint8_t v) override {
        seen.push_back({e, e == Event::Instruction ? uint8_t(0) : v, c.r.cs, c.r.ip});
        if (leave_after && seen.size() == leave_after) cpu->set_tracer(nullptr);
    }
    std::vector<Seen> seen;
    size_t leave_after = 0;
    Cpu* cpu = nullptr;
};

// An INT n, a hardware interrupt after STI's shadow, a divide error and its handler.
void traced_program(TestBus& bus, Cpu& cpu) {
    auto put = [&](uint32_t a, std::initializer_list<uint8_t> b) {
        for (uint8_t x : b) bus.ram[a++] = x;
    };
    auto vec = [&](uint8_t v, uint16_t off) { put(4u * v, {uint8_t(off), uint8_t(off >> 8), 0x00, 0x05}); };
    vec(0x21, 0x10);
    put(0x5010, {0xCF});  // IRET
    vec(0x20, 0x30);
    put(0x5030, {0xCF});  // IRET
    vec(0x00, 0x20);
    put(0x5020, {0x5B, 0x83, 0xC3, 0x02, 0x53, 0xCF});  // POP BX; ADD BX, 2; PUSH BX; IRET
    put(0x10000, {0xB8, 0x01, 0x00,                     // 0: MOV AX, 1
                  0xCD, 0x21,                           // 3: INT 21h
                  0xE6, 0x40,                           // 5: OUT 40h, AL: raises INTR
                  0xFB,                                 // 7: STI
                  0x90,                                 // 8: NOP
                  0x31, 0xC9,                           // 9: XOR CX, CX
                  0xF6, 0xF1,                           // B: DIV CL
                  0xF4});                               // D: HLT
    bus.on_out = [&bus](uint16_t, uint8_t) { bus.irq_pending = true; };
    cpu.r.cs = 0x1000;
    cpu.r.ip = 0;
}

TEST_P(DebugTest, TracerIsToldOfEveryStepAndChangesNothing) {
    traced_program(bus, cpu);
    Recorder rec;
    cpu.set_tracer(&rec);
    ASSERT_EQ(cpu.run(100000), Stop::Halt);
    using E = Tracer::Event;
    const std::vector<Seen> want = {
        {E::Instruction, 0, 0x1000, 0x0000},  {E::Instruction, 0, 0x1000, 0x0003},  {E::Instruction, 0, 0x0500, 0x0010},
        {E::Instruction, 0, 0x1000, 0x0005},  {E::Instruction, 0, 0x1000, 0x0007},  {E::Instruction, 0, 0x1000, 0x0008},
        {E::Interrupt, 0x20, 0x0500, 0x0030}, {E::Instruction, 0, 0x0500, 0x0030},  {E::Instruction, 0, 0x1000, 0x0009},
        {E::Instruction, 0, 0x1000, 0x000B},  {E::Exception, 0x00, 0x0500, 0x0020}, {E::Instruction, 0, 0x0500, 0x0020},
        {E::Instruction, 0, 0x0500, 0x0021},  {E::Instruction, 0, 0x0500, 0x0024},  {E::Instruction, 0, 0x0500, 0x0025},
        {E::Instruction, 0, 0x1000, 0x000D}};
    EXPECT_EQ(rec.seen, want);
    const Registers traced = cpu.r;
    const uint64_t cycles = cpu.cycles(), count = cpu.instructions();
    EXPECT_EQ(count, 14u);

    SetUp();
    bus.irq_pending = false;
    traced_program(bus, cpu);
    cpu.set_tracer(nullptr);
    ASSERT_EQ(cpu.run(100000), Stop::Halt);
    EXPECT_EQ(std::memcmp(&cpu.r, &traced, sizeof traced), 0);
    EXPECT_EQ(cpu.cycles() - cycles, cycles) << "the same cycles again, from the first run's count";
    EXPECT_EQ(cpu.instructions() - count, count);
}

TEST_P(DebugTest, TracerThatLeavesLetsTheRunGoOn) {
    traced_program(bus, cpu);
    Recorder rec;
    rec.cpu = &cpu;
    rec.leave_after = 3;
    cpu.set_tracer(&rec);
    ASSERT_EQ(cpu.run(100000), Stop::Halt);
    EXPECT_EQ(rec.seen.size(), 3u);
    EXPECT_EQ(cpu.r.ip, 0x0E);
    EXPECT_EQ(cpu.instructions(), 14u);
}

TEST_P(DebugTest, StepsAndBreakpointsWithATracer) {
    traced_program(bus, cpu);
    Recorder rec;
    cpu.set_tracer(&rec);
    cpu.set_breakpoint(lin(0x1000, 0x0009), true);
    ASSERT_EQ(cpu.run(100000), Stop::Breakpoint);
    EXPECT_EQ(cpu.r.ip, 0x0009);
    ASSERT_EQ(rec.seen.size(), 8u);  // the XOR at the breakpoint not yet among them
    EXPECT_EQ(cpu.step(), Stop::Budget);
    ASSERT_EQ(rec.seen.size(), 9u);
    EXPECT_EQ(rec.seen.back().ip, 0x0009);
    EXPECT_EQ(cpu.step(), Stop::Budget);  // DIV CL faults: the handler's address follows
    ASSERT_EQ(rec.seen.size(), 11u);
    EXPECT_EQ(rec.seen.back().event, Tracer::Event::Exception);
    EXPECT_EQ(cpu.run(100000), Stop::Halt);
}

}  // namespace
}  // namespace kmqt::cpu::test
