// time_date_page: the clock test (AT only), the date page, the time page, the confirmation
// with the running clock, and the clock set through the BIOS.
#include "platform/dos/crt.h"
#include "setup/cmos_image.h"
#include "setup/setup_console.h"
#include "setup/setup_pages.h"
#include "setup/time_date_state.h"

namespace kmqt {

namespace {

constexpr char kCurrentDate[] = "CURRENT DATE IS:  $";
constexpr char kDatePrompt[] =
    "IF THE CURRENT DATE IS CORRECT,\r\nPRESS \"ENTER\".\r\n\nIF THE CURRENT DATE IS INCORRECT,\r\n"
    "TYPE THE NEW DATE MM-DD-YYYY. THEN,\r\nPRESS \"ENTER\".\r\n? $";
constexpr char kCurrentTime[] = "CURRENT TIME IS:  $";
constexpr char kTimePrompt[] =
    "IF THE CURRENT TIME IS CORRECT,\r\nPRESS \"ENTER\".\r\n\nIF THE CURRENT TIME IS INCORRECT,\r\n"
    "TYPE THE NEW TIME HH:MM:SS. THEN,\r\nPRESS \"ENTER\".\r\n\n24 HOUR FORMAT IS REQUIRED.\r\n"
    "(EXAMPLE 1:00:00 PM IS EQUAL\r\nTO 13:00:00 IN 24 HOUR FORMAT)\r\n? $";
constexpr char kYouHaveSet[] = "YOU HAVE SET YOUR DATE AND\r\nTIME TO THE FOLLOWING:\r\n\n$";
constexpr char kConfirm[] = "IS THIS CORRECT (Y-DEFAULT/N)\r\n\nTYPE Y OR N, THEN PRESS \"ENTER\".\r\n? $";
constexpr char kInvalidDate[] = "INVALID DATE";
constexpr char kInvalidTime[] = "INVALID TIME";
constexpr uint8_t kInvalidDateRow = 10, kInvalidTimeRow = 14;

constexpr uint8_t kClock = 0x1A, kReadTime = 0x02, kSetTime = 0x03, kReadDate = 0x04, kSetDate = 0x05;
constexpr uint8_t kUserTick = 0x1C;
constexpr uint8_t kStandardTime = 0;

// The clock test's bounds: register A is read at most this often, waiting for the update flag
// to show and then to clear.
constexpr unsigned kUpdateSetReads = 3 * 65536, kUpdateClearReads = 65536;
// Each read takes two port accesses and the recovery delay of machine time, so the first
// wait outlasts one update period (a second) by far: a running clock is always seen updating.
static_assert(kUpdateSetReads * (2 * crt::kPortAccessNs + kIoRecoveryNs) > 1'200'000'000ull);
static_assert(kUpdateClearReads * (2 * crt::kPortAccessNs + kIoRecoveryNs) > 244'000ull * 100);

// The running clock counts this many timer ticks as one second.
constexpr uint32_t kTicksPerSecond = 18;

constexpr char kTickerName[] = "setup time ticker";

bool clock_updates() {
    unsigned n = 0;
    while (n < kUpdateSetReads && !(cmos_read(kRegA) & kUpdateInProgress)) ++n;
    if (n == kUpdateSetReads) return false;
    for (n = 0; n < kUpdateClearReads; ++n)
        if (!(cmos_read(kRegA) & kUpdateInProgress)) return true;
    return false;
}

BcdDate clock_date() {
    Regs r;
    r.ax = hi_lo(kReadDate, 0);
    const Regs out = setup_int(kClock, r);
    return {out.dh(), out.dl(), out.cl(), out.ch()};
}

BcdTime clock_time() {
    Regs r;
    r.ax = hi_lo(kReadTime, 0);
    const Regs out = setup_int(kClock, r);
    return {out.ch(), out.cl(), out.dh()};
}

void set_clock_date() {
    const BcdDate d = get_date(sd::work_date);
    Regs r;
    r.ax = hi_lo(kSetDate, 0);
    r.cx = hi_lo(d.century, d.year);
    r.dx = hi_lo(d.month, d.day);
    setup_int(kClock, r);
    if (machine_model() != kModelTimeOnly) image_put(kRegCentury, d.century);
}

void set_clock_time() {
    const BcdTime t = get_time(sd::work_time);
    Regs r;
    r.ax = hi_lo(kSetTime, 0);
    r.cx = hi_lo(t.hours, t.minutes);
    r.dx = hi_lo(t.seconds, kStandardTime);
    setup_int(kClock, r);
}

// The typed line through parse_time_date; the fields are kept in parse_fields as well.
uint8_t parse_line(char separator, ParseFields& fields) {
    uint8_t text[sd::kLineCapacity] = {};
    const uint8_t n = line_count();
    for (uint8_t i = 0; i < n && i < sizeof text; ++i) text[i] = line_char(i);
    const uint8_t result = parse_time_date(text, n, separator, fields);
    for (uint16_t i = 0; i < sd::parse_fields.size; ++i) sd::put8(sd::parse_fields, i, fields.b[i]);
    return result;
}

void date_page() {
    for (;;) {
        clear_screen();
        put_text(kCurrentDate);
        put_text(sd::at(sd::date_text.offset));
        put_text(kDatePrompt);
        read_line();
        ParseFields f;
        const uint8_t result = parse_line(kDateSeparator, f);
        if (result == kParseEmpty) return;
        BcdDate d;
        if (result == kParseValid && date_from_fields(f, d)) {
            put_date(sd::work_date, d);
            return;
        }
        show_highlight(kInvalidDate, sizeof kInvalidDate - 1, kInvalidDateRow);
        pause();
    }
}

void time_page() {
    for (;;) {
        clear_screen();
        put_text(kCurrentTime);
        put_text(sd::at(sd::time_text.offset));
        put_text(kTimePrompt);
        read_line();
        ParseFields f;
        const uint8_t result = parse_line(kTimeSeparator, f);
        if (result == kParseEmpty) {
            put_time(sd::work_time, get_time(sd::read_time));
            return;
        }
        BcdTime t;
        if (result == kParseValid && time_from_fields(f, t)) {
            put_time(sd::work_time, t);
            return;
        }
        show_highlight(kInvalidTime, sizeof kInvalidTime - 1, kInvalidTimeRow);
        pause();
    }
}

void ticker_entry(crt::InterruptRegs&) { time_ticker(); }

// The confirmation question with the shown time running on INT 1Ch.
bool confirm_with_running_clock() {
    const crt::FarPtr saved = dos_get_vector(kUserTick);
    sd::put16(sd::saved_tick_vector.offset, saved.off);
    sd::put16(static_cast<uint16_t>(sd::saved_tick_vector.offset + 2), saved.seg);
    sd::put32(sd::tick_base.offset, crt::peek32(crt::bda::at(crt::bda::kTicks)));
    dos_set_vector(kUserTick, crt::interrupt_handler(kTickerName, ticker_entry));
    const bool yes = ask_yes_no();
    // Host code takes no interrupt between the two words of the vector: putting it back is
    // atomic for the ticker, which cannot run again once the call returns.
    dos_set_vector(kUserTick, {sd::get16(static_cast<uint16_t>(sd::saved_tick_vector.offset + 2)),
                               sd::get16(sd::saved_tick_vector.offset)});
    return yes;
}

}  // namespace

uint8_t time_date_page(uint8_t status_flags) {
    const bool at = machine_model() != kModelTimeOnly;
    if (at) {
        status_flags &= static_cast<uint8_t>(~kTimeInvalid);
        if (!clock_updates()) status_flags |= kTimeInvalid;
    }
    const bool stopped = status_flags & kTimeInvalid;
    for (;;) {
        const BcdDate d = stopped ? kDefaultDate : clock_date();
        put_date(sd::read_date, d);
        put_date(sd::work_date, d);
        fill_date_text(d);
        date_page();

        const BcdTime t = stopped ? kDefaultTime : clock_time();
        put_time(sd::read_time, t);
        fill_time_text(t);
        time_page();

        clear_screen();
        fill_date_text(get_date(sd::work_date));
        fill_time_text(get_time(sd::work_time));
        put_text(kYouHaveSet);
        put_text(kCurrentDate);
        new_line();
        new_line();
        put_text(sd::at(sd::date_text.offset));
        put_text(kCurrentTime);
        new_line();
        new_line();
        put_text(sd::at(sd::time_text.offset));
        put_text(kConfirm);
        if (confirm_with_running_clock()) break;
    }
    set_clock_date();
    put_time(sd::work_time, time_of_text());
    set_clock_time();
    if (at) {
        cmos_write(kRegA, kRegAValue);
        cmos_write(kRegB, kRegBValue);
        cmos_read(kRegC);
        cmos_read(kRegD);
    }
    return status_flags;
}

void time_ticker() {
    const uint32_t ticks = crt::peek32(crt::bda::at(crt::bda::kTicks));
    uint32_t base = sd::get32(sd::tick_base.offset);
    // The BIOS count restarts at midnight: count across it instead of wrapping 16 bits.
    const uint32_t elapsed = ticks >= base ? ticks - base : ticks + crt::bda::kTicksPerDay - base;
    if (elapsed < kTicksPerSecond) return;
    base += kTicksPerSecond;
    if (base >= crt::bda::kTicksPerDay) base -= crt::bda::kTicksPerDay;
    sd::put32(sd::tick_base.offset, base);

    uint8_t t[kTimeTextLength];
    for (uint8_t i = 0; i < kTimeTextLength; ++i) t[i] = sd::get8(sd::time_text, i);
    const bool midnight = advance_second(t);
    for (uint8_t i = 0; i < kTimeTextLength; ++i) sd::put8(sd::time_text, i, t[i]);
    if (midnight) {
        // Past 23:59:59 the date that will be set moves on with the time.
        const BcdDate next = next_day(get_date(sd::work_date));
        put_date(sd::work_date, next);
        fill_date_text(next);
        write_at_row(sd::date_text, kDateTextLength, kConfirmDateRow, Blocks::Interrupt);
    }
    write_at_row(sd::time_text, kTimeTextLength, kConfirmTimeRow, Blocks::Interrupt);
}

}  // namespace kmqt
