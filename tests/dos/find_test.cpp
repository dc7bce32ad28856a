// Find first / find next: the order, the 8.3 filter, attributes and the DTA layout.
#include <gtest/gtest.h>

#include "fixture.h"

namespace kmqt::test {
namespace {

namespace fs = std::filesystem;

// Runs DOS find first and find next to their end over host folders and checks which names come
// back, in what order, with which closing error, and how the disk transfer area (DTA) is filled.
// SetUp must name the DTA first; find then searches and collects the names from it. The DTA
// carries the search from one call to the next and afterwards still holds the last match, which
// some tests inspect.
constexpr uint16_t kDta = 0x1104;  // where the program keeps find_data

class Find : public ::testing::Test {
protected:
    void SetUp() override {
        cpu::Registers r{};
        r.ah() = 0x1A;
        r.dx = kDta;
        t.dos(r);
    }

    // The names find first/next return for `pattern`, and the error that ended the search.
    std::vector<std::string> find(const std::string& pattern, uint16_t attr, uint16_t* end_error = nullptr) {
        std::vector<std::string> names;
        cpu::Registers r{};
        r.ah() = 0x4E;
        r.cx = attr;
        r.dx = t.text(0x100, pattern).off;
        auto out = t.dos(r);
        while (!(out.flags & cpu::kCF)) {
            // Thirteen bytes hold the longest name: 8 + dot + 3 + NUL.
            names.push_back(t.m->mem.peek_string({t.data, kDta + 0x1E}, 13));
            // Only AH is passed on, so find next has to continue from the DTA alone.
            r = {};
            r.ah() = 0x4F;
            out = t.dos(r);
        }
        if (end_error) *end_error = out.r.ax;
        return names;
    }

    DosMachine t;
};

using Names = std::vector<std::string>;

TEST_F(Find, ListsOrdinaryFilesSortedByTheir83NamesInUpperCase) {
    fs::path a = t.drive('A');
    // Three names have no 8.3 form: "toolongname.kmd" with an eleven-letter base, "x.kmdx" with a
    // four-letter extension and "a.b.kmd" with two dots.
    for (const char* n :
         {"zeta.kmd", "MEMTEST.KMD", "Alpha.kmd", "b.kmd", "toolongname.kmd", "x.kmdx", "a.b.kmd", "notes.txt"})
        t.write_host(a / n, "x");
    fs::create_directory(a / "dir.kmd");
    uint16_t end = 0;
    EXPECT_EQ(find("A:\\*.KMD", 0, &end), (Names{"ALPHA.KMD", "B.KMD", "MEMTEST.KMD", "ZETA.KMD"}));
    EXPECT_EQ(end, 0x12);
    EXPECT_EQ(find("a:*.kmd", 0), (Names{"ALPHA.KMD", "B.KMD", "MEMTEST.KMD", "ZETA.KMD"}));
    EXPECT_EQ(find("A:\\?.KMD", 0), (Names{"B.KMD"}));
    EXPECT_EQ(find("A:\\*.*", 0x10), (Names{"ALPHA.KMD", "B.KMD", "DIR.KMD", "MEMTEST.KMD", "NOTES.TXT", "ZETA.KMD"}));
}

TEST_F(Find, FillsTheDtaAsDosDoes) {
    t.write_host(t.drive('C') / "memtest.kmd", std::string(70000, 'x'));
    fs::create_directory(t.drive('C') / "diag");
    t.write_host(t.drive('C') / "diag" / "ab.kmd", "abc");
    ASSERT_EQ(find("c:\\*.kmd", 0), (Names{"MEMTEST.KMD"}));
    pc::Memory& mem = t.m->mem;
    pc::FarPtr dta{t.data, kDta};
    EXPECT_EQ(mem.peek8(dta + 0x15), 0x20);  // archive: an ordinary file
    // 70000 is 11170h, so the low word is 1170h and the high word 1; a file under 64 KB would
    // leave the high word untested.
    EXPECT_EQ(mem.peek16(dta + 0x1A) | (uint32_t{mem.peek16(dta + 0x1C)} << 16), 70000u);
    EXPECT_NE(mem.peek16(dta + 0x18), 0);      // a date
    EXPECT_EQ(mem.peek8(dta + 0x1E + 11), 0);  // NUL after the name

    EXPECT_EQ(find("C:\\DIAG\\*.*", 0x10), (Names{".", "..", "AB.KMD"}));
    EXPECT_EQ(mem.peek8(dta + 0x15), 0x20);
    EXPECT_EQ(mem.peek16(dta + 0x1A), 3);
    EXPECT_EQ(mem.peek8(dta + 0x1E + 6), 0);
}

TEST_F(Find, ReportsNoMatchAndBadPaths) {
    uint16_t end = 0;
    EXPECT_TRUE(find("A:\\*.KMD", 0, &end).empty());
    EXPECT_EQ(end, 0x12);  // no more files
    EXPECT_TRUE(find("A:\\NOSUCH\\*.KMD", 0, &end).empty());
    EXPECT_EQ(end, 0x03);
    EXPECT_TRUE(find("D:\\*.KMD", 0, &end).empty());
    EXPECT_TRUE(find("A:\\..\\*.*", 0x10, &end).empty());
    EXPECT_EQ(end, 0x03);
    t.write_host(t.drive('A') / "a.kmd", "x");
    // Attribute 08h alone asks just for a label, so a.kmd is not listed although it matches the
    // pattern.
    EXPECT_TRUE(find("A:\\*.KMD", 0x08, &end).empty());  // the volume label: there is none
}

TEST_F(Find, FindNextWithAForgedDtaEndsTheSearch) {
    t.write_host(t.drive('A') / "a.kmd", "x");
    ASSERT_EQ(find("A:\\*.KMD", 0).size(), 1u);
    // The 21 bytes in front of the attribute at 15h are where the search state is kept; filled
    // with FFh they give find next nothing valid to continue from.
    t.m->mem.fill(pc::linear(t.data, kDta), 0xFF, 21);
    cpu::Registers r{};
    r.ah() = 0x4F;
    auto out = t.dos(r);
    EXPECT_TRUE(out.flags & cpu::kCF);
    EXPECT_EQ(out.r.ax, 0x12);
}

}  // namespace
}  // namespace kmqt::test
