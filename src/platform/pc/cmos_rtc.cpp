// MC146818: the time registers are derived from the machine clock while they hold a valid
// time; a write that leaves them invalid turns them into plain bytes that stand still, as the
// setup program expects of a clock that was never set.
#include "platform/pc/cmos_rtc.h"

#include <time.h>

#include <algorithm>
#include <optional>

#include "platform/pc/clock_fields.h"
#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMaxOffsetSeconds = 200ll * 366 * 86400;  // keeps nanoseconds in range

constexpr uint8_t kSeconds = 0x00, kMinutes = 0x02, kHours = 0x04, kWeekday = 0x06, kDay = 0x07, kMonth = 0x08,
                  kYear = 0x09, kCentury = 0x32;
constexpr uint8_t kDividerMask = 0x70, kDividerOn = 0x20;                     // register A: 32.768 kHz time base
constexpr uint8_t kPie = 0x40, kUie = 0x10, kBinary = 0x04, kHours24 = 0x02;  // register B
constexpr uint8_t kIrqf = 0x80, kPf = 0x40, kUf = 0x10;                       // register C

bool is_time_register(uint8_t r) {
    return r == kSeconds || r == kMinutes || r == kHours || r == kWeekday || r == kDay || r == kMonth || r == kYear;
}

// The AT keeps the century in CMOS memory, always in BCD: 19h or 20h are the centuries the
// clock can hold.
bool is_century(uint8_t v) { return v == 0x19 || v == 0x20; }

int64_t host_local_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t t = ts.tv_sec;
    tm local{};
    localtime_r(&t, &local);
    return static_cast<int64_t>(timegm(&local)) * kSecond + ts.tv_nsec;
}

uint8_t encode(int v, bool binary) { return binary ? static_cast<uint8_t>(v) : to_bcd(v); }

std::optional<int> decode(uint8_t b, bool binary) {
    if (binary) return b;
    if (!is_bcd(b)) return std::nullopt;
    return from_bcd(b);
}

uint8_t encode_hour(int h, bool binary, bool h24) {
    if (h24) return encode(h, binary);
    int h12 = h % 12 == 0 ? 12 : h % 12;
    return static_cast<uint8_t>(encode(h12, binary) | (h >= 12 ? 0x80 : 0));
}

std::optional<int> decode_hour(uint8_t b, bool binary, bool h24) {
    if (h24) return decode(b, binary);
    auto v = decode(static_cast<uint8_t>(b & 0x7F), binary);
    if (!v || *v < 1 || *v > 12) return std::nullopt;
    return *v % 12 + ((b & 0x80) ? 12 : 0);
}

// The time in the registers, in the data mode register B gives; nothing when invalid.
std::optional<int64_t> registers_time(const CmosBytes& r) {
    const bool binary = r[CmosRtc::kRegB] & kBinary, h24 = r[CmosRtc::kRegB] & kHours24;
    auto sec = decode(r[kSeconds], binary), min = decode(r[kMinutes], binary), day = decode(r[kDay], binary),
         month = decode(r[kMonth], binary), year = decode(r[kYear], binary);
    auto hour = decode_hour(r[kHours], binary, h24);
    if (!sec || !min || !hour || !day || !month || !year || *year > 99) return std::nullopt;
    // The chip keeps two digits of the year; the century byte (or the AT's 1980 epoch) gives
    // the rest, which leap years need.
    uint8_t c = r[kCentury];
    int century = is_century(c) ? from_bcd(c) : (*year >= 80 ? 19 : 20);
    ClockFields f;
    f.year = century * 100 + *year;
    f.month = *month;
    f.day = *day;
    f.hour = *hour;
    f.minute = *min;
    f.second = *sec;
    return clock_seconds(f);
}

uint64_t periodic_ns(uint8_t rate) {
    if (rate == 1) return 3'906'250;
    if (rate == 2) return 7'812'500;
    return (uint64_t{1} << (rate - 1)) * 1'000'000'000ull / 32768;
}

}  // namespace

