// What the display shows: cells from the CRTC's start address, the cursor from the CRTC, the
// adapter the BIOS drives, graphics and 40-column modes.
#include <gtest/gtest.h>

#include "video_fixture.h"

namespace kmqt::test {
namespace {

// Tests here change video memory, CRTC registers or the mode port behind the BIOS, or set a mode
// through INT 10h, then check the picture rendered from that state. put stores character and
// attribute pairs and crtc16 loads a 16-bit CRTC register pair. row() and attr() render a new
// picture at each call, so they see the latest writes, while a Screen kept in s has to be fetched
// again after a change. Each test builds its own rig or bare adapter, so register values don't
// carry over into the next.
void put(pc::Memory& mem, uint32_t addr, const std::string& s, uint8_t attr) {
    for (size_t i = 0; i < s.size(); ++i) {
        mem.write8(addr + 2 * static_cast<uint32_t>(i), static_cast<uint8_t>(s[i]));
        mem.write8(addr + 2 * static_cast<uint32_t>(i) + 1, attr);
    }
}

// The CRTC holds a 16-bit value in two neighbouring registers, high byte in the lower-numbered
// one: 0x1FFF goes out as 0x1F, then 0xFF. Start and cursor values count characters, not bytes, so
// 80 means byte 160 of the adapter's memory.
void crtc16(pc::VideoCard& c, uint8_t high_reg, uint16_t value) {
    c.crtc_write(high_reg, static_cast<uint8_t>(value >> 8));
    c.crtc_write(static_cast<uint8_t>(high_reg + 1), static_cast<uint8_t>(value));
}

TEST(Screen, AfterPowerOnTheTextPageIsBlankWithTheCursorHome) {
    VideoRig d;
    pc::Screen s = d.screen();
    EXPECT_TRUE(s.text);
    EXPECT_EQ(s.mode, 3);
    EXPECT_TRUE(s.blink);
    EXPECT_TRUE(s.cursor_visible);
    EXPECT_EQ(s.cursor_row, 0);
    EXPECT_EQ(s.cursor_col, 0);
    for (const auto& row : s.cells)
        for (const pc::Cell& c : row) {
            ASSERT_EQ(c.ch, ' ');
            ASSERT_EQ(c.attr, 0x07);
        }
}

TEST(Screen, ShowsMemoryWrittenDirectly) {
    VideoRig d;
    // A row takes 160 bytes, two per character, so byte 76 is column 38 and END fills columns 38
    // to 40.
    put(d.mem, 0xB8000 + 24 * 160 + 76, "END", 0x70);
    put(d.mem, 0xB8000, "TOP", 0x87);
    EXPECT_EQ(d.row(24, 38, 3), "END");
    EXPECT_EQ(d.attr(24, 40), 0x70);
    EXPECT_EQ(d.row(0, 0, 3), "TOP");
    EXPECT_EQ(d.attr(0, 0), 0x87);
}

TEST(Screen, FollowsTheStartAddressAndWrapsInsideTheAdapterMemory) {
    VideoRig d;
    put(d.mem, 0xB8000 + 160, "SECOND", 0x07);
    crtc16(d.adapter.color, pc::kCrtcStartHigh, 80);  // one row down
    EXPECT_EQ(d.row(0, 0, 6), "SECOND");
    // Start at the last word of the 16 KB: the next cell is the first word again.
    put(d.mem, 0xB8000 + 0x3FFE, "A", 0x07);
    put(d.mem, 0xB8000, "B", 0x07);
    // Character 0x1FFF is byte 0x3FFE, the A. The next cell would be byte 0x4000, which has to
    // wrap to 0 and find the B.
    crtc16(d.adapter.color, pc::kCrtcStartHigh, 0x1FFF);
    EXPECT_EQ(d.row(0, 0, 2), "AB");
}

TEST(Screen, CursorComesFromTheCrtc) {
    VideoRig d;
    pc::VideoCard& c = d.adapter.color;
    crtc16(c, pc::kCrtcCursorHigh, 5 * 80 + 7);
    pc::Screen s = d.screen();
    EXPECT_EQ(s.cursor_row, 5);
    EXPECT_EQ(s.cursor_col, 7);
    EXPECT_TRUE(s.cursor_visible);
    // Relative to the start address.
    crtc16(c, pc::kCrtcStartHigh, 80);
    // The cursor register still holds 407. Less the start address of 80 that leaves 327, which is
    // 4 * 80 + 7.
    s = d.screen();
    EXPECT_EQ(s.cursor_row, 4);
    EXPECT_EQ(s.cursor_col, 7);
    // Before the start address, or past the last cell: not shown.
    crtc16(c, pc::kCrtcCursorHigh, 10);
    EXPECT_FALSE(d.screen().cursor_visible);
    // 2080 less the start address is 2000, the first position after the 25 * 80 cells numbered 0
    // to 1999.
    crtc16(c, pc::kCrtcCursorHigh, 80 + 2000);
    s = d.screen();
    EXPECT_FALSE(s.cursor_visible);
    // A cursor out of view reports row and column 0, so its position still lies inside the grid.
    EXPECT_EQ(s.cursor_row, 0);
    EXPECT_EQ(s.cursor_col, 0);
}

TEST(Screen, CursorShapeCanHideIt) {
    struct Case {
        uint8_t start, end;
        bool visible;
    };
    // Bit 5 of the start register turns the cursor off (0x20, 0x26), but bit 6 alone does not
    // (0x46). A start line of 15 lies below the 8-line character and shows nothing, while a start
    // after the end (7, 0) still shows.
    for (Case k : {Case{0x06, 0x07, true}, Case{0x00, 0x07, true}, Case{0x07, 0x00, true}, Case{0x20, 0x00, false},
                   Case{0x26, 0x07, false}, Case{0x0F, 0x00, false}, Case{0x46, 0x07, true}}) {
        VideoRig d;
        d.adapter.color.crtc_write(pc::kCrtcCursorStart, k.start);
        d.adapter.color.crtc_write(pc::kCrtcCursorEnd, k.end);
        EXPECT_EQ(d.screen().cursor_visible, k.visible) << std::hex << int{k.start} << " " << int{k.end};
    }
}

TEST(Screen, FortyColumnCharactersAreTwoCellsWide) {
    VideoRig d;
    d.int10({0x0001});
    put(d.mem, 0xB8000 + 80, "ROW1", 0x1E);  // row 1 starts at character 40
    crtc16(d.adapter.color, pc::kCrtcCursorHigh, 40 + 39);
    pc::Screen s = d.screen();
    EXPECT_EQ(s.mode, 1);
    // Each of the 40 characters fills two of the 80 grid columns: the O, character 1, lands in
    // columns 2 and 3.
    EXPECT_EQ(d.row(1, 0, 8), "RROOWW11");
    EXPECT_EQ(s.cells[1][1].attr, 0x1E);
    EXPECT_EQ(s.cells[24][79].attr, 0x07);  // the last character's right half
    EXPECT_EQ(s.cursor_row, 1);
    // Character 39 begins at grid column 2 * 39, its left half.
    EXPECT_EQ(s.cursor_col, 78);
    // The high-resolution bit, not the mode number, sets the width.
    d.adapter.out8(0x3D8, 0x29);
    d.adapter.color.crtc_write(pc::kCrtcHorizontalDisplayed, 80);
    // The same memory now reads differently: byte 80 is character 40 of row 0, no longer the start
    // of row 1.
    EXPECT_EQ(d.row(0, 40, 4), "ROW1");  // now 80 characters a row
}

TEST(Screen, GraphicsModeAndVideoOffShowNoText) {
    VideoRig d;
    d.int10({0x0004});
    pc::Screen s = d.screen();
    EXPECT_FALSE(s.text);
    EXPECT_EQ(s.mode, 4);
    EXPECT_FALSE(s.cursor_visible);
    EXPECT_EQ(s.cells[0][0].ch, ' ');

    VideoRig off;
    put(off.mem, 0xB8000, "X", 0x07);
    off.adapter.out8(0x3D8, 0x21);  // 80 columns, blink, video off
    s = off.screen();
    EXPECT_TRUE(s.text);
    EXPECT_EQ(s.cells[0][0].ch, ' ');
    // Attribute 0 instead of the 0x07 in memory tells a dark display from a page of spaces.
    EXPECT_EQ(s.cells[0][0].attr, 0x00);
    EXPECT_FALSE(s.cursor_visible);
}

TEST(Screen, ShowsTheAdapterTheBiosDrives) {
    VideoRig d(true, true);
    put(d.mem, 0xB8000, "COLOR", 0x07);
    put(d.mem, 0xB0000, "MONO", 0x07);
    EXPECT_EQ(d.row(0, 0, 5), "COLOR");
    d.int10({0x0007});  // mode 7 goes to the monochrome adapter and clears it
    // Word 0040:0063 holds the CRTC port of the active adapter, 3B4h for monochrome and 3D4h for
    // colour.
    EXPECT_EQ(d.bda16(0x63), 0x3B4);
    put(d.mem, 0xB0000, "MONO", 0x07);
    EXPECT_EQ(d.screen().mode, 7);
    EXPECT_EQ(d.row(0, 0, 4), "MONO");
    d.int10({0x0003});
    // Setting mode 3 moves back to the colour adapter and clears it, so the old COLOR is gone too.
    EXPECT_EQ(d.row(0, 0, 5), "     ");
}

TEST(Screen, MonochromeOnlyMachine) {
    VideoRig d(false, true);
    EXPECT_EQ(d.bda8(0x49), 7);
    put(d.mem, 0xB0000 + 160, "HELLO", 0x0F);
    d.go(1, 5);
    pc::Screen s = d.screen();
    EXPECT_EQ(s.mode, 7);
    EXPECT_EQ(d.row(1, 0, 5), "HELLO");
    EXPECT_EQ(s.cursor_row, 1);
    EXPECT_EQ(s.cursor_col, 5);
    EXPECT_TRUE(s.cursor_visible);
    // A data area naming the absent colour adapter still shows the monochrome one.
    d.mem.write16(0x463, 0x3D4);
    EXPECT_EQ(d.row(1, 0, 5), "HELLO");
}

TEST(Screen, BlinkBitIsReported) {
    VideoRig d;
    // 0x09 and 0x29 differ only in bit 5, the blink enable.
    d.adapter.out8(0x3D8, 0x09);
    EXPECT_FALSE(d.screen().blink);
    d.adapter.out8(0x3D8, 0x29);
    EXPECT_TRUE(d.screen().blink);
}

TEST(Screen, NoAdapterShowsNothing) {
    pc::Memory mem;
    pc::VideoAdapter none(false, false, {});
    pc::Screen s = pc::render_screen(mem, nullptr);
    EXPECT_FALSE(s.cursor_visible);
    EXPECT_EQ(s.cells[12][40].attr, 0);
    s = pc::render_screen(mem, &none.color);  // a card that is not fitted
    EXPECT_FALSE(s.cursor_visible);
    EXPECT_EQ(s.cells[12][40].attr, 0);
}

TEST(Screen, ReprogrammedGeometryStaysInsideTheGrid) {
    VideoRig d;
    pc::VideoCard& c = d.adapter.color;
    // The sizes lie around and far beyond the 80 by 25 grid, with zero among them, and the cursor
    // goes to the highest 14-bit address. Whatever the registers say, the reported position must
    // be a valid index into cells.
    for (uint8_t cols : {0, 1, 79, 81, 255})
        for (uint8_t rows : {0, 1, 26, 127}) {
            c.crtc_write(pc::kCrtcHorizontalDisplayed, cols);
            c.crtc_write(pc::kCrtcVerticalDisplayed, rows);
            crtc16(c, pc::kCrtcCursorHigh, 0x3FFF);
            pc::Screen s = d.screen();
            EXPECT_GE(s.cursor_row, 0);
            EXPECT_LT(s.cursor_row, pc::Screen::kRows);
            EXPECT_GE(s.cursor_col, 0);
            EXPECT_LT(s.cursor_col, pc::Screen::kCols);
        }
    c.crtc_write(pc::kCrtcHorizontalDisplayed, 0);
    // With no columns there is nothing to show, so the cell has attribute 0 and not the 0x07 left
    // by power-on.
    EXPECT_EQ(d.attr(0, 0), 0x00);
}

}  // namespace
}  // namespace kmqt::test
