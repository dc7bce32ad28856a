// The fault table: names, what their values may be, and how each reaches its chip.
#include "platform/config/faults.h"

#include "platform/config/fault_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/pc/host_text.h"

namespace kmqt::config {

namespace {

constexpr const char* kOnOff = "on or off";
constexpr const char* kDrivesAB = "A, B, A,B or off";
constexpr const char* kDrivesCD = "C, D, C,D or off";
constexpr const char* kDmaBits =
    "CHANNEL:ONES:ZEROS (channel 0-7, masks in hexadecimal), several separated by commas, or off";
constexpr uint64_t kMaxBusyUs = 60'000'000;

const std::vector<FaultInfo> kFaults = {
    {"printer-offline", kOnOff, "the printer is off line: not selected, error, busy", "off"},
    {"printer-paper-out", kOnOff, "the printer is out of paper: paper end, error, busy", "off"},
    {"printer-busy-us", "0 to 60000000", "microseconds the printer stays busy with each character (100 when not set)",
     "100"},
    {"clock-stopped", kOnOff, "the real-time clock stops: status A never shows an update and the time stands", "off"},
    {"cmos-battery-dead", kOnOff, "register D bit 7 reads 0; the CMOS memory is lost at the next power-on", "off"},
    {"stuck-bits", "ADDR:ONES:ZEROS in hexadecimal, several separated by commas, or off",
     "memory bits at physical address ADDR read 1 (mask ONES) or 0 (mask ZEROS) whatever is written; "
     "off clears them all",
     "off"},
    {"diskette-missing", kDrivesAB, "no diskette in the drives named: commands wait for index pulses in vain", "off"},
    {"diskette-write-protected", kDrivesAB, "the diskettes in the drives named are write-protected", "off"},
    {"diskette-bad-sector", "DRIVE:C/H/S (such as A:0/1/5), several separated by commas, or off",
     "the sector's data field fails its CRC check whenever it is read; off clears them all", "off"},
    {"diskette-seek-error", kDrivesAB,
     "each seek of the drives named lands on the next track (a recalibrate still finds track 0)", "off"},
    {"diskette-controller-dead", kOnOff, "the diskette controller answers nothing: its status reads 00h, no interrupt",
     "off"},
    {"diskette-change-line-stuck", kDrivesAB, "the change line of the drives named stays active, diskette in or not",
     "off"},
    {"dma-address-bits", kDmaBits,
     "bits of a DMA channel's address register read and act as 1 (mask ONES) or 0 (mask ZEROS); off clears them all",
     "off"},
    {"dma-count-bits", kDmaBits,
     "bits of a DMA channel's count register read and act as 1 (mask ONES) or 0 (mask ZEROS); off clears them all",
     "off"},
    {"fixed-disk-bad-sector", "DRIVE:C/H/S (such as C:100/2/5), several separated by commas, or off",
     "the sector's data field is uncorrectable whenever it is read; off clears them all", "off"},
    {"fixed-disk-seek-error", kDrivesCD,
     "each seek of the drives named lands one cylinder past its target (a restore still finds track 0)", "off"},
    {"fixed-disk-failure", "on, off, or a diagnostic code 2 to 5",
     "the fixed disk controller fails its self test with that code (on: 02h) and aborts all but its diagnostic", "off"},
    {"fixed-disk-irq-dead", kOnOff,
     "the fixed disk controller's interrupt (IRQ 14) never reaches the interrupt controller", "off"},
};

}  // namespace

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

[[noreturn]] void bad_value(const std::string& name, const std::string& value, const char* expected) {
    throw ProfileError("fault " + pc::shown(name) + ": bad value \"" + pc::shown(value) + "\" (expected " + expected +
                       ")");
}

bool parse_on_off(const std::string& name, const std::string& value) {
    std::string v = lower(value);
    if (v == "on" || v == "true" || v == "yes" || v == "1") return true;
    if (v == "off" || v == "false" || v == "no" || v == "0") return false;
    bad_value(name, value, kOnOff);
}

std::optional<uint64_t> parse_number(std::string_view s, int base) {
    if (base == 16) {
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
        if (!s.empty() && (s.back() == 'h' || s.back() == 'H')) s.remove_suffix(1);
    }
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

namespace {

std::vector<pc::StuckBits> parse_stuck_bits(const std::string& name, const std::string& value) {
    const char* expected = "ADDR:ONES:ZEROS in hexadecimal, several separated by commas, or off";
    std::vector<pc::StuckBits> out;
    std::string_view rest = value;
    while (true) {
        size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        size_t c1 = item.find(':');
        size_t c2 = c1 == std::string_view::npos ? c1 : item.find(':', c1 + 1);
        if (c2 == std::string_view::npos) bad_value(name, value, expected);
        auto addr = parse_number(item.substr(0, c1), 16);
        auto ones = parse_number(item.substr(c1 + 1, c2 - c1 - 1), 16);
        auto zeros = parse_number(item.substr(c2 + 1), 16);
        if (!addr || !ones || !zeros || *addr >= pc::Memory::kSize || *ones > 0xFF || *zeros > 0xFF ||
            (*ones & *zeros) || !(*ones | *zeros))
            bad_value(name, value, expected);
        out.push_back({static_cast<uint32_t>(*addr), static_cast<uint8_t>(*ones), static_cast<uint8_t>(*zeros)});
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

const std::vector<FaultInfo>& fault_table() { return kFaults; }

void apply_fault(pc::Machine& m, const std::string& name, const std::string& value) {
    if (name == "printer-offline") {
        m.lpt1.set_offline(parse_on_off(name, value));
    } else if (name == "printer-paper-out") {
        m.lpt1.set_paper_out(parse_on_off(name, value));
    } else if (name == "printer-busy-us") {
        auto us = parse_number(value, 10);
        if (!us || *us > kMaxBusyUs) bad_value(name, value, "0 to 60000000");
        m.lpt1.set_busy_ns(*us * 1000);
    } else if (name == "clock-stopped") {
        m.rtc.set_stopped(parse_on_off(name, value));
    } else if (name == "cmos-battery-dead") {
        m.rtc.set_battery_dead(parse_on_off(name, value));
    } else if (name == "stuck-bits") {
        if (lower(value) == "off") {
            m.mem.clear_faults();
            return;
        }
        for (const pc::StuckBits& s : parse_stuck_bits(name, value)) m.mem.add_stuck_bits(s);
    } else if (!apply_disk_fault(m, name, value)) {
        throw ProfileError("unknown fault \"" + name + "\"");
    }
}

std::string fault_value(pc::Machine& m, const std::string& name) {
    auto on_off = [](bool on) { return std::string(on ? "on" : "off"); };
    if (name == "printer-offline") return on_off(m.lpt1.offline());
    if (name == "printer-paper-out") return on_off(m.lpt1.paper_out());
    if (name == "printer-busy-us") return std::to_string(m.lpt1.busy_ns() / 1000);
    if (name == "clock-stopped") return on_off(m.rtc.stopped());
    if (name == "cmos-battery-dead") return on_off(m.rtc.battery_dead());
    if (std::optional<std::string> v = disk_fault_value(m, name)) return *v;
    if (name == "stuck-bits") {
        std::string out;
        for (const pc::StuckBits& b : m.mem.stuck_bits()) {
            char item[32];
            std::snprintf(item, sizeof item, "%s%X:%02X:%02X", out.empty() ? "" : ",", static_cast<unsigned>(b.addr),
                          static_cast<unsigned>(b.stuck_ones), static_cast<unsigned>(b.stuck_zeros));
            out += item;
        }
        return out.empty() ? "off" : out;
    }
    throw ProfileError("unknown fault \"" + name + "\"");
}

void FaultsSet::remember(pc::Machine& m, const std::string& name) {
    const std::string value = fault_value(m, name);
    std::erase_if(set_, [&](const auto& f) { return f.first == name; });
    set_.emplace_back(name, value);  // a value back to normal too: it overrides the profile's
}

pc::Profile FaultsSet::over(const pc::Profile& profile) const {
    pc::Profile p = profile;
    p.faults.insert(p.faults.end(), set_.begin(), set_.end());
    return p;
}

void apply_faults(pc::Machine& m, const pc::Profile& profile) {
    try {
        for (const auto& [name, value] : profile.faults) apply_fault(m, name, value);
    } catch (const ProfileError& e) {
        throw ProfileError(std::string("machine.toml [faults]: ") + e.what());
    }
}

}  // namespace kmqt::config
