// DOS handles: reading, writing, seeking, sharing a position, the standard devices and the
// printer that fails.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "platform/dos/dos_state.h"

namespace kmqt::test {
namespace {

namespace fs = std::filesystem;

// Exercises the INT 21h handle, file, directory and drive calls on a freshly booted machine per
// test, checking the returned registers and, where it matters, the host folders behind the drives.
// Requests go through call, or through a register set built by hand when DI or DS is needed; open,
// read and write sit on top of call. Paths are placed at offset 100h of the program's data segment
// and transfers at 400h, so a new one overwrites the one before.
class Files : public ::testing::Test {
protected:
    pc::Machine::CallResult call(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        cpu::Registers r{};
        r.ah() = ah;
        r.al() = al;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        return t.dos(r);
    }
    static bool failed(const pc::Machine::CallResult& out) { return out.flags & cpu::kCF; }
    uint16_t open(const std::string& path, uint8_t access) {
        auto out = call(0x3D, access, 0, 0, t.text(0x100, path).off);
        EXPECT_FALSE(failed(out)) << path;
        // After a failed open this is the DOS error code, not a handle; the expectation above
        // reports it but does not stop the test.
        return out.r.ax;
    }
    std::string read(uint16_t h, uint16_t n) {
        auto out = call(0x3F, 0, h, n, 0x400);
        EXPECT_FALSE(failed(out));
        std::string s;
        // AX is the count really read, so a short read gives a shorter text and the end of the
        // file an empty one.
        for (uint16_t i = 0; i < out.r.ax; ++i)
            s.push_back(static_cast<char>(t.m->mem.peek8({t.data, static_cast<uint16_t>(0x400 + i)})));
        return s;
    }
    pc::Machine::CallResult write(uint16_t h, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i)
            t.m->mem.poke8({t.data, static_cast<uint16_t>(0x400 + i)}, static_cast<uint8_t>(s[i]));
        return call(0x40, 0, h, static_cast<uint16_t>(s.size()), 0x400);
    }

