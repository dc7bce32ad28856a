// DOS paths on host folders: what a path reaches, what it may never reach, and what DOS sees.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/dos/dos_state.h"
#include "platform/dos/paths.h"

namespace kmqt::test {
namespace {

namespace fs = std::filesystem;

class Paths : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path a = t.drive('A');
        t.write_host(a / "MEMTEST.KMD", "memtest");
        t.write_host(a / "ab.kmd", "ab");
        fs::create_directory(a / "sub");
        t.write_host(a / "sub" / "inner.kmd", "inner");
        t.write_host(a / "longfilename.txt", "long");
        t.write_host(t.root / "secret.txt", "secret");  // beside the drive folders
        fs::create_symlink(t.root / "secret.txt", a / "OUT.KMD");
        fs::create_symlink(a / "MEMTEST.KMD", a / "IN.KMD");
        fs::create_directory_symlink(t.root, a / "UP");
        ::mkfifo((a / "PIPE.KMD").c_str(), 0644);
    }

    // Opens a path for reading through INT 21h 3Dh: 0 and the handle's first byte, or the error.
    uint16_t open_error(const std::string& path) {
        cpu::Registers r{};
        r.ax = 0x3D00;
        r.dx = t.text(0x100, path).off;
        auto out = t.dos(r);
        if (out.flags & cpu::kCF) return out.r.ax;
        r = {};
        r.ah() = 0x3E;
        r.bx = out.r.ax;
        t.dos(r);
        return 0;
    }

    DosMachine t;
};

TEST_F(Paths, OpenReachesOnlyWhatLiesInsideTheDrive) {
    struct Case {
        const char* path;
        uint16_t error;
    };
    const Case cases[] = {
        {"A:\\MEMTEST.KMD", 0},
        {"a:\\memtest.kmd", 0},   // any case
        {"A:MEMTEST.KMD", 0},     // current directory of A
        {"MEMTEST.KMD", 0},       // default drive
        {"a:/sub/inner.kmd", 0},  // either slash
        {"A:\\SUB\\..\\AB.KMD", 0},
        {"A:\\SUB\\.\\INNER.KMD", 0},
        {"A:\\IN.KMD", 0},             // a link that stays inside
        {"A:\\..\\SECRET.TXT", 0x03},  // above the root
        {"A:\\SUB\\..\\..\\SECRET.TXT", 0x03},
        {"..\\SECRET.TXT", 0x03},
        {"A:\\OUT.KMD", 0x02},           // a link out of the folder is not there
        {"A:\\UP\\SECRET.TXT", 0x03},    // nor is a folder link out of it
        {"/tmp/secret.txt", 0x03},       // a host path is a DOS path of drive A
        {"A:\\PIPE.KMD", 0x02},          // FIFOs are not files
        {"A:\\LONGFILENAME.TXT", 0x02},  // not an 8.3 name
        {"A:\\LONGFI~1.TXT", 0x02},
        {"A:\\NOSUCH\\MEMTEST.KMD", 0x03},
        {"A:\\MEMTEST.KMD\\X", 0x03},  // a file is no directory
        {"D:\\MEMTEST.KMD", 0x03},     // a drive the profile leaves empty
        {"Q:MEMTEST.KMD", 0x03},
        {"1:MEMTEST.KMD", 0x03},
        {"A:\\*.KMD", 0x02},  // wildcards only for find
        {"A:\\\\MEMTEST.KMD", 0x03},
        {"PRN", 0},  // devices in any directory
        {"A:\\SUB\\NUL", 0},
        {"con.txt", 0},
        {"A:\\NOSUCH\\NUL", 0x03},
    };
    for (const Case& c : cases) EXPECT_EQ(open_error(c.path), c.error) << c.path;
}

TEST_F(Paths, ChangingDirectoryNeverLeavesTheRoot) {
    cpu::Registers r{};
    r.ah() = 0x3B;
    r.dx = t.text(0x100, "A:\\SUB").off;
    EXPECT_FALSE(t.dos(r).flags & cpu::kCF);
    EXPECT_EQ(open_error("INNER.KMD"), 0);
    EXPECT_EQ(open_error("..\\AB.KMD"), 0);
    EXPECT_EQ(open_error("..\\..\\SECRET.TXT"), 0x03);

    r.dx = t.text(0x100, "..\\..").off;
    auto out = t.dos(r);
    EXPECT_TRUE(out.flags & cpu::kCF);
    EXPECT_EQ(out.r.ax, 0x03);

    r = {};
    r.ah() = 0x47;
    r.dl() = 1;
    r.si = 0x200;
    t.dos(r);
    EXPECT_EQ(t.m->mem.peek_string({t.data, 0x200}), "SUB");
}

TEST_F(Paths, HostNamesShowAsUpperCase83NamesOrNotAtAll) {
    EXPECT_EQ(dos::dos_name("memtest.kmd"), "MEMTEST.KMD");
    EXPECT_EQ(dos::dos_name("README"), "README");
    EXPECT_EQ(dos::dos_name("a_b-c~1.$$$"), "A_B-C~1.$$$");
    for (const char* hidden :
         {"longfilename.txt", "a.b.c", ".profile", "name.", "x.long", "sp ace.txt", "caf\xC3\xA9.txt", ".", ".."})
        EXPECT_EQ(dos::dos_name(hidden), "") << hidden;
}

