// The disk faults of the catalogue: each value read and set on its chip (the diskette drives
// and controller, the DMA channels, the fixed disk drives and controller).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/config/fault_values.h"

namespace kmqt::config {

namespace {

// Turns fault names and their text values into settings on the disk chips, and those settings back
// into text. apply_disk_fault picks a branch by name, has a parser check the text and then calls
// the chip's setters; disk_fault_value reads the same state and writes it in the form the parsers
// take. The chips hold the only state, so nothing here has to be kept in step with them. Both
// functions also tell the caller when a name is not a disk fault, by false or nullopt.
constexpr uint8_t kFailureOnCode = 0x02;  // fixed-disk-failure "on": the formatter failed

// One sector address from a fault value. parse_sectors has already checked the ranges, so the
// casts to the narrower chip types in apply_disk_fault lose nothing.
struct Chs {
    unsigned drive;  // 0 or 1: A or B, C or D
    unsigned c, h, s;
};

// "A", "B", "A,B" (any case), or "off": which of the two drives `first` and `first + 1` a
// fault is on.
std::vector<bool> parse_drives(const std::string& name, const std::string& value, char first) {
    const std::string a(1, first), b(1, static_cast<char>(first + 1));
    const std::string expected = a + ", " + b + ", " + a + "," + b + " or off";
    std::vector<bool> on(2, false);
    const std::string v = lower(value);
    if (v == "off") return on;
    size_t at = 0;
    // A position equal to the size is still parsed, so that an empty last item is refused rather
    // than overlooked: "A," leaves at = 2 with a size of 2. An empty value is refused in the same
    // way.
    while (at <= v.size()) {
        const size_t comma = v.find(',', at);
        const std::string item = v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // Items are not trimmed, so "A, B" is refused because of its item " b". Both sides are in
        // lower case here; for the fixed disks, 'd' - 'c' gives index 1.
        if (item.size() != 1 || item[0] < std::tolower(first) || item[0] > std::tolower(first) + 1)
            bad_value(name, value, expected.c_str());
        on[static_cast<size_t>(item[0] - std::tolower(first))] = true;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return on;
}

// A drive fault on the drives a value names, added to those it is on already; "off": on none.
template <class Set>
void set_drives(const std::string& name, const std::string& value, char first, Set set) {
    const bool off = lower(value) == "off";
    // Parsing comes before the first set call, so a bad value changes neither drive. For "off" the
    // vector is all false, which is why the loop also needs the separate flag to reach both
    // drives.
    const std::vector<bool> on = parse_drives(name, value, first);
    for (unsigned n = 0; n < 2; ++n)
        if (off || on[n]) set(n, !off);
}

// "A:0/1/5,B:39/0/9": sectors by drive, cylinder, head and sector, within the limits given.
std::vector<Chs> parse_sectors(const std::string& name, const std::string& value, char first, unsigned max_c,
                               unsigned max_h, const char* expected) {
    std::vector<Chs> out;
    std::string_view rest = value;
    for (;;) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        // In "A:0/1/5" the colon is at 1 and the slashes at 3 and 5, so the cylinder is the one
        // character from 2, the head the one from 4, and the sector everything from 6.
        const size_t colon = item.find(':'), s1 = item.find('/'),
                     s2 = s1 == std::string_view::npos ? s1 : item.find('/', s1 + 1);
        // The colon at 1 forces a drive name of exactly one character. A slash before the colon
        // has to be refused here, because the unsigned length s1 - colon - 1 below would wrap
        // around.
        if (colon != 1 || s1 == std::string_view::npos || s2 == std::string_view::npos || s1 < colon)
            bad_value(name, value, expected);
        const int letter = std::tolower(static_cast<unsigned char>(item[0])) - std::tolower(first);
        const auto c = parse_number(item.substr(colon + 1, s1 - colon - 1), 10);
        const auto h = parse_number(item.substr(s1 + 1, s2 - s1 - 1), 10);
        const auto s = parse_number(item.substr(s2 + 1), 10);
        // Cylinders and heads count from 0, but sectors from 1, so "A:0/0/0" is refused. The
        // optionals are tested before they are read, and that order must stay.
        if (letter < 0 || letter > 1 || !c || !h || !s || *c > max_c || *h > max_h || *s < 1 || *s > 255)
            bad_value(name, value, expected);
        out.push_back({static_cast<unsigned>(letter), static_cast<unsigned>(*c), static_cast<unsigned>(*h),
                       static_cast<unsigned>(*s)});
        if (comma == std::string_view::npos) break;
        // After a trailing comma the rest is empty; the next round finds no colon in it and
        // refuses the value.
        rest.remove_prefix(comma + 1);
    }
    return out;
}

// "2:0020:0001,5:0:8000": a channel and the masks of its bits that stick at 1 and at 0.
void set_dma_bits(pc::Machine& m, const std::string& name, const std::string& value, pc::Dma::Register reg) {
    const char* expected =
        "CHANNEL:ONES:ZEROS (channel 0-7, masks in hexadecimal), several separated by commas, or off";
    // Only the register passed in is cleared, on every channel; stuck bits of the other register
    // stay.
    if (lower(value) == "off") {
        for (unsigned ch = 0; ch < pc::Dma::kChannels; ++ch) m.dma.set_stuck(ch, reg, {});
        return;
    }
    // Collected first and set only after the last item has passed, so a bad item late in the list
    // leaves no channel changed.
    std::vector<std::pair<unsigned, pc::Dma::Stuck>> stuck;
    std::string_view rest = value;
    for (;;) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        // Without a first colon c2 is npos as well, so the single test below covers both missing
        // colons.
        const size_t c1 = item.find(':'), c2 = c1 == std::string_view::npos ? c1 : item.find(':', c1 + 1);
        if (c2 == std::string_view::npos) bad_value(name, value, expected);
        const auto ch = parse_number(item.substr(0, c1), 10);
        const auto ones = parse_number(item.substr(c1 + 1, c2 - c1 - 1), 16);
        const auto zeros = parse_number(item.substr(c2 + 1), 16);
        // A bit cannot stick at 1 and at 0 together, so overlapping masks are refused, and so is a
        // pair of zero masks, which would make nothing stick. "2:0020:0001" passes: on channel 2,
        // bit 5 sticks at 1 and bit 0 at 0.
        if (!ch || !ones || !zeros || *ch >= pc::Dma::kChannels || *ones > 0xFFFF || *zeros > 0xFFFF ||
            (*ones & *zeros) || !(*ones | *zeros))
            bad_value(name, value, expected);
        stuck.push_back({static_cast<unsigned>(*ch), {static_cast<uint16_t>(*ones), static_cast<uint16_t>(*zeros)}});
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    for (const auto& [ch, bits] : stuck) m.dma.set_stuck(ch, reg, bits);  // the value was good throughout
}

}  // namespace

// Returns false only for a name that has no branch here. A bad value is reported through bad_value
// by the parsers, not through the result.
bool apply_disk_fault(pc::Machine& m, const std::string& name, const std::string& value) {
    if (name == "diskette-missing") {
        set_drives(name, value, 'A', [&](unsigned n, bool v) { m.diskette.drive(n).set_missing(v); });
    } else if (name == "diskette-write-protected") {
        set_drives(name, value, 'A', [&](unsigned n, bool v) { m.diskette.drive(n).set_protect(v); });
    } else if (name == "diskette-seek-error") {
        set_drives(name, value, 'A', [&](unsigned n, bool v) { m.diskette.drive(n).set_seek_error(v); });
    } else if (name == "diskette-change-line-stuck") {
        set_drives(name, value, 'A', [&](unsigned n, bool v) { m.diskette.drive(n).set_change_stuck(v); });
    } else if (name == "diskette-controller-dead") {
        m.diskette.set_dead(parse_on_off(name, value));
    } else if (name == "diskette-bad-sector") {
        if (lower(value) == "off") {
            for (unsigned n = 0; n < 2; ++n) m.diskette.drive(n).clear_bad_sectors();
            return true;
        }
        // The whole list is parsed before the loop adds its first sector, so a bad item adds none.
        // Sectors from earlier values stay until "off" clears them.
        for (const Chs& s : parse_sectors(name, value, 'A', 255, 1,
                                          "DRIVE:C/H/S (such as A:0/1/5), several separated by commas, or off"))
            m.diskette.drive(s.drive).add_bad_sector(static_cast<uint8_t>(s.c), static_cast<uint8_t>(s.h),
                                                     static_cast<uint8_t>(s.s));
    } else if (name == "dma-address-bits") {
        set_dma_bits(m, name, value, pc::Dma::Register::Address);
    } else if (name == "dma-count-bits") {
        set_dma_bits(m, name, value, pc::Dma::Register::Count);
    } else if (name == "fixed-disk-bad-sector") {
        if (lower(value) == "off") {
            for (unsigned n = 0; n < 2; ++n) m.fixed_disk.drive(n).bad.clear();
            return true;
        }
        for (const Chs& s : parse_sectors(name, value, 'C', 1023, 15,
                                          "DRIVE:C/H/S (such as C:100/2/5), several separated by commas, or off"))
            m.fixed_disk.drive(s.drive).bad.insert(
                {static_cast<uint16_t>(s.c), static_cast<uint8_t>(s.h), static_cast<uint8_t>(s.s)});
    } else if (name == "fixed-disk-seek-error") {
        set_drives(name, value, 'C', [&](unsigned n, bool v) { m.fixed_disk.drive(n).seek_error = v; });
    } else if (name == "fixed-disk-failure") {
        // A code from 2 to 5 is tried first; any other text has to be on or off. "on" and "2"
        // therefore set the same code, and both read back as "on", while "3" reads back as "3".
        const std::optional<uint64_t> code = parse_number(value, 16);
        if (code && *code >= 2 && *code <= 5)
            m.fixed_disk.set_diagnostic_code(static_cast<uint8_t>(*code));
        else
            m.fixed_disk.set_diagnostic_code(parse_on_off(name, value) ? kFailureOnCode
                                                                       : pc::FixedDiskController::kDiagnosticPassed);
    } else if (name == "fixed-disk-irq-dead") {
        m.fixed_disk.set_irq_dead(parse_on_off(name, value));
    } else {
        return false;
    }
    return true;
}

// Builds the text from the chips' present state, so it may differ from the text that was applied:
// the DMA value "2:20:1" comes back as "2:0020:0001". A fault that is not set gives "off".
std::optional<std::string> disk_fault_value(pc::Machine& m, const std::string& name) {
    auto on_off = [](bool on) { return std::string(on ? "on" : "off"); };
    // The drives a fault is on: "A", "B", "A,B" (or C and D), or "off".
    auto drives = [](char first, bool a, bool b) {
        std::string out;
        if (a) out.push_back(first);
        if (b) {
            if (!out.empty()) out.push_back(',');
            out.push_back(static_cast<char>(first + 1));
        }
        return out.empty() ? std::string("off") : out;
    };
    // Appends to a string shared by both drives, so the comma goes before each sector except the
    // very first, also where the second drive's list begins.
    auto sectors = [](char letter, const auto& set, std::string& out) {
        for (const auto& [c, h, s] : set) {
            if (!out.empty()) out.push_back(',');
            out.push_back(letter);
            out.push_back(':');
            out.append(std::to_string(c)).append("/").append(std::to_string(h)).append("/").append(std::to_string(s));
        }
    };
    pc::DisketteController& fdc = m.diskette;
    pc::FixedDiskController& hdc = m.fixed_disk;
    if (name == "diskette-missing") return drives('A', fdc.drive(0).missing(), fdc.drive(1).missing());
    if (name == "diskette-write-protected")
        return drives('A', fdc.drive(0).protect_fault(), fdc.drive(1).protect_fault());
    if (name == "diskette-seek-error") return drives('A', fdc.drive(0).seek_error(), fdc.drive(1).seek_error());
    if (name == "diskette-change-line-stuck")
        return drives('A', fdc.drive(0).change_stuck(), fdc.drive(1).change_stuck());
    if (name == "diskette-controller-dead") return on_off(fdc.dead());
    if (name == "diskette-bad-sector" || name == "fixed-disk-bad-sector") {
        const bool diskette = name == "diskette-bad-sector";
        std::string out;
        for (unsigned n = 0; n < 2; ++n) {
            if (diskette)
                sectors(static_cast<char>('A' + n), fdc.drive(n).bad_sectors(), out);
            else
                sectors(static_cast<char>('C' + n), hdc.drive(n).bad, out);
        }
        return out.empty() ? "off" : out;
    }
    if (name == "dma-address-bits" || name == "dma-count-bits") {
        const pc::Dma::Register reg =
            name == "dma-address-bits" ? pc::Dma::Register::Address : pc::Dma::Register::Count;
        std::string out;
        for (unsigned ch = 0; ch < pc::Dma::kChannels; ++ch) {
            const pc::Dma::Stuck b = m.dma.stuck(ch, reg);
            // Channels with no stuck bits are left out, as the parser would refuse a pair of zero
            // masks.
            if (!b.ones && !b.zeros) continue;
            char item[24];
            // The longest item, such as ",7:FFFF:FFFF", takes 12 characters and the terminator,
            // well within the buffer.
            std::snprintf(item, sizeof item, "%s%u:%04X:%04X", out.empty() ? "" : ",", ch, b.ones, b.zeros);
            out += item;
        }
        return out.empty() ? "off" : out;
    }
    if (name == "fixed-disk-seek-error") return drives('C', hdc.drive(0).seek_error, hdc.drive(1).seek_error);
    if (name == "fixed-disk-failure") {
        const uint8_t code = hdc.diagnostic_code();
        // The passed code stands for "off". The others are written in decimal but parsed as
        // hexadecimal, which agrees for the codes 2 to 5 that can be set.
        if (code == pc::FixedDiskController::kDiagnosticPassed) return std::string("off");
        return code == kFailureOnCode ? std::string("on") : std::to_string(code);
    }
    if (name == "fixed-disk-irq-dead") return on_off(hdc.irq_dead());
    return std::nullopt;
}

}  // namespace kmqt::config
