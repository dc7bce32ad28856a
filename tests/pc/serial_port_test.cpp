// The 16450 UARTs through their ports, as the data sheet sequences them: the registers and the
// divisor latch, the internal loopback of data and modem lines, each frame's time at the
// programmed rate, the interrupt identification's priorities and what clears each source, the
// IRQ through OUT2, the device behind the port, and the loopback's faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/serial_port.h"

namespace kmqt::pc {

namespace {

constexpr uint16_t kBase = 0x3F8;
constexpr uint8_t kData = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScratch = 7;

class Uart : public ::testing::Test {
protected:
    std::unique_ptr<Machine> machine;
    std::string sent;

    void SetUp() override {
        machine = std::make_unique<Machine>(Profile{});
        m().out8(0x21, 0xFF);  // no handlers here: the requests wait at the controller
    }
    // A device on COM1 that keeps what it is sent, while `keeps` says so.
    void connect(bool* keeps = nullptr) {
        m().com1.set_sink([this, keeps](uint8_t c) {
            if (keeps && !*keeps) return false;
            sent.push_back(static_cast<char>(c));
            return true;
        });
    }
    Machine& m() { return *machine; }
    uint8_t in(uint8_t reg) { return m().port_in(static_cast<uint16_t>(kBase + reg)); }
    void out(uint8_t reg, uint8_t v) { m().port_out(static_cast<uint16_t>(kBase + reg), v); }
    void rate(uint16_t divisor, uint8_t lcr) {
        out(kLcr, 0x80);
        out(kData, static_cast<uint8_t>(divisor));
        out(kIer, static_cast<uint8_t>(divisor >> 8));
        out(kLcr, lcr);
    }
    // The controller's request register (IRR) for IRQ 0-7.
    uint8_t requests() {
        m().port_out(0x20, 0x0A);
        return m().port_in(0x20);
    }
};

}  // namespace

TEST_F(Uart, RegistersAfterResetAndWhatTheyKeep) {
    EXPECT_EQ(in(kIir), 0x01);
    EXPECT_EQ(in(kLsr), 0x60);  // transmitter empty
    EXPECT_EQ(in(kLcr), 0x00);
    EXPECT_EQ(in(kMcr), 0x00);
    EXPECT_EQ(in(kIer), 0x00);
    struct Case {
        uint8_t reg, wrote, reads;
    } cases[] = {
        {kScratch, 0x55, 0x55}, {kScratch, 0xAA, 0xAA}, {kLcr, 0x1B, 0x1B},
        {kLcr, 0x7F, 0x7F},     {kMcr, 0xFF, 0x1F},  // bits 7-5 read 0
        {kIer, 0xFF, 0x0F},                          // bits 7-4 read 0
        {kIer, 0x00, 0x00},     {kMcr, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        out(c.reg, c.wrote);
        EXPECT_EQ(in(c.reg), c.reads) << int(c.reg) << " " << int(c.wrote);
    }
    out(kLcr, 0x00);
    EXPECT_EQ(in(kIir), 0x01) << "identification is read-only";
    out(kIir, 0xC7);
    EXPECT_EQ(in(kIir), 0x01);
}

TEST_F(Uart, TheDivisorLatchSharesTheFirstTwoPorts) {
    out(kIer, 0x05);
    rate(0x1234, 0x83);  // the latch stays selected
    EXPECT_EQ(in(kData), 0x34);
    EXPECT_EQ(in(kIer), 0x12);
    out(kLcr, 0x03);
    EXPECT_EQ(in(kIer), 0x05) << "the interrupt enable register again";
}

TEST_F(Uart, LoopbackReturnsEachModemOutputAsItsStatusLine) {
    struct Case {
        uint8_t mcr, msr;  // the status lines (bits 7-4)
    } cases[] = {{0x10, 0x00}, {0x11, 0x20}, {0x12, 0x10}, {0x14, 0x40}, {0x18, 0x80}, {0x1F, 0xF0}, {0x10, 0x00}};
    for (const Case& c : cases) {
        out(kMcr, c.mcr);
        EXPECT_EQ(in(kMsr)&0xF0, c.msr) << std::hex << int(c.mcr);
    }
    // The change bits: CTS, DSR and DCD either way, RI on its trailing edge only.
    out(kMcr, 0x1F);
    EXPECT_EQ(in(kMsr), 0xFB);
    EXPECT_EQ(in(kMsr), 0xF0) << "reading clears the change bits";
    out(kMcr, 0x10);
    EXPECT_EQ(in(kMsr), 0x0F);
    out(kMcr, 0x0F);  // out of loopback: no cable, no lines
    EXPECT_EQ(in(kMsr)&0xF0, 0x00);
}

// A character takes its frame: start bit, data bits, parity, stop bits, each 16 clocks of the
// 1.8432 MHz crystal times the divisor.
TEST_F(Uart, EachFrameTakesItsTimeAtTheProgrammedRate) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        uint64_t ns;
    } cases[] = {
        {0x0060, 0x03, 8'333'333},      // 1200 baud, 8N1: 10 bits
        {0x000C, 0x03, 1'041'666},      // 9600
        {0x0001, 0x03, 86'805},         // 115200
        {0x000C, 0x1F, 1'250'000},      // 8 bits, even parity, 2 stop bits: 12 bits
        {0x000C, 0x04, 781'250},        // 5 bits and 1.5 stop bits: 7.5 bits
        {0x0000, 0x03, 5'688'888'888},  // divisor 0 counts as 65536
    };
    out(kMcr, 0x10);
    for (const Case& c : cases) {
        rate(c.divisor, c.lcr);
        in(kData);
        const uint64_t t0 = m().now();
        out(kData, 0x2A);
        EXPECT_EQ(in(kLsr)&0x61, 0x20) << c.divisor << ": holding register free, shift register busy";
        m().sleep(c.ns - (m().now() - t0) - 5000);
        EXPECT_EQ(in(kLsr)&0x01, 0x00) << c.divisor << " " << int(c.lcr) << ": not yet";
        m().sleep(20'000);
        EXPECT_EQ(in(kLsr)&0x41, 0x41) << c.divisor << " " << int(c.lcr) << ": received, transmitter empty";
        EXPECT_EQ(in(kData), 0x2A & (0xFF >> (3 - (c.lcr & 3))));
    }
}

TEST_F(Uart, TheHoldingRegisterWaitsForTheShiftRegister) {
    out(kMcr, 0x10);
    rate(0x000C, 0x03);
    out(kData, 'A');
    out(kData, 'B');  // waits behind A
    EXPECT_EQ(in(kLsr)&0x60, 0x00);
    m().sleep(1'100'000);
    EXPECT_EQ(in(kLsr)&0x61, 0x21) << "A arrived, B shifting";
    EXPECT_EQ(in(kData), 'A');
    m().sleep(1'100'000);
    EXPECT_EQ(in(kData), 'B');
    EXPECT_EQ(in(kLsr), 0x60);
}

TEST_F(Uart, AnUnreadCharacterIsOverrunAndReadingTheStatusClearsIt) {
    out(kMcr, 0x10);
    rate(0x0001, 0x03);
    out(kData, 'A');
    m().sleep(200'000);
    out(kData, 'B');
    m().sleep(200'000);
    EXPECT_EQ(in(kLsr), 0x63);  // data ready, overrun
    EXPECT_EQ(in(kLsr), 0x61);
    EXPECT_EQ(in(kData), 'B');
}

TEST_F(Uart, BreakInLoopbackIsReceivedAsOneZeroCharacter) {
    out(kMcr, 0x10);
    rate(0x000C, 0x03);
    out(kLcr, 0x43);
    m().sleep(1'100'000);
    EXPECT_EQ(in(kLsr), 0x79);  // break, framing, data ready
    EXPECT_EQ(in(kData), 0x00);
    m().sleep(5'000'000);
    EXPECT_EQ(in(kLsr)&0x01, 0x00) << "one character for the whole break";
}

// Highest first: line status, received data, transmitter empty, modem status; each cleared
// by reading its own register (the transmitter's by reading the identification that names it).
TEST_F(Uart, IdentificationFollowsThePriorities) {
    out(kMcr, 0x10);
    rate(0x0001, 0x03);
    out(kData, 'A');
    m().sleep(200'000);
    out(kData, 'B');
    m().sleep(200'000);
    out(kIer, 0x0F);
    out(kMcr, 0x1F);  // every modem line changes
    EXPECT_EQ(in(kIir), 0x06);
    in(kLsr);
    EXPECT_EQ(in(kIir), 0x04);
    in(kData);
    EXPECT_EQ(in(kIir), 0x02);
    EXPECT_EQ(in(kIir), 0x00) << "the transmitter's interrupt went with its identification";
    in(kMsr);
    EXPECT_EQ(in(kIir), 0x01);
    out(kIer, 0x00);
    out(kIer, 0x02);
    EXPECT_EQ(in(kIir), 0x02) << "enabling it while empty raises it";
    out(kData, 'C');
    EXPECT_EQ(in(kIir), 0x02) << "the holding register passed C on at once";
    EXPECT_EQ(in(kIir), 0x01);
}

TEST_F(Uart, TheIrqFollowsTheInterruptThroughOut2OutsideLoopback) {
    struct Case {
        uint8_t mcr;
        bool irq;
    } cases[] = {{0x00, false}, {0x08, true}, {0x18, false}, {0x0B, true}, {0x03, false}};
    for (const Case& c : cases) {
        out(kIer, 0x00);
        m().out8(0x20, 0x20);
        m().port_out(0x20, 0x11);  // ICW1 clears the request register
        m().port_out(0x21, 0x08);
        m().port_out(0x21, 0x04);
        m().port_out(0x21, 0x01);
        m().port_out(0x21, 0xFF);
        out(kMcr, c.mcr);
        out(kIer, 0x02);
        EXPECT_EQ(bool(requests() & 0x10), c.irq) << std::hex << int(c.mcr);
    }
    in(kIir);  // the source goes: the request is withdrawn before it was taken
    EXPECT_EQ(requests() & 0x10, 0x00);
}

TEST_F(Uart, TheSecondPortAnswersAt2F8hOnIrq3) {
    m().port_out(0x2FF, 0x5A);
    EXPECT_EQ(m().port_in(0x2FF), 0x5A);
    EXPECT_EQ(m().port_in(0x3FF), 0x00);
    m().port_out(0x2FC, 0x08);
    m().port_out(0x2F9, 0x02);
    EXPECT_EQ(requests() & 0x18, 0x08);
}

TEST_F(Uart, WithoutAPortNothingAnswers) {
    Profile p;
    p.serial_ports = {false, true};
    Machine none(p);
    EXPECT_EQ(none.port_in(0x3FA), 0xFF);
    EXPECT_EQ(none.port_in(0x2FA), 0x01);
}

TEST_F(Uart, WhatThePortSendsGoesToItsDevice) {
    connect();
    EXPECT_EQ(in(kMsr)&0xF0, 0xB0) << "a device that is always ready: DCD, DSR, CTS";
    rate(0x0001, 0x02);  // 7 bits
    for (char c : std::string("AT\r")) {
        out(kData, static_cast<uint8_t>(c | 0x80));
        m().sleep(100'000);
    }
    EXPECT_EQ(sent, "AT\r");
    out(kMcr, 0x10);
    out(kData, 'x');
    m().sleep(100'000);
    EXPECT_EQ(sent, "AT\r") << "loopback keeps it";
    out(kMcr, 0x00);
    out(kLcr, 0x42);  // break: the line is held spacing
    out(kData, 'y');
    m().sleep(100'000);
    EXPECT_EQ(sent, "AT\r");
}

TEST_F(Uart, ADeviceThatCannotKeepAByteDropsItsLines) {
    bool keeps = false;
    connect(&keeps);
    EXPECT_EQ(in(kMsr)&0xF0, 0xB0);
    rate(0x0001, 0x03);
    out(kData, 'X');
    m().sleep(100'000);
    EXPECT_EQ(in(kMsr), 0x0B) << "DCD, DSR and CTS dropped";
    out(kData, 'Y');
    m().sleep(100'000);
    keeps = true;
    out(kData, 'Z');
    m().sleep(100'000);
    EXPECT_EQ(sent, "") << "nothing more is sent to it";
}

TEST_F(Uart, LoopbackFaultsLoseALineOrInvertDataBits) {
    out(kMcr, 0x10);
    rate(0x0001, 0x1B);  // 8 bits, even parity
    m().com1.set_loopback_faults(SerialPort::kCts, 0x00);
    out(kMcr, 0x1F);
    EXPECT_EQ(in(kMsr)&0xF0, 0xE0) << "RTS does not come back as CTS";
    m().com1.set_loopback_faults(0, 0x04);
    out(kData, 0x51);
    m().sleep(200'000);
    EXPECT_EQ(in(kLsr)&0x05, 0x05) << "one bit inverted after the parity was made";
    EXPECT_EQ(in(kData), 0x55);
    m().com1.set_loopback_faults(0, 0x03);
    out(kData, 0x51);
    m().sleep(200'000);
    EXPECT_EQ(in(kLsr)&0x05, 0x01) << "two bits: the parity holds";
    EXPECT_EQ(in(kData), 0x52);
    m().com1.set_loopback_faults(SerialPort::kLostData, 0);
    out(kData, 0x51);
    m().sleep(200'000);
    EXPECT_EQ(in(kLsr), 0x60) << "nothing came back";
}

}  // namespace kmqt::pc
