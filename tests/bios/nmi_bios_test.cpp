// The NMI handler as the AT's BIOS has it: a parity check or an I/O channel check clears the
// screen, names the check and the 64 KB of base memory that holds the error, and halts with
// interrupts off; an NMI with neither latched returns; a masked one never comes.
#include "bios_fixture.h"
#include "platform/bios/display.h"
#include "platform/pc/stop.h"

namespace kmqt::bios {

namespace {

class NmiBios : public BiosTest {
protected:
    std::string row(int r) {
        const pc::Screen s = read_screen(*m);
        std::string text;
        for (const pc::Cell& c : s.cells[static_cast<size_t>(r)]) text.push_back(static_cast<char>(c.ch));
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // Reads the byte at `seg`:0003h, then INC AX; returns whether the guest came back.
    bool read_at(uint16_t seg) {
        m->arm_watchdog(500'000'000, "the test code");
        try {
            run_code({0xB8, static_cast<uint8_t>(seg), static_cast<uint8_t>(seg >> 8), 0x8E, 0xD8, 0xA0, 0x03, 0x00,
                      0x40});  // MOV AX, seg; MOV DS, AX; MOV AL, [0003]; INC AX
        } catch (const pc::MachineStop&) {
            return false;
        }
        m->disarm_watchdog();
        return true;
    }
};

}  // namespace

TEST_F(NmiBios, AParityErrorIsShownAndTheMachineHalts) {
    struct Case {
        const char* address;
        uint16_t seg;
        const char* check;
        const char* block;
    } cases[] = {
        {"7A123", 0x7A12, "PARITY CHECK 1", "70000"},  // on the system board
        {"9F003", 0x9F00, "PARITY CHECK 2", "90000"},  // on a card in the I/O channel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        boot();
        config::apply_fault(*m, "parity-error", c.address);
        EXPECT_FALSE(read_at(c.seg));
        EXPECT_EQ(row(0), c.check);
        EXPECT_EQ(row(1), c.block);
        EXPECT_TRUE(m->cpu.halted());
        EXPECT_FALSE(m->cpu.flags() & cpu::kIF);
    }
}

TEST_F(NmiBios, AnErrorItCannotFindAgainShowsQuestionMarks) {
    config::apply_fault(*m, "parity-error", "7A123");
    m->out8(0x70, 0x8D);  // masked while the error is latched
    EXPECT_TRUE(read_at(0x7A12));
    config::apply_fault(*m, "parity-error", "off");
    m->out8(0x70, 0x0D);  // let through: the NMI comes, but the byte reads well now
    EXPECT_FALSE(read_at(0x2000));
    EXPECT_EQ(row(0), "PARITY CHECK 1");
    EXPECT_EQ(row(1), "?????");
}

TEST_F(NmiBios, AnNmiWithoutACheckReturns) {
    const std::string before = row(0);
    m->nmi();
    EXPECT_TRUE(read_at(0x2000));
    EXPECT_EQ(m->cpu.r.ax & 0xFF00, 0x2000) << "the code ran on to its end";
    EXPECT_EQ(row(0), before);
}

TEST_F(NmiBios, AMaskedNmiNeverComes) {
    config::apply_fault(*m, "parity-error", "7A123");
    m->out8(0x70, 0x8D);
    EXPECT_TRUE(read_at(0x7A12));
    EXPECT_EQ(m->port_in(0x61) & 0x80, 0x80) << "latched all the same";
    EXPECT_FALSE(m->cpu.halted());
}

}  // namespace kmqt::bios