CmosRtc::CmosRtc(Machine& m, NvramStore& store, int64_t clock_start) : m_(m), store_(store) {
    const int64_t now = static_cast<int64_t>(m_.now());
    base_ns_ = m_.config().time == TimeMode::Host
                   ? host_local_ns() - now
                   : std::clamp(clock_start, -kMaxOffsetSeconds, kMaxOffsetSeconds) * kSecond;
    offset_ns_ = std::clamp(store_.clock_offset(), -kMaxOffsetSeconds, kMaxOffsetSeconds) * kSecond;

    std::optional<CmosBytes> saved = store_.load();
    if (!saved || !((*saved)[kRegD] & kValidRam)) {
        lose_contents();
    } else {
        regs_ = *saved;
        regs_[kRegA] &= 0x7F;
        // The offset is the clock's truth; saved time bytes only tell whether it was set.
        tracking_ = registers_time(regs_).has_value();
        update_halt();
    }
    last_c_clock_ns_ = clock_ns();
    last_c_machine_ns_ = m_.now();
    update_irq();  // a saved register B may have its interrupts enabled
}

CmosRtc::~CmosRtc() {
    try {
        // The machine is going away: its clock is not read any more. While the registers track
        // the clock they hold a valid time, which is all the next power-on looks at.
        save();
    } catch (...) {
        // A destructor cannot report it; the store's own errors are its business.
    }
}

int64_t CmosRtc::clock_ns() const {
    return frozen_ ? frozen_ns_ : base_ns_ + static_cast<int64_t>(m_.now()) + offset_ns_;
}

void CmosRtc::encode_time() {
    if (!tracking_) return;
    const bool binary = regs_[kRegB] & kBinary, h24 = regs_[kRegB] & kHours24;
    ClockFields f = clock_fields(floor_div(clock_ns(), kSecond));
    regs_[kSeconds] = encode(f.second, binary);
    regs_[kMinutes] = encode(f.minute, binary);
    regs_[kHours] = encode_hour(f.hour, binary, h24);
    regs_[kWeekday] = encode(f.weekday, binary);
    regs_[kDay] = encode(f.day, binary);
    regs_[kMonth] = encode(f.month, binary);
    regs_[kYear] = encode(f.year % 100, binary);
    // The century byte goes with the year, so a clock that runs into (or is started in) another
    // century than the byte says does not read 100 years off.
    if (f.year >= 1900 && f.year <= 2099) regs_[kCentury] = to_bcd(f.year / 100);
}

void CmosRtc::decode_time(int64_t phase_ns) {
    std::optional<int64_t> s = registers_time(regs_);
    tracking_ = s.has_value();
    if (tracking_) set_clock_ns(*s * kSecond + phase_ns);
    update_halt();
}

void CmosRtc::set_clock_ns(int64_t ns) {
    if (frozen_) frozen_ns_ = ns;
    offset_ns_ = ns - base_ns_ - static_cast<int64_t>(m_.now());
    int64_t seconds = floor_div(offset_ns_ + kSecond / 2, kSecond);
    if (seconds != store_.clock_offset()) store_.set_clock_offset(seconds);
}

void CmosRtc::update_halt() {
    bool halt = stopped_ || !tracking_ || (regs_[kRegB] & kSet) || (regs_[kRegA] & kDividerMask) != kDividerOn;
    if (halt && !frozen_) {
        frozen_ns_ = clock_ns();
        frozen_ = true;
    } else if (!halt && frozen_) {
        frozen_ = false;
        set_clock_ns(frozen_ns_);
    }
}

void CmosRtc::changed() {
    dirty_ = true;
    if (save_scheduled_) return;
    save_scheduled_ = true;
    m_.at(m_.now() + kSaveDelayNs, [this] {
        save_scheduled_ = false;
        // A store that saved a moment ago takes this change a little later, with any after it.
        if (dirty_ && store_.save_later()) return changed();
        flush();
    });
}

void CmosRtc::flush() {
    if (!dirty_) return;
    encode_time();
    save();
}

void CmosRtc::save() {
    if (!dirty_) return;
    CmosBytes image = regs_;
    image[kRegC] = 0;
    image[kRegD] = battery_dead_ ? 0 : kValidRam;
    dirty_ = false;
    store_.save(image);
}

void CmosRtc::lose_contents() {
    regs_ = CmosBytes{};
    regs_[kRegA] = 0x26;
    regs_[kRegB] = 0x02;
    tracking_ = false;
    power_lost_ = true;
    update_halt();
    changed();
}

void CmosRtc::set_stopped(bool on) {
    stopped_ = on;
    update_halt();
}

void CmosRtc::set_battery_dead(bool on) {
    if (battery_dead_ == on) return;
    battery_dead_ = on;
    changed();
}