    DosMachine t;
};

TEST_F(Files, ReadWriteSeekAndTruncate) {
    t.write_host(t.drive('B') / "DATA.BIN", "0123456789");
    uint16_t h = open("B:\\DATA.BIN", 2);
    EXPECT_EQ(read(h, 4), "0123");
    auto pos = call(0x42, 1, h, 0, 0);
    EXPECT_EQ(pos.r.ax, 4);
    EXPECT_EQ(write(h, "ab").r.ax, 2);
    // CX:DX is one signed 32-bit distance, so FFFF:FFFE is -2 and the ten-byte file gives 10 - 2 =
    // 8.
    pos = call(0x42, 2, h, 0xFFFF, 0xFFFE);  // end - 2
    EXPECT_EQ(pos.r.ax, 8);
    EXPECT_EQ(read(h, 100), "89");
    EXPECT_EQ(read(h, 100), "");
    call(0x42, 0, h, 0, 3);
    EXPECT_EQ(write(h, "").r.ax, 0);                        // a write of nothing cuts the file here
    // FFFF:FFF0 is -16; from position 3 that would be -13.
    EXPECT_TRUE(failed(call(0x42, 1, h, 0xFFFF, 0xFFF0)));  // before the start
    EXPECT_FALSE(failed(call(0x3E, 0, h)));
    // The "ab" went to offsets 4 and 5, behind the cut at 3, so it is gone too.
    EXPECT_EQ(t.read_host(t.drive('B') / "DATA.BIN"), "012");
}

TEST_F(Files, DuplicatedHandlesShareThePosition) {
    t.write_host(t.drive('A') / "A.TXT", "abcdef");
    uint16_t h = open("A:A.TXT", 0);
    auto dup = call(0x45, 0, h);
    ASSERT_FALSE(failed(dup));
    EXPECT_EQ(read(h, 2), "ab");
    EXPECT_EQ(read(dup.r.ax, 2), "cd");
    call(0x3E, 0, h);
    // Closing one handle leaves the file open for the other, still at position 4.
    EXPECT_EQ(read(dup.r.ax, 2), "ef");
    EXPECT_TRUE(failed(call(0x3F, 0, h, 1, 0x400)));
    // 46h: handle 1 becomes the file, then goes back to the console through handle 2.
    EXPECT_FALSE(failed(call(0x46, 0, dup.r.ax, 1)));
    // The file's position is 6 after the last read and handle 1 shares it, so without this seek
    // the read below would return nothing.
    call(0x42, 0, 1, 0, 0);
    EXPECT_EQ(read(1, 1), "a");
    EXPECT_FALSE(failed(call(0x46, 0, 2, 1)));
    write(1, "ok");
    EXPECT_EQ(t.teletype, "ok");
}

TEST_F(Files, WrongHandlesAndAccessAreRefused) {
    t.write_host(t.drive('A') / "R.TXT", "r");
    uint16_t h = open("A:\\R.TXT", 0);
    auto out = write(h, "x");
    EXPECT_TRUE(failed(out));
    EXPECT_EQ(out.r.ax, 0x05);
    // Five standard handles and fifteen more make 0 to 19 the valid range: 19 is in it but not
    // open, 20 is the first beyond.
    for (uint16_t bad : {uint16_t{19}, uint16_t{20}, uint16_t{0xFFFF}}) {
        out = call(0x3F, 0, bad, 1, 0x400);
        EXPECT_TRUE(failed(out));
        EXPECT_EQ(out.r.ax, 0x06);
    }
    fs::create_directory(t.drive('A') / "DIR");
    out = call(0x3D, 0, 0, 0, t.text(0x100, "A:\\DIR").off);
    EXPECT_EQ(out.r.ax, 0x05);
    out = call(0x3D, 7, 0, 0, t.text(0x100, "A:\\R.TXT").off);
    EXPECT_EQ(out.r.ax, 0x0C);
    // A read-only file can be read, not written or deleted.
    EXPECT_FALSE(failed(call(0x43, 1, 0, 0x01, t.text(0x100, "A:\\R.TXT").off)));
    EXPECT_EQ(call(0x43, 0, 0, 0, t.text(0x100, "A:\\R.TXT").off).r.cx, 0x21);
    EXPECT_EQ(call(0x3D, 2, 0, 0, t.text(0x100, "A:\\R.TXT").off).r.ax, 0x05);
    EXPECT_EQ(call(0x41, 0, 0, 0, t.text(0x100, "A:\\R.TXT").off).r.ax, 0x05);
}

TEST_F(Files, HandlesRunOutAtTwenty) {
    t.write_host(t.drive('A') / "F.TXT", "f");
    int opened = 0;
    // No handle is closed here, so the loop has to end with error 4, too many open files.
    for (;;) {
        auto out = call(0x3D, 0, 0, 0, t.text(0x100, "A:\\F.TXT").off);
        if (failed(out)) {
            EXPECT_EQ(out.r.ax, 0x04);
            break;
        }
        ++opened;
    }
    EXPECT_EQ(opened, 15);  // 0-4 are the standard devices
}

TEST_F(Files, ThePrinterGetsEachCharacterOrTheWriteFails) {
    auto out = write(4, "hi");
    EXPECT_FALSE(failed(out));
    EXPECT_EQ(out.r.ax, 2);
    uint16_t prn = open("PRN", 1);
    EXPECT_EQ(write(prn, "!").r.ax, 1);
    EXPECT_EQ(t.printed, "hi!");
    t.printer_status = 0x29;  // time-out, out of paper
    out = write(prn, "lost");
    EXPECT_TRUE(failed(out));
    EXPECT_EQ(out.r.ax, 0x1C);
    EXPECT_EQ(t.printed, "hi!");
    auto info = call(0x44, 0x07, prn);
    EXPECT_EQ(info.r.al(), 0x00);
}

TEST_F(Files, DeviceInformationTellsDevicesFromFiles) {
    t.write_host(t.drive('C') / "F.TXT", "f");
    EXPECT_EQ(call(0x44, 0, 0).r.dx & 0x83, 0x83);  // CON: a device, standard input and output
    EXPECT_EQ(call(0x44, 0, 1).r.dx & 0x82, 0x82);
    EXPECT_EQ(call(0x44, 0, 4).r.dx & 0x80, 0x80);
    uint16_t h = open("C:\\F.TXT", 0);
    // Bit 80h is clear for a file; 40h means not written yet and the low bits hold the drive
    // counted from zero, so C gives 40h + 02h.
    EXPECT_EQ(call(0x44, 0, h).r.dx, 0x0042);  // drive C, not written
    uint16_t nul = open("NUL", 2);
    EXPECT_EQ(write(nul, "gone").r.ax, 4);
    EXPECT_EQ(read(nul, 10), "");
}

TEST_F(Files, RenameDeleteAndDirectories) {
    t.write_host(t.drive('A') / "OLD.TXT", "x");
    cpu::Registers r{};
    r.ah() = 0x56;
    r.dx = t.text(0x100, "A:\\OLD.TXT").off;
    // The new name goes in ES:DI and lies at 180h so that it does not overwrite the old one at
    // 100h.
    r.di = t.text(0x180, "a:\\new.txt").off;
    EXPECT_FALSE(t.dos(r).flags & cpu::kCF);
    EXPECT_TRUE(fs::exists(t.drive('A') / "NEW.TXT"));
    r.dx = t.text(0x100, "A:\\NEW.TXT").off;
    r.di = t.text(0x180, "B:\\NEW.TXT").off;
    EXPECT_EQ(t.dos(r).r.ax, 0x11);
    EXPECT_FALSE(failed(call(0x41, 0, 0, 0, t.text(0x100, "A:NEW.TXT").off)));
    EXPECT_FALSE(fs::exists(t.drive('A') / "NEW.TXT"));
    EXPECT_EQ(call(0x41, 0, 0, 0, t.text(0x100, "A:NEW.TXT").off).r.ax, 0x02);

    EXPECT_FALSE(failed(call(0x39, 0, 0, 0, t.text(0x100, "A:\\D1").off)));
    EXPECT_FALSE(failed(call(0x3B, 0, 0, 0, t.text(0x100, "A:\\D1").off)));
    EXPECT_EQ(call(0x3A, 0, 0, 0, t.text(0x100, "A:\\D1").off).r.ax, 0x10);  // the current directory
    EXPECT_FALSE(failed(call(0x3B, 0, 0, 0, t.text(0x100, "A:\\").off)));
    EXPECT_FALSE(failed(call(0x3A, 0, 0, 0, t.text(0x100, "A:\\D1").off)));
    EXPECT_FALSE(fs::exists(t.drive('A') / "D1"));
}

// A link inside the drive is an entry of its own: deleting or renaming it acts on the link and
// leaves the file it leads to as it was; a link to a folder is not removed as a folder.
TEST_F(Files, DeleteAndRenameOfALinkActOnTheLink) {
    t.write_host(t.drive('A') / "REAL.TXT", "kept");
    fs::create_directory(t.drive('A') / "DIR");
    fs::create_symlink(t.drive('A') / "REAL.TXT", t.drive('A') / "LINK.TXT");
    fs::create_symlink(t.drive('A') / "REAL.TXT", t.drive('A') / "LINK2.TXT");
    fs::create_symlink(t.drive('A') / "DIR", t.drive('A') / "DIRLINK");
    EXPECT_FALSE(failed(call(0x41, 0, 0, 0, t.text(0x100, "A:\\LINK.TXT").off)));
    // symlink_status looks at the entry itself. A plain exists follows the link and would also be
    // false if the target had been deleted and the link left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.drive('A') / "LINK.TXT")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.drive('A') / "REAL.TXT")));

    cpu::Registers r{};
    r.ah() = 0x56;
    r.dx = t.text(0x100, "A:\\LINK2.TXT").off;
    r.di = t.text(0x180, "A:\\MOVED.TXT").off;
    EXPECT_FALSE(t.dos(r).flags & cpu::kCF);
    EXPECT_TRUE(fs::is_symlink(t.drive('A') / "MOVED.TXT"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.drive('A') / "REAL.TXT")));

