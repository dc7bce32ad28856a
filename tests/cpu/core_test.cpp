// The core's contract with its host: reset, budgets, halting, host calls, hardware
// interrupts and their shadows, the trap flag, and the 286 exceptions the PC relies on.
#include "fixture.h"

namespace kmqt::cpu::test {
namespace {

TEST_F(CpuTest, ResetState) {
    cpu.r.ax = 0x1234;
    cpu.set_flags(0x0FD5);
    cpu.reset();
    EXPECT_EQ(cpu.r.cs, 0xF000);
    EXPECT_EQ(cpu.r.ip, 0xFFF0);
    EXPECT_EQ(cpu.r.ax, 0);
    EXPECT_EQ(cpu.flags(), 0x0002);
    EXPECT_EQ(cpu.msw(), 0xFFF0);
}

// Every combination of the six arithmetic flags survives set_flags()/flags(), including those
// no single result produces (ZF with SF, ZF without PF), plus TF IF DF; bits 12-15 never stick.
TEST_F(CpuTest, FlagsRoundTripEveryCombination) {
    const uint16_t arith[] = {kCF, kPF, kAF, kZF, kSF, kOF};
    for (unsigned bits = 0; bits < 64; ++bits) {
        uint16_t v = 0xF000 | kIF | kDF;
        for (unsigned i = 0; i < 6; ++i)
            if (bits >> i & 1) v |= arith[i];
        cpu.set_flags(v);
        EXPECT_EQ(cpu.flags(), (v & 0x0FFF) | 2) << std::hex << v;
    }
}

// PUSHF/POPF through the guest: the lazy flags after POPF and after an ALU op read back right.
TEST_F(CpuTest, PopfClearsHighBitsAndKeepsArithmeticFlags) {
    code({0x68, 0xD5, 0xFE,  // PUSH FED5h: all but TF, bits 12-15 too
          0x9D,              // POPF
          0x9C,              // PUSHF
          0xF4});
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(stack_word(0), 0x0ED7);
}

TEST_F(CpuTest, BudgetIsSpentAndResumes) {
    code({0xEB, 0xFE});  // JMP $
    EXPECT_EQ(cpu.run(1000), Stop::Budget);
    uint64_t c = cpu.cycles();
    EXPECT_GE(c, 1000u);
    EXPECT_LT(c, 1020u);
    EXPECT_EQ(cpu.run(500), Stop::Budget);
    EXPECT_GE(cpu.cycles(), c + 500);
    EXPECT_EQ(cpu.r.ip, 0);
}

TEST_F(CpuTest, HostCallInsideWindowStops) {
    uint32_t at = lin(kCode, 0);
    cpu.set_host_call_window(at, at + 16);
    code({0x0F, 0xFF, 0x34, 0x12, 0xF4});
    EXPECT_EQ(cpu.run(1000), Stop::HostCall);
    EXPECT_EQ(cpu.host_call(), 0x1234);
    EXPECT_EQ(cpu.r.ip, 4);
    EXPECT_EQ(cpu.run(1000), Stop::Halt);
}

TEST_F(CpuTest, HostCallOutsideWindowIsInvalidOpcode) {
    cpu.set_host_call_window(0xF0000, 0xF0100);
    vector(6, 0x100, {0xF4});
    code({0x0F, 0xFF, 0x34, 0x12});
    EXPECT_EQ(cpu.run(1000), Stop::Halt);
    EXPECT_EQ(cpu.r.cs, 0x0500);
    EXPECT_EQ(stack_word(0), 0);  // #6 pushes the address of the 0Fh
}

TEST_F(CpuTest, HaltWaitsForAnInterrupt) {
    vector(0x20, 0x100, {0xF4});
    code({0xF4});
    EXPECT_EQ(cpu.run(1000), Stop::Halt);
    EXPECT_TRUE(cpu.halted());
    EXPECT_EQ(cpu.r.ip, 1);
    uint64_t c = cpu.cycles();
    EXPECT_EQ(cpu.run(1000), Stop::Halt);  // nothing pending: no budget burnt
    EXPECT_EQ(cpu.cycles(), c);
    bus.irq_pending = true;  // IF is clear: still halted
    EXPECT_EQ(cpu.run(1000), Stop::Halt);
    EXPECT_EQ(bus.acks, 0);
    cpu.set_flags(kIF);
    EXPECT_EQ(cpu.run(1000), Stop::Halt);  // the handler's own HLT
    EXPECT_EQ(bus.acks, 1);
    EXPECT_EQ(cpu.r.cs, 0x0500);
    EXPECT_EQ(stack_word(0), 1);  // returns past the first HLT
}

TEST_F(CpuTest, InterruptAndIretRoundTrip) {
    vector(0x21, 0x200, {0x40, 0xCF});  // INC AX; IRET
    code({0xCD, 0x21, 0xF4});
    cpu.set_flags(kIF | kCF);
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.ax, 1);
    EXPECT_EQ(cpu.r.cs, kCode);
    EXPECT_EQ(cpu.r.ip, 3);
    EXPECT_EQ(cpu.r.sp, 0x1000);
    EXPECT_EQ(cpu.flags(), kIF | kCF | 2);
}

// A device raising INTR from an OUT gets its interrupt before the next instruction.
// INT into a handler that is a host-call stub: the call is taken with the interrupt frame
// in place and IP past the stub, two instructions counted. Under TF the trap comes first.
TEST_F(CpuTest, IntIntoHostCallStubStopsWithTheCall) {
    vector(0x80, 0x100, {0x0F, 0xFF, 0x42, 0x00, 0xCF});  // host call 42h; IRET
    cpu.set_host_call_window(lin(0x0500, 0x100), lin(0x0500, 0x104));
    code({0xCD, 0x80, 0xF4});
    EXPECT_EQ(cpu.run(1000), Stop::HostCall);
    EXPECT_EQ(cpu.host_call(), 0x42);
    EXPECT_EQ(cpu.r.cs, 0x0500);
    EXPECT_EQ(cpu.r.ip, 0x104);
    EXPECT_EQ(stack_word(0), 2);
    EXPECT_EQ(cpu.instructions(), 2u);
    EXPECT_EQ(cpu.run(1000), Stop::Halt);
    EXPECT_EQ(cpu.r.ip, 3);
}

TEST_F(CpuTest, TrapBeforeAHostCallStubIsTakenFirst) {
    vector(0x80, 0x100, {0x0F, 0xFF, 0x42, 0x00, 0xCF});
    vector(1, 0x200, {0xF4});
    cpu.set_host_call_window(lin(0x0500, 0x100), lin(0x0500, 0x104));
    cpu.set_flags(kTF);
    code({0xCD, 0x80});
    EXPECT_EQ(cpu.run(1000), Stop::Halt);
    EXPECT_EQ(cpu.r.ip, 0x201);       // in the trap handler
    EXPECT_EQ(stack_word(0), 0x100);  // which interrupted the stub before its first byte
}

// IRET that sets IF with INTR already up: the interrupt comes before the next instruction.
TEST_F(CpuTest, IretEnablingInterruptsTakesThePendingOne) {
    vector(0x21, 0x200, {0xE6, 0x99, 0xCF});  // OUT 99h, AL (raises INTR); IRET
    vector(0x20, 0x100, {0xF4});
    code({0xCD, 0x21, 0x40, 0xF4});  // INT 21h; INC AX
    cpu.set_flags(kIF);
    bus.on_out = [&](uint16_t, uint8_t) { bus.irq_pending = true; };
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.cs, 0x0500);
    EXPECT_EQ(cpu.r.ax, 0);
    EXPECT_EQ(stack_word(0), 2);  // right after the INT 21h returned
}

