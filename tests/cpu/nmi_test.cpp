// The NMI input and the reads the bus asks to hear of: the NMI comes through vector 2 whatever
// IF says, not inside an interrupt shadow, one at a time until IRET; a read of a marked page
// is reported byte by byte, in every form the core reads data, and an NMI the bus raises there
// is taken after that instruction.
#include <vector>

#include "fixture.h"

namespace kmqt::cpu::test {

namespace {

class Nmi : public CpuTest {
protected:
    void SetUp() override {
        CpuTest::SetUp();
        vector(2, 0x300, {0x43, 0xCF});  // INC BX; IRET
    }
};

// A bus that reports checked reads to the test.
class CheckingBus final : public Bus {
public:
    TestBus& inner;
    std::vector<uint32_t> reads;
    uint32_t nmi_at = 0xFFFFFFFF;
    explicit CheckingBus(TestBus& b) : inner(b) {
        mem = b.mem;
        page_writable = b.page_writable;
    }
    void write_slow(uint32_t a, uint8_t v) override { inner.write_slow(a, v); }
    uint8_t in8(uint16_t p) override { return inner.in8(p); }
    void out8(uint16_t p, uint8_t v) override { inner.out8(p, v); }
    uint8_t acknowledge_interrupt() override { return inner.acknowledge_interrupt(); }
    void read_checked(uint32_t addr) override {
        reads.push_back(addr);
        if (addr == nmi_at) nmi_pending = true;
    }
};

// A CPU on a checking bus with pages 31h and 32h marked: code at 1000:0000, DS 3000h, ES 3100h,
// BX = SI = DI = 1000h.
struct Checked {
    TestBus plain;
    CheckingBus bus{plain};
    std::vector<uint8_t> marks = std::vector<uint8_t>(Bus::kPages, 0);
    Cpu cpu{bus};
    explicit Checked(std::vector<uint8_t> code) {
        marks[0x31] = marks[0x32] = 1;
        bus.page_checked = marks.data();
        cpu.reset();
        cpu.r.cs = 0x1000;
        cpu.r.ip = 0;
        cpu.r.ss = 0x2000;
        cpu.r.sp = 0x1000;
        cpu.r.ds = 0x3000;
        cpu.r.es = 0x3100;
        cpu.r.bx = cpu.r.si = cpu.r.di = 0x1000;
        code.push_back(0xF4);  // HLT
        for (size_t i = 0; i < code.size(); ++i) plain.ram[0x10000 + i] = code[i];
    }
};

}  // namespace

TEST_F(Nmi, ComesWithInterruptsOffAndBeforeAMaskableOne) {
    vector(0x20, 0x100, {0x41, 0xCF});  // INC CX; IRET
    code({0x90, 0x90, 0xF4});
    bus.nmi_pending = true;
    bus.irq_pending = true;
    cpu.set_flags(kIF);
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.bx, 1);
    EXPECT_EQ(cpu.r.cx, 1);  // then the maskable one, once IRET set IF again
    EXPECT_FALSE(bus.nmi_pending);
    cpu.reset();
    SetUp();
    code({0x90, 0xF4});
    bus.nmi_pending = true;
    EXPECT_EQ(run_to_halt(), Stop::Halt);  // IF clear
    EXPECT_EQ(cpu.r.bx, 1);
}

TEST_F(Nmi, WakesAHaltedProcessorWithInterruptsOff) {
    code({0xFA, 0xF4, 0x40, 0xF4});  // CLI; HLT; INC AX; HLT
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    bus.nmi_pending = true;
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.bx, 1);
    EXPECT_EQ(cpu.r.ax, 1);
}

TEST_F(Nmi, WaitsOutAnInterruptShadow) {
    code({0x16, 0x17, 0x41, 0xF4});  // PUSH SS; POP SS; INC CX; HLT
    cpu.step();                      // PUSH SS
    cpu.step();                      // POP SS: the shadow begins
    bus.nmi_pending = true;          // arrives now
    cpu.step();                      // INC CX runs first
    EXPECT_EQ(cpu.r.cx, 1);
    EXPECT_EQ(cpu.r.bx, 0);
    cpu.step();  // now the NMI
    EXPECT_EQ(cpu.r.cs, 0x0500);
}

