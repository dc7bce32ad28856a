// CPU exceptions stop the guest with a GuestFault naming the fault and where it happened;
// vectors shared with IRQs are told apart by the in-service register.
#include "bios_fixture.h"
#include "platform/bios/services.h"
#include "platform/cpu/host_call.h"
#include "platform/pc/stop.h"

namespace kmqt::bios {

class Exceptions : public BiosTest {
protected:
    std::string fault_of(const std::function<void()>& f, uint16_t* cs = nullptr, uint16_t* ip = nullptr) {
        try {
            f();
        } catch (const pc::GuestFault& g) {
            if (cs) *cs = g.cs;
            if (ip) *ip = g.ip;
            return g.what();
        }
        return "";
    }
    // Enters vector `n` as if the instruction at 2000:ip had faulted (or, for a trap, as if it
    // had just run): the frame points there.
    void enter(uint8_t n, uint16_t ip) {
        m->push16(0x0202);
        m->push16(0x2000);
        m->push16(ip);
        pc::FarPtr v = m->vector(n);
        m->cpu.r.cs = v.seg;
        m->cpu.r.ip = v.off;
        m->run_guest();
    }
};

TEST_F(Exceptions, UndefinedOpcodeStopsTheGuestAtTheInstruction) {
    uint16_t cs = 0, ip = 0;
    // NOP, then the host-call opcode outside ROM, which is undefined there.
    const auto call = cpu::host_call_code(0);
    std::string what = fault_of([&] { run_code({0x90, call[0], call[1], call[2], call[3]}); }, &cs, &ip);
    EXPECT_EQ(what, "invalid opcode");
    EXPECT_EQ(cs, 0x2000);
    EXPECT_EQ(ip, 0x0001);
}

TEST_F(Exceptions, EachFaultVectorNamesItsFault) {
    struct Case {
        uint8_t vector;
        const char* what;
    } cases[] = {
        {0x00, "divide error"},
        {0x06, "invalid opcode"},
        {0x07, "coprocessor not available"},
        {0x08, "double fault"},
        {0x09, "coprocessor segment overrun"},
        {0x0C, "stack fault"},
        {0x0D, "general protection fault"},
    };
    for (const Case& c : cases) {
        uint16_t cs = 0, ip = 0;
        EXPECT_EQ(fault_of([&] { enter(c.vector, 0x0042); }, &cs, &ip), c.what);
        EXPECT_EQ(cs, 0x2000);
        EXPECT_EQ(ip, 0x0042);
    }
}

TEST_F(Exceptions, TrapsAndUnusedVectorsJustReturn) {
    for (uint8_t n : {uint8_t{0x01}, uint8_t{0x03}, uint8_t{0x04}, uint8_t{0x60}, uint8_t{0xFF}})
        EXPECT_EQ(fault_of([&] { call(n); }), "") << std::hex << int(n);
}

TEST_F(Exceptions, SharedVectorServesItsIrqWhenTheIrqCame) {
    m->out8(0x21, 0x00);  // every master IRQ through
    for (unsigned irq : {4u, 5u}) {
        m->pic.raise(irq);
        m->irq_pending = m->pic.pending();
        EXPECT_EQ(fault_of([&] { m->stall(1); }), "") << irq;
        m->out8(0x20, 0x0B);
        EXPECT_EQ(m->in8(0x20), 0x00) << irq;  // acknowledged
        m->out8(0x20, 0x0A);
    }
}

TEST_F(Exceptions, SlaveIrqsWithoutADeviceAreAcknowledgedAtBothControllers) {
    m->out8(0x21, 0x00);
    m->out8(0xA1, 0x00);
    for (unsigned irq : {8u, 9u, 10u, 15u}) {
        m->pic.raise(irq);
        m->irq_pending = m->pic.pending();
        EXPECT_EQ(fault_of([&] { m->stall(1); }), "") << irq;
        for (uint16_t port : {uint16_t{0x20}, uint16_t{0xA0}}) {
            m->out8(port, 0x0B);
            EXPECT_EQ(m->in8(port), 0x00) << irq << " at " << port;
            m->out8(port, 0x0A);
        }
    }
}

TEST_F(Exceptions, BoundFaultIsToldFromPrintScreenByTheReturnAddress) {
    struct Case {
        std::vector<uint8_t> code;  // at 2000:0000
        uint16_t ret;
        bool bound;
    } cases[] = {
        {{0x62, 0x06, 0x00, 0x01}, 0, true},
        {{0x2E, 0x62, 0x06, 0x00, 0x01}, 0, true},         // the frame points at the prefix
        {{0xCD, 0x05, 0x62, 0x06, 0x00, 0x01}, 2, false},  // INT 5 followed by a BOUND
        {{0xCD, 0x05, 0x90}, 2, false},
        {{0x90, 0x90}, 1, false},
    };
    for (const Case& c : cases) {
        m->mem.fill(pc::linear(0x2000, 0), 0, 16);
        m->mem.load(pc::linear(0x2000, 0), c.code.data(), c.code.size());
        EXPECT_EQ(is_bound_fault(m->mem, {0x2000, c.ret}), c.bound) << c.ret;
    }
}

TEST_F(Exceptions, Int5StopsABoundFaultAndPrintsTheScreenOtherwise) {
    const uint8_t bound[] = {0x62, 0x06, 0x00, 0x01};
    m->mem.load(pc::linear(0x2000, 0x40), bound, sizeof bound);
    uint16_t ip = 0;
    EXPECT_EQ(fault_of([&] { enter(0x05, 0x0040); }, nullptr, &ip), "BOUND range exceeded");
    EXPECT_EQ(ip, 0x0040);
    EXPECT_EQ(fault_of([&] { call(0x05); }), "");
    EXPECT_EQ(printed.size(), 2u + 25 * 82);
}

}  // namespace kmqt::bios
