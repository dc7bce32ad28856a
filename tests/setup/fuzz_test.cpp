// A few seeds of the random checks: the pure pieces against their models, and editor sessions of
// random keys that must end without a fault, a hang, a hooked timer tick or a stray CMOS write.
// tools/setup_fuzz runs as many as asked.
#include <gtest/gtest.h>

#include "setup_fuzz.h"

namespace kmqt {

namespace {

std::string listed(const std::vector<std::string>& findings) {
    std::string all;
    for (const std::string& f : findings) all += f + "\n";
    return all;
}

}  // namespace

TEST(SetupFuzz, TheParserAndTheDateAndTimeTestsFollowTheirModel) {
    for (uint32_t seed : {1u, 2u, 3u}) EXPECT_EQ(listed(testing::fuzz_time_date(seed, 3000)), "") << "seed " << seed;
}

TEST(SetupFuzz, NumbersSizesTypesAndTheChecksumFollowTheirModels) {
    EXPECT_EQ(listed(testing::fuzz_console(1, 150)), "");
}

TEST(SetupFuzz, RandomKeySessionsEndCleanly) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        const testing::Session s = testing::fuzz_session(seed, 150);
        EXPECT_EQ(listed(s.findings), "") << "seed " << seed << ", " << s.machine << "\nkeys: " << s.keys;
    }
}

}  // namespace kmqt
