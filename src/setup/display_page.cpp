// display_page with its two probes: display memory at B000h/B800h and an adapter ROM in
// C000h-C7FFh. It records the primary display in bits 5-4 of register 14h of the image.
#include "setup/cmos_image.h"
#include "setup/setup_bios.h"
#include "setup/setup_console.h"
#include "setup/setup_data.h"
#include "setup/setup_pages.h"

namespace kmqt {

namespace {

// Probes for display memory and an adapter ROM, tells the operator which display is primary and
// asks whether that is right. A "no" leads only to advice: any setting stored afterwards comes
// from the ROM search and the BIOS equipment word, not from that answer. A ROM takes precedence
// over the equipment word throughout, and the width of a colour display is the one setting the
// operator chooses. The two memory probes leave their results in the editor's data, where the
// advice is picked from them.
constexpr char kLookingAt[] = "THE DISPLAY THAT YOU ARE LOOKING AT\r\nNOW IS THE PRIMARY DISPLAY.$";
constexpr char kAttachedTo[] = "THE PRIMARY DISPLAY IS ATTACHED TO\r\nTHE $";
constexpr char kMonoAdapter[] = "MONOCHROME DISPLAY ADAPTER$";
constexpr char kColorAdapter[] = "COLOR GRAPHICS DISPLAY ADAPTER$";
constexpr char kReferTo[] =
    "\r\nREFER TO THE VIDEO DISPLAY ADAPTOR\r\nOPTION INSTALLION INSTRUCTIONS\r\nFOR SETTING YOUR PRIMARY DISPLAY.$";
constexpr char kToChange[] =
    "\r\n\nTO CHANGE THE ABOVE PRIMARY DISPLAY\r\nYOU MUST CHANGE THE SYSTEM UNIT\r\nDISPLAY SWITCH AND RERUN THE SETUP\r\n"
    "PROGRAM.\r\n$";
constexpr char kSystemDetected[] = "\r\n\nTHE SYSTEM DETECTED A $";
constexpr char kDetectedMono[] = "MONOCHROME \r\n$";
constexpr char kDetectedColor[] = "COLOR GRAPHICS\r\n$";
constexpr char kOnlyAdapter[] = "DISPLAY ADAPTER AS THE ONLY DISPLAY\r\nADAPTER INSTALLED.\r\n$";
constexpr char kWidthQuestion[] =
    "SCREEN WIDTH SELECTION:\r\n\n1 - 80 COLUMNS\r\n2 - 40 COLUMNS\r\n\nSELECT 1 OR 2.\r\n? $";
constexpr char kWidthKeys[] = "12";

constexpr uint16_t kMonoSegment = 0xB000, kColorSegment = 0xB800;
constexpr uint16_t kRomFirst = 0xC000, kRomLast = 0xC780, kRomStep = 0x80;  // 16 places, 2 KB apart
constexpr uint16_t kRomSignature = 0xAA55;                                  // bytes 55h AAh
constexpr uint16_t kTestPattern = 0xAA55;

constexpr uint8_t kEquipmentList = 0x11;
constexpr uint16_t kEquipmentDisplay = 0x0030, kEquipmentMono = 0x0030;
constexpr uint8_t kCodeOwnRom = 0x0, kCodeColor40 = 0x1, kCodeColor80 = 0x2, kCodeMono = 0x3;
constexpr uint8_t kDisplayBits = 0x30;

// Both bits must be set for monochrome; any other value of the two counts as colour.
bool equipment_says_mono() { return (setup_int(kEquipmentList, Regs{}).ax & kEquipmentDisplay) == kEquipmentMono; }

}  // namespace

// The first word of the segment is overwritten and read back, then restored whatever the outcome,
// so display memory that is present keeps its contents.
bool ram_present(uint16_t segment) {
    const crt::FarPtr cell{segment, 0};
    const uint16_t saved = crt::peek16(cell);
    crt::poke16(cell, kTestPattern);
    // An unrelated access, so that no value left on the bus is read back for memory.
    const crt::FarPtr scratch = sd::at(sd::stack.offset);
    // This clears the lowest word of the editor's own stack, which grows down from 2000h and would
    // reach 1F80h last.
    crt::poke16(scratch, 0);
    (void)crt::peek16(scratch);
    const uint16_t back = crt::peek16(cell);
    crt::poke16(cell, saved);
    return back == kTestPattern;
}

bool find_adapter_rom() {
    for (uint32_t seg = kRomFirst; seg <= kRomLast; seg += kRomStep)
        if (crt::peek16({static_cast<uint16_t>(seg), 0}) == kRomSignature) return true;
    return false;
}

void display_page() {
    const bool mono_ram = ram_present(kMonoSegment), color_ram = ram_present(kColorSegment);
    sd::put8(sd::display_ram_flags, 0, mono_ram);
    sd::put8(sd::display_ram_flags, 1, color_ram);
    clear_screen();
    if (find_adapter_rom()) {
        put_text(kLookingAt);
    } else {
        put_text(kAttachedTo);
        put_text(equipment_says_mono() ? kMonoAdapter : kColorAdapter);
    }
    if (!confirm_correct()) {
        if (find_adapter_rom()) {
            put_text(kReferTo);
            wait_any_key();
        } else {
            const bool mono = equipment_says_mono();
            // Element 0 is monochrome memory and element 1 colour, so the index picks the adapter
            // that is not primary.
            const bool other_ram = sd::get8(sd::display_ram_flags, mono ? 1 : 0);
            if (other_ram) {
                put_text(kToChange);
                wait_any_key();
            } else {
                put_text(kSystemDetected);
                put_text(mono ? kDetectedMono : kDetectedColor);
                put_text(kOnlyAdapter);
                wait_any_key();
                // With no second adapter there is nothing to switch to, so the page ends here and
                // register 14h keeps its old display bits.
                return;
            }
        }
    }
    uint8_t code;
    if (find_adapter_rom()) {
        code = kCodeOwnRom;
    } else if (equipment_says_mono()) {
        code = kCodeMono;
    } else {
        clear_screen();
        put_text(kWidthQuestion);
        code = choose_key(kWidthKeys, kNoDefault) == '1' ? kCodeColor80 : kCodeColor40;
    }
    // Only bits 5-4 change. With 41h in the register and 80 columns chosen, 41h | 20h gives 61h.
    image_put(kRegEquipment, static_cast<uint8_t>((image_get(kRegEquipment) & ~kDisplayBits) | code << 4));
}

}  // namespace kmqt
