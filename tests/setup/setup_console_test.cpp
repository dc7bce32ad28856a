// The setup editor's console on the virtual PC: numbers typed on a line, the size and type
// fields, the one-key answer field and the reverse-video lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/setup_console.h"
#include "setup_machine.h"

namespace kmqt {

class SetupConsole : public ::testing::Test {
protected:
    testing::SetupMachine sm;
    // Clears the screen so that the tests can expect their output from the top left corner.
    void SetUp() override { clear_screen(); }
};

TEST_F(SetupConsole, ReadNumberTakesOneToFiveDigits) {
    struct Case {
        const char* typed;
        bool valid;
        uint16_t value;
    } cases[] = {
        {"", false, 0},         {"640", true, 640},  {"00640", true, 640}, {"000640", false, 0},
        {"65535", true, 65535}, {"65536", false, 0}, {"99999", false, 0},  {" 640", false, 0},
        {"6 40", false, 0},     {"+640", false, 0},  {"64O", false, 0},    {"0", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        sm.type(std::string(c.typed) + "\r");
        const Number n = read_number();
        EXPECT_EQ(n.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(n.value, c.value);
        }
    }
}

TEST_F(SetupConsole, ReadLineTakesAtMostNineteenCharacters) {
    // The six characters too many are dropped, and the Enter after them must still end the line.
    sm.type(std::string(25, '7') + "\r");
    read_line();
    EXPECT_EQ(line_count(), 19);
}

// A Ctrl-C or Ctrl-Break typed in a line starts it again where it began, as the shell's answers
// do: no ^C is left on the screen and the line does not move down a row.
TEST_F(SetupConsole, ACtrlCInALineStartsItAgainInPlace) {
    for (uint16_t brk : {uint16_t{0x2E03}, uint16_t{0x0000}}) {
        SCOPED_TRACE(brk);
        clear_screen();
        put_text("? $");
        sm.type("123");
        sm.type_key(brk);
        sm.type("45\r");
        read_line();
        EXPECT_EQ(line_count(), 2);
        EXPECT_EQ(line_char(0), '4');
        EXPECT_EQ(line_char(1), '5');
        EXPECT_EQ(sm.row(0), "? 45");
        EXPECT_EQ(sm.row(1), "");
        EXPECT_TRUE(sm.typist.keys.empty());
    }
}

TEST_F(SetupConsole, PutKbRightAlignsInFivePlaces) {
    struct Case {
        uint16_t kb;
        const char* shown;
    } cases[] = {{0, "    0 KB"},     {640, "  640 KB"},   {100, "  100 KB"},
                 {16256, "16256 KB"}, {65535, "65535 KB"}, {7, "    7 KB"}};
    for (const auto& c : cases) {
        clear_screen();
        put_kb(c.kb);
        EXPECT_EQ(sm.row(0), c.shown);
    }
}

TEST_F(SetupConsole, PutTypeRightAlignsInThreePlaces) {
    struct Case {
        uint8_t type;
        const char* shown;
    } cases[] = {{2, "TYPE   2"}, {47, "TYPE  47"}, {105, "TYPE 105"}, {255, "TYPE 255"}, {100, "TYPE 100"}};
    for (const auto& c : cases) {
        clear_screen();
        put_type(c.type);
        EXPECT_EQ(sm.row(0), c.shown);
    }
}

TEST_F(SetupConsole, ChooseKeyHoldsOneAllowedKeyUntilEnter) {
    // Enter alone does nothing without a default; "y" shows "Y"; "N" is ignored while "Y" is
    // held; Backspace removes it; "n" shows "N"; Enter returns it.
    put_text("? $");
    sm.type("\ryN\bn\r");
    std::vector<std::string> shown;
    sm.typist.on_wait = [&](pc::Machine&) { shown.push_back(sm.row(0)); };
    EXPECT_EQ(choose_key("YN", kNoDefault), 'N');
    const std::vector<std::string> expected = {"?", "?", "? Y", "? Y", "?", "? N"};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(sm.cursor_col(), 3);
}

TEST_F(SetupConsole, ChooseKeyIgnoresKeysOutsideItsList) {
    put_text("? $");
    sm.type("5a");
    // These keys carry a scan code and a zero character, so nothing in the list can match them.
    sm.type_key(0x4800);  // Up
    sm.type_key(0x4B00);  // Left
    sm.type("3\r");
    EXPECT_EQ(choose_key("1234", kNoDefault), '3');
    EXPECT_EQ(sm.row(0), "? 3");
}

TEST_F(SetupConsole, AskYesNoTakesEnterAsYesAndShowsNothing) {
    put_text("? $");
    sm.type("\r");
    EXPECT_TRUE(ask_yes_no());
    EXPECT_EQ(sm.row(0), "?");
    sm.type("n\r");
    EXPECT_FALSE(ask_yes_no());
}

// A status line goes one row below the cursor, so the first lands on row 1 and row 0 stays empty.
TEST_F(SetupConsole, StatusLinesGoOnSuccessiveRowsInReverseVideo) {
    show_status_line("ONE", 3);
    show_status_line("SECOND", 6);
    show_status_line("THIRD LINE", 10);
    EXPECT_EQ(sm.row(0), "");
    EXPECT_EQ(sm.row(1), "ONE");
    EXPECT_EQ(sm.row(2), "SECOND");
    EXPECT_EQ(sm.row(3), "THIRD LINE");
    EXPECT_EQ(sm.attr(3, 0), kAttrHighlight);
    EXPECT_EQ(sm.attr(3, 9), kAttrHighlight);
    // The reverse video covers columns 0 to 9, the ten given, and stops there.
    EXPECT_EQ(sm.attr(3, 10), 0x07);
    EXPECT_EQ(sm.cursor_row(), 3);
    EXPECT_EQ(sm.cursor_col(), 10);
}

// The $ ends a text and is not shown; a new row comes only from the CR and LF in the text.
TEST_F(SetupConsole, TextsEndAtTheDollarSign) {
    put_text("AB$CD");
    put_text("\r\nEF$");
    EXPECT_EQ(sm.row(0), "AB");
    EXPECT_EQ(sm.row(1), "EF");
}

}  // namespace kmqt
