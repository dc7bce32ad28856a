// show_summary: the settings in the image on one screen (rows 0-2 the note, row 4 the title,
// rows 6-9 the drives, 10-11 the memory sizes, 12-13 the display, row 15 the question).
#include "setup/setup_summary.h"

#include "setup/cmos_image.h"
#include "setup/setup_console.h"

namespace kmqt {

namespace {

constexpr char kOtherOptions[] =
    "YOUR SYSTEM MAY HAVE OTHER OPTIONS\r\nINSTALLED. THEY ARE NOT REQUIRED FOR\r\nSETUP AND ARE NOT DISPLAYED.$";
// The two reverse-video texts have no "$", since show_highlight takes a length.
constexpr char kOptionsSet[] = "THE FOLLOWING OPTIONS HAVE BEEN SET:";
constexpr char kOptionsCorrect[] = "ARE THESE OPTIONS CORRECT (Y-DEFAULT/N)";
constexpr uint8_t kOptionsSetRow = 4, kOptionsCorrectRow = 15;
// Two line feeds after the title in row 4 bring the cursor to row 6, where the drives begin.
constexpr char kBlankLine[] = "\r\n\n$";
constexpr char kPrompt[] = "\r\n? $";

constexpr char kBaseMemory[] = "BASE MEMORY SIZE      - $";
constexpr char kExpansionMemory[] = "EXPANSION MEMORY SIZE - $";
constexpr char kDisplayOwnRom[] = "PRIMARY DISPLAY IS :\r\n  - COLOR DISPLAY (80 COLUMNS)$";
constexpr char kDisplayAttached[] = "PRIMARY DISPLAY IS ATTACHED TO:\r\n  - $";
// By the display bits 5-4 of register 14h: 01, 10, 11.
constexpr const char* kDisplayAdapters[] = {
    "COLOR GRAPHICS ADAPTER (40 COLOMNS)$",
    "COLOR GRAPHICS ADAPTER (80 COLOMNS)$",
    "MONOCHROME DISPLAY ADAPTER$",
};

constexpr char kDisketteA[] = "DISKETTE DRIVE A - $";
constexpr char kDisketteB[] = "DISKETTE DRIVE B - $";
constexpr char kFixedC[] = "FIXED DISK DRIVE C - $";
constexpr char kFixedD[] = "FIXED DISK DRIVE D - $";
constexpr char kNotInstalled[] = "NOT INSTALLED$";
constexpr const char* kDisketteNames[] = {
    kNotInstalled,
    "5.25 INCH DOUBLE SIDED ( 360Kb )$",
    "5.25 INCH HIGH CAPACITY ( 1.2Mb )$",
    "3.5 INCH MICRO ( 720Kb )$",
    "3.5 INCH HIGH CAPACITY MICRO ( 1.44Mb )$",
};
// A drive's half byte with this value says that the type stands in a register of its own.
constexpr uint8_t kTypeInRegister = 15;

}  // namespace

// Folding the higher codes onto entry 4 keeps the index inside the table for any half byte from
// the image.
const char* diskette_name(uint8_t code) { return kDisketteNames[code < 4 ? code : 4]; }

// Drive A is the high half of the register, B the low half: 24h shows 1.2Mb for A and 1.44Mb for
// B.
void show_diskettes() {
    const uint8_t types = image_get(kRegDiskettes);
    const uint8_t a = types >> 4, b = types & 0x0F;
    put_text(kDisketteA);
    put_text(diskette_name(a));
    new_line();
    put_text(kDisketteB);
    // Without a drive A, B is shown as not installed whatever its half byte holds.
    put_text(a == 0 ? kNotInstalled : diskette_name(b));
    new_line();
}

// C is the high half, D the low half: F2h takes C's type from kRegTypeC and shows type 2 for D.
// Unlike show_diskettes, this leaves the cursor at the end of its last line, so the caller must
// end it.
void show_fixed_disks() {
    const uint8_t types = image_get(kRegFixedDisks);
    const uint8_t c = types >> 4, d = types & 0x0F;
    put_text(kFixedC);
    if (c == 0)
        put_text(kNotInstalled);
    else
        put_type(c == kTypeInRegister ? image_get(kRegTypeC) : c);
    new_line();
    put_text(kFixedD);
    if (c == 0 || d == 0)
        put_text(kNotInstalled);
    else
        put_type(d == kTypeInRegister ? image_get(kRegTypeD) : d);
}

// Only draws; the caller reads the answer. Apart from the two highlighted lines, which have fixed
// rows, each text follows the cursor, so an added or dropped line shifts everything below it.
void show_summary() {
    clear_screen();
    put_text(kOtherOptions);
    // The size less one leaves out the closing zero byte. The cursor stays behind the title, and
    // the next text starts from there.
    show_highlight(kOptionsSet, sizeof kOptionsSet - 1, kOptionsSetRow);
    put_text(kBlankLine);
    show_diskettes();
    show_fixed_disks();
    // Ends the line of drive D, which show_fixed_disks leaves open.
    new_line();
    put_text(kBaseMemory);
    put_kb(image_get16(kRegBaseLow));
    new_line();
    put_text(kExpansionMemory);
    put_kb(image_get16(kRegExpLow));
    new_line();
    // Bits 5-4 select the display: 20h gives 2, the 80-column adapter at index 1. The value 0 has
    // no table entry and gets its own text, which also keeps the index from going below 0.
    const uint8_t display = (image_get(kRegEquipment) >> 4) & 0x03;
    if (display == 0) {
        put_text(kDisplayOwnRom);
    } else {
        put_text(kDisplayAttached);
        put_text(kDisplayAdapters[display - 1]);
    }
    show_highlight(kOptionsCorrect, sizeof kOptionsCorrect - 1, kOptionsCorrectRow);
    put_text(kPrompt);
}

}  // namespace kmqt
