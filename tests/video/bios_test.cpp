// INT 10h as the shell, the setup editor and test modules call it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "video_fixture.h"

namespace kmqt::test {
namespace {

// --- modes -------------------------------------------------------------------------------------

struct ModeCase {
    uint8_t mode;
    // The page size is in bytes, as the data area keeps it: 0x1000 covers the 4000 bytes of 80 x
    // 25 cells of two bytes.
    uint16_t columns, page_size, crtc_port;
    uint8_t mode_control, palette;
    uint16_t shape;
    bool text;
};

TEST(SetMode, SetsTheDataAreaAsTheAtBiosDoes) {
    const ModeCase cases[] = {
        {0, 40, 0x0800, 0x3D4, 0x2C, 0x30, 0x0607, true},  {1, 40, 0x0800, 0x3D4, 0x28, 0x30, 0x0607, true},
        {2, 80, 0x1000, 0x3D4, 0x2D, 0x30, 0x0607, true},  {3, 80, 0x1000, 0x3D4, 0x29, 0x30, 0x0607, true},
        {4, 40, 0x4000, 0x3D4, 0x2A, 0x30, 0x0607, false}, {5, 40, 0x4000, 0x3D4, 0x2E, 0x30, 0x0607, false},
        {6, 80, 0x4000, 0x3D4, 0x1E, 0x3F, 0x0607, false}, {7, 80, 0x1000, 0x3B4, 0x29, 0x30, 0x0B0C, true},
    };
    for (const ModeCase& k : cases) {
        SCOPED_TRACE(int{k.mode});
        VideoRig d(true, true);
        d.go(3, 4);
        // The cursor, the active page and page 1's cursor are all moved away from 0 first, so the
        // zeros checked below can come from nothing but the mode set.
        d.int10({0x0501});
        d.mem.write16(0x452, 0x0909);  // page 1's cursor
        // The mode alone makes AX, so AH is 00h (set mode) and AL the mode number.
        d.int10({k.mode});
        EXPECT_EQ(d.bda8(0x49), k.mode);
        EXPECT_EQ(d.bda16(0x4A), k.columns);
        EXPECT_EQ(d.bda16(0x4C), k.page_size);
        EXPECT_EQ(d.bda16(0x4E), 0);
        // Eight words from 0x50 to 0x5E, one cursor for each page; the one for page 1 at 0x52 was
        // set to 0x0909 above.
        for (uint16_t page = 0; page < 8; ++page) EXPECT_EQ(d.bda16(static_cast<uint16_t>(0x50 + 2 * page)), 0);
        EXPECT_EQ(d.bda16(0x60), k.shape);
        EXPECT_EQ(d.bda8(0x62), 0);
        EXPECT_EQ(d.bda16(0x63), k.crtc_port);
        EXPECT_EQ(d.bda8(0x65), k.mode_control);
        EXPECT_EQ(d.bda8(0x66), k.palette);
        const pc::VideoCard& card = k.mode == 7 ? d.adapter.mono : d.adapter.color;
        EXPECT_EQ(card.mode_control, k.mode_control);
        // The graphics modes count 40 CRTC characters a row (16 dots each in mode 6).
        EXPECT_EQ(card.crtc[pc::kCrtcHorizontalDisplayed], k.text ? k.columns : 40);
        EXPECT_EQ(card.crtc[pc::kCrtcCursorStart], k.shape >> 8);
        EXPECT_EQ(card.start_address(), 0);
        EXPECT_EQ(card.cursor_address(), 0);
        EXPECT_EQ(d.screen().text, k.text);
        cpu::Registers r = d.int10({0x0F00});
        EXPECT_EQ(r.al(), k.mode);
        EXPECT_EQ(r.ah(), k.columns);
        EXPECT_EQ(r.bh(), 0);
    }
}

TEST(SetMode, ClearsTheWholeAdapterMemory) {
    VideoRig d;
    // The fill reaches the whole 16 KB, while 80 x 25 cells take just 4000 bytes of it, so a clear
    // limited to the visible page would leave 0x41 behind and fail.
    d.mem.fill(0xB8000, 0x41, 0x4000);
    d.int10({0x0003});
    for (uint32_t off = 0; off < 0x4000; off += 2) {
        ASSERT_EQ(d.mem.read8(0xB8000 + off), ' ') << off;
        ASSERT_EQ(d.mem.read8(0xB8000 + off + 1), 0x07) << off;
    }
    d.mem.fill(0xB8000, 0x41, 0x4000);
    d.int10({0x0006});
    for (uint32_t off = 0; off < 0x4000; ++off) ASSERT_EQ(d.mem.read8(0xB8000 + off), 0) << off;
}

TEST(SetMode, TakesThe6845ValuesThroughInt1D) {
    // A program's own table: 80 x 25 with 72 characters a row and the cursor off.
    VideoRig d;
    const uint32_t table = pc::linear(0x3000, 0x0010);
    d.mem.load(table, bios::kVideoParams, sizeof bios::kVideoParams);
    // The table holds groups of 16 register values and mode 3 takes the second group, hence the
    // offset of 16 before the register number.
    d.mem.write8(table + 16 + pc::kCrtcHorizontalDisplayed, 72);
    d.mem.write8(table + 16 + pc::kCrtcCursorStart, 0x20);
    d.m.set_vector(0x1D, {0x3000, 0x0010});
    d.int10({0x0003});
    EXPECT_EQ(d.adapter.color.crtc[pc::kCrtcHorizontalDisplayed], 72);
    // Start 0x20 from the changed table and end 07 from the copied one: the data area takes its
    // cursor shape from the table INT 1Dh points to, not from a fixed value.
    EXPECT_EQ(d.bda16(0x60), 0x2007);
    EXPECT_EQ(d.bda16(0x4A), 80);  // the columns the BIOS counts come from the mode
    pc::Screen s = d.screen();
    EXPECT_FALSE(s.cursor_visible);
    EXPECT_EQ(s.cells[0][72].attr, 0x00);  // nothing shown past 72 characters
    EXPECT_EQ(s.cells[0][71].attr, 0x07);
}

TEST(SetMode, EquipmentWordSelectsTheAdapter) {
    VideoRig d(true, true);
    // Bits 4 and 5 of the equipment word name the adapter: both set means monochrome, 0x20 means
    // colour with 80 columns.
    d.set_equipment(0x30);  // monochrome: mode 7 whatever is asked
    d.int10({0x0003});
    EXPECT_EQ(d.bda8(0x49), 7);
    EXPECT_EQ(d.bda16(0x63), 0x3B4);
    d.set_equipment(0x20);
    d.int10({0x0001});
    EXPECT_EQ(d.bda8(0x49), 1);
    EXPECT_EQ(d.bda16(0x63), 0x3D4);
}

TEST(SetMode, ModesNoAdapterHasChangeNothing) {
    VideoRig color_only;
    color_only.go(2, 3);
    // A mode set homes the cursor, so the cursor still at (2, 3) shows that none of these was
    // carried out. 0x83 would count as mode 3 if its top bit were dropped.
    for (uint8_t mode : {0x07, 0x08, 0x0D, 0x13, 0x83, 0xFF}) color_only.int10({mode});
    EXPECT_EQ(color_only.bda8(0x49), 3);
    EXPECT_EQ(color_only.cursor(), std::make_pair(2, 3));

    VideoRig mono_only(false, true);
    mono_only.set_equipment(0x20);  // says colour, but there is none
    mono_only.go(2, 3);
    mono_only.int10({0x0003});
    // Mode 3 is refused although the equipment word asks for colour: the adapter really fitted
    // decides, and the mode in the data area stays 7.
    EXPECT_EQ(mono_only.bda8(0x49), 7);
    EXPECT_EQ(mono_only.cursor(), std::make_pair(2, 3));
    mono_only.int10({0x0007});  // the setup editor's clear_screen: the mode it reads, again
    EXPECT_EQ(mono_only.cursor(), std::make_pair(0, 0));
}

// --- cursor ------------------------------------------------------------------------------------

TEST(Cursor, PositionAndShapeRoundTrip) {
    VideoRig d;
    d.int10({0x0100, 0, 0x0D0E});
    d.go(12, 34);
    cpu::Registers r = d.int10({0x0300});
    // DH is the row and DL the column: 12 is 0x0C and 34 is 0x22.
    EXPECT_EQ(r.dx, 0x0C22);
    EXPECT_EQ(r.cx, 0x0D0E);
    EXPECT_EQ(d.adapter.color.crtc[pc::kCrtcCursorStart], 0x0D);
    EXPECT_EQ(d.adapter.color.crtc[pc::kCrtcCursorEnd], 0x0E);
    EXPECT_EQ(d.adapter.color.cursor_address(), 12 * 80 + 34);
    pc::Screen s = d.screen();
    EXPECT_EQ(s.cursor_row, 12);
    EXPECT_EQ(s.cursor_col, 34);
    // Bit 5 of the start line turns the cursor off, whatever the end line says.
    d.int10({0x0100, 0, 0x2000});
    EXPECT_FALSE(d.screen().cursor_visible);
}

TEST(Cursor, EachPageKeepsItsOwnAndOnlyTheActiveOneMovesTheHardware) {
    VideoRig d;
    d.go(5, 6);
    d.int10({0x0200, 0x0200, 0, 0x0708});  // page 2
    // Page 0 is still the one shown, so the hardware cursor stays at cell 406 while the position
    // for page 2 goes to the data area.
    EXPECT_EQ(d.adapter.color.cursor_address(), 5 * 80 + 6);
    cpu::Registers r = d.int10({0x0300, 0x0200});
    EXPECT_EQ(r.dx, 0x0708);
    // Page numbers past 7 are taken modulo 8 rather than reaching past the cursor table.
    d.int10({0x0200, 0x0A00, 0, 0x0102});
    EXPECT_EQ(d.int10({0x0300, 0x0200}).dx, 0x0102);
    // The shape word lies right behind the eight cursor words (0x50 to 0x5F), so it would be the
    // first thing hit by a page number one too large.
    EXPECT_EQ(d.bda16(0x60), 0x0607);
}

TEST(Pages, SelectingAPageMovesTheStartAddressAndCursor) {
    VideoRig d;
    d.int10({0x0200, 0x0100, 0, 0x0203});  // page 1's cursor at (2, 3)
    d.int10({0x0900 | 'P', 0x0170, 1});    // written on page 1, not shown yet
    EXPECT_EQ(d.row(2, 3, 1), " ");
    d.int10({0x0501});
    EXPECT_EQ(d.bda8(0x62), 1);
    EXPECT_EQ(d.bda16(0x4E), 0x1000);
    // The data area counts the page's offset in bytes and the CRTC in cells of two bytes, so
    // 0x1000 becomes 0x0800.
    EXPECT_EQ(d.adapter.color.start_address(), 0x0800);
    EXPECT_EQ(d.row(2, 3, 1), "P");
    EXPECT_EQ(d.attr(2, 3), 0x70);
    pc::Screen s = d.screen();
    EXPECT_EQ(s.cursor_row, 2);
    EXPECT_EQ(s.cursor_col, 3);
    EXPECT_EQ(d.int10({0x0F00}).bh(), 1);
    // Function 05h refuses a page past 7 instead of taking it modulo 8 as function 02h does;
    // modulo 8 would have gone back to page 0.
    d.int10({0x0508});  // no page 8
    EXPECT_EQ(d.bda8(0x62), 1);
}

// --- scrolling and clearing --------------------------------------------------------------------

// The shell's scr_clear: read the mode, clear the screen window in 7 (text) or 0, home.
void scr_clear(VideoRig& d) {
    uint8_t mode = d.int10({0x0F00}).al();
    // Modes 0 to 3 and 7 are text and get the normal attribute 7. In the graphics modes the value
    // stands for dots, so it must be 0 to leave a black screen.
    uint8_t attr = mode < 4 || mode == 7 ? 7 : 0;
    // A line count of 0 in AL blanks the window instead of moving it; 0x184F is row 24, column 79,
    // the last cell.
    d.int10({0x0600, static_cast<uint16_t>(attr << 8), 0x0000, 0x184F});
    // Scrolling leaves the cursor where it was, so it has to be homed on its own.
    d.go(0, 0);
}

TEST(Scroll, ClearingTheScreenFillsByMode) {
    for (bool mono : {false, true}) {
        VideoRig d(!mono, mono);
        for (int r = 0; r < 25; ++r) {
            d.go(r, 0);
            // One call covers the row, because function 09h repeats the character 80 times.
            // Attribute 0x70 differs from the 0x07 expected after clearing, so a cell left out
            // would show.
            d.int10({0x0900 | 'x', 0x0070, 80});
        }
        d.go(7, 9);
        scr_clear(d);
        pc::Screen s = d.screen();
        for (const auto& row : s.cells)
            for (const pc::Cell& c : row) {
                ASSERT_EQ(c.ch, ' ');
                ASSERT_EQ(c.attr, 0x07);
            }
        EXPECT_EQ(s.cursor_row, 0);
        EXPECT_EQ(s.cursor_col, 0);
    }
    VideoRig g;
    g.int10({0x0004});
    for (uint16_t x = 0; x < 320; x += 7) g.int10({0x0C03, 0, x, static_cast<uint16_t>(x % 200)});
    scr_clear(g);
    for (uint32_t off = 0; off < 0x4000; ++off) ASSERT_EQ(g.mem.read8(0xB8000 + off), 0) << off;
}

// Writes "row" and the row's number at the left of each row, with attribute 0x10 plus the row.
// After a scroll both the text and the colour tell where a cell came from: 0x17 came from row 7.
std::vector<std::string> numbered_rows(VideoRig& d) {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) {
        d.go(r, 0);
        std::string text = "row" + std::to_string(r);
        for (size_t i = 0; i < text.size(); ++i) {
            // Writing a cell does not advance the cursor, so it is placed anew for each character.
            d.go(r, static_cast<int>(i));
            d.cell(static_cast<uint8_t>(text[i]), static_cast<uint8_t>(0x10 + r));
        }
        rows.push_back(text);
    }
    return rows;
}

TEST(Scroll, UpAndDownMoveTheWindowOnly) {
    VideoRig d;
    std::vector<std::string> rows = numbered_rows(d);
    d.int10({0x0602, 0x1E00, 0x0503, 0x0A04});  // rows 5-10, columns 3-4, up 2
    // Columns 0 to 2 lie outside the window and keep their "row"; columns 3 and 4 now hold "7 "
    // from two rows below.
    EXPECT_EQ(d.row(5, 0, 5), "row7 ");
    EXPECT_EQ(d.attr(5, 3), 0x17);
    EXPECT_EQ(d.attr(5, 2), 0x15);  // outside the window
    EXPECT_EQ(d.row(8, 0, 5), "row10");
    // Rows 9 and 10 are the two lines set free at the bottom of the window: blanks in the
    // attribute given in BH, here 0x1E.
    EXPECT_EQ(d.row(9, 0, 5), "row  ");
    EXPECT_EQ(d.attr(9, 3), 0x1E);
    EXPECT_EQ(d.attr(10, 4), 0x1E);
    EXPECT_EQ(d.attr(10, 5), 0x07);
    EXPECT_EQ(d.row(11, 0, 5), "row11");

    d.int10({0x0701, 0x4F00, 0x1400, 0x184F});  // rows 20-24 down 1
    EXPECT_EQ(d.row(20, 0, 5), "     ");
    EXPECT_EQ(d.attr(20, 79), 0x4F);
    // The same five rows moved the other way: row 20 is blanked, row 23 ends on row 24 and the old
    // row 24 is lost.
    EXPECT_EQ(d.row(21, 0, 5), "row20");
    EXPECT_EQ(d.row(24, 0, 5), "row23");
}

TEST(Scroll, OddWindowsAreKeptToTheScreen) {
    VideoRig d;
    numbered_rows(d);
    // Clipped to row 24 the window is one row high, so scrolling it by 3 lines just blanks it and
    // row 23 above stays.
    d.int10({0x0603, 0x7000, 0x1800, 0xFFFF});  // lower right past the screen: clipped
    EXPECT_EQ(d.row(23, 0, 5), "row23");
    EXPECT_EQ(d.attr(24, 79), 0x70);
    d.int10({0x0601, 0x1100, 0x0A0A, 0x0505});  // upper left below lower right: nothing
    EXPECT_EQ(d.row(5, 0, 4), "row5");
    // 0x40 is 64 lines for a window of four rows in column 0. The "r" of each row goes and the "o"
    // beside it stays, which gives " o".
    d.int10({0x0640, 0x2200, 0x0000, 0x0300});  // more lines than the window: blanked
    EXPECT_EQ(d.row(0, 0, 2), " o");
    EXPECT_EQ(d.attr(3, 0), 0x22);
    EXPECT_EQ(d.attr(3, 1), 0x13);
    EXPECT_EQ(d.row(4, 0, 4), "row4");
}

TEST(Scroll, GraphicsModesMoveDotsAndFillWithZero) {
    VideoRig d;
    d.int10({0x0006});
    d.int10({0x0C01, 0, 9, 8});  // a dot in character row 1, column 1
    EXPECT_EQ(d.int10({0x0D00, 0, 9, 8}).al(), 1);
    d.int10({0x0601, 0x0700, 0x0000, 0x184F});
    EXPECT_EQ(d.int10({0x0D00, 0, 9, 0}).al(), 1);
    EXPECT_EQ(d.int10({0x0D00, 0, 9, 8}).al(), 0);
    d.int10({0x0C01, 0, 639, 199});
    d.int10({0x0701, 0x0700, 0x0000, 0x184F});  // the bottom row falls off
    EXPECT_EQ(d.int10({0x0D00, 0, 639, 199}).al(), 0);
    EXPECT_EQ(d.int10({0x0D00, 0, 9, 8}).al(), 1);
}

// --- cells -------------------------------------------------------------------------------------

TEST(Cells, WriteCountTimesWithoutMovingTheCursor) {
    VideoRig d;
    d.go(3, 78);
    // Four cells from (3, 78): columns 78 and 79, then columns 0 and 1 of row 4. Column 2 of row 4
    // must keep 0x07.
    d.int10({0x0900 | 0xB3, 0x0087, 4});  // wraps onto the next row
    EXPECT_EQ(d.cursor(), std::make_pair(3, 78));
    EXPECT_EQ(d.screen().cells[3][79].ch, 0xB3);
    EXPECT_EQ(d.screen().cells[4][1].ch, 0xB3);
    EXPECT_EQ(d.attr(4, 1), 0x87);
    EXPECT_EQ(d.attr(4, 2), 0x07);
    d.int10({0x0900 | 'z', 0x0070, 0});  // a count of 0 writes nothing
    EXPECT_EQ(d.row(3, 78, 1), "\xB3");
    // Function 08h returns the attribute in AH and the character in AL.
    EXPECT_EQ(d.int10({0x0800}).ax, 0x87B3);

    // Function 0Ah takes no attribute in text modes, so the 0x70 in BL is ignored and the cells
    // keep 0x87.
    d.int10({0x0A00 | 'q', 0x0070, 3});  // character only
    EXPECT_EQ(d.row(3, 78, 2), "qq");
    EXPECT_EQ(d.row(4, 0, 2), "q\xB3");
    EXPECT_EQ(d.attr(3, 78), 0x87);
    EXPECT_EQ(d.attr(4, 0), 0x87);
}

TEST(Cells, HugeCountsStayInsideTheAdapterMemory) {
    VideoRig d(true, true);
    d.go(24, 79);
    // 65535 cells are 131070 bytes, about eight times the adapter's 16 KB. Without wrapping, the
    // writes would run through C0000, which is checked below together with the other adapter's
    // memory.
    d.int10({0x0900 | '#', 0x0007, 0xFFFF});
    EXPECT_EQ(d.row(0, 0, 3), "###");  // wrapped, as the adapter decodes its memory
    for (uint32_t a = 0xB0000; a < 0xB1000; ++a) ASSERT_EQ(d.mem.read8(a), 0) << std::hex << a;
    for (uint32_t a = 0xC0000; a < 0xC1000; ++a) ASSERT_EQ(d.mem.read8(a), 0) << std::hex << a;
}

TEST(Cells, FrameCornerLandsInTheLastCellWithoutScrolling) {
    // The shell's scr_frame around the whole screen, cell by cell with 02h and 09h.
    VideoRig d;
    const uint8_t a = 0x70;
    auto at = [&](int r, int c, uint8_t ch) {
        d.go(r, c);
        d.cell(ch, a);
    };
    at(0, 0, 0xD5);
    for (int c = 1; c <= 79; ++c) at(0, c, 0xCD);
    at(0, 79, 0xB8);
    for (int r = 1; r <= 24; ++r) at(r, 79, 0xB3);
    // Function 09h leaves the cursor on the corner, so nothing scrolls; teletype output of the
    // same character would wrap and push the frame up a line.
    at(24, 79, 0xBE);
    for (int c = 78; c >= 0; --c) at(24, c, 0xCD);
    at(24, 0, 0xD4);
    for (int r = 23; r >= 1; --r) at(r, 0, 0xB3);
    pc::Screen s = d.screen();
    EXPECT_EQ(s.cells[0][0].ch, 0xD5);
    EXPECT_EQ(s.cells[0][79].ch, 0xB8);
    EXPECT_EQ(s.cells[24][79].ch, 0xBE);
    EXPECT_EQ(s.cells[24][0].ch, 0xD4);
    EXPECT_EQ(s.cells[12][0].ch, 0xB3);
    EXPECT_EQ(s.cells[12][1].ch, ' ');
    EXPECT_EQ(s.cells[24][79].attr, a);
    // The last cell drawn was (1, 0) and the cursor is still on it.
    EXPECT_EQ(s.cursor_row, 1);
    EXPECT_EQ(s.cursor_col, 0);
}

// --- teletype ----------------------------------------------------------------------------------

TEST(Teletype, ControlCharactersAndAttributes) {
    VideoRig d;
    d.go(2, 0);
    d.int10({0x0900 | ' ', 0x001F, 10});
    // Backspace steps from column 2 to column 1 without erasing, then C replaces B and the cursor
    // ends in column 2.
    d.tty("AB\bC");
    EXPECT_EQ(d.row(2, 0, 3), "AC ");
    EXPECT_EQ(d.attr(2, 0), 0x1F);  // the cell's attribute stays
    EXPECT_EQ(d.cursor(), std::make_pair(2, 2));
    d.tty("\r");
    EXPECT_EQ(d.cursor(), std::make_pair(2, 0));
    d.tty("\b");  // not past the start of the line
    EXPECT_EQ(d.cursor(), std::make_pair(2, 0));
    // A line feed goes down one row and keeps the column; the column is 0 here because of the
    // carriage return before.
    d.tty("\n\n");
    EXPECT_EQ(d.cursor(), std::make_pair(4, 0));
    d.tty("\a");
    EXPECT_EQ(d.bells, 1);
    EXPECT_EQ(d.cursor(), std::make_pair(4, 0));
    EXPECT_EQ(d.row(4, 0, 1), " ");
}

TEST(Teletype, WrapsAtTheLastColumn) {
    VideoRig d;
    d.go(5, 78);
    d.tty("xyz");
    EXPECT_EQ(d.row(5, 78, 2), "xy");
    EXPECT_EQ(d.row(6, 0, 1), "z");
    EXPECT_EQ(d.cursor(), std::make_pair(6, 1));
}

TEST(Teletype, ScrollsAtTheBottomRowWithTheAttributeUnderTheCursor) {
    VideoRig d;
    std::vector<std::string> rows = numbered_rows(d);
    d.go(24, 0);
    d.int10({0x0900 | ' ', 0x004E, 80});  // the bottom row in 4Eh
    // The line feed on row 24 scrolls the screen: row 0 is lost, "last" goes to row 23, and the
    // new bottom row takes 0x4E from the cell under the cursor.
    d.tty("last\r\n");
    EXPECT_EQ(d.cursor(), std::make_pair(24, 0));
    EXPECT_EQ(d.row(0, 0, 4), "row1");
    EXPECT_EQ(d.row(23, 0, 4), "last");
    EXPECT_EQ(d.row(24, 0, 4), "    ");
    EXPECT_EQ(d.attr(24, 0), 0x4E);
    EXPECT_EQ(d.attr(24, 79), 0x4E);

    // Wrapping off the last cell scrolls as well.
    d.go(24, 79);
    // The character is written at (24, 79) first and then the screen scrolls, so it is found on
    // row 23.
    d.tty("!");
    EXPECT_EQ(d.cursor(), std::make_pair(24, 0));
    EXPECT_EQ(d.row(23, 79, 1), "!");
    EXPECT_EQ(d.row(22, 0, 4), "last");
}

TEST(Teletype, SetupEditorTextLandsOnTheRowsItCounts) {
    VideoRig d;
    d.int10({0x0003});
    d.tty("CURRENT DATE IS:  09-01-1988\r\n\nIF THE CURRENT DATE IS CORRECT,\r\nPRESS \"ENTER\".\r\n\n");
    d.tty("IF THE CURRENT DATE IS INCORRECT,\r\nTYPE THE NEW DATE MM-DD-YYYY. THEN,\r\nPRESS \"ENTER\".\r\n? ");
    EXPECT_EQ(d.row(0, 0, 28), "CURRENT DATE IS:  09-01-1988");
    // Each CR LF with an extra LF leaves a blank row, here rows 1 and 4. The second text starts on
    // row 5 and its prompt comes three rows later.
    EXPECT_EQ(d.row(8, 0, 2), "? ");
    EXPECT_EQ(d.cursor(), std::make_pair(8, 2));
}

// --- write string ------------------------------------------------------------------------------

class WriteString : public ::testing::Test {
protected:
    VideoRig d;
    static constexpr uint16_t kSeg = 0x2000;
    // Puts the bytes at 2000:0100 and calls function 13h with ES:BP on them. Bit 0 of `how` moves
    // the cursor to the end, and bit 1 means that each character is followed by its attribute.
    // `cx` is given apart from the bytes because it counts characters: three pairs are 6 bytes but
    // a count of 3.
    cpu::Registers write(uint8_t how, const std::string& bytes, uint16_t cx, int row, int col, uint8_t attr = 0x70,
                         uint8_t page = 0) {
        d.mem.load(pc::linear(kSeg, 0x100), bytes.data(), bytes.size());
        return d.int10({static_cast<uint16_t>(0x1300 | how), static_cast<uint16_t>(page << 8 | attr), cx,
                        static_cast<uint16_t>(row << 8 | col), 0x100, kSeg});
    }
};

TEST_F(WriteString, OneAttributeCursorLeftOrMoved) {
    d.go(1, 1);
    write(0, "HELLO", 5, 9, 0, 0x07);
    EXPECT_EQ(d.row(9, 0, 5), "HELLO");
    EXPECT_EQ(d.cursor(), std::make_pair(1, 1));
    write(1, "INVALID DATE", 12, 10, 0);
    EXPECT_EQ(d.row(10, 0, 12), "INVALID DATE");
    EXPECT_EQ(d.attr(10, 11), 0x70);
    EXPECT_EQ(d.attr(10, 12), 0x07);
    EXPECT_EQ(d.cursor(), std::make_pair(10, 12));
}

TEST_F(WriteString, AttributePairs) {
    // The literal is split after each attribute because a hex escape takes in following hex
    // digits: "\x1fb" would be read as one character. The attribute in BL is not used in this
    // form.
    write(3,
          std::string("a\x1f"
                      "b\x2f"
                      "c\x4f",
                      6),
          3, 4, 10);
    EXPECT_EQ(d.row(4, 10, 3), "abc");
    EXPECT_EQ(d.attr(4, 10), 0x1F);
    EXPECT_EQ(d.attr(4, 12), 0x4F);
    EXPECT_EQ(d.cursor(), std::make_pair(4, 13));
    write(2,
          std::string("x\x1f"
                      "y\x2f",
                      4),
          2, 6, 0);
    EXPECT_EQ(d.row(6, 0, 2), "xy");
    EXPECT_EQ(d.cursor(), std::make_pair(4, 13));
}

TEST_F(WriteString, ControlCharactersActAndTheEndWrapsAndScrolls) {
    // Control characters count too, so AB, CR, LF and CD make 6. The carriage return goes to
    // column 0, not back to column 5 where the string began.
    write(1, "AB\r\nCD", 6, 3, 5);
    EXPECT_EQ(d.row(3, 5, 2), "AB");
    EXPECT_EQ(d.row(4, 0, 2), "CD");
    EXPECT_EQ(d.attr(4, 0), 0x70);
    EXPECT_EQ(d.cursor(), std::make_pair(4, 2));
    // Across the last cell of the screen: the screen scrolls up one line.
    write(1, "XYZ", 3, 24, 78);
    // X and Y fill the last two cells, the wrap scrolls the screen, and Z starts the new bottom
    // row; "AB" from row 3 is now on row 2.
    EXPECT_EQ(d.row(23, 78, 2), "XY");
    EXPECT_EQ(d.row(24, 0, 1), "Z");
    EXPECT_EQ(d.row(2, 5, 2), "AB");
    EXPECT_EQ(d.cursor(), std::make_pair(24, 1));
}

TEST_F(WriteString, NothingForAnEmptyStringOrAnUnknownForm) {
    d.go(7, 7);
    write(1, "Q", 0, 0, 0);
    // The known forms are 0 to 3. Anything above must neither write nor move the cursor, though
    // the count is valid.
    write(4, "Q", 1, 0, 0);
    write(0xFF, "Q", 1, 0, 0);
    EXPECT_EQ(d.row(0, 0, 1), " ");
    EXPECT_EQ(d.cursor(), std::make_pair(7, 7));
}

TEST_F(WriteString, StatusLinesGoOnSuccessiveRows) {
    // The setup editor's show_status_line, three times after clear_screen.
    d.int10({d.bda8(0x49)});
    for (const char* text : {"ONE", "TWO", "THREE"}) {
        // Form 1 leaves the cursor on the row it wrote, so one more gives the next free row. After
        // the mode set the cursor is at row 0, which puts the first line on row 1.
        int row = d.cursor().first + 1;
        std::string t(text);
        write(1, t, static_cast<uint16_t>(t.size()), row, 0);
    }
    EXPECT_EQ(d.row(1, 0, 3), "ONE");
    EXPECT_EQ(d.row(2, 0, 3), "TWO");
    EXPECT_EQ(d.row(3, 0, 5), "THREE");
    EXPECT_EQ(d.attr(3, 0), 0x70);
}

TEST_F(WriteString, RunningClockKeepsTheOperatorsCursor) {
    // time_ticker: read the cursor, write the time at row 9 in 07h, put the cursor back.
    d.go(14, 2);
    cpu::Registers saved = d.int10({0x0300});
    write(0, "12:30:01", 8, 9, 0, 0x07);
    d.int10({0x0200, 0, 0, saved.dx});
    EXPECT_EQ(d.row(9, 0, 8), "12:30:01");
    EXPECT_EQ(d.cursor(), std::make_pair(14, 2));
    pc::Screen s = d.screen();
    EXPECT_EQ(s.cursor_row, 14);
    EXPECT_EQ(s.cursor_col, 2);
}

TEST_F(WriteString, StringAddressWrapsInsideTheSegment) {
    // The second byte lies at offset 0 of the same segment. Plain linear counting would go on at
    // 0x30000 and read something other than 'W'.
    d.mem.write8(pc::linear(kSeg, 0xFFFF), 'E');
    d.mem.write8(pc::linear(kSeg, 0x0000), 'W');
    d.int10({0x1301, 0x0007, 2, 0x0000, 0xFFFF, kSeg});
    EXPECT_EQ(d.row(0, 0, 2), "EW");
}

// --- blink, palette and the rest ---------------------------------------------------------------

TEST(Blink, Function1003ChoosesBlinkOrBrightBackgrounds) {
    for (bool mono : {false, true}) {
        VideoRig d(!mono, mono);
        d.int10({0x1003, 0x0000});
        EXPECT_FALSE(d.screen().blink);
        EXPECT_EQ(d.bda8(0x65) & 0x20, 0);
        // 0x29 without the blink bit 0x20 is 0x09; both adapters start from 0x29, so one value
        // serves for both.
        EXPECT_EQ(d.bda8(0x65), 0x09);
        d.int10({0x1003, 0x0001});
        EXPECT_TRUE(d.screen().blink);
        EXPECT_EQ(d.bda8(0x65), 0x29);
        // Blinking is turned off first, so that taking the 2 as "on" would be noticed.
        d.int10({0x1003, 0x0000});
        d.int10({0x1003, 0x0002});  // no such choice
        EXPECT_FALSE(d.screen().blink);
        d.int10({d.bda8(0x49)});  // a mode set blinks again
        EXPECT_TRUE(d.screen().blink);
    }
}

TEST(Palette, BackgroundAndPaletteSelect) {
    VideoRig d;
    d.int10({0x0004});
    d.int10({0x0B00, 0x0015});
    // BH 0 replaces the low five bits and keeps the palette bit 0x20 that mode 4 set: 0x30 becomes
    // 0x20 + 0x15 = 0x35.
    EXPECT_EQ(d.bda8(0x66), 0x35);
    d.int10({0x0B00, 0x0100});
    // BH 1 with BL 0 clears just the palette bit, and the background bits 0x15 stay.
    EXPECT_EQ(d.bda8(0x66), 0x15);
    EXPECT_EQ(d.adapter.color.color_select, 0x15);
}

TEST(Dots, TwoBitAndOneBitModes) {
    VideoRig d;
    d.int10({0x0004});
    d.int10({0x0C02, 0, 5, 3});
    EXPECT_EQ(d.int10({0x0D00, 0, 5, 3}).al(), 2);
    EXPECT_EQ(d.mem.read8(0xB8000 + 0x2000 + 80 + 1), 0x20);  // odd line, second byte, dot 1
    d.int10({0x0C83, 0, 5, 3});                               // exclusive or
    // Bit 7 of AL asks for exclusive or, and the colour is the 3 below it: 2 xor 3 is 1.
    EXPECT_EQ(d.int10({0x0D00, 0, 5, 3}).al(), 1);
    EXPECT_EQ(d.int10({0x0D00, 0, 4, 3}).al(), 0);
    d.int10({0x0006});
    d.int10({0x0C01, 0, 0, 0});
    // At one bit a dot, the leftmost dot is the top bit of the byte.
    EXPECT_EQ(d.mem.read8(0xB8000), 0x80);
    d.int10({0x0003});
    d.int10({0x0C01, 0, 0, 0});  // no dots in a text mode
    EXPECT_EQ(d.mem.read8(0xB8000), ' ');
}

TEST(OtherFunctions, EgaAndVgaQueriesLeaveTheRegistersAlone) {
    VideoRig d;
    const Regs probes[] = {
        {0x1200, 0x0010, 0x1234, 0x5678},  // EGA information: BL stays 10h, so no EGA
        {0x1A00, 0x0000, 0x1111, 0x2222},  // display combination: AL stays 00h, so no VGA
        {0x1100, 0x3333},
        {0x1B00},
        {0x4F00},
        {0x1002, 0x4444},
        {0xFF00, 0x5555},
    };
    for (const Regs& in : probes) {
        // Callers detect a newer adapter by a changed register, so an unsupported function must
        // hand back AX to DX exactly as they came.
        cpu::Registers r = d.int10(in);
        EXPECT_EQ(r.ax, in.ax);
        EXPECT_EQ(r.bx, in.bx);
        EXPECT_EQ(r.cx, in.cx);
        EXPECT_EQ(r.dx, in.dx);
    }
    EXPECT_EQ(d.int10({0x0400, 0, 0x1234}).ah(), 0);  // light pen: not triggered
}

// --- memory map --------------------------------------------------------------------------------

// The setup editor's ram_present: AA55h written and read back, the old word put back.
bool ram_present(pc::Memory& mem, uint16_t seg) {
    pc::FarPtr p{seg, 0};
    uint16_t saved = mem.peek16(p);
    mem.poke16(p, 0xAA55);
    bool found = mem.peek16(p) == 0xAA55;
    // The old word is put back before returning, so probing a segment that has memory does not
    // alter it.
    mem.poke16(p, saved);
    return found;
}

TEST(MemoryMap, OnlyPresentAdaptersHoldDisplayMemory) {
    struct Case {
        bool color, mono;
    };
    for (Case k : {Case{true, false}, Case{false, true}, Case{true, true}}) {
        VideoRig d(k.color, k.mono);
        EXPECT_EQ(ram_present(d.mem, 0xB800), k.color);
        EXPECT_EQ(ram_present(d.mem, 0xB000), k.mono);
        EXPECT_FALSE(ram_present(d.mem, 0xA000));  // no EGA
        // BBFF:0000 is the last paragraph of the 16 KB from B8000, and B0FF:0000 below is the last
        // one of the 4 KB from B0000.
        EXPECT_EQ(ram_present(d.mem, 0xBBFF), k.color);
        EXPECT_FALSE(ram_present(d.mem, 0xBC00));  // past the colour adapter's 16 KB
        EXPECT_EQ(ram_present(d.mem, 0xB0FF), k.mono);
        EXPECT_FALSE(ram_present(d.mem, 0xB100));  // past the monochrome adapter's 4 KB
    }
}

TEST(MemoryMap, OptionRomSignatureAtC000Only) {
    VideoRig with(true, false, true), without;
    std::vector<uint16_t> found;
    // Option ROMs start on 2 KB boundaries, which is 0x80 paragraphs; the scan looks at 16 places.
    // The signature bytes 55h AAh read as the word 0xAA55.
    for (uint16_t seg = 0xC000; seg <= 0xC780; seg = static_cast<uint16_t>(seg + 0x80))
        if (with.mem.peek16({seg, 0}) == 0xAA55) found.push_back(seg);
    EXPECT_EQ(found, std::vector<uint16_t>{0xC000});
    EXPECT_NE(with.mem.peek16({0xC800, 0}), 0xAA55);
    for (uint16_t seg = 0xC000; seg <= 0xC780; seg = static_cast<uint16_t>(seg + 0x80))
        EXPECT_NE(without.mem.peek16({seg, 0}), 0xAA55) << std::hex << seg;
    // A well-formed ROM: its size in 512-byte blocks, bytes adding up to 0, read only.
    uint8_t blocks = with.mem.read8(0xC0002);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < blocks * 512u; ++i) sum = static_cast<uint8_t>(sum + with.mem.read8(0xC0000 + i));
    // A size of 0 would make the sum above 0 without reading a byte, so the size is checked as
    // well.
    EXPECT_GT(blocks, 0);
    EXPECT_EQ(sum, 0);
    // The write must have no effect: the signature is still read afterwards.
    with.mem.write8(0xC0000, 0);
    EXPECT_EQ(with.mem.peek16({0xC000, 0}), 0xAA55);
}

