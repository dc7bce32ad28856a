// Decoded code must never outlive the bytes it came from, and must stop wherever the
// interpreter would: code patched by the guest inside the running block, by the host between
// runs, code under a moved A20 gate, interrupts raised by a store, budgets ending mid-block.
#include "fixture.h"

namespace kmqt::cpu::test {
namespace {

// The 286's six-byte prefetch queue is not modelled: a store into the code that follows
// takes effect for the very next instruction, as it does in the interpreter.
TEST_F(CpuTest, StoreIntoTheNextInstructionIsSeen) {
    cpu.r.ds = kCode;
    code({0xC6, 0x06, 0x06, 0x00, 0x05,  // MOV BYTE [0006h], 5: the immediate below
          0xB0, 0x01,                    // MOV AL, 1
          0xF4});
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.al(), 5);
}

// A loop that rewrites its own ADD immediate each time round: every pass adds the new value.
TEST_F(CpuTest, LoopPatchingItselfRunsThePatchedCode) {
    cpu.r.ds = kCode;
    code({0xB9, 0x05, 0x00,        // 0: MOV CX, 5
          0xFE, 0x06, 0x0A, 0x00,  // 3: INC BYTE [000Ah]: the immediate at 9+1
          0x90, 0x90,              // 7: NOP NOP
          0x05, 0x00, 0x00,        // 9: ADD AX, 0000h
          0xE2, 0xF5,              // C: LOOP 3
          0xF4});
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.ax, 1 + 2 + 3 + 4 + 5);
}

TEST_F(CpuTest, CodeChangedByTheHostBetweenRunsIsSeen) {
    code({0x40,          // INC AX
          0xEB, 0xFD});  // JMP 0
    EXPECT_EQ(cpu.run(1000), Stop::Budget);
    EXPECT_GT(cpu.r.ax, 0);
    poke(lin(kCode, 0), {0x43});  // INC BX
    uint16_t ax = cpu.r.ax;
    EXPECT_EQ(cpu.run(1000), Stop::Budget);
    EXPECT_EQ(cpu.r.ax, ax);
    EXPECT_GT(cpu.r.bx, 0);
}

// Host code that reports its writes keeps blocks trusted across runs; what it reports
// written is checked again, what it wrote elsewhere costs nothing.
TEST_F(CpuTest, CodeChangedByTheHostAndReportedIsSeen) {
    cpu.set_host_writes_reported(true);
    code({0x40,          // INC AX
          0xEB, 0xFD});  // JMP 0
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cpu.run(1000), Stop::Budget);
    poke(lin(kData, 0), {0x12});  // data: unreported, and no matter
    cpu.host_wrote(lin(kData, 0), 1);
    uint64_t decodes = cpu.block_stats().decodes;
    EXPECT_EQ(cpu.run(1000), Stop::Budget);
    EXPECT_EQ(cpu.block_stats().decodes, decodes);
    poke(lin(kCode, 0), {0x43});  // INC BX
    cpu.host_wrote(lin(kCode, 0), 1);
    uint16_t ax = cpu.r.ax;
    EXPECT_EQ(cpu.run(1000), Stop::Budget);
    EXPECT_EQ(cpu.r.ax, ax);
    EXPECT_GT(cpu.r.bx, 0);
}

// Flags nobody reads are not computed in a block, but wherever the block may be left they
// are exact: here an ADD whose flags a later CMP would overwrite, but a word at FFFFh faults
// in between and the exception pushes them.
TEST_F(CpuTest, FlagsAreExactWhereABlockFaults) {
    vector(13, 0x100, {0xF4});
    code({0x01, 0xD8,  // ADD AX, BX: 7FFFh + 1
          0x8B, 0x0C,  // MOV CX, [SI]: SI = FFFFh, #13
          0x39, 0xC0,  // CMP AX, AX
          0xF4});
    for (int pass = 0; pass < 3; ++pass) {  // interpreted first, then as a block
        SetUp();
        cpu.r.ax = 0x7FFF;
        cpu.r.bx = 1;
        cpu.r.si = 0xFFFF;
        ASSERT_EQ(run_to_halt(), Stop::Halt) << pass;
        EXPECT_EQ(cpu.r.cs, 0x0500) << pass;
        EXPECT_EQ(stack_word(0), 2) << pass;
        EXPECT_EQ(stack_word(2) & (kCF | kPF | kAF | kZF | kSF | kOF), kPF | kAF | kSF | kOF) << pass;
    }
}

// FFFF:0010 is 100000h with the gate open and 000000h with it closed.
TEST_F(CpuTest, CodeFollowsTheA20Gate) {
    poke(0x100000, {0xB0, 0x11, 0xF4});  // MOV AL, 11h; HLT
    poke(0x000000, {0xB0, 0x22, 0xF4});  // MOV AL, 22h; HLT
    for (auto [mask, want] : {std::pair{0xFFFFFFu, 0x11}, std::pair{0xEFFFFFu, 0x22}, std::pair{0xFFFFFFu, 0x11}}) {
        SetUp();
        cpu.r.cs = 0xFFFF;
        cpu.r.ip = 0x0010;
        bus.addr_mask = mask;
        EXPECT_EQ(run_to_halt(), Stop::Halt);
        EXPECT_EQ(cpu.r.al(), want) << std::hex << mask;
    }
}

