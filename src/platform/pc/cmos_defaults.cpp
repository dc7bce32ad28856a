// The CMOS memory of a correctly set-up machine: what the setup program would store for the
// profile, with a valid clock at the profile's start time.
#include "platform/pc/clock_fields.h"
#include "platform/pc/cmos_layout.h"
#include "platform/pc/nvram_store.h"
#include "platform/pc/profile.h"

namespace kmqt::pc {

CmosBytes cmos_defaults(const Profile& p) {
    CmosBytes c{};
    ClockFields t = clock_fields(p.clock_start);
    c[0x00] = to_bcd(t.second);
    c[0x02] = to_bcd(t.minute);
    c[0x04] = to_bcd(t.hour);
    c[0x06] = to_bcd(t.weekday);
    c[0x07] = to_bcd(t.day);
    c[0x08] = to_bcd(t.month);
    c[0x09] = to_bcd(t.year % 100);
    c[0x0A] = 0x26;  // 32.768 kHz time base, 1024 Hz periodic rate
    c[0x0B] = 0x02;  // 24-hour, BCD
    c[0x0D] = 0x80;  // battery good

    auto nibble = [](uint8_t type) -> uint8_t { return type <= 14 ? type : 15; };
    c[cmos::kDiskettes] = static_cast<uint8_t>((p.diskette_types[0] & 0x0F) << 4 | (p.diskette_types[1] & 0x0F));
    c[cmos::kFixedDisks] = static_cast<uint8_t>(nibble(p.fixed_types[0]) << 4 | nibble(p.fixed_types[1]));
    if (p.fixed_types[0] > 14) c[cmos::kFixedTypeC] = p.fixed_types[0];
    if (p.fixed_types[1] > 14) c[cmos::kFixedTypeD] = p.fixed_types[1];

    const int drives = cmos::diskette_count(p);
    uint8_t equipment = cmos::display_bits(p);
    if (drives) equipment |= static_cast<uint8_t>(0x01 | (drives - 1) << 6);
    c[cmos::kEquipment] = equipment;

    c[cmos::kBaseLow] = static_cast<uint8_t>(p.base_kb);
    c[cmos::kBaseHigh] = static_cast<uint8_t>(p.base_kb >> 8);
    c[cmos::kExpLow] = c[cmos::kActualExpLow] = static_cast<uint8_t>(p.expansion_kb);
    c[cmos::kExpHigh] = c[cmos::kActualExpHigh] = static_cast<uint8_t>(p.expansion_kb >> 8);

    uint16_t sum = cmos::checksum(c);
    c[cmos::kChecksumHigh] = static_cast<uint8_t>(sum >> 8);
    c[cmos::kChecksumLow] = static_cast<uint8_t>(sum);
    c[cmos::kCentury] = to_bcd(t.year / 100);
    return c;
}

}  // namespace kmqt::pc
