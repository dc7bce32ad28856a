// The program from its entry: the main menu drawn cell by cell as its table says, choices that
// only redraw it, and choice 9 ending in a warm reset after one key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/workarea.h"
#include "platform/pc/stop.h"
#include "shell/shell.h"
#include "support/program_machine.h"

namespace kmqt {

using testing::row_text;

class MainMenu : public ::testing::Test {
protected:
    testing::ProgramMachine pm;
    testing::Typist& typist = pm.typist;
    void SetUp() override {
        if (!pm.ready) GTEST_SKIP() << "no BIOS in this build";
        typist.when_out = testing::Typist::WhenOut::PowerOff;
        typist.keep_screens = true;
    }
    // Runs the program until it stops; returns how.
    pc::MachineStop run(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "A:\\KMQT.EXE");
        testing::ArgVector argv(args);
        try {
            shell_main(argv.argc(), argv.argv());
        } catch (const pc::MachineStop& stop) {
            return stop;
        }
        ADD_FAILURE() << "shell_main returned";
        return pc::MachineStop(pc::MachineStop::Kind::Fault, "returned");
    }
};

TEST_F(MainMenu, ScreenMatchesItsTableCellByCell) {
    run();
    ASSERT_FALSE(typist.seen.empty());
    const pc::Screen& s = typist.seen.front();

    struct Text {
        int row, col, attr;
        const char* text;
    } texts[] = {
        {5, 21, 112, "            K E S M A R O             "},
        {6, 30, 7, "QUELTRIS"},
        {7, 41, 7, "Beta    1.04"},
        {10, 21, 7, "SELECT THE ACTION DESIRED "},
        {12, 16, 7, "1)   RUN DIAGNOSTIC TESTS"},
        {13, 16, 7, "2)   ERROR LOG FUNCTIONS "},
        {14, 16, 7, "3)   CHANGE SYSTEM CONFIGURATION "},
        {17, 16, 7, "9)   EXIT DIAGNOSTIC ROUTINES "},
        {18, 21, 7, "=> "},
    };
    // What every cell must hold: frames first, then the texts over a blank screen.
    pc::Cell want[25][80];
    for (auto& row : want)
        for (pc::Cell& c : row) c = {' ', 7};
    auto frame = [&](int top, int left, int bottom, int right, uint8_t attr) {
        for (int col = left; col <= right; ++col) want[top][col] = want[bottom][col] = {0xCD, attr};
        for (int row = top; row <= bottom; ++row) want[row][left] = want[row][right] = {0xB3, attr};
        want[top][left] = {0xD5, attr};
        want[top][right] = {0xB8, attr};
        want[bottom][right] = {0xBE, attr};
        want[bottom][left] = {0xD4, attr};
    };
    frame(0, 0, 24, 79, 112);
    frame(4, 18, 8, 61, 15);
    for (const Text& t : texts)
        for (int i = 0; t.text[i]; ++i)
            want[t.row][t.col + i] = {static_cast<uint8_t>(t.text[i]), static_cast<uint8_t>(t.attr)};
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            EXPECT_EQ(s.cells[row][col].ch, want[row][col].ch) << row << "," << col;
            EXPECT_EQ(s.cells[row][col].attr, want[row][col].attr) << row << "," << col;
        }
    EXPECT_EQ(s.cursor_row, 18);
    EXPECT_EQ(s.cursor_col, 24);
    EXPECT_EQ(row_text(s, 5, 21, 38).size(), 38u);
}

TEST_F(MainMenu, NineShowsTheResetMessageAndOneKeyResetsWarm) {
    typist.type_text("9\rx");
    pc::MachineStop stop = run();
    EXPECT_EQ(stop.kind, pc::MachineStop::Kind::Reset);
    EXPECT_TRUE(stop.warm);
    EXPECT_EQ(pm.m.mem.peek16({0x40, 0x72}), 0x1234);
    ASSERT_EQ(typist.seen.size(), 3u);  // the menu, "9" typed, then the message's key wait
    const pc::Screen& s = typist.seen.back();
    EXPECT_EQ(row_text(s, 10, 14, 52), "THE SYSTEM WILL NOW RESET. PRESS ANY KEY TO CONTINUE");
    EXPECT_EQ(row_text(s, 0, 0, 80), std::string(80, ' '));
    EXPECT_EQ(s.cursor_row, 10);
    EXPECT_EQ(s.cursor_col, 66);
}

TEST_F(MainMenu, OtherLinesOnlyRedrawTheMenu) {
    // Each of these lines comes back to a freshly drawn menu (choice 2 after its own menu's 9;
    // choices 1 and 3 have tests of their own); the program is still in the loop when the keys
    // run out.
    const char* lines[] = {"4\r", "1 \r", "12\r", " 1\r", "\r", "0\r", "2\r", "9\r"};
    for (const char* line : lines) typist.type_text(line);
    pc::MachineStop stop = run();
    EXPECT_EQ(stop.kind, pc::MachineStop::Kind::PowerOff);
    const pc::Screen& last = typist.seen.back();
    EXPECT_EQ(row_text(last, 10, 21, 26), "SELECT THE ACTION DESIRED ");
    EXPECT_EQ(row_text(last, 18, 21, 3), "=> ");
    EXPECT_EQ(row_text(last, 18, 24, 10), std::string(10, ' ')) << "the typed line is gone";
    EXPECT_EQ(last.cursor_col, 24);
}

TEST_F(MainMenu, StartUpPreparesTheWorkArea) {
    run({"Debug"});
    EXPECT_EQ(pm.m.mem.peek_string(wa::at(wa::prog_dir.offset)), "a:\\");
    EXPECT_EQ(pm.m.mem.peek_string(wa::at(wa::find_pattern.offset)), "a:\\*.kmd");
    EXPECT_EQ(wa::get16(wa::debug_mode.offset), 1);
    EXPECT_EQ(wa::get16(wa::testindex.offset), 0);
    EXPECT_EQ(wa::get16(wa::tests_loaded.offset), 0);
    EXPECT_EQ(wa::get16(wa::msglen.offset), 0);
    for (int i = 0; i < wa::kSlots; ++i) EXPECT_EQ(wa::get8(wa::slot_offset(i)), 0) << i;
    EXPECT_EQ(pm.m.mem.peek_string(wa::at(wa::log_path)), "A:ERROR.LOG");
    EXPECT_EQ(wa::get8(wa::log_errors), 0);
    pc::FarPtr v = pm.m.vector(0x80);
    EXPECT_EQ(v.seg, 0xF000) << "the message service is installed on INT 80h";
}

}  // namespace kmqt