TEST_F(Paths, CreatedFilesAndFoldersGetUpperCaseHostNames) {
    cpu::Registers r{};
    r.ah() = 0x3C;
    r.dx = t.text(0x100, "a:\\sub\\error.log").off;
    auto out = t.dos(r);
    ASSERT_FALSE(out.flags & cpu::kCF);
    r = {};
    r.ah() = 0x3E;
    r.bx = out.r.ax;
    t.dos(r);
    EXPECT_TRUE(fs::exists(t.drive('A') / "sub" / "ERROR.LOG"));

    r = {};
    r.ah() = 0x39;
    r.dx = t.text(0x100, "a:\\newdir").off;
    EXPECT_FALSE(t.dos(r).flags & cpu::kCF);
    EXPECT_TRUE(fs::is_directory(t.drive('A') / "NEWDIR"));
}

TEST_F(Paths, CreatingOverALinkOutOfTheFolderIsRefused) {
    cpu::Registers r{};
    r.ah() = 0x3C;
    r.dx = t.text(0x100, "A:\\OUT.KMD").off;
    auto out = t.dos(r);
    EXPECT_TRUE(out.flags & cpu::kCF);
    EXPECT_EQ(t.read_host(t.root / "secret.txt"), "secret");
}

TEST_F(Paths, TwoHostNamesForOneDosNameResolveToTheFirstByBytes) {
    t.write_host(t.drive('A') / "CLASH.TXT", "upper");
    t.write_host(t.drive('A') / "clash.txt", "lower");
    dos::Resolved res = dos::resolve(dos::state(*t.m), "A:\\clash.txt");
    ASSERT_TRUE(res.exists);
    EXPECT_EQ(res.entry.host.filename(), "CLASH.TXT");
    auto list = dos::list_dir(fs::canonical(t.drive('A')), fs::canonical(t.drive('A')));
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const dos::HostEntry& e) { return e.name == "CLASH.TXT"; }),
              1);
}

// A folder is read once and kept: later path calls on it read it no more while it stays as it
// was (its listing was read well after its last change), and what changes on the host shows at
// the very next call however soon it comes: a new file, one taken away, a file grown, a file
// that became a folder, a name that became a link out of the drive.
TEST_F(Paths, AFolderIsReadOnceAndAgainWhenItChanges) {
    const fs::path a = fs::canonical(t.drive('A'));
    dos::DosState& st = dos::state(*t.m);
    auto exists = [&](const char* path) { return dos::resolve(st, path).exists; };
    ASSERT_TRUE(exists("A:\\MEMTEST.KMD"));
    ::usleep(30000);
    ASSERT_TRUE(exists("A:\\MEMTEST.KMD"));  // read again: the first reading came too soon after a change
    const int64_t read_at = st.listings.folders.at(a).read_ns;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(exists("A:\\AB.KMD"));
    EXPECT_EQ(st.listings.folders.at(a).read_ns, read_at);  // not read again

    EXPECT_FALSE(exists("A:\\NEW.KMD"));
    t.write_host(a / "NEW.KMD", "new");
    EXPECT_TRUE(exists("A:\\NEW.KMD"));
    fs::remove(a / "NEW.KMD");
    EXPECT_FALSE(exists("A:\\NEW.KMD"));
    t.write_host(a / "ab.kmd", "ab and more");
    EXPECT_EQ(dos::resolve(st, "A:\\AB.KMD").entry.size, 11u);
    fs::remove(a / "ab.kmd");
    fs::create_directory(a / "ab.kmd");
    EXPECT_TRUE(dos::resolve(st, "A:\\AB.KMD").entry.dir);
    fs::remove(a / "MEMTEST.KMD");
    fs::create_symlink(t.root / "secret.txt", a / "MEMTEST.KMD");
    EXPECT_FALSE(exists("A:\\MEMTEST.KMD"));
    EXPECT_EQ(open_error("A:\\IN.KMD"), 0x02);  // its target is gone from the drive too
    // A link into a folder whose own entry changes: the link's folder stays as it was, and the
    // link is still followed afresh, never out of the drive.
    fs::create_directory(a / "sub" / "deeper");
    t.write_host(a / "sub" / "deeper" / "x.kmd", "inside");
    fs::create_symlink(a / "sub" / "deeper" / "x.kmd", a / "DEEP.KMD");
    EXPECT_TRUE(exists("A:\\DEEP.KMD"));
    ::usleep(30000);
    EXPECT_TRUE(exists("A:\\DEEP.KMD"));
    const int64_t kept = st.listings.folders.at(a).read_ns;
    fs::rename(a / "sub" / "deeper", a / "sub" / "deeper.old");
    fs::create_directory_symlink(t.root, a / "sub" / "deeper");
    t.write_host(t.root / "x.kmd", "outside");
    EXPECT_FALSE(exists("A:\\DEEP.KMD"));
    EXPECT_EQ(st.listings.folders.at(a).read_ns, kept);
}

}  // namespace
}  // namespace kmqt::test