    EXPECT_TRUE(failed(call(0x3A, 0, 0, 0, t.text(0x100, "A:\\DIRLINK").off)));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(t.drive('A') / "DIR")));
}

// A drive lent for reading only (kmqt module's view of a machine folder's drives): its files
// are read, and every call that would make, change or remove one is refused, leaving the
// folder as it was.
TEST_F(Files, ADriveLentForReadingIsNeverWritten) {
    t.write_host(t.drive('B') / "KEEP.TXT", "kept");
    fs::create_directory(t.drive('B') / "SUB");
    dos::state(*t.m).drives[1].read_only = true;
    uint16_t h = open("B:\\KEEP.TXT", 0);
    EXPECT_EQ(read(h, 10), "kept");
    EXPECT_TRUE(failed(call(0x57, 1, h, 0, 0)));  // its time is not set
    call(0x3E, 0, h);
    auto refused = [&](const pc::Machine::CallResult& out, const char* what) {
        EXPECT_TRUE(failed(out)) << what;
        EXPECT_EQ(out.r.ax, 0x05) << what;
    };
    refused(call(0x3C, 0, 0, 0, t.text(0x100, "B:\\NEW.TXT").off), "create");
    refused(call(0x5B, 0, 0, 0, t.text(0x100, "B:\\NEW.TXT").off), "create new");
    refused(call(0x3C, 0, 0, 0, t.text(0x100, "B:\\KEEP.TXT").off), "create over");
    refused(call(0x3D, 1, 0, 0, t.text(0x100, "B:\\KEEP.TXT").off), "open to write");
    refused(call(0x3D, 2, 0, 0, t.text(0x100, "B:\\KEEP.TXT").off), "open to read and write");
    refused(call(0x41, 0, 0, 0, t.text(0x100, "B:\\KEEP.TXT").off), "delete");
    refused(call(0x43, 1, 0, 1, t.text(0x100, "B:\\KEEP.TXT").off), "attributes");
    refused(call(0x39, 0, 0, 0, t.text(0x100, "B:\\DIR").off), "make directory");
    refused(call(0x3A, 0, 0, 0, t.text(0x100, "B:\\SUB").off), "remove directory");
    cpu::Registers r{};
    r.ah() = 0x56;
    r.dx = t.text(0x100, "B:\\KEEP.TXT").off;
    r.di = t.text(0x180, "B:\\MOVED.TXT").off;
    refused(t.dos(r), "rename");
    EXPECT_FALSE(failed(call(0x3B, 0, 0, 0, t.text(0x100, "B:\\SUB").off)));  // looking around is fine
    EXPECT_EQ(call(0x36, 0, 0, 0, 2).r.bx, 0);                                // and no room is free
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(t.drive('B'))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"KEEP.TXT", "SUB"}));
    EXPECT_EQ(t.read_host(t.drive('B') / "KEEP.TXT"), "kept");
}

