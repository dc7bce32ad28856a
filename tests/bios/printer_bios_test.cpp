// INT 17h over LPT1: status bits, printing with the busy wait and the time-out, and the
// print-screen service.
#include "bios_fixture.h"

namespace kmqt::bios {

using PrinterBios = BiosTest;

namespace {
// Calls INT 17h and INT 05h and checks the status in AH, the text collected in printed and the
// machine time spent. Requests leave DX zero, meaning LPT1, unless a test sets it. Faults go onto
// the running machine and hold until switched off.
cpu::Registers print(uint8_t c) {
    cpu::Registers r{};
    r.ah() = 0x00;
    r.al() = c;
    return r;
}
}  // namespace

TEST_F(PrinterBios, StatusOfEachPrinterState) {
    struct Case {
        const char* what;
        const char* fault;
        // 80h not busy, 20h out of paper, 10h selected, 08h I/O error. So 38h is out of paper,
        // selected and in error, with busy shown by the clear top bit.
        uint8_t status;
    } cases[] = {
        {"ready", nullptr, 0x90},               // not busy, selected
        {"off line", "printer-offline", 0x08},  // I/O error, busy, not selected
        {"out of paper", "printer-paper-out", 0x38},
    };
    for (const Case& c : cases) {
        if (c.fault) config::apply_fault(*m, c.fault, "on");
        EXPECT_EQ(call(0x17, ah(0x02)).r.ah(), c.status) << c.what;
        if (c.fault) config::apply_fault(*m, c.fault, "off");
    }
}

TEST_F(PrinterBios, PrintWaitsForABusyPrinter) {
    config::apply_fault(*m, "printer-busy-us", "20000");
    for (char c : std::string("hello")) EXPECT_FALSE(call(0x17, print(static_cast<uint8_t>(c))).r.ah() & 0x29);
    EXPECT_EQ(printed, "hello");
    // The first character meets an idle printer, so five characters wait four times 20 ms.
    EXPECT_GE(m->now(), 4u * 20'000'000);
}

TEST_F(PrinterBios, OfflinePrinterTimesOutAfterTheDataAreaTimeOut) {
    config::apply_fault(*m, "printer-offline", "on");
    m->mem.poke8(pc::bda::at(pc::bda::kLptTimeout), 2);
    uint64_t before = m->now();
    uint8_t status = call(0x17, print('x')).r.ah();
    EXPECT_EQ(status & 0x09, 0x09);  // time-out and I/O error
    EXPECT_EQ(printed, "");
    EXPECT_GE(m->now() - before, 100'000'000u);
    EXPECT_LT(m->now() - before, 200'000'000u);
}

TEST_F(PrinterBios, InitialiseAndMissingPrinters) {
    EXPECT_EQ(call(0x17, ah(0x01)).r.ah(), 0x90);
    cpu::Registers r = ah(0x02);
    r.dx = 1;  // no LPT2: nothing is touched
    // 02h is the function number coming back unchanged in AH, not a printer status.
    EXPECT_EQ(call(0x17, r).r.ah(), 0x02);
    r.dx = 7;
    EXPECT_EQ(call(0x17, r).r.ah(), 0x02);
}

TEST_F(PrinterBios, PrintScreenSendsEveryRowAndReportsTheOutcome) {
    m->mem.poke8({0xB800, 0}, 'A');
    // A row is 160 bytes, character and attribute for 80 columns; this is row 24, column 79.
    m->mem.poke8({0xB800, 160 * 24 + 158}, 'Z');
    call(0x05);
    // A leading CR LF, then 25 rows of 80 characters plus CR LF: 2052 bytes.
    EXPECT_EQ(printed.size(), 2u + 25 * 82);
    EXPECT_EQ(printed.substr(0, 3), "\r\nA");
    EXPECT_EQ(printed.substr(printed.size() - 3), "Z\r\n");
    EXPECT_EQ(printed.substr(2 + 80, 2), "\r\n");
    EXPECT_EQ(m->mem.peek8(pc::bda::kPrintScreenStatus), 0x00);

    printed.clear();
    config::apply_fault(*m, "printer-paper-out", "on");
    m->mem.poke8(pc::bda::at(pc::bda::kLptTimeout), 1);
    call(0x05);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(m->mem.peek8(pc::bda::kPrintScreenStatus), 0xFF);
}

}  // namespace kmqt::bios
