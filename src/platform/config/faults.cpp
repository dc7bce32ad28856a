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

// Turns fault names and text values into device state on a machine, and back into text.
// apply_fault parses a value and calls the setter of the device concerned; fault_value reads the
// device and writes the form apply_fault accepts. FaultsSet relies on that round trip: it stores
// what fault_value returns after a change and appends it to a profile's faults, which apply_faults
// runs in order at a power-on. The devices hold the state, so nothing here remembers a fault
// except FaultsSet.
constexpr const char* kOnOff = "on or off";
// One minute. The same limit is written out in the printer-busy-us row and in its error message in
// apply_fault, so the three must change together.
constexpr uint64_t kMaxBusyUs = 60'000'000;
// These texts serve both the table and the error messages, so what is documented and what a
// refusal says it expected stay the same.
constexpr const char* kLineLost =
    "PORT:LINE (PORT com1 or com2, LINE data, cts, dsr, ri or dcd), several separated by commas, or off";
constexpr const char* kDataBits =
    "PORT:BITS (PORT com1 or com2, BITS in hexadecimal), several separated by commas, or off";
constexpr const char* kIrqLines = "IRQ lines 0 to 15, several separated by commas, or off";
constexpr const char* kMaskBits = "IRQ:0 or IRQ:1 (IRQ 0 to 15), several separated by commas, or off";
constexpr const char* kParityAddrs =
    "ADDR in hexadecimal (base memory or memory above 1 MB), several separated by commas, or off";
constexpr const char* kGate = "low, high or off";

// Each name here needs a branch in apply_fault and one in fault_value; without it the table would
// offer a fault that both reject as unknown. The last column must be a value apply_fault accepts.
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
    {"serial-line-lost", kLineLost,
     "in the serial port's internal loopback the line does not come back: no character arrives (data), or the "
     "modem status line stays inactive",
     "off"},
    {"serial-data-bits", kDataBits, "the data bits BITS come back inverted through the serial port's internal loopback",
     "off"},
    {"irq-dead", kIrqLines,
     "requests on the line never reach the interrupt controller's input (IRQ 2: the slave controller's)", "off"},
    {"irq-mask-stuck", kMaskBits, "the line's interrupt mask bit reads and acts as 0 or 1 whatever is written", "off"},
    {"refresh-stopped", kOnOff,
     "the memory refresh request toggle (port 61h bit 4) stands still; memory keeps its contents", "off"},
    {"parity-error", kParityAddrs,
     "every read of the byte at physical address ADDR is a parity error: port 61h bit 7 below 80000h (the system "
     "board's memory), bit 6 from there (memory cards in the I/O channel), then the NMI unless it is masked",
     "off"},
    {"speaker-gate-stuck", kGate, "timer 2's gate (port 61h bit 0) stays low or high whatever is written", "off"},
};

std::string lower(std::string s) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 7Fh can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Never returns, which is why parsers such as parse_on_off and serial_index can end with a call to
// it and have no return after it.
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

