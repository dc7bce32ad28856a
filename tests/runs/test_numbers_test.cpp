// The test-number line: what each kind of line selects, and what the numbers-and-commas
// message rejects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runs/test_numbers.h"

namespace kmqt {

// Item values are kept as signed 16-bit numbers, so 65480 comes back as 65480 - 65536 = -56 and
// 65537 as 1. An item whose low 16 bits are zero rejects the line, which is why 65536 is refused
// like 0. The two long lines pin the limit: 20 numbers are accepted, 21 are not.
TEST(TestNumbers, EachLineSelectsOrRejects) {
    struct Case {
        const char* line;
        TestLine want;
        std::vector<int16_t> numbers;
    } cases[] = {
        {"\n", TestLine::all, {}},
        {"Q\n", TestLine::quit, {}},
        {"q\n", TestLine::quit, {}},
        {"3,7\n", TestLine::numbers, {3, 7}},
        {"3 7\n", TestLine::numbers, {3, 7}},
        {"7,3,7\n", TestLine::numbers, {7, 3, 7}},
        {"12q\n", TestLine::numbers, {12}},  // q ends the digits
        {"1q2\n", TestLine::numbers, {1}},
        {"65480\n", TestLine::numbers, {-56}},  // what the list shows for test 200
        {"65537\n", TestLine::numbers, {1}},    // a 16-bit value
        {"3, 7\n", TestLine::invalid, {}},      // comma and space: an empty item
        {",3\n", TestLine::invalid, {}},
        {"3,\n", TestLine::invalid, {}},
        {"3,,7\n", TestLine::invalid, {}},
        {" 3\n", TestLine::invalid, {}},
        {"0\n", TestLine::invalid, {}},
        {"3,0\n", TestLine::invalid, {}},
        {"65536\n", TestLine::invalid, {}},  // 0 as a 16-bit value
        {"q3\n", TestLine::invalid, {}},
        {"3,q\n", TestLine::invalid, {}},
        {"QQ\n", TestLine::invalid, {}},
        {"a\n", TestLine::invalid, {}},
        {"-3\n", TestLine::invalid, {}},
        {"3;7\n", TestLine::invalid, {}},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n",
         TestLine::numbers,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21\n", TestLine::invalid, {}},  // 21 numbers
    };
    for (const Case& c : cases) {
        std::string shown(c.line);
        // Drops the line's closing newline so the quoted trace stays on one line.
        shown.pop_back();
        SCOPED_TRACE("\"" + shown + "\"");
        int16_t selected[kMaxSelected];
        // 111 occurs in no case, so an entry still holding it was not written by the parser.
        for (int16_t& s : selected) s = 111;
        int count = -1;
        EXPECT_EQ(parse_test_numbers(c.line, selected, count), c.want);
        if (c.want == TestLine::numbers) {
            // Has to hold before the loop below, which uses count to index the expected numbers.
            ASSERT_EQ(count, static_cast<int>(c.numbers.size()));
            // Runs past count on purpose: unused entries must be zeroed, so "3,7" leaves 3, 7 and
            // then zeros, not 111.
            for (int i = 0; i < kMaxSelected; ++i)
                EXPECT_EQ(selected[i], i < count ? c.numbers[static_cast<size_t>(i)] : 0) << i;
        } else {
            // Reached for the all and quit lines too. In "3,\n" a good number comes before the bad
            // item, and even that one must not have been stored.
            EXPECT_EQ(selected[0], 111) << "a rejected line selects nothing";
        }
    }
}

}  // namespace kmqt
