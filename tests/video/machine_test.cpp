// The video BIOS on a whole machine: INT 10h through the vector table, from host code and from
// guest code, the adapters on the port bus, and read_screen as the front ends call it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video_fixture.h"

namespace kmqt::test {
namespace {

class VideoMachine : public ::testing::Test {
protected:
    VideoRig d;
    pc::Machine& m = d.m;

    cpu::Registers int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        return d.int10({ax, bx, cx, dx});
    }
    // Runs `code` (ending in IRET) as the handler of INT 60h.
    void run(const std::vector<uint8_t>& code) {
        m.mem.load(pc::linear(0x1000, 0), code.data(), code.size());
        m.set_vector(0x60, {0x1000, 0});
        cpu::Registers r{};
        m.int86(0x60, r);
    }
};

TEST_F(VideoMachine, PowerOnLeavesModeThreeOnTheColourAdapter) {
    pc::Screen s = bios::read_screen(m);
    EXPECT_EQ(s.mode, 3);
    EXPECT_TRUE(s.text);
    EXPECT_TRUE(s.cursor_visible);
    EXPECT_EQ(s.cells[24][79].ch, ' ');
    EXPECT_EQ(s.cells[24][79].attr, 0x07);
    EXPECT_EQ(m.vector(0x10).seg, pc::Machine::kRomSeg);
    pc::FarPtr params = m.vector(0x1D);
    EXPECT_EQ(params.seg, pc::Machine::kRomSeg);
    for (uint16_t i = 0; i < sizeof bios::kVideoParams; ++i)
        ASSERT_EQ(m.mem.peek8(params + i), bios::kVideoParams[i]) << i;
    m.mem.write8(params.lin(), 0x12);  // in ROM
    EXPECT_EQ(m.mem.peek8(params), 0x38);
}

TEST_F(VideoMachine, HostCallsThroughTheVector) {
    int10(0x0200, 0, 0, 0x0A05);
    int10(0x0900 | 'K', 0x0070, 3);
    int10(0x0E00 | 'x');
    int10(0x0E07);
    EXPECT_EQ(d.bells, 1);
    pc::Screen s = bios::read_screen(m);
    EXPECT_EQ(d.row(10, 5, 3), "xKK");
    EXPECT_EQ(s.cells[10][5].attr, 0x70);
    EXPECT_EQ(s.cursor_row, 10);
    EXPECT_EQ(s.cursor_col, 6);
    cpu::Registers r = int10(0x0F00);
    EXPECT_EQ(r.ax, 0x5003);
}

TEST_F(VideoMachine, GuestCodeWritesThroughInt10AndStraightIntoMemory) {
    run({
        0xB8, 0x41, 0x0E,                          // mov ax,0E41h
        0xCD, 0x10,                                // int 10h
        0xB8, 0x00, 0xB8,                          // mov ax,B800h
        0x8E, 0xC0,                                // mov es,ax
        0x26, 0xC7, 0x06, 0xA0, 0x00, 0x5A, 0x1F,  // mov word [es:00A0h],1F5Ah
        0xCF,                                      // iret
    });
    pc::Screen s = bios::read_screen(m);
    EXPECT_EQ(s.cells[0][0].ch, 'A');
    EXPECT_EQ(s.cells[1][0].ch, 'Z');
    EXPECT_EQ(s.cells[1][0].attr, 0x1F);
    EXPECT_EQ(s.cursor_col, 1);
}

TEST_F(VideoMachine, GuestSeesTheCrtcAndRetraceOnThePorts) {
    run({
        0xBA, 0xD4, 0x03,  // mov dx,3D4h
        0xB0, 0x0E,        // mov al,0Eh
        0xEE,              // out dx,al
        0x42,              // inc dx
        0xB0, 0x01,        // mov al,01h
        0xEE,              // out dx,al   ; cursor high = 01h
        0xBA, 0xDA, 0x03,  // mov dx,3DAh
        0xEC,              // l1: in al,dx
        0xA8, 0x08,        // test al,8
        0x74, 0xFB,        // jz l1       ; until vertical retrace
        0xEC,              // l2: in al,dx
        0xA8, 0x08,        // test al,8
        0x75, 0xFB,        // jnz l2      ; until it ends
        0xCF,              // iret
    });
    pc::Screen s = bios::read_screen(m);
    EXPECT_EQ(s.cursor_row, 256 / 80);
    EXPECT_EQ(s.cursor_col, 256 % 80);
}

TEST_F(VideoMachine, ServicesTakeMachineTime) {
    uint64_t t0 = m.now();
    int10(0x0F00);
    uint64_t t1 = m.now();
    EXPECT_GE(t1 - t0, bios::kVideoCallNs);
    EXPECT_LT(t1 - t0, 100'000u);
    int10(0x0003);  // clears 16 KB
    EXPECT_GE(m.now() - t1, 0x4000 * bios::kVideoByteNs);
}

TEST_F(VideoMachine, PowerOnAgainReusesTheSameServices) {
    pc::FarPtr before = m.vector(0x10);
    int10(0x0900 | 'Q', 0x0007, 1);
    bios::video_power_on(m, d.profile);
    EXPECT_EQ(m.vector(0x10), before);
    EXPECT_EQ(d.row(0, 0, 1), " ");
    int10(0x0900 | 'R', 0x0007, 1);
    EXPECT_EQ(d.row(0, 0, 1), "R");
}

TEST(MonoMachine, MonochromeOnlyWithAnAdapterRom) {
    VideoRig d(false, true, true);
    pc::Machine& m = d.m;
    pc::Screen s = bios::read_screen(m);
    EXPECT_EQ(s.mode, 7);
    EXPECT_EQ(m.mem.peek16({0xC000, 0}), 0xAA55);
    m.mem.poke16({0xB800, 0}, 0xAA55);
    EXPECT_NE(m.mem.peek16({0xB800, 0}), 0xAA55);
    m.mem.poke16({0xB000, 0}, 0xAA55);
    EXPECT_EQ(m.mem.peek16({0xB000, 0}), 0xAA55);
    EXPECT_EQ(m.port_in(0x3DA), 0xFF);  // no colour adapter on the bus
    d.int10({0x0003});                  // the equipment word says monochrome
    EXPECT_EQ(bios::read_screen(m).mode, 7);
}

TEST(NoVideo, ReadScreenWithoutAdaptersShowsNothing) {
    pc::Profile none;
    none.color_adapter = none.mono_adapter = false;
    pc::Machine m(none);
    pc::Screen s = bios::read_screen(m);
    EXPECT_FALSE(s.cursor_visible);
    EXPECT_EQ(s.cells[0][0].attr, 0);
}

}  // namespace
}  // namespace kmqt::test