TEST_F(CpuTest, OutRaisingInterruptIsTakenAtOnce) {
    vector(0x20, 0x100, {0xF4});
    bus.on_out = [&](uint16_t, uint8_t) { bus.irq_pending = true; };
    code({0xE6, 0x20, 0x40, 0x40, 0xF4});  // OUT 20h, AL; INC AX; INC AX
    cpu.set_flags(kIF);
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.ax, 0);
    EXPECT_EQ(stack_word(0), 2);
}

// After STI, after MOV SS and after POP SS the next instruction runs before INTR is taken.
struct ShadowCase {
    friend std::ostream& operator<<(std::ostream& os, const ShadowCase& c) { return os << c.name; }
    std::string name;
    std::vector<uint8_t> code;
    uint16_t pushed_ip;
};
class ShadowTest : public CpuTest, public ::testing::WithParamInterface<ShadowCase> {};
TEST_P(ShadowTest, NextInstructionRunsFirst) {
    vector(0x20, 0x100, {0xF4});
    const auto& c = GetParam();
    for (size_t i = 0; i < c.code.size(); ++i) bus.ram[lin(kCode, uint16_t(i))] = c.code[i];
    bus.irq_pending = true;
    cpu.r.ax = kStack;
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.cs, 0x0500) << c.name;
    EXPECT_EQ(stack_word(0), c.pushed_ip) << c.name;
}
INSTANTIATE_TEST_SUITE_P(
    Core, ShadowTest,
    ::testing::Values(ShadowCase{"Sti", {0xFB, 0x40, 0x40, 0xF4}, 2},                 // STI; INC; INC
                      ShadowCase{"MovSs", {0xFB, 0x8E, 0xD0, 0x40, 0x40, 0xF4}, 4},   // STI; MOV SS,AX
                      ShadowCase{"PopSs", {0x50, 0xFB, 0x17, 0x40, 0x40, 0xF4}, 4}),  // PUSH; STI; POP SS
    [](const auto& info) { return info.param.name; });

// TF: the trap follows each instruction that began with TF set; POPF that sets TF traps only
// after the next instruction.
TEST_F(CpuTest, TrapFlagSingleSteps) {
    vector(1, 0x100, {0x43, 0xCF});  // INC BX; IRET: counts traps
    code({0x68, 0x00, 0x01,          // PUSH 0100h
          0x9D,                      // POPF: TF on
          0x40, 0x40, 0x40,          // INC AX x3
          0xF4});
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.ax, 3);
    EXPECT_EQ(cpu.r.bx, 3);  // once after each INC; POPF began with TF clear
}

