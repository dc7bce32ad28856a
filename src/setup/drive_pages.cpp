// diskette_page, fixed_disk_page and fixed_disk_type_entry: the drive types in the image, the
// number of drives, and the equipment byte's diskette fields brought into line on acceptance.
#include <cstddef>

#include "setup/cmos_image.h"
#include "setup/setup_console.h"
#include "setup/setup_pages.h"
#include "setup/setup_summary.h"

namespace kmqt {

namespace {

// Lets the operator confirm or correct the diskette and fixed disk types, working directly on the
// CMOS image, so the lists show what earlier answers have stored. Both pages loop: a "no" to the
// list leads through the questions, and the list comes up again until it is accepted. Fixed disk
// type numbers are typed and checked in a loop of their own before they are stored. While
// diskettes are being edited, the drive count in register 14h decides whether drive B is asked
// for; on acceptance the types decide the count instead.
constexpr char kDisketteTypesAre[] = "YOUR DISKETTE DRIVE TYPES\r\nARE SET TO THE FOLLOWING:\r\n\n$";
constexpr char kDisketteTypesCorrect[] = "\r\nARE DISKETTE DRIVE TYPES CORRECT$";
constexpr char kYesNoPrompt[] = " (Y-DEFAULT/N)\r\n? $";
constexpr char kOneDrive[] = "IS THERE 1 DISKETTE DRIVE\r\nINSTALLED?$";
constexpr char kTwoDrives[] = "ARE THERE 2 DISKETTE DRIVES\r\nINSTALLED?$";
constexpr char kTypeMenu[] =
    "\r\n\n1 - 5.25 INCH DOUBLE SIDED ( 360Kb )\r\n2 - 5.25 INCH HIGH CAPACITY ( 1.2Mb )\r\n"
    "3 - 3.5 INCH MICRO ( 720Kb )\r\n4 - 3.5 INCH HIGH CAPACITY MICRO ( 1.44Mb )$";
constexpr char kDriveIsType[] = "\r\n\nDISKETTE DRIVE 'A' IS TYPE: $";
constexpr char kDriveIsSetFor[] = "\r\n\nDISKETTE DRIVE 'A' IS SET FOR $";
constexpr char kDisketteTypeKeys[] = "1234";

constexpr char kFixedTypesAre[] = "YOUR FIXED DISK DRIVE TYPES\r\nARE SET TO THE FOLLOWING:\r\n\n$";
constexpr char kHowManyFixed[] =
    "HOW MANY FIXED DISKS ARE INSTALLED?\r\n\nENTER 0, 1 OR 2 FOR THE NUMBER\r\nOF FIXED DISK DRIVES INSTALLED.\r\n? $";
constexpr char kFixedCountKeys[] = "012";
constexpr char kEnterFixedType[] = "ENTER FIXED DISK TYPE (1-255)\r\nFOR FIXED DISK DRIVE C.\r\n? $";
constexpr char kInvalidDriveType[] = "INVALID DRIVE TYPE";
constexpr uint8_t kInvalidDriveTypeRow = 4;
constexpr uint8_t kMaxTypeLength = 3;

// Where the drive letter stands in the texts that carry one.
constexpr size_t letter_at(const char* text, const char* before) {
    for (size_t i = 0; text[i]; ++i) {
        size_t k = 0;
        while (before[k] && text[i + k] == before[k]) ++k;
        // The result is the index just after the first full match: in kDriveIsType, "DRIVE '"
        // starts at 12 and is 7 long, which gives 19, the letter.
        if (!before[k]) return i + k;
    }
    return 0;
}
constexpr size_t kIsTypeLetter = letter_at(kDriveIsType, "DRIVE '");
constexpr size_t kSetForLetter = letter_at(kDriveIsSetFor, "DRIVE '");
constexpr size_t kFixedLetter = letter_at(kEnterFixedType, "DISK DRIVE ");
// letter_at returns 0 when nothing matches, and character 0 of these texts is not the letter, so a
// reworded text stops the build here.
static_assert(kDriveIsType[kIsTypeLetter] == 'A' && kDriveIsSetFor[kSetForLetter] == 'A' &&
              kEnterFixedType[kFixedLetter] == 'C');

void put_text_with_letter(const char* text, size_t at, char letter) {
    for (size_t i = 0; text[i] && text[i] != '$'; ++i) put_char(static_cast<uint8_t>(i == at ? letter : text[i]));
}

constexpr uint8_t kDiskettesField = 0xC0;  // register 14h bits 7-6: drives - 1
constexpr uint8_t kTwoDrivesBit = 0x40;
constexpr uint8_t kTypeInRegister = 15, kMaxNibbleType = 14;

// An image with no diskette types also gets 0 in these bits, so no drive is asked about as one.
bool one_diskette() { return (image_get(kRegEquipment) & kDiskettesField) == 0; }

// A type for drive A (high nibble) or B (low nibble), chosen from the menu.
void choose_diskette_type(char drive) {
    put_text(kTypeMenu);
    put_text_with_letter(kDriveIsType, kIsTypeLetter, drive);
    const uint8_t code = static_cast<uint8_t>(choose_key(kDisketteTypeKeys, kNoDefault) - '0');
    const uint8_t types = image_get(kRegDiskettes);
    const bool high = drive == 'A';
    const uint8_t before = high ? types >> 4 : types & 0x0F;
    // With types 24h, key 4 for drive A gives 44h and key 1 for drive B gives 21h.
    image_put(kRegDiskettes,
              high ? static_cast<uint8_t>((types & 0x0F) | code << 4) : static_cast<uint8_t>((types & 0xF0) | code));
    if (code == before) return;
    put_text_with_letter(kDriveIsSetFor, kSetForLetter, drive);
    put_text(diskette_name(code));
    new_line();
    wait_any_key();
}

// A fixed disk type into its nibble, or 15 in the nibble and the type in 19h/1Ah.
void store_fixed_type(bool drive_c, uint8_t type) {
    const uint8_t types = image_get(kRegFixedDisks);
    // With 30h in the register, type 47 for drive D leaves 3Fh there and 47 in kRegTypeD. Type 15
    // itself also needs the extra register, since 15 in the nibble only points to it.
    const uint8_t nibble = type <= kMaxNibbleType ? type : kTypeInRegister;
    if (drive_c)
        image_put(kRegFixedDisks, static_cast<uint8_t>((types & 0x0F) | nibble << 4));
    else
        image_put(kRegFixedDisks, static_cast<uint8_t>((types & 0xF0) | nibble));
    if (type > kMaxNibbleType) image_put(drive_c ? kRegTypeC : kRegTypeD, type);
}

}  // namespace

void diskette_page() {
    for (;;) {
        clear_screen();
        put_text(kDisketteTypesAre);
        show_diskettes();
        put_text(kDisketteTypesCorrect);
        put_text(kYesNoPrompt);
        if (ask_yes_no()) {
            const uint8_t types = image_get(kRegDiskettes);
            // No types means no drives, a type for A alone means one (bit 0), and a type in the
            // low nibble means two (bits 0 and 6). The mask 3Eh keeps bits 5-1, so the display
            // setting in bits 5-4 survives: 61h with types 20h becomes 21h.
            const uint8_t fields = types == 0 ? 0x00 : (types & 0x0F) == 0 ? 0x01 : 0x41;
            image_put(kRegEquipment, static_cast<uint8_t>((image_get(kRegEquipment) & 0x3E) | fields));
            return;
        }
        clear_screen();
        put_text(one_diskette() ? kOneDrive : kTwoDrives);
        put_text(kYesNoPrompt);
        if (!ask_yes_no()) {
            // One drive becomes two, two become one; a damaged count of three or four, asked
            // as two, becomes one as well.
            const uint8_t count = one_diskette() ? kTwoDrivesBit : 0x00;
            image_put(kRegEquipment, static_cast<uint8_t>((image_get(kRegEquipment) & ~kDiskettesField) | count));
            // one_diskette reads the register just written, so this must follow the new count.
            // Drive B's old type has to go, or acceptance would see it and set two drives again.
            if (one_diskette()) image_put(kRegDiskettes, image_get(kRegDiskettes) & 0xF0);
        }
        choose_diskette_type('A');
        if (!one_diskette()) choose_diskette_type('B');
    }
}

void fixed_disk_page(uint8_t status_flags) {
    bool ask_number = status_flags & (kLostPower | kBadChecksum | kFixedDiskFailure);
    for (;;) {
        if (!ask_number) {
            clear_screen();
            put_text(kFixedTypesAre);
            show_fixed_disks();
            if (confirm_correct()) return;
        }
        // The number is asked ahead of the list at most once; from here on the list must be shown
        // and accepted to leave.
        ask_number = false;
        clear_screen();
        put_text(kHowManyFixed);
        const uint8_t count = choose_key(kFixedCountKeys, kNoDefault);
        if (count == '0') {
            image_put(kRegFixedDisks, 0);
            image_put(kRegTypeC, 0);
            image_put(kRegTypeD, 0);
            continue;
        }
        store_fixed_type(true, fixed_disk_type_entry('C'));
        if (count == '1') {
            image_put(kRegFixedDisks, image_get(kRegFixedDisks) & 0xF0);
            image_put(kRegTypeD, 0);
        } else {
            store_fixed_type(false, fixed_disk_type_entry('D'));
        }
    }
}

uint8_t fixed_disk_type_entry(char drive) {
    for (;;) {
        clear_screen();
        put_text_with_letter(kEnterFixedType, kFixedLetter, drive);
        read_line();
        const uint8_t n = line_count();
        // One to three characters, all digits (a letter or sign is no part of a type number).
        bool ok = n >= 1 && n <= kMaxTypeLength;
        unsigned value = 0;
        // A rejected character still goes into the value, but ok is then false and ends the loop.
        // Three digits give at most 999, and the range test below turns away 000 and 256, while
        // 007 passes as 7.
        for (uint8_t i = 0; ok && i < n; ++i) {
            const uint8_t c = line_char(i);
            ok = c >= '0' && c <= '9';
            value = value * 10 + (c & 0x0F);
        }
        if (ok && value >= 1 && value <= 255) return static_cast<uint8_t>(value);
        show_highlight(kInvalidDriveType, sizeof kInvalidDriveType - 1, kInvalidDriveTypeRow);
        pause();
    }
}

}  // namespace kmqt
