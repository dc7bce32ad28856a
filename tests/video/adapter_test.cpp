// The adapters as programs see them through their ports: the 6845, mode control and status.
#include <gtest/gtest.h>

#include "platform/pc/video_adapter.h"

namespace kmqt::pc {
namespace {

// Fixture with both adapters present. Time stands still unless a test assigns to now, so a status
// read depends only on the value set just before it.
class AdapterTest : public ::testing::Test {
protected:
    // Clock in nanoseconds, the unit at_dot returns. The adapter's callback reads it through this,
    // so a new value counts from the next port access.
    uint64_t now = 0;
    VideoAdapter both{true, true, [this] { return now; }};

    // Order matters: the index goes to base + 4 first, because the data port at base + 5 reaches
    // whichever register was selected last.
    void crtc(uint16_t base, uint8_t reg, uint8_t value) {
        both.out8(static_cast<uint16_t>(base + 4), reg);
        both.out8(static_cast<uint16_t>(base + 5), value);
    }
    // Leaves reg selected, so a later raw write to the data port of the same adapter would land in
    // it.
    uint8_t crtc_in(uint16_t base, uint8_t reg) {
        both.out8(static_cast<uint16_t>(base + 4), reg);
        return both.in8(static_cast<uint16_t>(base + 5));
    }
};

TEST_F(AdapterTest, CursorRegistersReadBackOthersDoNot) {
    for (uint16_t base : {0x3D0, 0x3B0}) {
        crtc(base, kCrtcCursorHigh, 0x12);
        crtc(base, kCrtcCursorLow, 0x34);
        EXPECT_EQ(crtc_in(base, kCrtcCursorHigh), 0x12);
        EXPECT_EQ(crtc_in(base, kCrtcCursorLow), 0x34);
        // Start address and timing registers take the value but read as 0.
        crtc(base, kCrtcStartLow, 0x56);
        EXPECT_EQ(crtc_in(base, kCrtcStartLow), 0);
        // Only the low half was written and the high half is still 0, hence 0x0056. The port reads
        // 0, so the value has to be checked on the card itself.
        EXPECT_EQ(both.card_at(static_cast<uint16_t>(base + 4))->start_address(), 0x0056);
    }
    // The two adapters are separate.
    crtc(0x3D0, kCrtcCursorLow, 0x01);
    // Both cursor low registers held 0x34 after the loop. Had the adapters shared storage, this
    // would now read 0x01.
    EXPECT_EQ(crtc_in(0x3B0, kCrtcCursorLow), 0x34);
}

TEST_F(AdapterTest, RegistersHoldOnlyTheirBits) {
    crtc(0x3D0, kCrtcCursorHigh, 0xFF);
    // The high cursor byte keeps six bits: 0xFF & 0x3F = 0x3F.
    EXPECT_EQ(crtc_in(0x3D0, kCrtcCursorHigh), 0x3F);
    crtc(0x3D0, kCrtcStartHigh, 0xFF);
    // The start address is the high register shifted up by eight plus the low one: 0x3F << 8 with
    // low still 0 gives 0x3F00.
    EXPECT_EQ(both.color.start_address(), 0x3F00);
    crtc(0x3D0, kCrtcCursorStart, 0xFF);
    EXPECT_EQ(both.color.crtc[kCrtcCursorStart], 0x7F);
    // The light pen registers are read only; registers past 17 do not exist.
    crtc(0x3D0, kCrtcPenHigh, 0x22);
    EXPECT_EQ(crtc_in(0x3D0, kCrtcPenHigh), 0);
    // A register that does not exist reads 0, unlike a port that answers nothing, which reads
    // 0xFF.
    crtc(0x3D0, 0x1F, 0x99);
    EXPECT_EQ(crtc_in(0x3D0, 0x1F), 0);
}

TEST_F(AdapterTest, CrtcAnswersAtEveryPairOfTheFirstEightPorts) {
    // Even ports act as the index and odd ports as the data register, so 3D0h/3D1h reach the same
    // register as 3D4h/3D5h, which crtc_in uses.
    both.out8(0x3D0, kCrtcCursorLow);
    both.out8(0x3D1, 0x77);
    EXPECT_EQ(crtc_in(0x3D0, kCrtcCursorLow), 0x77);
    both.out8(0x3B6, kCrtcCursorLow);
    both.out8(0x3B7, 0x66);
    EXPECT_EQ(crtc_in(0x3B0, kCrtcCursorLow), 0x66);
    EXPECT_EQ(both.in8(0x3D4), 0xFF);  // the index register reads nothing
}

TEST_F(AdapterTest, ModeControlAndColorSelectAreWriteOnly) {
    // These ports cannot be read back, so the effect of the writes is checked through the card's
    // own state.
    both.out8(0x3D8, kModeVideoOn | kModeBlink | kModeGraphics);
    both.out8(0x3D9, 0x3F);
    EXPECT_TRUE(both.color.video_on());
    EXPECT_TRUE(both.color.blink());
    EXPECT_TRUE(both.color.graphics());
    EXPECT_EQ(both.color.color_select, 0x3F);
    EXPECT_EQ(both.in8(0x3D8), 0xFF);
    EXPECT_EQ(both.in8(0x3D9), 0xFF);
    // The monochrome adapter has no graphics and no colour select.
    both.out8(0x3B8, kModeHighResText | kModeVideoOn | kModeGraphics);
    both.out8(0x3B9, 0x3F);
    EXPECT_FALSE(both.mono.graphics());
    EXPECT_EQ(both.mono.color_select, 0);
}

TEST(AdapterAbsent, PortsOfAnAbsentAdapterAnswerNothing) {
    VideoAdapter color_only(true, false, [] { return uint64_t{0}; });
    color_only.out8(0x3B4, kCrtcCursorLow);
    color_only.out8(0x3B5, 0x12);
    color_only.out8(0x3B8, 0x29);
    EXPECT_EQ(color_only.in8(0x3B5), 0xFF);
    EXPECT_EQ(color_only.in8(0x3BA), 0xFF);
    // The mono member exists even when the adapter is absent, so the test can see that the 0x29
    // written to 3B8h never reached it.
    EXPECT_EQ(color_only.mono.mode_control, 0);
    EXPECT_EQ(color_only.card_at(0x3B4), nullptr);
    // card_at hands out a pointer to the member itself. It is null for an absent adapter and for a
    // port that belongs to neither.
    EXPECT_EQ(color_only.card_at(0x3D4), &color_only.color);
    EXPECT_EQ(color_only.card_at(0x1234), nullptr);
}

// Machine time of a dot of the frame (rounded up, so the dot counter has reached it).
uint64_t at_dot(uint64_t dot_hz, uint64_t dots) { return (dots * 1'000'000'000ull + dot_hz - 1) / dot_hz; }

TEST_F(AdapterTest, ColorStatusFollowsTheRaster) {
    // A frame is 912 * 262 = 238,944 dots, about 16.69 ms at this dot clock.
    constexpr uint64_t hz = 14'318'180, line = 912;
    int retrace_lines = 0, first = -1;
    // Frame 1000 repeats the checks some 16.7 seconds in, where an error adding up from frame to
    // frame would have shifted the lines.
    for (uint64_t frame : {0ull, 1000ull}) {
        retrace_lines = 0;
        first = -1;
        for (int y = 0; y < 262; ++y) {
            now = at_dot(hz, (frame * 262 + y) * line + 10);  // early in the line
            uint8_t s = both.in8(0x3DA);
            bool shown = y < 200;
            EXPECT_EQ(s & 0x01, shown ? 0 : 1) << "line " << y;
            // Bit 3 marks vertical retrace and bit 0 a blanked beam, so bit 3 must not appear
            // without bit 0.
            if (s & 0x08) {
                ++retrace_lines;
                if (first < 0) first = y;
                EXPECT_EQ(s & 0x01, 1);
            }
            now = at_dot(hz, (frame * 262 + y) * line + 700);  // in the horizontal blank
            EXPECT_EQ(both.in8(0x3DA) & 0x01, 1) << "line " << y;
        }
        EXPECT_EQ(retrace_lines, 16);
        EXPECT_EQ(first, 224);
    }
}

TEST_F(AdapterTest, MonoStatusTogglesWithEachLine) {
    constexpr uint64_t hz = 16'257'000, line = 882;
    both.out8(0x3B8, kModeHighResText | kModeVideoOn);
    for (int y : {0, 100, 349}) {
        now = at_dot(hz, y * line + 5);
        // On this adapter the two bits alternate: 0x08 early in a shown line and 0x01 in its
        // horizontal blank. Bit 3 does not mean vertical retrace here, as it does at 3DAh.
        EXPECT_EQ(both.in8(0x3BA) & 0x09, 0x08) << "line " << y;
        now = at_dot(hz, y * line + 800);
        EXPECT_EQ(both.in8(0x3BA) & 0x09, 0x01) << "line " << y;
    }
    now = at_dot(hz, 360 * line + 5);
    EXPECT_EQ(both.in8(0x3BA) & 0x09, 0x01);
}

TEST_F(AdapterTest, RetraceWaitEndsWithinAFrame) {
    // A program waiting for the start of vertical retrace, polling every microsecond.
    uint64_t start = now = 5'000'000;
    while (both.in8(0x3DA) & 0x08) now += 1000;
    while (!(both.in8(0x3DA) & 0x08)) {
        now += 1000;
        // Stops the test if the bit never comes, since the loop would otherwise not end.
        ASSERT_LT(now - start, 40'000'000u);
    }
    EXPECT_LE(now - start, 17'000'000u);
}

}  // namespace
}  // namespace kmqt::pc
