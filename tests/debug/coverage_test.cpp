// Coverage of DEBUGFIX.KMD's NASM listing: the count before each instruction line that ran (the
// entry twice, identify and a run; the loop's ADD three times), ##### before the one line that
// never runs, nothing before data and lines without bytes, the summary; counts of several modes
// added up; an annotated listing annotated again, not counted twice; a listing of another
// module or no listing at all refused before anything runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "child.h"

namespace kmqt::test {
namespace {

const std::string kKmqt = KMQT_BINARY, kFixtures = FIXTURES;

class Coverage : public ::testing::Test {
protected:
    std::string listing;
    void SetUp() override {
        listing = ::testing::TempDir() + "kmqt-coverage-" + std::to_string(getpid()) + ".lst";
        std::ofstream(listing) << read_file(kFixtures + "/debugfix.lst");
    }
    void TearDown() override { std::remove(listing.c_str()); }
    // The column before the listing's first line that holds `text` (its bytes, its source).
    std::string column(const std::string& annotated, const std::string& text) {
        size_t at = annotated.find(text);
        if (at == std::string::npos) return "(no such line)";
        const size_t start = annotated.rfind('\n', at) + 1;
        return annotated.substr(start, 12);
    }
};

TEST_F(Coverage, CountsBeforeEachInstructionLine) {
    const Ran r = run({kKmqt, "module", kFixtures + "/DEBUGFIX.KMD", "--mode", "2", "--coverage", listing});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("coverage: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("instruction lines ran"), std::string::npos);
    EXPECT_NE(r.out.find("never ran: listing lines "), std::string::npos);
    const std::string a = read_file(listing);
    EXPECT_EQ(a.rfind(";; kmqt coverage of DEBUGFIX.KMD, modes identify, 2: ", 0), 0u) << a.substr(0, 200);
    EXPECT_EQ(column(a, "BAAD0B"), "    ##### | ");
    EXPECT_EQ(column(a, "01C8"), "        3 | ");
    EXPECT_EQ(column(a, "B83412"), "        1 | ");
    EXPECT_EQ(column(a, "83FB01"), "        2 | ");
    EXPECT_EQ(column(a, "<1>  push bp"), "        2 | ");  // kmd_begin's first line
    EXPECT_EQ(column(a, "desc    db \"DEBUGGER FIXTURE\", 0"), "          | ");
    EXPECT_EQ(column(a, "org 0"), "          | ");
    // The summary ends the listing; every instruction line but that one ran (data that goes on
    // over several lines is no instruction line, however many it takes).
    const std::string nasm = read_file(kFixtures + "/debugfix.lst");
    const size_t never = static_cast<size_t>(std::count(nasm.begin(), nasm.begin() + nasm.find("BAAD0B"), '\n')) + 1;
    EXPECT_NE(a.find("\n;; ", a.size() - 200), std::string::npos);
    EXPECT_TRUE(a.size() > 2 &&
                a.substr(a.rfind(";; ")).find("; never ran: listing lines " + std::to_string(never) + "\n") !=
                    std::string::npos)
        << a.substr(a.rfind(";; "));
    EXPECT_NE(r.out.find("never ran: listing lines " + std::to_string(never) + " (annotated"), std::string::npos)
        << r.out;
}

TEST_F(Coverage, SeveralModesAddUpAndAnAnnotatedListingIsNotCountedTwice) {
    Ran r = run({kKmqt, "module", kFixtures + "/DEBUGFIX.KMD", "--mode", "2", "--mode", "4", "--coverage", listing});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("mode 2 (mode_run)"), std::string::npos);
    EXPECT_NE(r.out.find("mode 4 (mode_run_nohalt)"), std::string::npos);
    std::string a = read_file(listing);
    EXPECT_EQ(a.rfind(";; kmqt coverage of DEBUGFIX.KMD, modes identify, 2, 4: ", 0), 0u);
    EXPECT_EQ(column(a, "01C8"), "        6 | ");
    EXPECT_EQ(column(a, "83FB01"), "        3 | ");
    // Again on the annotated listing: the counts of this run, once.
    r = run({kKmqt, "module", kFixtures + "/DEBUGFIX.KMD", "--mode", "2", "--coverage", listing});
    EXPECT_EQ(r.status, 1) << r.err;
    a = read_file(listing);
    EXPECT_EQ(column(a, "01C8"), "        3 | ");
    EXPECT_EQ(count_matches(a, "^;; kmqt coverage of "), 1u);
    EXPECT_EQ(count_matches(a, "^        3 \\|         3 \\| "), 0u);
}

TEST_F(Coverage, AListingOfAnotherModuleOrNoneIsRefused) {
    Ran r = run({kKmqt, "module", kFixtures + "/INT3.KMD", "--mode", "2", "--coverage", listing});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the listing is not of this module as built"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("mode 2"), std::string::npos) << "refused before the run";
    std::ofstream(listing) << "mov ax, 1\nretf\n";
    r = run({kKmqt, "module", kFixtures + "/DEBUGFIX.KMD", "--coverage", listing});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is not one nasm -l writes"), std::string::npos) << r.err;
    r = run({kKmqt, "module", kFixtures + "/DEBUGFIX.KMD", "--coverage", "/no/such.lst"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--coverage: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kmqt::test
