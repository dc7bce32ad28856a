// LPT1 through its ports: strobing characters out, busy and acknowledge on the machine clock,
// the status lines of a printer off line or out of paper, and paper that cannot take more.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/machine.h"
#include "platform/pc/printer.h"

namespace kmqt::pc {

class Lpt : public ::testing::Test {
protected:
    std::unique_ptr<Machine> machine;
    Printer* lpt = nullptr;
    std::string printed;

    // A machine whose printer's paper is `printed`.
    void SetUp() override {
        machine = std::make_unique<Machine>();
        lpt = &machine->lpt1;
        lpt->set_sink([this](uint8_t c) {
            printed.push_back(static_cast<char>(c));
            return true;
        });
    }
    Machine& m() { return *machine; }
    uint8_t status() { return m().port_in(0x379); }
    void put(uint8_t c) {
        m().port_out(0x378, c);
        m().port_out(0x37A, 0x0D);
        m().port_out(0x37A, 0x0C);
    }
};

TEST_F(Lpt, StrobedCharacterIsPrintedThenBusyThenAcknowledged) {
    EXPECT_EQ(status() & 0xF8, Printer::kNotBusy | Printer::kAckHigh | Printer::kSelected | Printer::kNoError);
    lpt->set_busy_ns(1'000'000);
    put('A');
    EXPECT_EQ(printed, "A");
    EXPECT_FALSE(status() & Printer::kNotBusy);
    put('B');  // strobed while busy: the printer does not take it
    EXPECT_EQ(printed, "A");
    m().sleep(lpt->ready_at() - m().now());
    uint8_t s = status();
    EXPECT_TRUE(s & Printer::kNotBusy);
    EXPECT_FALSE(s & Printer::kAckHigh);
    m().sleep(Printer::kAckNs);
    EXPECT_TRUE(status() & Printer::kAckHigh);
    EXPECT_EQ(m().port_in(0x378), 'B');
}

TEST_F(Lpt, FailedPrinterShowsItsLinesAndTakesNothing) {
    struct Case {
        const char* what;
        bool offline, paper_out;
        uint8_t status;  // bits 7-3
    } cases[] = {
        {"off line", true, false, Printer::kAckHigh},
        {"out of paper", false, true, Printer::kAckHigh | Printer::kPaperOut | Printer::kSelected},
        {"both", true, true, Printer::kAckHigh | Printer::kPaperOut},
    };
    for (const Case& c : cases) {
        lpt->set_offline(c.offline);
        lpt->set_paper_out(c.paper_out);
        EXPECT_EQ(status() & 0xF8, c.status) << c.what;
        put('x');
        EXPECT_EQ(printed, "") << c.what;
        EXPECT_EQ(lpt->ready_at(), 0u) << c.what;
    }
    lpt->set_offline(false);
    lpt->set_paper_out(false);
    put('y');
    EXPECT_EQ(printed, "y");
}

TEST_F(Lpt, InitialiseEndsTheBusyTime) {
    lpt->set_busy_ns(1'000'000'000);
    put('A');
    m().port_out(0x37A, 0x08);  // init asserted: busy while it lasts
    EXPECT_FALSE(status() & Printer::kNotBusy);
    m().port_out(0x37A, 0x0C);
    EXPECT_TRUE(status() & Printer::kNotBusy);
    EXPECT_EQ(m().port_in(0x37A), 0xEC);
}

TEST_F(Lpt, ASinkThatCannotKeepAByteMakesThePrinterReportAnError) {
    int taken = 0;
    lpt->set_sink([&taken](uint8_t) { return ++taken < 2; });
    put('a');
    m().sleep(1'000'000);
    EXPECT_TRUE(status() & Printer::kNoError);
    put('b');
    const uint8_t s = status();
    EXPECT_FALSE(s & Printer::kNoError);
    EXPECT_FALSE(s & Printer::kSelected);
    m().sleep(1'000'000);
    put('c');  // an error: the printer takes nothing more
    EXPECT_EQ(taken, 2);
}

}  // namespace kmqt::pc
