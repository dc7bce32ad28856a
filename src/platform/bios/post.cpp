// Each status bit as the AT's power-on test sets it.
#include "platform/bios/post.h"

#include <algorithm>

#include "platform/pc/cmos_layout.h"

namespace kmqt::bios {

namespace cmos = pc::cmos;

Hardware actual_hardware(const pc::Profile& p) {
    Hardware hw;
    // The minimum is taken in 32 bits before the cast, so a larger profile value ends at the cap
    // instead of wrapping in 16 bits.
    hw.base_kb = static_cast<uint16_t>(std::min<uint32_t>(p.base_kb, 640));
    hw.expansion_kb = static_cast<uint16_t>(std::min<uint32_t>(p.expansion_kb, 15 * 1024));
    hw.display = cmos::display_bits(p);
    hw.diskettes = cmos::diskette_count(p);
    hw.fixed = p.fixed_types;
    return hw;
}

uint8_t diagnostic_status(const pc::CmosBytes& c, bool power_lost, bool clock_ok, const Hardware& hw) {
    const uint8_t time = clock_ok ? 0 : cmos::kTimeInvalid;
    // Returns before the first read of c, so the mismatch and fixed disk bits stay clear here.
    if (power_lost) return cmos::kPowerLost | cmos::kBadChecksum | time;

    uint8_t status = time;
    if (cmos::checksum(c) != cmos::stored_checksum(c)) status |= cmos::kBadChecksum;

    const uint8_t equipment = c[cmos::kEquipment];
    const uint8_t display = equipment & 0x30;
    bool display_ok;
    // A colour display accepts either column setting: 80 columns saved against 40 in hw is no
    // mismatch. The other two kinds must match exactly.
    if (hw.display == cmos::kDisplayOwnRom)
        display_ok = display == cmos::kDisplayOwnRom;
    else if (hw.display == cmos::kDisplayMono)
        display_ok = display == cmos::kDisplayMono;
    else
        display_ok = display == cmos::kDisplayColor40 || display == cmos::kDisplayColor80;
    // Bit 0 says diskettes are fitted and bits 7-6 hold their number less one: 41h gives 1 + 1 = 2
    // drives. With bit 0 clear the upper bits are ignored and hw must have none.
    const bool diskettes_ok =
        (equipment & 0x01) ? hw.diskettes > 0 && (equipment >> 6) + 1 == hw.diskettes : hw.diskettes == 0;
    if (!display_ok || !diskettes_ok) status |= cmos::kConfigMismatch;

    // Low byte first, in KB: 80h and 02h give 640. Any difference from hw counts, too much as well
    // as too little.
    const unsigned base = c[cmos::kBaseLow] | c[cmos::kBaseHigh] << 8;
    const unsigned expansion = c[cmos::kExpLow] | c[cmos::kExpHigh] << 8;
    if (base != hw.base_kb || expansion != hw.expansion_kb) status |= cmos::kMemoryMismatch;

    if (fixed_disk_faults(c, hw).any()) status |= cmos::kFixedDiskFail;
    return status;
}

FixedDiskFaults fixed_disk_faults(const pc::CmosBytes& c, const Hardware& hw) {
    // A fixed disk the configuration names but the machine does not have fails its test;
    // drive D counts only behind a drive C.
    const uint8_t drive_c = c[cmos::kFixedDisks] >> 4, drive_d = c[cmos::kFixedDisks] & 0x0F;
    FixedDiskFaults f;
    f.controller = hw.fixed_disk_failed;
    // Only presence is compared: a saved type 2 against a fitted type 3 is no fault.
    f.drive[0] = drive_c && !hw.fixed[0];
    f.drive[1] = drive_c && drive_d && !hw.fixed[1];
    return f;
}

void report_cmos(uint8_t status, const FixedDiskFaults& disks, PowerOnReport& report) {
    constexpr std::string_view kOptions = "System Options Not Set-(Run SETUP)";
    if (status & cmos::kPowerLost) {
        report.add("161", kOptions);
        return;
    }
    // Either bit, or both, gives a single 162.
    if (status & (cmos::kBadChecksum | cmos::kConfigMismatch)) report.add("162", kOptions);
    if (status & cmos::kTimeInvalid) report.add("163", "Time & Date Not Set-(Run SETUP)");
    if (status & cmos::kMemoryMismatch) report.add("164", "Memory Size Error-(Run SETUP)");
    // The status bit gates the disks argument, so both should come from the same configuration and
    // hardware.
    if (!(status & cmos::kFixedDiskFail)) return;
    // A failed controller hides the drive errors.
    if (disks.controller) {
        report.add("1782", "Disk Controller Failure");
        return;
    }
    if (disks.drive[0]) report.add("1780", "Disk 0 Failure");
    if (disks.drive[1]) report.add("1781", "Disk 1 Failure");
}

}  // namespace kmqt::bios
