// The C runtime over DOS: text-mode files as the error log uses them, console output and line
// input, the far heap, int86 register blocks, and the program's start.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "platform/dos/crt.h"
#include "platform/dos/dos_state.h"

namespace kmqt::test {
namespace {

namespace fs = std::filesystem;

// Checks the runtime's file, console, heap and interrupt calls by their traces on the emulated
// machine: host files in the drive folders, printed and teletype text, guest memory and registers.
// The crt functions are not handed a machine, yet they act on the fixture's t, which GoogleTest
// builds afresh for each test. File tests write through crt and look at the host file, or place a
// host file and read it through crt, so line-end translation shows on one side only. Disk contents
// are compared after fclose, since a write may still be buffered before it.
class Crt : public ::testing::Test {
protected:
    DosMachine t;
};

constexpr const char* kRecordFormat = "\ndate: %2d/%02d/%4d time:%2d:%02d:%02d%c%c";

TEST_F(Crt, AnErrorLogRecordSurvivesTheTextModeRoundTrip) {
    crt::File* f = crt::fopen("A:ERROR.LOG", "a+");
    ASSERT_NE(f, nullptr);
    EXPECT_GT(crt::fprintf(f, kRecordFormat, 5, 7, 1990, 9, 3, 4, 13, 10), 0);
    EXPECT_EQ(crt::fputs("MEMORY ERROR\nAT 1000\n", f), 0);
    EXPECT_EQ(crt::fclose(f), 0);
    // Text mode writes each LF as CR LF and leaves a CR alone, so the 13 and 10 that end the
    // record's date line land as CR CR LF.
    const std::string on_disk = "\r\ndate:  5/07/1990 time: 9:03:04\r\r\nMEMORY ERROR\r\nAT 1000\r\n";
    EXPECT_EQ(t.read_host(t.drive('A') / "ERROR.LOG"), on_disk);

    f = crt::fopen("A:ERROR.LOG", "r");
    ASSERT_NE(f, nullptr);
    std::string back;
    char piece[128];
    while (crt::fgets(piece, sizeof piece, f)) back += piece;
    crt::fclose(f);
    // Reading folds only the CR next to the LF, so the record's own CR comes back and the text
    // equals what was written.
    EXPECT_EQ(back, "\ndate:  5/07/1990 time: 9:03:04\r\nMEMORY ERROR\nAT 1000\n");
}

TEST_F(Crt, AppendCreatesThenAddsAtTheEnd) {
    ASSERT_FALSE(fs::exists(t.drive('B') / "ERROR.LOG"));
    for (const char* text : {"one", "two"}) {
        crt::File* f = crt::fopen("b:error.log", "a+");
        ASSERT_NE(f, nullptr);
        // Reading first moves the position; the write still goes to the end.
        crt::fgetc(f);
        crt::fputs(text, f);
        crt::fclose(f);
    }
    EXPECT_EQ(t.read_host(t.drive('B') / "ERROR.LOG"), "onetwo");
}

// A record appended to a drive that has no room left for all of it is not kept in part: the
// log stays as it was, its next record begins where the last whole one ended, and the close
// tells the writer it failed. A record longer than the runtime's small buffer goes in one piece.
TEST_F(Crt, AnAppendThatDoesNotFitIsCutBackWhole) {
    const std::string before = "\r\nfirst record\r\n";
    t.write_host(t.drive('A') / "ERROR.LOG", before);
    // The 16 bytes already there leave room for 600 more: 700 cannot fit, and the later 550 could
    // not either if the first try had left what did fit behind.
    dos::state(*t.m).drives[0].size = before.size() + 600;
    crt::File* f = crt::fopen("A:ERROR.LOG", "a+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(crt::fputs(std::string(700, 'x').c_str(), f), 0);
    // fputs has already reported success, so the writer learns of the full drive only from this
    // result.
    EXPECT_NE(crt::fclose(f), 0);
    EXPECT_EQ(t.read_host(t.drive('A') / "ERROR.LOG"), before);
    f = crt::fopen("A:ERROR.LOG", "a+");
    EXPECT_EQ(crt::fputs(std::string(550, 'y').c_str(), f), 0);
    EXPECT_EQ(crt::fclose(f), 0);
    EXPECT_EQ(t.read_host(t.drive('A') / "ERROR.LOG"), before + std::string(550, 'y'));
}

TEST_F(Crt, WritePlusTruncatesOrCreates) {
    t.write_host(t.drive('A') / "ERROR.LOG", "old records");
    crt::File* f = crt::fopen("A:ERROR.LOG", "w+");
    ASSERT_NE(f, nullptr);
    crt::fclose(f);
    EXPECT_EQ(t.read_host(t.drive('A') / "ERROR.LOG"), "");
    f = crt::fopen("C:ERROR.LOG", "w+");
    ASSERT_NE(f, nullptr);
    crt::fclose(f);
    EXPECT_TRUE(fs::exists(t.drive('C') / "ERROR.LOG"));
    EXPECT_EQ(crt::fopen("D:ERROR.LOG", "w+"), nullptr);
    EXPECT_EQ(crt::fopen("A:MISSING.LOG", "r"), nullptr);
}

TEST_F(Crt, TextReadsDeliverCrLfAsLfALoneCrAsItIsAndStopAtCtrlZ) {
    // Pairs split across the runtime's reads of 1920 bytes are found too.
    std::string bytes = std::string(1919, 'x') + "\r\n" + "a\rb\r\n\x1A" + "after";
    // The 1919 x's put the CR in the last byte of the first 1920-byte read and its LF in the first
    // byte of the second.
    t.write_host(t.drive('A') / "T.TXT", bytes);
    crt::File* f = crt::fopen("A:T.TXT", "r");
    std::string got;
    for (int c; (c = crt::fgetc(f)) >= 0;) got.push_back(static_cast<char>(c));
    crt::fclose(f);
    EXPECT_EQ(got, std::string(1919, 'x') + "\na\rb\n");

    f = crt::fopen("A:T.TXT", "rb");
    got.clear();
    for (int c; (c = crt::fgetc(f)) >= 0;) got.push_back(static_cast<char>(c));
    crt::fclose(f);
    // Binary mode passes CR, Ctrl-Z and the bytes after it through unchanged.
    EXPECT_EQ(got, bytes);
}

TEST_F(Crt, FgetsReadsPiecesOfAtMostSizeMinusOne) {
    t.write_host(t.drive('A') / "L.TXT", std::string(200, 'q') + "\r\nz");
    crt::File* f = crt::fopen("A:L.TXT", "r");
    char piece[128];
    ASSERT_NE(crt::fgets(piece, sizeof piece, f), nullptr);
    EXPECT_EQ(std::strlen(piece), 127u);
    ASSERT_NE(crt::fgets(piece, sizeof piece, f), nullptr);
    // The first piece took 127 of the 200, leaving 73; the CR LF counts as one character and is
    // kept as the LF.
    EXPECT_EQ(std::string(piece), std::string(73, 'q') + "\n");
    ASSERT_NE(crt::fgets(piece, sizeof piece, f), nullptr);
    EXPECT_EQ(std::string(piece), "z");
    EXPECT_EQ(crt::fgets(piece, sizeof piece, f), nullptr);
    crt::fclose(f);
}

TEST_F(Crt, ThePrinterDeviceTakesTheLogAndReportsWhenItFails) {
    crt::File* f = crt::fopen("PRN", "a+");
    ASSERT_NE(f, nullptr);
    EXPECT_GT(crt::fprintf(f, "%s\n", "rec"), 0);
    EXPECT_EQ(t.printed, "rec\r\n");
    t.printer_status = 0x11;  // time-out
    // The printer's failure shows at the write itself, unlike the full disk's, and the close
    // reports it as well.
    EXPECT_EQ(crt::fputs("more", f), -1);
    EXPECT_EQ(crt::fclose(f), -1);
    EXPECT_EQ(t.printed, "rec\r\n");
}

TEST_F(Crt, FileSizeByName) {
    t.write_host(t.drive('A') / "MEMTEST.KMD", std::string(1234, 'm'));
    t.write_host(t.drive('A') / "EMPTY.KMD", "");
    EXPECT_EQ(crt::file_size("a:\\MEMTEST.KMD"), 1234);
    EXPECT_EQ(crt::file_size("a:\\EMPTY.KMD"), 0);
    // A missing file gives -1, so it can be told from an empty one.
    EXPECT_EQ(crt::file_size("a:\\NONE.KMD"), -1);
}

TEST_F(Crt, FreadFarLoadsAModuleImageIntoGuestMemory) {
    std::string image;
    for (int i = 0; i < 3000; ++i) image.push_back(static_cast<char>(i * 7));
    t.write_host(t.drive('A') / "MOD.KMD", image);
    pc::FarPtr block = crt::farmalloc(static_cast<uint32_t>(image.size() + 15));
    ASSERT_NE(block.seg, 0);
    // The image runs through every byte value, as 7 is odd. At index 150 it holds 150 * 7 = 1050,
    // which is 1Ah in the low byte, where a text-mode read would end; hence rb.
    crt::File* f = crt::fopen("a:\\MOD.KMD", "rb");
    EXPECT_EQ(crt::fread_far(block, 65535, f), image.size());
    crt::fclose(f);
    for (size_t i = 0; i < image.size(); ++i)
        ASSERT_EQ(t.m->mem.read8(block.lin() + static_cast<uint32_t>(i)), static_cast<uint8_t>(image[i])) << i;
}

TEST_F(Crt, CoreleftFollowsFarmallocAndFarfree) {
    // Take memory until less than 64 KB is left, so the count is not capped.
    std::vector<pc::FarPtr> big;
    for (pc::FarPtr p; (p = crt::farmalloc(65535)).seg;) big.push_back(p);
    uint16_t before = crt::coreleft();
    ASSERT_LT(before, 65535);
    pc::FarPtr p = crt::farmalloc(1000);
    ASSERT_NE(p.seg, 0);
    EXPECT_EQ(crt::coreleft(), before - 1008 - 16);  // 63 paragraphs and a control block
    crt::farfree(p);
    EXPECT_EQ(crt::coreleft(), before);
    crt::farfree(big.back());
    // The count is 16 bits wide and stops at 65535, which therefore means at least that much is
    // free.
    EXPECT_EQ(crt::coreleft(), 65535);
    EXPECT_EQ(crt::farmalloc(0).seg, 0);
    EXPECT_EQ(crt::farmalloc(0x100000).seg, 0);
}

TEST_F(Crt, PrintfGoesOutThroughDosWithCrLf) {
    // The result counts the LF as one character: 13, though 14 reach the screen with the added CR.
    EXPECT_EQ(crt::printf("%cError: %s %u\n", 7, "No", 5u), 13);
    EXPECT_EQ(t.teletype, "\aError: No 5\r\n");
    crt::puts_raw("a\nb");
    EXPECT_EQ(t.teletype, "\aError: No 5\r\na\nb");
}

TEST_F(Crt, GetsLineReadsAConsoleLineWithItsLineFeed) {
    t.type("1");
    t.type_key(0x1C0D);
    char line[256];
    ASSERT_NE(crt::gets_line(line, sizeof line), nullptr);
    EXPECT_EQ(std::string(line), "1\n");
    // A line of Ctrl-Z is the end of input for that call only.
    t.type("\x1A");
    t.type_key(0x1C0D);
    EXPECT_EQ(crt::gets_line(line, sizeof line), nullptr);
    t.type("9");
    t.type_key(0x1C0D);
    ASSERT_NE(crt::gets_line(line, sizeof line), nullptr);
    EXPECT_EQ(std::string(line), "9\n");
}

TEST_F(Crt, Int86PassesTheRegisterBlocks) {
    uint16_t seen_ds = 0, seen_es = 0, seen_cx = 0;
    // The handler notes what it was given, then alters registers and carry so that the copy back
    // into the blocks can be checked.
    t.m->set_vector(0x60, t.m->interrupt_stub(t.m->add_host_call("test 60h", [&](pc::Machine& mm) {
        cpu::Registers& r = mm.cpu.r;
        seen_ds = r.ds;
        seen_es = r.es;
        seen_cx = r.cx;
        r.ax = 0x1111;
        r.bx = static_cast<uint16_t>(r.bx + 1);
        r.si = 0x5555;
        r.di = 0x6666;
        r.es = 0x7777;
        mm.set_return_carry(true);
    })));
    pc::Memory& mem = t.m->mem;
    // The blocks are arrays of words in the program's data segment: AX, BX, CX, DX, SI, DI, then
    // the carry at 12. The segment block holds ES at 0 and DS at 6.
    const pc::FarPtr in = crt::data(0x10F6), out = crt::data(0x0000), segs = crt::data(0x10EE);
    mem.poke16(in + 2, 0x0041);  // BX
    mem.poke16(in + 4, 0x0CC0);  // CX
    EXPECT_EQ(crt::int86(0x60, in, out), 0x1111);
    // Without a segment block the call runs with DS and ES set to the program's data segment.
    EXPECT_EQ(seen_ds, crt::data_segment());
    EXPECT_EQ(seen_es, crt::data_segment());
    EXPECT_EQ(seen_cx, 0x0CC0);
    EXPECT_EQ(mem.peek16(out + 2), 0x0042);
    EXPECT_EQ(mem.peek16(out + 8), 0x5555);
    EXPECT_EQ(mem.peek16(out + 10), 0x6666);
    EXPECT_NE(mem.peek16(out + 12), 0);  // the carry word

    mem.poke16(segs + 0, 0x1234);  // ES
    mem.poke16(segs + 6, 0x4321);  // DS
    crt::int86x(0x60, in, out, segs);
    EXPECT_EQ(seen_ds, 0x4321);
    EXPECT_EQ(seen_es, 0x1234);
    // The segment block is written back too: ES as the handler left it, DS still the 4321h passed
    // in.
    EXPECT_EQ(mem.peek16(segs + 0), 0x7777);
    EXPECT_EQ(mem.peek16(segs + 6), 0x4321);
}

TEST_F(Crt, TheProgramStartsWithAZeroDataSegmentAndItsArguments) {
    EXPECT_EQ(t.argv, (std::vector<std::string>{"A:\\KMQT.EXE", "d", "x"}));
    uint16_t ds = crt::data_segment();
    EXPECT_EQ(t.m->cpu.r.ss, ds);
    EXPECT_EQ(t.m->cpu.r.sp, 0x4000);
    EXPECT_EQ(t.m->cpu.r.es, ds);
    for (uint32_t i = 0; i < crt::kProgramDataSize; ++i) ASSERT_EQ(t.m->mem.read8(pc::linear(ds, 0) + i), 0) << i;
    cpu::Registers r{};
    r.ah() = 0x62;
    uint16_t psp = t.dos(r).r.bx;
    // The command tail at PSP:80h starts with a length that counts the leading space but not the
    // closing CR: 4 for space, d, space and x, with the CR at 85h.
    EXPECT_EQ(t.m->mem.peek8({psp, 0x80}), 4);
    EXPECT_EQ(t.m->mem.peek_string({psp, 0x81}, 4), " d x");
    EXPECT_EQ(t.m->mem.peek8({psp, 0x85}), 0x0D);
    // The runtime's scratch lies outside the program's static data.
    crt::File* f = crt::fopen("A:NEW.TXT", "w");
    crt::fputs("data", f);
    crt::fclose(f);
    for (uint32_t i = 0; i < crt::kProgramDataSize; ++i) ASSERT_EQ(t.m->mem.read8(pc::linear(ds, 0) + i), 0) << i;
}

}  // namespace
}  // namespace kmqt::test
