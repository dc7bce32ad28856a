// The fault table: names, what their values may be, and how each reaches its chip.
#include "platform/config/faults.h"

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
    {"fixed-disk-failure", kOnOff, "the fixed disk controller fails the power-on test", "off"},
};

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
    } else if (name == "fixed-disk-failure") {
        m.fixed_disks.failed = parse_on_off(name, value);
    } else {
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
    if (name == "fixed-disk-failure") return on_off(m.fixed_disks.failed);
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