TEST_F(Nmi, ASecondWaitsForTheFirstHandlersIret) {
    // The handler raises another NMI at once (OUT), counts, and returns.
    vector(2, 0x300, {0xE6, 0x99, 0x43, 0xCF});  // OUT 99h, AL; INC BX; IRET
    int raised = 0;
    bus.on_out = [&](uint16_t, uint8_t) {
        if (raised++ == 0) bus.nmi_pending = true;
    };
    code({0x90, 0xF4});
    bus.nmi_pending = true;
    EXPECT_EQ(run_to_halt(), Stop::Halt);
    EXPECT_EQ(cpu.r.bx, 2);  // the second ran after the first handler's IRET
    EXPECT_EQ(raised, 2);    // and did not interrupt the first one before its INC
    EXPECT_EQ(cpu.r.sp, 0x1000);
}

// Every way the core reads data reports the bytes of a marked page, and only those.
TEST(NmiChecks, MarkedPagesReportEachByteRead) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        std::vector<uint32_t> reads;
    } cases[] = {
        {"MOV AL, [1000h]", {0xA0, 0x00, 0x10}, {0x31000}},
        {"MOV AX, [1000h]", {0xA1, 0x00, 0x10}, {0x31000, 0x31001}},
        {"ADD AL, [BX]", {0x02, 0x07}, {0x31000}},
        {"LODSW", {0xAD}, {0x31000, 0x31001}},
        {"REP MOVSB x3", {0xB9, 0x03, 0x00, 0xF3, 0xA4}, {0x31000, 0x31001, 0x31002}},
        {"REPE CMPSB x2", {0xB9, 0x02, 0x00, 0xF3, 0xA6}, {0x32000, 0x31000, 0x32001, 0x31001}},
        {"XLAT", {0xD7}, {0x31000}},
        {"not marked", {0xA0, 0x00, 0x40}, {}},  // 34000h
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Checked t(c.code);
        t.cpu.run(1000);
        EXPECT_EQ(t.bus.reads, c.reads);
    }
}

// The same reads from a loop that the engines run as blocks or translate: each engine reports
// every byte of every pass, as the interpreter does.
TEST(NmiChecks, EveryEngineReportsTheReadsOfALoop) {
    // MOV CX, 20; L: MOV AL, [1000h]; ADD AX, [BX]; LOOP L; HLT
    const std::vector<uint8_t> loop = {0xB9, 0x14, 0x00, 0xA0, 0x00, 0x10, 0x03, 0x07, 0xE2, 0xF9, 0xF4};
    std::vector<uint32_t> want;
    for (int i = 0; i < 20; ++i) want.insert(want.end(), {0x31000, 0x31000, 0x31001});
    for (Cpu::Engine e : {Cpu::Engine::Interpreter, Cpu::Engine::Blocks, Cpu::Engine::Translator}) {
        SCOPED_TRACE(static_cast<int>(e));
        Checked t(loop);
        t.cpu.set_engine(e);
        EXPECT_EQ(t.cpu.run(100000), Stop::Halt);
        EXPECT_EQ(t.bus.reads, want);
    }
}

// A read the bus answers with the NMI: taken after that instruction, not in its middle.
TEST(NmiChecks, AnNmiRaisedByAReadFollowsTheInstruction) {
    Checked t({0xA1, 0x00, 0x10, 0x40});  // MOV AX, [1000h]; INC AX
    t.bus.nmi_at = 0x31001;
    Cpu& cpu = t.cpu;
    auto& plain = t.plain;
    plain.ram[8] = 0x00;  // vector 2 at 0500:0000: HLT
    plain.ram[10] = 0x00;
    plain.ram[11] = 0x05;
    plain.ram[0x5000] = 0xF4;
    plain.ram[0x31000] = 0x34;
    plain.ram[0x31001] = 0x12;
    cpu.run(1000);
    EXPECT_EQ(cpu.r.ax, 0x1234);  // the whole MOV, not the INC
    EXPECT_EQ(cpu.r.cs, 0x0500);
    EXPECT_EQ(plain.ram[0x21000 - 6], 3);  // the frame returns to the INC
}

}  // namespace kmqt::cpu::test
