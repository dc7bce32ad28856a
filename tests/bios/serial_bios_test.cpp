// INT 14h through the UARTs: initialise, send, receive and status as the AT's BIOS does them,
// the time-outs of a port with nothing connected, and ports the data area does not list.
#include "bios_fixture.h"

namespace kmqt::bios {

namespace {

class Serial : public BiosTest {
protected:
    std::string sent;  // what COM1's device got
    void connect() {
        m->com1.set_sink([this](uint8_t c) {
            sent.push_back(static_cast<char>(c));
            return true;
        });
    }
    static cpu::Registers fn(uint8_t ah, uint8_t al = 0, uint16_t port = 0) {
        cpu::Registers r{};
        r.ah() = ah;
        r.al() = al;
        r.dx = port;
        return r;
    }
    uint16_t divisor(uint16_t base) {
        const uint8_t lcr = m->port_in(base + 3);
        m->port_out(base + 3, lcr | 0x80);
        const uint16_t d = static_cast<uint16_t>(m->port_in(base) | m->port_in(base + 1) << 8);
        m->port_out(base + 3, lcr);
        return d;
    }
};

}  // namespace

TEST_F(Serial, InitialiseSetsRateAndFrameAndReturnsTheStatus) {
    struct Case {
        uint8_t al;
        uint16_t divisor;
        uint8_t lcr;
    } cases[] = {
        {0xE3, 0x000C, 0x03},  // 9600 baud, no parity, 1 stop bit, 8 bits
        {0x00, 0x0417, 0x00},  // 110 baud, 5 bits
        {0x9A, 0x0060, 0x1A},  // 1200 baud, even parity, 7 bits
        {0x4E, 0x0180, 0x0E},  // 300 baud, odd parity, 2 stop bits, 7 bits
    };
    for (const Case& c : cases) {
        auto got = call(0x14, fn(0x00, c.al, 1));
        EXPECT_EQ(divisor(0x2F8), c.divisor) << std::hex << int(c.al);
        EXPECT_EQ(m->port_in(0x2FB), c.lcr) << std::hex << int(c.al);
        EXPECT_EQ(got.r.ah(), 0x60) << "transmitter empty";
        EXPECT_EQ(got.r.al(), 0x00) << "no cable: no modem lines";
    }
    EXPECT_EQ(m->port_in(0x2F9), 0x00) << "interrupts off";
}

TEST_F(Serial, StatusShowsTheModemLinesOfAConnectedDevice) {
    connect();
    auto got = call(0x14, fn(0x03));
    EXPECT_EQ(got.r.ah(), 0x60);
    EXPECT_EQ(got.r.al() & 0xF0, 0xB0);  // DCD, DSR, CTS
}

TEST_F(Serial, SendReachesTheDeviceAfterItsFrame) {
    connect();
    call(0x14, fn(0x00, 0xE3));
    const uint64_t start = m->now();
    auto got = call(0x14, fn(0x01, 'K'));
    EXPECT_EQ(got.r.ah() & 0x80, 0);
    EXPECT_EQ(got.r.al(), 'K');
    EXPECT_EQ(sent, "");  // still on the line
    m->sleep(1'100'000);  // 10 bits at 9600 baud: 1.04 ms
    EXPECT_EQ(sent, "K");
    got = call(0x14, fn(0x01, 'L'));  // the holding register is free at once
    EXPECT_LT(m->now() - start, 2'000'000u);
    EXPECT_EQ(m->port_in(0x3FC), 0x03) << "DTR and RTS";
}

TEST_F(Serial, WithNothingConnectedSendAndReceiveTimeOut) {
    struct Case {
        uint8_t fn;
        uint8_t ah;  // the register it stopped at, with bit 7
    } cases[] = {{0x01, 0x80}, {0x02, 0x80}};
    for (const Case& c : cases) {
        const uint64_t start = m->now();
        auto got = call(0x14, fn(c.fn, 'X'));
        EXPECT_EQ(got.r.ah(), c.ah) << int(c.fn);
        const uint64_t took = m->now() - start;
        EXPECT_GE(took, 200'000'000u) << "one unit of the time-out";
        EXPECT_LT(took, 210'000'000u);
    }
    EXPECT_EQ(m->port_in(0x3FD) & 0x01, 0) << "nothing was received";
}

TEST_F(Serial, ReceiveTimesOutOnTheLineStatusWhenTheDeviceSendsNothing) {
    connect();
    m->mem.poke8(pc::bda::at(pc::bda::kComTimeout), 3);
    const uint64_t start = m->now();
    auto got = call(0x14, fn(0x02));
    EXPECT_EQ(got.r.ah(), 0xE0);  // the line status: transmitter empty, time-out
    EXPECT_GE(m->now() - start, 600'000'000u);
}

// A character that is there comes with the line status's error bits only.
TEST_F(Serial, ReceiveTakesAWaitingCharacter) {
    connect();
    m->port_out(0x3FB, 0x03);  // 8 bits
    m->port_out(0x3FC, 0x10);  // loopback: what is sent comes back
    m->port_out(0x3F8, 0x5A);
    m->sleep(2'000'000);
    m->port_out(0x3FC, 0x00);
    auto got = call(0x14, fn(0x02));
    EXPECT_EQ(got.r.ah(), 0x00);
    EXPECT_EQ(got.r.al(), 0x5A);
}

TEST_F(Serial, PortsTheDataAreaDoesNotListLeaveTheRegistersAlone) {
    for (uint16_t port : {2, 3, 4, 0xFFFF}) {
        auto in = fn(0x03, 0x42, port);
        in.bx = 0x1234;
        auto got = call(0x14, in);
        EXPECT_EQ(got.r.ax, 0x0342) << port;
        EXPECT_EQ(got.r.bx, 0x1234) << port;
    }
}

}  // namespace kmqt::bios