// Prefix and suffix may both be present in base 16: "0x1Fh" becomes "1F" and gives 31. A bare "0x"
// keeps its prefix and then fails at the x, and a bare "h" is left empty and gives nothing.
std::optional<uint64_t> parse_number(std::string_view s, int base) {
    if (base == 16) {
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
        if (!s.empty() && (s.back() == 'h' || s.back() == 'H')) s.remove_suffix(1);
    }
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // from_chars stops quietly at the first character that is no digit, so the end is compared
    // too: "12x" is refused, not read as 12. A number too large for 64 bits sets ec. Spaces and
    // signs are refused as well.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Returns only when every item is good, so a mistake in the last item leaves memory untouched.
// "B8000:01:00" gives address B8000h with bit 0 stuck at 1.
std::vector<pc::StuckBits> parse_stuck_bits(const std::string& name, const std::string& value) {
    const char* expected = "ADDR:ONES:ZEROS in hexadecimal, several separated by commas, or off";
    std::vector<pc::StuckBits> out;
    std::string_view rest = value;
    while (true) {
        size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        size_t c1 = item.find(':');
        // Without a first colon c2 stays npos as well; searching from c1 + 1 would wrap round to
        // position 0. A third colon ends up in the ZEROS part, where parse_number refuses it.
        size_t c2 = c1 == std::string_view::npos ? c1 : item.find(':', c1 + 1);
        if (c2 == std::string_view::npos) bad_value(name, value, expected);
        auto addr = parse_number(item.substr(0, c1), 16);
        auto ones = parse_number(item.substr(c1 + 1, c2 - c1 - 1), 16);
        auto zeros = parse_number(item.substr(c2 + 1), 16);
        // One bit cannot be stuck at both levels, so 01:01 is refused, and 00:00 is refused
        // because it would do nothing. The range tests also make the narrowing casts below
        // lossless.
        if (!addr || !ones || !zeros || *addr >= pc::Memory::kSize || *ones > 0xFF || *zeros > 0xFF ||
            (*ones & *zeros) || !(*ones | *zeros))
            bad_value(name, value, expected);
        out.push_back({static_cast<uint32_t>(*addr), static_cast<uint8_t>(*ones), static_cast<uint8_t>(*zeros)});
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

// The items of a comma-separated list, each given to `item`.
template <class F>
void each_item(const std::string& value, F item) {
    // Empty items are passed on, not skipped: "3,,5" gives "3", "" and "5", and an empty value
    // gives one empty item. The callbacks refuse them, so a trailing comma is an error.
    std::string_view rest = value;
    while (true) {
        size_t comma = rest.find(',');
        item(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
}

unsigned irq_line(std::string_view s, const std::string& name, const std::string& value, const char* expected) {
    auto n = parse_number(s, 10);
    if (!n || *n > 15) bad_value(name, value, expected);
    return static_cast<unsigned>(*n);
}

// 0 for com1 (3F8h), 1 for com2 (2F8h).
int serial_index(std::string_view s, const std::string& name, const std::string& value, const char* expected) {
    std::string port = lower(std::string(s));
    if (port == "com1") return 0;
    if (port == "com2") return 1;
    bad_value(name, value, expected);
}

// Splits "A:B" at its one colon.
std::pair<std::string_view, std::string_view> pair_of(std::string_view item, const std::string& name,
                                                      const std::string& value, const char* expected) {
    size_t colon = item.find(':');
    if (colon == std::string_view::npos || item.find(':', colon + 1) != std::string_view::npos)
        bad_value(name, value, expected);
    // Both views point into the caller's text and are valid only as long as it is. Either half may
    // be empty; the callers check them.
    return {item.substr(0, colon), item.substr(colon + 1)};
}

struct SerialLine {
    const char* name;
    uint8_t bit;
};
// The names must be in lower case, since the input is lowered before it is compared. fault_value
// lists lost lines in this order.
constexpr SerialLine kSerialLines[] = {{"data", pc::SerialPort::kLostData},
                                       {"cts", pc::SerialPort::kCts},
                                       {"dsr", pc::SerialPort::kDsr},
                                       {"ri", pc::SerialPort::kRi},
                                       {"dcd", pc::SerialPort::kDcd}};
// Indexed like serial_index's result and the ports arrays: 0 is com1, 1 is com2.
constexpr const char* kSerialNames[] = {"com1", "com2"};

// serial-line-lost and serial-data-bits: the whole value is read before either port changes.
void serial_faults(pc::Machine& m, const std::string& name, const std::string& value) {
    pc::SerialPort* ports[2] = {&m.com1, &m.com2};
    const bool lines = name == "serial-line-lost";
    uint8_t lost[2], inverted[2];
    // set_loopback_faults takes both masks at once, so both are read first; changing the lost
    // lines then keeps the inverted bits, and the other way round.
    for (int i = 0; i < 2; ++i) {
        lost[i] = ports[i]->lost_lines();
        inverted[i] = ports[i]->inverted_bits();
    }
    // Clears the chosen kind of fault on both ports and leaves the other kind as it was.
    if (lower(value) == "off") {
        (lines ? lost : inverted)[0] = (lines ? lost : inverted)[1] = 0;
    } else {
        const char* expected = lines ? kLineLost : kDataBits;
        // Items add to what is already set. With cts lost on com1, "com1:data,com2:dcd" leaves
        // com1 without cts and data, and com2 without dcd.
        each_item(value, [&](std::string_view item) {
            auto [port, what] = pair_of(item, name, value, expected);
            const int i = serial_index(port, name, value, expected);
            if (lines) {
                const std::string want = lower(std::string(what));
                const SerialLine* found = nullptr;
                for (const SerialLine& l : kSerialLines)
                    if (want == l.name) found = &l;
                if (!found) bad_value(name, value, expected);
                lost[i] |= found->bit;
            } else {
                auto mask = parse_number(what, 16);
                // A zero mask would invert nothing, so it counts as a mistake, as does one wider
                // than the 8 data bits.
                if (!mask || !*mask || *mask > 0xFF) bad_value(name, value, expected);
                inverted[i] |= static_cast<uint8_t>(*mask);
            }
        });
    }
    for (int i = 0; i < 2; ++i) ports[i]->set_loopback_faults(lost[i], inverted[i]);
}

}  // namespace

const std::vector<FaultInfo>& fault_table() { return kFaults; }

// A value is parsed in full before a device setter is called, so a ProfileError leaves the machine
// as it was. Fault names must match exactly, while words such as "on" and "off" are taken in
// either case.
void apply_fault(pc::Machine& m, const std::string& name, const std::string& value) {
    if (name == "printer-offline") {
        m.lpt1.set_offline(parse_on_off(name, value));
    } else if (name == "printer-paper-out") {
        m.lpt1.set_paper_out(parse_on_off(name, value));
    } else if (name == "printer-busy-us") {
        auto us = parse_number(value, 10);
        if (!us || *us > kMaxBusyUs) bad_value(name, value, "0 to 60000000");
        // The limit checked above keeps the product at or below 60,000,000,000 ns, which needs
        // more than 32 bits but fits the 64-bit number.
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
    } else if (name == "serial-line-lost" || name == "serial-data-bits") {
        serial_faults(m, name, value);
    } else if (name == "irq-dead") {
        // Starts from the lines already dead, so a new list adds to them: "3" and then "5" leaves
        // mask 0028h. Only "off" brings lines back.
        uint16_t dead = m.pic.dead_lines();
        if (lower(value) == "off")
            dead = 0;
        else
            each_item(value, [&](std::string_view s) { dead |= 1u << irq_line(s, name, value, kIrqLines); });
        m.pic.set_dead_lines(dead);
    } else if (name == "irq-mask-stuck") {
        uint16_t ones = m.pic.stuck_ones(), zeros = m.pic.stuck_zeros();
        if (lower(value) == "off") {
            ones = zeros = 0;
        } else {
            each_item(value, [&](std::string_view item) {
                auto [irq, level] = pair_of(item, name, value, kMaskBits);
                const uint16_t bit = static_cast<uint16_t>(1u << irq_line(irq, name, value, kMaskBits));
                if (level != "0" && level != "1") bad_value(name, value, kMaskBits);
                // Setting one level clears the other, so a line is never in both masks and the
                // last item wins: "3:1,3:0" first puts 0008h in ones, then moves it to zeros.
                ones = static_cast<uint16_t>(level == "1" ? ones | bit : ones & ~bit);
                zeros = static_cast<uint16_t>(level == "0" ? zeros | bit : zeros & ~bit);
            });
        }
        m.pic.set_stuck_mask(ones, zeros);
    } else if (name == "refresh-stopped") {
        m.sysboard.set_refresh_stopped(parse_on_off(name, value));
    } else if (name == "parity-error") {
        if (lower(value) == "off") {
            m.clear_parity_errors();
            return;
        }
        // Addresses are collected first and added after the loop, so a bad one at the end of the
        // list adds none of them.
        std::vector<uint32_t> addrs;
        each_item(value, [&](std::string_view s) {
            auto addr = parse_number(s, 16);
            // The bound is tested before the cast to 32 bits, which could otherwise turn a huge
            // number into a valid address. A0000h to FFFFFh is refused even where is_ram says yes:
            // 9FFFFh can pass, B8000h cannot.
            const bool memory = addr && *addr < pc::Memory::kSize && m.mem.is_ram(static_cast<uint32_t>(*addr)) &&
                                (*addr < 0xA0000 || *addr >= 0x100000);
            if (!memory) bad_value(name, value, kParityAddrs);
            addrs.push_back(static_cast<uint32_t>(*addr));
        });
        for (uint32_t a : addrs) m.add_parity_error(a);
    } else if (name == "speaker-gate-stuck") {
        const std::string v = lower(value);
        using Stuck = pc::SystemBoard::Stuck;
        // With other words refused here, the last case of the choice below can only mean "off".
        if (v != "low" && v != "high" && v != "off") bad_value(name, value, kGate);
        m.sysboard.set_gate2_stuck(v == "low" ? Stuck::Low : v == "high" ? Stuck::High : Stuck::No);
    } else {
        throw ProfileError("unknown fault \"" + name + "\"");
    }
}

// Reads the devices, not the text once given, so the result is in a standard form: "yes" comes
// back as "on", and list items come back in the order the device or the loops here give them.
std::string fault_value(pc::Machine& m, const std::string& name) {
    auto on_off = [](bool on) { return std::string(on ? "on" : "off"); };
    if (name == "printer-offline") return on_off(m.lpt1.offline());
    if (name == "printer-paper-out") return on_off(m.lpt1.paper_out());
    // apply_fault stores whole microseconds as nanoseconds, so this division gives back exactly
    // the number that was set.
    if (name == "printer-busy-us") return std::to_string(m.lpt1.busy_ns() / 1000);
    if (name == "clock-stopped") return on_off(m.rtc.stopped());
    if (name == "cmos-battery-dead") return on_off(m.rtc.battery_dead());
    if (name == "fixed-disk-failure") return on_off(m.fixed_disks.failed);
    if (name == "stuck-bits") {
        std::string out;
        for (const pc::StuckBits& b : m.mem.stuck_bits()) {
            // The longest item is 15 characters: a comma, 8 address digits, and two colons each
            // followed by 2 digits. That and the closing zero fit.
            char item[32];
            std::snprintf(item, sizeof item, "%s%X:%02X:%02X", out.empty() ? "" : ",", static_cast<unsigned>(b.addr),
                          static_cast<unsigned>(b.stuck_ones), static_cast<unsigned>(b.stuck_zeros));
            out += item;
        }
        return out.empty() ? "off" : out;
    }
    // The lists as apply_fault takes them, "off" when empty.
    std::string out;
    auto add = [&out](const std::string& item) { out += (out.empty() ? "" : ",") + item; };
    // digits is a minimum width padded with zeros: 5 becomes "05" for a serial mask, while parity
    // addresses ask for 1 and get no padding.
    auto hex = [](unsigned v, int digits) {
        char b[16];
        std::snprintf(b, sizeof b, "%0*X", digits, v);
        return std::string(b);
    };
    const pc::SerialPort* ports[] = {&m.com1, &m.com2};
    if (name == "serial-line-lost") {
        for (int i = 0; i < 2; ++i)
            for (const SerialLine& l : kSerialLines)
                if (ports[i]->lost_lines() & l.bit) add(std::string(kSerialNames[i]) + ":" + l.name);
    } else if (name == "serial-data-bits") {
        for (int i = 0; i < 2; ++i)
            if (ports[i]->inverted_bits()) add(std::string(kSerialNames[i]) + ":" + hex(ports[i]->inverted_bits(), 2));
    } else if (name == "irq-dead") {
        for (unsigned irq = 0; irq < 16; ++irq)
            if (m.pic.dead_lines() & (1u << irq)) add(std::to_string(irq));
    } else if (name == "irq-mask-stuck") {
        for (unsigned irq = 0; irq < 16; ++irq) {
            if (m.pic.stuck_ones() & (1u << irq)) add(std::to_string(irq) + ":1");
            if (m.pic.stuck_zeros() & (1u << irq)) add(std::to_string(irq) + ":0");
        }
    } else if (name == "parity-error") {
        for (uint32_t a : m.mem.parity_errors()) add(hex(a, 1));
    } else if (name == "refresh-stopped") {
        return on_off(m.sysboard.refresh_stopped());
    } else if (name == "speaker-gate-stuck") {
        using Stuck = pc::SystemBoard::Stuck;
        const Stuck g = m.sysboard.gate2_stuck();
        return g == Stuck::Low ? "low" : g == Stuck::High ? "high" : "off";
    } else {
        throw ProfileError("unknown fault \"" + name + "\"");
    }
    return out.empty() ? "off" : out;
}

// Call it after apply_fault, because it stores the machine's whole value and not the last text
// given. After "irq-dead" with "3" and then "5" the entry reads "3,5". An unknown name throws
// before the set changes.
void FaultsSet::remember(pc::Machine& m, const std::string& name) {
    const std::string value = fault_value(m, name);
    // Drops the older entry, so each name is held once, with its latest value.
    std::erase_if(set_, [&](const auto& f) { return f.first == name; });
    set_.emplace_back(name, value);  // a value back to normal too: it overrides the profile's
}

// Works on a copy, so the caller's profile stays as loaded. The remembered faults go last because
// apply_faults runs in order: a profile with printer-offline "on" and a remembered "off" ends with
// the printer on line.
pc::Profile FaultsSet::over(const pc::Profile& profile) const {
    pc::Profile p = profile;
    p.faults.insert(p.faults.end(), set_.begin(), set_.end());
    return p;
}

void apply_faults(pc::Machine& m, const pc::Profile& profile) {
    try {
        // Stops at the first bad entry; the ones before it have already been applied.
        for (const auto& [name, value] : profile.faults) apply_fault(m, name, value);
    } catch (const ProfileError& e) {
        // apply_fault also serves scripts and cannot tell where a value came from, so the place is
        // added here.
        throw ProfileError(std::string("machine.toml [faults]: ") + e.what());
    }
}

}  // namespace kmqt::config