// Two writers appending to one file, each after a seek to its end (two opens, as two runs
// logging to one file would make): every byte of both lands, none over another.
TEST_F(Files, WritesAfterASeekToTheEndNeverWriteOverEachOther) {
    t.write_host(t.drive('A') / "LOG.TXT", "start;");
    const uint16_t one = open("A:\\LOG.TXT", 2), two = open("A:\\LOG.TXT", 2);
    for (int round = 0; round < 3; ++round) {
        // Both seek before either writes: where each saw the end is no longer the end.
        for (const uint16_t h : {one, two}) EXPECT_FALSE(failed(call(0x42, 2, h, 0, 0)));
        for (const uint16_t h : {one, two}) EXPECT_EQ(write(h, h == one ? "one;" : "two;").r.ax, 4);
    }
    EXPECT_EQ(t.read_host(t.drive('A') / "LOG.TXT"), "start;one;two;one;two;one;two;");
    // The position is where the write ended, and a write without a seek goes there.
    EXPECT_EQ(call(0x42, 1, one, 0, 0).r.ax, 26);
    EXPECT_FALSE(failed(call(0x42, 0, one, 0, 0)));
    EXPECT_EQ(write(one, "S").r.ax, 1);
    EXPECT_EQ(t.read_host(t.drive('A') / "LOG.TXT"), "Start;one;two;one;two;one;two;");
}

