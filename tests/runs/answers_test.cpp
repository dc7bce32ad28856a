// The answers to the yes/no, passes and logging questions: what each kind of line gives.
#include <gtest/gtest.h>

#include "runs/answers.h"

namespace kmqt {

TEST(Answers, YesNo) {
    struct Case {
        const char* line;
        // The expected answer to the same line under each default; only the bare newline lets the
        // default through, and 0 marks a line that is refused, such as a whole word or a letter
        // with a space beside it.
        char with_default_y, with_default_n;
    } cases[] = {
        {"\n", 'y', 'n'}, {"y\n", 'y', 'y'}, {"Y\n", 'y', 'y'}, {"n\n", 'n', 'n'}, {"N\n", 'n', 'n'}, {"yes\n", 0, 0},
        {"y \n", 0, 0},   {" y\n", 0, 0},    {"x\n", 0, 0},     {"t\n", 0, 0},     {"1\n", 0, 0},     {"nn\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(yes_no_answer(c.line, 'y'), c.with_default_y);
        EXPECT_EQ(yes_no_answer(c.line, 'n'), c.with_default_n);
    }
}

// Digits must run straight up to the newline, and the value wraps at 16 bits: 99999999 - 1525 *
// 65536 = 57599, and 65536 gives 0. A leading c or C gives 65535 whatever follows it, but 3c is
// refused.
TEST(Answers, PassCount) {
    struct Case {
        const char* line;
        bool valid;
        uint16_t count;
    } cases[] = {
        {"\n", true, 1},          {"2\n", true, 2},     {"0\n", true, 0},        {"00007\n", true, 7},
        {"65535\n", true, 65535}, {"65536\n", true, 0}, {"65537\n", true, 1},    {"99999999\n", true, 57599},
        {"c\n", true, 65535},     {"C\n", true, 65535}, {"cx 3\n", true, 65535}, {"2x\n", false, 0},
        {" 2\n", false, 0},       {"2 \n", false, 0},   {"-1\n", false, 0},      {"x\n", false, 0},
        {"3c\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A value no case expects, so that a refused line can be seen to leave the caller's count
        // untouched.
        uint16_t count = 4321;
        EXPECT_EQ(pass_count_answer(c.line, count), c.valid);
        EXPECT_EQ(count, c.valid ? c.count : 4321);
    }
}

TEST(Answers, Toggle) {
    EXPECT_EQ(toggle_answer("\n"), ToggleAnswer::keep);
    EXPECT_EQ(toggle_answer("T\n"), ToggleAnswer::toggle);
    EXPECT_EQ(toggle_answer("t\n"), ToggleAnswer::toggle);
    // Spaces are not trimmed, and y or n is no answer here.
    for (const char* line : {"t \n", " t\n", "TT\n", "y\n", "n\n", "1\n"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(toggle_answer(line), ToggleAnswer::invalid);
    }
}

}  // namespace kmqt