// --- untrusted callers -------------------------------------------------------------------------

TEST(Untrusted, AnyRegistersAndAnyDataAreaDoNoHarm) {
    // Every function with arbitrary registers, over a data area that is scribbled on too: the
    // services must stay inside their memory (the sanitizer build checks) and finish.
    VideoRig d(true, true);
    // A fixed seed makes each run issue the same calls, so a failure can be repeated.
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after very few steps, so the result is taken
        // from bit 8 up.
        return static_cast<uint16_t>(seed >> 8);
    };
    for (int i = 0; i < 20000; ++i) {
        // Hits a random word from 0x449 to 0x466, the video part of the data area: mode, columns,
        // page size, cursors, port and the two register copies.
        if (i % 97 == 0) d.mem.write16(0x449 + (rnd() % 0x1E), rnd());
        // The CRTC port gets extra attention: about half the time the valid monochrome port,
        // otherwise any value.
        if (i % 389 == 0) d.mem.write16(0x463, (rnd() & 1) ? 0x3B4 : rnd());
        // The function number stays below 20h, and the count is kept under 300 to hold down the
        // running time.
        Regs in{static_cast<uint16_t>(((rnd() % 0x20) << 8) | (rnd() & 0xFF)),
                rnd(),
                static_cast<uint16_t>(rnd() % 300),
                rnd(),
                rnd(),
                rnd()};
        // The cell writers get a full 16-bit count again, since running past the adapter's memory
        // is their particular risk.
        if (in.ax >> 8 == 0x09 || in.ax >> 8 == 0x0A) in.cx = rnd();
        // Strings are held to the four known forms, because other values of AL would do nothing.
        if (in.ax >> 8 == 0x13) in.ax = static_cast<uint16_t>(0x1300 | (rnd() & 3));
        d.int10(in);
        if (i % 16 == 0) {
            pc::Screen s = d.screen();
            // Even when the data area holds nonsense, the screen read back must report a cursor
            // that can be used as an index.
            ASSERT_LT(s.cursor_row, pc::Screen::kRows);
            ASSERT_LT(s.cursor_col, pc::Screen::kCols);
        }
    }
    // The longest string: 65535 characters scroll the screen 819 times.
    d.int10({0x0003});
    d.mem.fill(pc::linear(0x3000, 0), 'w', 0x10000);
    d.int10({0x1301, 0x0007, 0xFFFF, 0x0000, 0x0000, 0x3000});
    // 819 full rows take 65520 characters, which leaves 15 on the bottom row and the cursor in
    // column 15.
    EXPECT_EQ(d.cursor(), std::make_pair(24, 65535 % 80));
}

}  // namespace
}  // namespace kmqt::test