// A drive's folder holds at most the drive's size: a write that would pass it writes what fits
// and tells the rest by a short count (DOS's full disk), then nothing more goes; free space
// says the same, and what is cut or deleted is room again.
TEST_F(Files, AFullDriveTakesNoMore) {
    t.write_host(t.drive('C') / "OLD.BIN", std::string(1000, 'o'));
    dos::state(*t.m).drives[2].size = 4096;
    auto created = call(0x3C, 0, 0, 0, t.text(0x100, "C:\\BIG.BIN").off);
    ASSERT_FALSE(failed(created));
    const uint16_t h = created.r.ax;
    EXPECT_EQ(write(h, std::string(2000, 'a')).r.ax, 2000);
    auto full = write(h, std::string(2000, 'b'));
    EXPECT_FALSE(failed(full));
    EXPECT_EQ(full.r.ax, 1096);
    EXPECT_EQ(write(h, "more").r.ax, 0);
    EXPECT_EQ(fs::file_size(t.drive('C') / "BIG.BIN"), 3096u);
    auto space = call(0x36, 0, 0, 0, 3);
    EXPECT_EQ(space.r.bx, 0);                                          // no cluster free
    EXPECT_EQ(uint32_t{space.r.ax} * space.r.cx * space.r.dx, 4096u);  // a disk of 4 KB
    // Writing over what is there takes no room; a seek past the end would.
    EXPECT_FALSE(failed(call(0x42, 0, h, 0, 0)));
    EXPECT_EQ(write(h, "over").r.ax, 4);
    EXPECT_FALSE(failed(call(0x42, 0, h, 0, 5000)));
    EXPECT_TRUE(failed(write(h, "")));  // no room to grow to 5000 bytes
    EXPECT_EQ(write(h, "x").r.ax, 0);
    EXPECT_EQ(fs::file_size(t.drive('C') / "BIG.BIN"), 3096u);
    EXPECT_FALSE(failed(call(0x42, 0, h, 0, 1000)));
    EXPECT_EQ(write(h, "").r.ax, 0);  // cut to 1000 bytes: 2096 free again
    EXPECT_FALSE(failed(call(0x41, 0, 0, 0, t.text(0x100, "C:\\OLD.BIN").off)));
    EXPECT_EQ(write(h, std::string(3000, 'c')).r.ax, 3000);
    EXPECT_EQ(write(h, std::string(200, 'd')).r.ax, 96);
    call(0x3E, 0, h);
    EXPECT_EQ(fs::file_size(t.drive('C') / "BIG.BIN"), 4096u);
}

TEST_F(Files, DrivesAndTheDefaultDrive) {
    EXPECT_EQ(call(0x19).r.al(), 0);
    call(0x0E, 0, 0, 0, 2);
    EXPECT_EQ(call(0x19).r.al(), 2);
    call(0x0E, 0, 0, 0, 3);  // D: is not there
    EXPECT_EQ(call(0x19).r.al(), 2);
    t.write_host(t.drive('C') / "ON.C", "c");
    uint16_t h = open("ON.C", 0);
    EXPECT_EQ(read(h, 1), "c");
    // 36h counts drives from 1, with 0 as the default, while 0Eh and 19h count from 0: here 4 is D
    // and 1 is A.
    EXPECT_EQ(call(0x36, 0, 0, 0, 4).r.ax, 0xFFFF);
    EXPECT_NE(call(0x36, 0, 0, 0, 1).r.ax, 0xFFFF);
}

TEST_F(Files, GuestPointersThatWrapOrPointNowhereAreHarmless) {
    t.write_host(t.drive('A') / "BIG.BIN", std::string(0x3000, 'z'));
    uint16_t h = open("A:\\BIG.BIN", 0);
    // A read that runs past the end of the segment wraps inside it, as the CPU's offsets do.
    cpu::Registers r{};
    r.ah() = 0x3F;
    r.bx = h;
    r.cx = 0x3000;
    r.ds = 0x9000;
    r.dx = 0xF000;
    auto out = t.dos(r);
    EXPECT_EQ(out.r.ax, 0x3000);
    // F000h + 3000h passes the segment's end by 2000h bytes, so those land at 0000h to 1FFFh and
    // the last one is checked.
    EXPECT_EQ(t.m->mem.peek8({0x9000, 0x1FFF}), 'z');
    // Into ROM: nothing is written, nothing breaks.
    call(0x42, 0, h, 0, 0);
    // Without the seek back the file would be at its end and the read would have nothing to store.
    r.ds = 0xF000;
    r.dx = 0x0000;
    EXPECT_FALSE(t.dos(r).flags & cpu::kCF);
    // A path with no end: refused.
    t.m->mem.fill(pc::linear(t.data, 0x100), 'A', 0x200);
    // The 200h letters fill 100h to 2FFh, so no NUL turns up within the length a DOS path can
    // have.
    EXPECT_TRUE(failed(call(0x3D, 0, 0, 0, 0x100)));
}

}  // namespace
}  // namespace kmqt::test