// A device that raises INTR when written to gets its interrupt right after the store, even in
// the middle of a straight run of instructions.
TEST_F(CpuTest, InterruptRaisedByAStoreIsTakenAfterIt) {
    vector(0x20, 0x100, {0xF4});
    bus.pages[lin(kData, 0) >> 12] = 0;
    bus.on_slow_write = [&](uint32_t, uint8_t) { bus.irq_pending = true; };
    cpu.set_flags(kIF);
    code({0x40,                      // 0: INC AX
          0xA2, 0x00, 0x00,          // 1: MOV [0], AL
          0x40, 0x40, 0x40, 0xF4});  // 4: INC AX x3
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.cs, 0x0500);
    EXPECT_EQ(stack_word(0), 4);
    EXPECT_EQ(cpu.r.ax, 1);
}

// Budgets end between instructions of a block, and resuming there gives the same result,
// instruction count and cycle count as one long run.
TEST_F(CpuTest, BudgetEndsMidBlockAndResumes) {
    std::vector<uint8_t> prog;
    for (int i = 0; i < 20; ++i) prog.insert(prog.end(), {0x05, 0x01, 0x00});  // ADD AX, 1
    prog.push_back(0xF4);
    for (size_t i = 0; i < prog.size(); ++i) bus.ram[lin(kCode, uint16_t(i))] = prog[i];
    int runs = 0;
    while (cpu.run(7) == Stop::Budget) ++runs;
    EXPECT_EQ(cpu.r.ax, 20);
    EXPECT_GE(runs, 5);  // three ADDs per run of 7 cycles
    EXPECT_EQ(cpu.instructions(), 21u);
    EXPECT_EQ(cpu.cycles(), 20u * 3 + 2);
}

// instructions() and cycles() over a loop: MOV, then ten ADD and LOOP, then HLT.
TEST_F(CpuTest, CountsInstructionsAndCycles) {
    code({0xB9, 0x0A, 0x00,  // MOV CX, 10        2
          0x01, 0xD8,        // ADD AX, BX        2 each
          0xE2, 0xFC,        // LOOP              9 taken, 4 not
          0xF4});            // HLT               2
    cpu.r.bx = 3;
    ASSERT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.ax, 30);
    EXPECT_EQ(cpu.instructions(), 1u + 20u + 1u);
    EXPECT_EQ(cpu.cycles(), 2u + 10 * 2 + 9 * 9 + 4 + 2);
}

// Self-modifying code: a loop rewriting its own ADD immediate each time round. After a few
// decodes its page is left to the interpreter, so it costs what the interpreter costs (the
// timed side is cpu-bench's smc workload); the result is the same either way.
TEST_F(CpuTest, CodeThatKeepsChangingFallsBackToTheInterpreter) {
    cpu.r.ds = kCode;
    code({0xBE, 0xC8, 0x00,        // 0: MOV SI, 200
          0xB9, 0xE8, 0x03,        // 3: MOV CX, 1000
          0xFE, 0x06, 0x0D, 0x00,  // 6: INC BYTE [000Dh]: the immediate at C+1
          0x90, 0x90,              // A: NOP NOP
          0x05, 0x00, 0x00,        // C: ADD AX, 0000h
          0xE2, 0xF5,              // F: LOOP 6
          0x4E,                    // 11: DEC SI
          0x75, 0xEF,              // 12: JNZ 3
          0xF4});
    ASSERT_EQ(cpu.run(int64_t(1) << 32), Stop::Halt);
    // 200 rounds of 1000 passes, the immediate running 1, 2, ... 255, 0, 1, ... (mod 256).
    uint32_t sum = 0;
    for (uint32_t i = 1; i <= 200000; ++i) sum += i & 0xFF;
    EXPECT_EQ(cpu.r.ax, uint16_t(sum));
    const BlockStats& s = cpu.block_stats();
    EXPECT_LT(s.decodes, 200u);        // not one per pass
    EXPECT_GT(s.smc_fallbacks, 100u);  // runs of the interpreter, each of some 100 instructions
}

// Code that stopped changing runs as blocks again.
TEST_F(CpuTest, CodeThatStopsChangingRunsAsBlocksAgain) {
    cpu.r.ds = kCode;
    code({0xB9, 0x10, 0x00,        // 0: MOV CX, 16
          0xFE, 0x06, 0x0A, 0x00,  // 3: INC BYTE [000Ah]
          0x90, 0x90,              // 7: NOP NOP
          0x05, 0x00, 0x00,        // 9: ADD AX, 0000h
          0xE2, 0xF5,              // C: LOOP 3
          0x43,                    // E: INC BX
          0xEB, 0xFD});            // F: JMP E: a plain loop from here on
    EXPECT_EQ(cpu.run(2000000), Stop::Budget);
    BlockStats first = cpu.block_stats();
    EXPECT_GT(first.smc_fallbacks, 0u);
    EXPECT_EQ(cpu.run(2000000), Stop::Budget);  // some 400,000 instructions more
    EXPECT_EQ(cpu.block_stats().smc_fallbacks, first.smc_fallbacks);
    EXPECT_EQ(cpu.block_stats().decodes, first.decodes);
}

}  // namespace
}  // namespace kmqt::cpu::test