uint8_t CmosRtc::flags_since_c() {
    uint8_t v = 0;
    const int64_t clock = clock_ns();
    if (running() && floor_div(clock, kSecond) != floor_div(last_c_clock_ns_, kSecond)) v |= kUf;
    const uint64_t now = m_.now();
    const uint8_t rate = regs_[kRegA] & 0x0F;
    if (rate && (regs_[kRegA] & kDividerMask) == kDividerOn) {
        uint64_t period = periodic_ns(rate);
        if (now / period != last_c_machine_ns_ / period) v |= kPf;
    }
    if (((v & kPf) && (regs_[kRegB] & kPie)) || ((v & kUf) && (regs_[kRegB] & kUie))) v |= kIrqf;
    return v;
}

uint8_t CmosRtc::read_c() {
    const uint8_t v = flags_since_c();
    last_c_clock_ns_ = clock_ns();
    last_c_machine_ns_ = m_.now();
    update_irq();
    return v;
}

// IRQ 8 follows IRQF. While it is low, an event waits for the next moment it could rise: the
// next periodic flag (PIE) or the end of the next update (UIE).
void CmosRtc::update_irq() {
    const bool line = flags_since_c() & kIrqf;
    if (line != irq_line_) {
        irq_line_ = line;
        m_.interrupt_line(kIrq, line);
    }
    if (line) return;
    const uint8_t b = regs_[kRegB], rate = regs_[kRegA] & 0x0F;
    const uint64_t now = m_.now();
    uint64_t due = UINT64_MAX;
    if ((b & kPie) && rate && (regs_[kRegA] & kDividerMask) == kDividerOn) {
        const uint64_t period = periodic_ns(rate);
        due = (now / period + 1) * period;
    }
    if ((b & kUie) && running())
        due = std::min(due, now + static_cast<uint64_t>(kSecond - floor_mod(clock_ns(), kSecond)));
    if (due == UINT64_MAX) return;
    const uint32_t gen = ++irq_gen_;
    m_.at(due, [this, gen] {
        if (gen == irq_gen_) update_irq();
    });
}

uint8_t CmosRtc::peek(uint8_t reg) {
    reg &= 0x3F;
    return reg == kRegC ? flags_since_c() : read(reg);  // register C's flags stay, and IRQ 8
}

uint8_t CmosRtc::read(uint8_t reg) {
    reg &= 0x3F;
    if (is_time_register(reg) || reg == kCentury) {
        encode_time();
        return regs_[reg];
    }
    switch (reg) {
        case kRegA: {
            uint8_t v = regs_[kRegA] & 0x7F;
            if (running() && floor_mod(clock_ns(), kSecond) >= kSecond - static_cast<int64_t>(kUpdateWarningNs))
                v |= kUpdateInProgress;
            return v;
        }
        case kRegC: return read_c();
        case kRegD: return battery_dead_ ? 0 : kValidRam;
        default: return regs_[reg];
    }
}

void CmosRtc::write(uint8_t reg, uint8_t value) {
    reg &= 0x3F;
    // A century written while the clock runs moves it into that century, as a year does.
    if (is_time_register(reg) || (reg == kCentury && tracking_ && is_century(value))) {
        int64_t phase = tracking_ ? floor_mod(clock_ns(), kSecond) : 0;
        encode_time();
        regs_[reg] = value;
        decode_time(phase);
        if (regs_[kRegB] & kUie) update_irq();
        changed();
        return;
    }
    switch (reg) {
        case kRegA:
            if ((regs_[kRegA] & 0x7F) == (value & 0x7F)) return;
            regs_[kRegA] = value & 0x7F;
            update_halt();
            break;
        case kRegB: {
            if (value & kSet) value &= static_cast<uint8_t>(~kUie);  // SET clears UIE
            if (regs_[kRegB] == value) return;
            // The registers keep their bytes when the data mode changes; they now mean
            // something else, as on the chip.
            int64_t phase = tracking_ ? floor_mod(clock_ns(), kSecond) : 0;
            encode_time();
            bool mode_changed = (regs_[kRegB] ^ value) & (kBinary | kHours24);
            regs_[kRegB] = value;
            if (mode_changed)
                decode_time(phase);
            else
                update_halt();
            break;
        }
        case kRegC:
        case kRegD: return;  // read-only
        default:
            if (regs_[reg] == value) return;
            regs_[reg] = value;
            break;
    }
    if (reg == kRegA || reg == kRegB) update_irq();
    changed();
}

uint8_t CmosRtc::in8(uint16_t port) { return port == 0x71 ? read(index_) : 0xFF; }

void CmosRtc::out8(uint16_t port, uint8_t value) {
    if (port == 0x70) {
        index_ = value & 0x3F;
        if (nmi_mask_) nmi_mask_(value & 0x80);
    } else
        write(index_, value);
}

}  // namespace kmqt::pc