TEST_F(CpuTest, RequestExitFromDeviceStopsAtBoundary) {
    bus.on_out = [&](uint16_t, uint8_t) { cpu.request_exit(); };
    code({0xE6, 0x80, 0x40, 0xEB, 0xFE});  // OUT 80h, AL; INC AX; JMP $
    EXPECT_EQ(cpu.run(1000000), Stop::Budget);
    EXPECT_EQ(cpu.r.ip, 2);
    EXPECT_EQ(cpu.r.ax, 0);
    EXPECT_LT(cpu.cycles(), 100u);
}

// 286 exception frames: faults push the faulting instruction's address.
struct FaultCase {
    friend std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }
    const char* name;
    std::vector<uint8_t> code;
    uint8_t vector;
    uint16_t pushed_ip;
};
class FaultTest : public CpuTest, public ::testing::WithParamInterface<FaultCase> {};
TEST_P(FaultTest, PushesFaultingAddress) {
    const auto& c = GetParam();
    vector(c.vector, 0x300, {0xF4});
    for (size_t i = 0; i < c.code.size(); ++i) bus.ram[lin(kCode, uint16_t(0x10 + i))] = c.code[i];
    cpu.r.ip = 0x10;
    cpu.r.si = 0xFFFF;
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.cs, 0x0500) << c.name;
    EXPECT_EQ(stack_word(0), c.pushed_ip) << c.name;
}
INSTANTIATE_TEST_SUITE_P(
    Core, FaultTest,
    ::testing::Values(FaultCase{"DivideByZero", {0xF6, 0xF3}, 0, 0x10},         // DIV BL
                      FaultCase{"WordAtFFFF", {0x26, 0x8B, 0x04}, 13, 0x10},    // MOV AX,ES:[SI]
                      FaultCase{"InvalidOpcode", {0x90, 0x63, 0xC0}, 6, 0x11},  // NOP; ARPL
                      FaultCase{
                          "ElevenBytes", {0x26, 0x26, 0x26, 0x26, 0x26, 0xC7, 0x84, 0x00, 0x10, 0x34, 0x12}, 13, 0x10},
                      FaultCase{"Into", {0xB0, 0x7F, 0x04, 0x01, 0xCE}, 4, 0x15},  // overflow; INTO
                      FaultCase{"Bound", {0x62, 0x36, 0x00, 0x00}, 5, 0x10}),      // SI=-1 vs 0..0
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CpuTest, PushSpPushesValueBeforeThePush) {
    code({0x54, 0xF4});  // PUSH SP
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(stack_word(0), 0x1000);
}

TEST_F(CpuTest, VectorBeyondIdtLimitShutsDown) {
    poke(lin(kData, 0), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // limit 0, base 0
    code({0x0F, 0x01, 0x1E, 0x00, 0x00,                         // LIDT [0]
          0xCD, 0x21});                                         // INT 21h
    EXPECT_EQ(run_to_halt(), Stop::Shutdown);
}

TEST_F(CpuTest, LmswIntoProtectedModeIsUnsupported) {
    code({0xB8, 0x01, 0x00,    // MOV AX, 1
          0x0F, 0x01, 0xF0});  // LMSW AX
    EXPECT_EQ(run_to_halt(), Stop::Unsupported);
    EXPECT_EQ(cpu.r.ip, 3);
    EXPECT_NE(std::string(cpu.unsupported_reason()).find("protected mode"), std::string::npos);
    EXPECT_EQ(cpu.msw() & 1, 0);
}

TEST_F(CpuTest, A20MaskWrapsAtOneMegabyte) {
    poke(0x000010, {0x11});
    poke(0x100010, {0x22});
    for (auto [mask, want] : {std::pair{0xEFFFFFu, 0x11}, std::pair{0xFFFFFFu, 0x22}}) {
        SetUp();
        code({0xA0, 0x20, 0x00, 0xF4});  // MOV AL, [0020h] with DS = FFFFh: linear 100010h
        cpu.r.ds = 0xFFFF;
        bus.addr_mask = mask;
        EXPECT_EQ(run_to_halt(), Stop::Halt);
        EXPECT_EQ(cpu.r.al(), want) << std::hex << mask;
    }
}

TEST_F(CpuTest, WritesToReadOnlyPagesGoToTheBus) {
    bus.pages[lin(kData, 0) >> 12] = 0;
    code({0xC7, 0x06, 0x00, 0x00, 0x34, 0x12, 0xF4});  // MOV WORD [0], 1234h
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    ASSERT_EQ(bus.slow_writes.size(), 2u);
    EXPECT_EQ(bus.slow_writes[0].addr, lin(kData, 0));
    EXPECT_EQ(bus.slow_writes[0].value, 0x34);
    EXPECT_EQ(bus.slow_writes[1].value, 0x12);
    EXPECT_EQ(peek(lin(kData, 0)), 0);
}

}  // namespace
}  // namespace kmqt::cpu::test
