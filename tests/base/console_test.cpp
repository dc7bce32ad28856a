// The console primitives on the virtual PC's BIOS: clearing by mode, text and frame cells,
// and the keyboard buffer.
#include <gtest/gtest.h>

#include "base/console.h"
#include "base/workarea.h"
#include "platform/pc/keys.h"
#include "support/program_machine.h"

namespace kmqt {

class Console : public ::testing::Test {
protected:
    testing::ProgramMachine pm;
    pc::Machine& m = pm.m;
    void SetUp() override {
        if (!pm.ready) GTEST_SKIP() << "no BIOS in this build";
    }
    // Takes a fresh copy of the whole screen on each call, so a check sees the screen as it is at
    // that moment.
    pc::Cell cell(int row, int col) { return bios::read_screen(m).cells[row][col]; }
    // AX = mode leaves AH at 0, the BIOS function that sets the video mode.
    void set_mode(uint8_t mode) {
        cpu::Registers r{};
        r.ax = mode;
        m.int86(0x10, r);
    }
};

TEST_F(Console, ClearFillsByModeAndHomesTheCursor) {
    // A fill of 7 marks the text modes, whose last column is 79 or 39. In modes 4 and 6 the fill
    // is 0 and no cell is looked at, only the cursor and the mode.
    struct Case {
        uint8_t mode, fill;
        int last_col;
    } cases[] = {{3, 7, 79}, {2, 7, 79}, {0, 7, 39}, {4, 0, 0}, {6, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.mode});
        set_mode(c.mode);
        // Moves the cursor away from the corner first, otherwise a clear that forgets to home it
        // would pass.
        scr_goto(5, 5, 0);
        scr_clear();
        EXPECT_EQ(scr_where(), 0);
        if (c.fill == 7) {
            EXPECT_EQ(cell(24, c.last_col).attr, 7);
            EXPECT_EQ(cell(0, 0).ch, ' ');
        }
        // Function 0Fh returns the current mode in AL: clearing must leave the mode as it was set.
        cpu::Registers r{};
        r.ah() = 0x0F;
        EXPECT_EQ(m.int86(0x10, r).r.al(), c.mode);
    }
}

TEST_F(Console, TextWritesEveryCharacterAsACellAndMovesTheCursor) {
    scr_clear();
    scr_goto(22, 1, 0);
    // 78 blanks from column 1 fill columns 1 to 78. Column 79 keeps the normal attribute, and the
    // cursor stops there: 22 * 256 + 79, row in the high byte.
    scr_text(std::string(78, ' ').c_str(), kAttrReverse);
    for (int col = 1; col <= 78; ++col) ASSERT_EQ(cell(22, col).attr, kAttrReverse) << col;
    EXPECT_EQ(cell(22, 79).attr, kAttrNormal);
    EXPECT_EQ(scr_where(), 22 * 256 + 79);

    scr_goto(23, 1, 0);
    scr_text("ERR", kAttrBlink);
    EXPECT_EQ(cell(23, 1).ch, 'E');
    EXPECT_EQ(cell(23, 3).attr, kAttrBlink);
    EXPECT_EQ(scr_where(), 23 * 256 + 4);
    // An empty text moves nothing.
    scr_text("", kAttrBlink);
    EXPECT_EQ(scr_where(), 23 * 256 + 4);
}

TEST_F(Console, FrameAroundTheWholeScreen) {
    scr_clear();
    // A mark inside the frame, to show later that only the border is drawn.
    scr_goto(12, 40, 0);
    scr_cell('X', 7);
    scr_frame(0, 0, 24, 79, kAttrReverse);
    EXPECT_EQ(cell(0, 0).ch, 0xD5);
    EXPECT_EQ(cell(0, 79).ch, 0xB8);
    EXPECT_EQ(cell(24, 79).ch, 0xBE);
    EXPECT_EQ(cell(24, 0).ch, 0xD4);
    EXPECT_EQ(cell(0, 40).ch, 0xCD);
    EXPECT_EQ(cell(24, 40).ch, 0xCD);
    EXPECT_EQ(cell(12, 0).ch, 0xB3);
    EXPECT_EQ(cell(12, 79).ch, 0xB3);
    EXPECT_EQ(cell(24, 79).attr, kAttrReverse);
    EXPECT_EQ(cell(12, 40).ch, 'X');  // the inside is left as it was
    // The cursor ends at row 1, column 0, neither at the mark nor at the frame's last corner.
    EXPECT_EQ(scr_where(), 1 * 256 + 0);
}

TEST_F(Console, KeyboardBufferPrimitives) {
    EXPECT_EQ(kbd_empty(), -1);
    // A buffer word has the scan code in its high byte and the character in its low byte: 2E03h
    // comes back as 2Eh and 3.
    ASSERT_TRUE(pc::keyboard_buffer_put(m, 0x2E03));  // Ctrl-C
    ASSERT_TRUE(pc::keyboard_buffer_put(m, 0x1E61));
    // 0 means a key is waiting and -1 means none, so the result must not be read as a plain true
    // or false.
    EXPECT_EQ(kbd_empty(), 0);
    uint16_t key = kbd_get();
    EXPECT_EQ(key & 0xFF, 3);
    EXPECT_EQ(key >> 8, 0x2E);
    // The second key is still in the buffer here, so the flush has something to remove.
    kbd_flush();
    EXPECT_EQ(kbd_empty(), -1);
    kbd_flush();  // returns at once with nothing waiting
    EXPECT_EQ(kbd_empty(), -1);
}

}  // namespace kmqt
