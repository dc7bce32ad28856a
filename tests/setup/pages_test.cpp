// The option pages on the virtual PC: what each answer leaves in the image, the texts the
// display page picks by the adapters present, and the entries the pages refuse.
#include <gtest/gtest.h>

#include <string>

#include "setup/cmos_image.h"
#include "setup/setup_console.h"
#include "setup/setup_pages.h"
#include "setup_machine.h"

namespace kmqt {

namespace {

// One run of the display page. The text in shown is looked for at the key waits and once more
// after the page returns, so it may be on the screen for a single question.
struct DisplayCase {
    const char* name;
    bool color, mono, mono_primary, rom;
    const char* keys;
    const char* shown;      // a text the page shows on the way
    uint8_t before, after;  // register 14h
};

}  // namespace

TEST(DisplayPage, RecordsThePrimaryDisplayByAdaptersAndAnswers) {
    // Bits 5-4 of register 14h hold the answer: EFh has 10 there for 80 columns, DFh 01 for 40
    // columns, FFh 11 for monochrome and CFh 00 for an adapter ROM. The other bits start as ones,
    // so a page that cleared one of them would fail the comparison.
    const DisplayCase cases[] = {
        {"colour, Y, 80 columns", true, false, false, false, "\r1\r", "THE COLOR GRAPHICS DISPLAY ADAPTER", 0xFF, 0xEF},
        {"colour, Y, 40 columns", true, false, false, false, "\r2\r", "SCREEN WIDTH SELECTION:", 0xFF, 0xDF},
        {"colour alone, N", true, false, false, false, "n\rx", "THE SYSTEM DETECTED A COLOR GRAPHICS", 0xFF, 0xFF},
        {"mono, Y", false, true, true, false, "\r", "THE MONOCHROME DISPLAY ADAPTER", 0xCF, 0xFF},
        {"mono alone, N", false, true, true, false, "n\rx", "THE SYSTEM DETECTED A MONOCHROME", 0xCF, 0xCF},
        {"both, colour, N", true, true, false, false, "n\rx1\r", "TO CHANGE THE ABOVE PRIMARY DISPLAY", 0xFF, 0xEF},
        {"both, mono, N", true, true, true, false, "n\rx", "TO CHANGE THE ABOVE PRIMARY DISPLAY", 0xCF, 0xFF},
        {"adapter ROM, Y", true, false, false, true, "\r", "THE DISPLAY THAT YOU ARE LOOKING AT", 0xFF, 0xCF},
        {"adapter ROM, N", true, false, false, true, "n\rx", "REFER TO THE VIDEO DISPLAY ADAPTOR", 0xFF, 0xCF},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Profile p = testing::at_profile();
        p.color_adapter = c.color;
        p.mono_adapter = c.mono;
        p.primary = c.mono_primary ? pc::Display::Mono : pc::Display::Color;
        p.option_rom = c.rom;
        testing::SetupMachine sm(p);
        image_put(kRegEquipment, c.before);
        bool seen = false;
        // The page may wipe a text before it returns, so each key wait looks for it and seen keeps
        // the result.
        sm.typist.on_wait = [&](pc::Machine&) { seen = seen || sm.shows(c.shown); };
        sm.type(c.keys);
        display_page();
        EXPECT_TRUE(seen || sm.shows(c.shown));
        // A leftover key means that the page asked fewer questions than the row expects.
        EXPECT_TRUE(sm.typist.keys.empty());
        EXPECT_EQ(image_get(kRegEquipment), c.after);
    }
}

class Pages : public ::testing::Test {
protected:
    testing::SetupMachine sm;
    // Bound to the machine inside sm, so it has to be declared after sm: members are initialised
    // in the order of declaration.
    pc::Machine& m = sm.m();
    // Seen during a pause (the invalid-input line).
    std::string paused_row;
    // Keeps the given row as it stands during a pause. Without a pause paused_row is not touched,
    // so a test clears it first and reads an empty string as "no complaint". The row is captured
    // by value because the hook runs after this call has returned.
    void watch_pause(int row) {
        sm.typist.in_pause = [this, row] { paused_row = sm.row(row); };
    }
};

TEST_F(Pages, TheRomSearchCoversC000ToC780) {
    EXPECT_FALSE(find_adapter_rom());
    const uint8_t signature[] = {0x55, 0xAA};
    m.mem.load(pc::linear(0xC800, 0), signature, 2);
    // C800h lies just past the searched range, so a signature there must not count. It stays in
    // memory for the last check, where the one at C780h alone makes the difference.
    EXPECT_FALSE(find_adapter_rom());
    m.mem.load(pc::linear(0xC780, 0), signature, 2);
    EXPECT_TRUE(find_adapter_rom());
}

TEST_F(Pages, DisplayMemoryTestPutsTheWordBack) {
    // An attribute and a character unlike a blank screen cell, so a probe that left its own
    // pattern or a cleared word behind would show.
    m.mem.poke16({0xB800, 0}, 0x1741);
    EXPECT_TRUE(ram_present(0xB800));
    EXPECT_EQ(m.mem.peek16({0xB800, 0}), 0x1741);
    EXPECT_FALSE(ram_present(0xB000));  // no monochrome adapter
}

// "n" turns down the size shown, the typed size follows, and a refused one is asked for again and
// answered with 640. The last Enter accepts the new size. 65536 is one more than 16 bits hold, and
// "64O" ends in a letter.
TEST_F(Pages, BaseMemoryTakesOnly512Or640) {
    struct Case {
        const char* typed;
        bool ok;
        uint16_t kb;
    } cases[] = {{"512", true, 512}, {"640", true, 640}, {"0640", true, 640}, {"00512", true, 512},
                 {"256", false, 0},  {"", false, 0},     {"65536", false, 0}, {"64O", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // 100 is neither an accepted size nor the fallback, so the final value must have been
        // written by the page.
        image_put16(kRegBaseLow, 100);
        paused_row.clear();
        watch_pause(4);
        sm.type(std::string("n\r") + c.typed + "\r");
        if (!c.ok) sm.type("640\r");
        sm.type("\r");
        base_memory_page(0);
        EXPECT_EQ(paused_row, c.ok ? "" : "INVALID MEMORY SIZE");
        EXPECT_EQ(image_get16(kRegBaseLow), c.ok ? c.kb : 640);
        EXPECT_TRUE(sm.typist.keys.empty());
    }
}

// 16256 is 127 times 128, the largest size taken; 16384, the next multiple, is refused although it
// fits in 16 bits. 100 fails on the multiple alone, 16257 on both rules.
TEST_F(Pages, ExpansionMemoryTakesMultiplesOf128To16256) {
    struct Case {
        const char* typed;
        bool ok;
    } cases[] = {{"0", true},    {"128", true},    {"384", true},    {"16256", true},
                 {"100", false}, {"16384", false}, {"65535", false}, {"16257", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // 1 is no multiple of 128, so it cannot be mistaken for a size that the page stored.
        image_put16(kRegExpLow, 1);
        paused_row.clear();
        watch_pause(4);
        sm.type(std::string("n\r") + c.typed + "\r");
        if (!c.ok) sm.type("256\r");
        sm.type("\r");
        expansion_memory_page(0);
        EXPECT_EQ(paused_row, c.ok ? "" : "INVALID MEMORY SIZE");
        EXPECT_EQ(image_get16(kRegExpLow), c.ok ? std::stoi(c.typed) : 256);
    }
}

TEST(MemoryPages, ABadConfigurationStartsFromTheSizesTheBiosReports) {
    pc::Profile p = testing::at_profile();
    p.base_kb = 512;
    p.expansion_kb = 1024;
    for (uint8_t flags : {uint8_t{0}, kBadChecksum, kConfigMismatch, kMemorySizeError, kFixedDiskFailure}) {
        SCOPED_TRACE(int{flags});
        testing::SetupMachine sm(p);
        // The image says 640 and 0 where the profile says 512 and 1024, so the first row of each
        // page tells which source it used.
        image_put16(kRegBaseLow, 640);
        image_put16(kRegExpLow, 0);
        std::string base, expansion;
        sm.type("\r");
        sm.typist.on_wait = [&](pc::Machine&) { base = sm.row(0); };
        base_memory_page(flags);
        sm.type("\r");
        // The hook is replaced before the second page runs; the old one would overwrite base with
        // the expansion page's row.
        sm.typist.on_wait = [&](pc::Machine&) { expansion = sm.row(0); };
        expansion_memory_page(flags);
        // A fixed disk failure casts no doubt on the memory sizes, so with that flag the image's
        // values still count.
        const bool bios = flags & (kBadChecksum | kConfigMismatch | kMemorySizeError);
        EXPECT_EQ(base, bios ? "BASE MEMORY SIZE IS   512 KB" : "BASE MEMORY SIZE IS   640 KB");
        EXPECT_EQ(expansion, bios ? "EXPANSION MEMORY SIZE IS  1024 KB" : "EXPANSION MEMORY SIZE IS     0 KB");
    }
}

// Drive C has the high nibble of 12h and D the low one. Types from 15 up put 15 in the nibble and
// the type itself in 19h or 1Ah: 200 for C and 1 for D give F1h in 12h and C8h in 19h.
TEST_F(Pages, FixedDiskTypesGoToTheNibblesOrTo19hAnd1Ah) {
    struct Case {
        const char* keys;  // after "n\r" to the summary
        uint8_t reg12, reg19, reg1a;
    } cases[] = {
        {"1\r14\r", 0xE0, 0x33, 0x00},  // 14 in the nibble, 19h as it was, D cleared
        {"1\r15\r", 0xF0, 0x0F, 0x00},    {"1\r255\r", 0xF0, 0xFF, 0x00},
        {"2\r2\r47\r", 0x2F, 0x33, 0x2F}, {"2\r200\r1\r", 0xF1, 0xC8, 0x44},  // 1Ah as it was for D's type 1
        {"0\r", 0x00, 0x00, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Three different starting values, so a register that was kept, cleared or written can be
        // told apart.
        image_put(kRegFixedDisks, 0x55);
        image_put(kRegTypeC, 0x33);
        image_put(kRegTypeD, 0x44);
        sm.type(std::string("n\r") + c.keys + "\r");
        fixed_disk_page(0);
        EXPECT_EQ(image_get(kRegFixedDisks), c.reg12);
        EXPECT_EQ(image_get(kRegTypeC), c.reg19);
        EXPECT_EQ(image_get(kRegTypeD), c.reg1a);
        EXPECT_TRUE(sm.typist.keys.empty());
    }
}

// Each refused entry is followed by 7, which ends the question. 256 and 1000 do not fit in the
// byte that holds a type, and 0 is refused here because the number of drives is asked separately.
TEST_F(Pages, FixedDiskTypeEntryRefusesWhatIsNoType) {
    for (const char* typed : {"0", "256", "", "1000", "4A", "A", "-1", " 5", "1.5"}) {
        SCOPED_TRACE(typed);
        paused_row.clear();
        watch_pause(4);
        sm.type(std::string(typed) + "\r7\r");
        EXPECT_EQ(fixed_disk_type_entry('D'), 7);
        EXPECT_EQ(paused_row, "INVALID DRIVE TYPE");
    }
    // Leading zeros are accepted as long as the value is a type.
    sm.type("007\r");
    EXPECT_EQ(fixed_disk_type_entry('C'), 7);
}

TEST_F(Pages, FixedDiskPageAsksTheNumberAtOnceForLostOrBadMemoryOrAFailedDisk) {
    for (uint8_t flags : {uint8_t{0}, kLostPower, kBadChecksum, kFixedDiskFailure, kConfigMismatch, kMemorySizeError}) {
        SCOPED_TRACE(int{flags});
        std::string first;
        sm.typist.on_wait = [&](pc::Machine&) {
            // Keeps the row of the first wait, which shows whether the page opened with the
            // question or with the summary.
            if (first.empty()) first = sm.row(0);
        };
        const bool at_once = flags & (kLostPower | kBadChecksum | kFixedDiskFailure);
        // When the number is asked at once, "0" answers it and the second Enter accepts the
        // summary; otherwise one Enter is enough.
        sm.type(at_once ? "0\r\r" : "\r");
        fixed_disk_page(flags);
        EXPECT_EQ(first, at_once ? "HOW MANY FIXED DISKS ARE INSTALLED?" : "YOUR FIXED DISK DRIVE TYPES");
        EXPECT_TRUE(sm.typist.keys.empty());
    }
}

// Bit 0 of 14h says that there are drives, bits 7-6 hold their number less one. Starting from FFh,
// no drive gives 3Eh, A alone 3Fh and two drives 7Fh. A type for B alone, as in 04h, also counts
// as two.
TEST_F(Pages, AcceptedDiskettesSetTheEquipmentByte) {
    struct Case {
        uint8_t reg10, reg14;
    } cases[] = {{0x00, 0x3E}, {0x20, 0x3F}, {0x24, 0x7F}, {0x04, 0x7F}, {0x44, 0x7F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.reg10});
        image_put(kRegDiskettes, c.reg10);
        image_put(kRegEquipment, 0xFF);
        sm.type("\r");
        diskette_page();
        EXPECT_EQ(image_get(kRegEquipment), c.reg14);
        EXPECT_EQ(image_get(kRegDiskettes), c.reg10);
    }
}

TEST_F(Pages, DiskettePageAsksTheDrivesThatTheCountGives) {
    struct Case {
        const char* name;
        uint8_t reg10, reg14;
        const char* keys;
        uint8_t new10, new14;
    } cases[] = {
        // Two drives, N: one drive, B cleared, only A asked.
        {"two to one", 0x23, 0x41, "n\rn\r4\rx\r", 0x40, 0x01},
        // One drive, N: two drives, A then B asked; A unchanged, so no message for it.
        {"one to two", 0x20, 0x01, "n\rn\r2\r3\rx\r", 0x23, 0x41},
        // The count confirmed, the same type: no message, no key wait.
        {"same type", 0x20, 0x01, "n\r\r2\r\r", 0x20, 0x01},
        // A count of three or four in a damaged byte reads as two; N makes it one.
        {"damaged count to one", 0x23, 0x81, "n\rn\r4\rx\r", 0x40, 0x01},
        {"damaged count to one", 0x23, 0xC1, "n\rn\r4\rx\r", 0x40, 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image_put(kRegDiskettes, c.reg10);
        image_put(kRegEquipment, c.reg14);
        bool set_for = false;
        // The message may be gone by the time the page returns, so it is looked for at each key
        // wait.
        sm.typist.on_wait = [&](pc::Machine&) { set_for = set_for || sm.shows("IS SET FOR"); };
        sm.type(c.keys);
        diskette_page();
        EXPECT_TRUE(sm.typist.keys.empty());
        EXPECT_EQ(image_get(kRegDiskettes), c.new10);
        EXPECT_EQ(image_get(kRegEquipment), c.new14);
        // The row is picked by its name: renaming "same type" changes what is expected of it.
        EXPECT_EQ(set_for, std::string(c.name) != "same type");
    }
}

}  // namespace kmqt
