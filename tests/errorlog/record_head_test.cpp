// The date and time line of a record: each field of the clock's record in its columns, for
// every byte a field can hold, and never longer than its bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "errorlog/log_error.h"

namespace kmqt {

namespace {
DateTime at(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
    return {static_cast<uint16_t>(y), static_cast<uint16_t>(mo << 8 | d), static_cast<uint16_t>(h << 8 | mi),
            static_cast<uint16_t>(s << 8 | 99)};
}
}  // namespace

TEST(RecordHead, FieldsInTheirColumns) {
    EXPECT_EQ(record_head(at(1990, 5, 4, 7, 8, 9)), "\ndate:  5/04/1990 time: 7:08:09\r\n");
    EXPECT_EQ(record_head(at(1999, 12, 31, 23, 59, 58)), "\ndate: 12/31/1999 time:23:59:58\r\n");
    EXPECT_EQ(record_head(at(980, 1, 1, 0, 0, 0)), "\ndate:  1/01/ 980 time: 0:00:00\r\n");
}

TEST(RecordHead, EveryByteOfEveryFieldReadsBack) {
    // What DOS hands back is bytes and a word: whatever they hold, the line keeps its shape.
    for (unsigned v = 0; v < 256; ++v) {
        for (unsigned field = 0; field < 5; ++field) {
            unsigned f[5] = {5, 14, 9, 30, 0};
            f[field] = v;
            const uint16_t year = static_cast<uint16_t>(v * 257);
            const std::string head = record_head(at(year, f[0], f[1], f[2], f[3], f[4]));
            ASSERT_LE(head.size(), 40u);
            ASSERT_EQ(head.rfind("\ndate: ", 0), 0u) << head;
            ASSERT_EQ(head.substr(head.size() - 2), "\r\n") << head;
            unsigned mo, d, y, h, mi, s;
            ASSERT_EQ(std::sscanf(head.c_str(), "\ndate: %u/%u/%u time:%u:%u:%u", &mo, &d, &y, &h, &mi, &s), 6) << head;
            EXPECT_EQ(mo, f[0]);
            EXPECT_EQ(d, f[1]);
            EXPECT_EQ(y, year);
            EXPECT_EQ(h, f[2]);
            EXPECT_EQ(mi, f[3]);
            EXPECT_EQ(s, f[4]);
        }
    }
}

}  // namespace kmqt
