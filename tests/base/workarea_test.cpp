// The work area is what modules see: every documented offset and size, checked from the outside.
#include <gtest/gtest.h>

#include "base/workarea.h"

namespace kmqt {

// Pairs a field of the header with offsets and sizes written out as literals, so that moving a
// field in the header fails here instead of silently changing what modules see.
struct Documented {
    const char* name;
    wa::Field field;
    uint16_t offset, size;
};

TEST(WorkArea, FieldsSitWhereModulesExpectThem) {
    // The fields need not touch: msgbuf ends at 0256h + 1501 = 0833h, while msglen is at 0A32h.
    // Its 1501 bytes are 1500 characters and the NUL; diagcom's 1722 are 21 records of 82.
    const Documented table[] = {
        {"reg_out", wa::reg_out, 0x0000, 14},
        {"fp_scratch", wa::fp_scratch, 0x000E, 4},
        {"find_pattern", wa::find_pattern, 0x0214, 66},
        {"msgbuf", wa::msgbuf, 0x0256, 1501},
        {"msglen", wa::msglen, 0x0A32, 2},
        {"diagcom", wa::diagcom, 0x0A34, 1722},
        {"seg_regs", wa::seg_regs, 0x10EE, 8},
        {"reg_in", wa::reg_in, 0x10F6, 14},
        {"find_data", wa::find_data, 0x1104, 44},
        {"prog_dir", wa::prog_dir, 0x1130, 60},
        {"log_every_pass", wa::log_every_pass, 0x116C, 2},
        {"debug_mode", wa::debug_mode, 0x116E, 2},
        {"testindex", wa::testindex, 0x1170, 2},
        {"tests_loaded", wa::tests_loaded, 0x1172, 2},
    };
    for (const Documented& d : table) {
        EXPECT_EQ(d.field.offset, d.offset) << d.name;
        EXPECT_EQ(d.field.size, d.size) << d.name;
    }
    EXPECT_EQ(wa::kSize, 4480);
    // This lies 30 bytes into find_data.
    EXPECT_EQ(wa::kFindName, 0x1122);
}

TEST(WorkArea, DiagrecLayoutAndSpareRecord) {
    EXPECT_EQ(wa::rec::kSize, 82);
    const uint16_t fields[] = {wa::rec::testnum,  wa::rec::filenm,   wa::rec::err,
                               wa::rec::run,      wa::rec::passes,   wa::rec::errors,
                               wa::rec::startoff, wa::rec::startseg, wa::rec::testdesc};
    // Byte offsets within one record. testdesc starts at 20, which leaves 62 of the 82 bytes from
    // there to the record's end.
    const uint16_t expected[] = {0, 1, 10, 11, 12, 14, 16, 18, 20};
    for (size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(fields[i], expected[i]) << i;
    EXPECT_EQ(wa::slot_offset(0), 0x0A34);
    // 0A34h + 20 * 82 = 109Ch.
    EXPECT_EQ(wa::slot_offset(20), 0x109C);  // the spare record, handed out when all 20 are used
}

}  // namespace kmqt
