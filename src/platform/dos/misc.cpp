// DOS services that are neither console, files nor memory: vectors, date and time through the
// BIOS clock (INT 1Ah), version, Ctrl-Break flag, PSP, extended error, and the old FCB calls,
// which this DOS does not have.
#include <ctime>

#include "platform/dos/dos_state.h"
#include "platform/pc/clock_fields.h"

namespace kmqt::dos {

namespace {

using pc::from_bcd, pc::to_bcd;

// Answers the DOS calls that need little more than registers, a few stored flags or the BIOS
// clock; int21_misc picks the case. Reads of the clock go through clock_call and have a fallback:
// the date stored in DosState for the date, the tick count for the time. A good date read or a
// successful set_date refreshes that stored date. to_dos_time and from_dos_time convert between
// host time and the packed DOS words, and dos_now packs the guest's own clock the same way.
bool valid_date(unsigned y, unsigned mo, unsigned d) {
    return y >= 1980 && y <= 2099 && mo >= 1 && mo <= 12 && d >= 1 &&
           d <= static_cast<unsigned>(pc::month_length(static_cast<int>(y), static_cast<int>(mo)));
}

// 0 = Sunday, as DOS reports it.
unsigned day_of_week(unsigned y, unsigned mo, unsigned d) {
    // pc::weekday counts from 1, so its Sunday becomes 0 here.
    return static_cast<unsigned>(pc::weekday(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d)) - 1);
}

// Runs INT 1Ah with all registers zero except AH. `ok` is false when the BIOS returns with carry
// set.
cpu::Registers clock_call(pc::Machine& m, uint8_t fn, bool& ok) {
    cpu::Registers r{};
    r.ah() = fn;
    auto out = call_int(m, 0x1A, r);
    ok = (out.flags & cpu::kCF) == 0;
    return out.r;
}

void read_date(pc::Machine& m, unsigned& y, unsigned& mo, unsigned& d) {
    DosState& st = state(m);
    bool ok = false;
    cpu::Registers r = clock_call(m, 0x04, ok);
    if (ok) {
        // Century and year come as separate BCD bytes: 19h and 95h make 1995.
        y = from_bcd(r.ch()) * 100u + from_bcd(r.cl());
        mo = from_bcd(r.dh());
        d = from_bcd(r.dl());
        // A clock that answers with an impossible date is treated like one that does not answer.
        if (valid_date(y, mo, d)) {
            st.year = static_cast<uint16_t>(y);
            st.month = static_cast<uint8_t>(mo);
            st.day = static_cast<uint8_t>(d);
            return;
        }
    }
    // The clock cannot be read: the date DOS last knew.
    y = st.year;
    mo = st.month;
    d = st.day;
}

// The real-time clock gives whole seconds, so hundredths are 0 on that path; only the tick count
// yields them.
void read_time(pc::Machine& m, unsigned& h, unsigned& mi, unsigned& s, unsigned& hs) {
    bool ok = false;
    cpu::Registers r = clock_call(m, 0x02, ok);
    h = from_bcd(r.ch());
    mi = from_bcd(r.cl());
    s = from_bcd(r.dh());
    hs = 0;
    if (ok && h < 24 && mi < 60 && s < 60) return;
    // No real-time clock: the timer ticks since midnight.
    r = clock_call(m, 0x00, ok);
    uint64_t ticks = (uint64_t{r.cx} << 16) | r.dx;
    // A tick lasts 65536/1193180 s. Multiplying first in 64 bits keeps the fraction: 1092 ticks
    // give 5997 hundredths, or 0:00:59.97.
    uint64_t centis = ticks * 65536 * 100 / 1193180;
    h = static_cast<unsigned>(centis / 360000 % 24);
    mi = static_cast<unsigned>(centis / 6000 % 60);
    s = static_cast<unsigned>(centis / 100 % 60);
    hs = static_cast<unsigned>(centis % 100);
}

// Takes the year in CX and month and day in DX, in binary. A bad date returns AL=FFh and changes
// nothing.
void set_date(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    unsigned y = r.cx, mo = r.dh(), d = r.dl();
    if (!valid_date(y, mo, d)) {
        r.al() = 0xFF;
        return;
    }
    DosState& st = state(m);
    // Stored before the clock is set, so read_date can fall back on the new date even if the clock
    // does not take it.
    st.year = static_cast<uint16_t>(y);
    st.month = static_cast<uint8_t>(mo);
    st.day = static_cast<uint8_t>(d);
    cpu::Registers c{};
    c.ah() = 0x05;
    c.ch() = to_bcd(y / 100);
    c.cl() = to_bcd(y % 100);
    c.dh() = to_bcd(mo);
    c.dl() = to_bcd(d);
    call_int(m, 0x1A, c);
    r.al() = 0;
}

// Sets both sources read_time may use, the real-time clock and the ticks, so that they agree. A
// field out of range returns AL=FFh and leaves both alone.
void set_time(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    unsigned h = r.ch(), mi = r.cl(), s = r.dh(), hs = r.dl();
    if (h > 23 || mi > 59 || s > 59 || hs > 99) {
        r.al() = 0xFF;
        return;
    }
    cpu::Registers c{};
    c.ah() = 0x03;
    c.ch() = to_bcd(h);
    c.cl() = to_bcd(mi);
    c.dh() = to_bcd(s);
    call_int(m, 0x1A, c);
    // The timer ticks follow, as DOS keeps its time in them.
    uint64_t centis = ((h * 60ull + mi) * 60 + s) * 100 + hs;
    // The inverse of the sum in read_time: 12:00:00.00 is 4320000 hundredths, or 786520 ticks,
    // passed as CX=000Ch and DX=0058h. The hundredths survive only here.
    uint64_t ticks = centis * 1193180 / (65536ull * 100);
    cpu::Registers t{};
    t.ah() = 0x01;
    t.cx = static_cast<uint16_t>(ticks >> 16);
    t.dx = static_cast<uint16_t>(ticks);
    call_int(m, 0x1A, t);
    r.al() = 0;
}

// One row of the 59h answer: class goes to BH, action to BL, locus to CH.
struct ErrorInfo {
    uint16_t code;
    uint8_t cls, action, locus;
};

void extended_error(pc::Machine& m) {
    static constexpr ErrorInfo kInfo[] = {
        {kErrFunction, 7, 4, 1},       {kErrFileNotFound, 8, 3, 2}, {kErrPathNotFound, 8, 3, 2},
        {kErrTooManyFiles, 1, 4, 1},   {kErrAccess, 3, 3, 2},       {kErrHandle, 7, 4, 1},
        {kErrArena, 7, 5, 5},          {kErrMemory, 1, 4, 5},       {kErrBlock, 7, 4, 5},
        {kErrAccessCode, 7, 4, 1},     {kErrDrive, 8, 3, 2},        {kErrCurrentDir, 3, 3, 2},
        {kErrNotSameDevice, 13, 3, 2}, {kErrNoMoreFiles, 8, 3, 2},  {kErrNotReady, 2, 7, 4},
        {kErrPaper, 2, 7, 4},          {kErrWriteFault, 2, 7, 4},   {kErrFileExists, 12, 3, 2},
    };
    cpu::Registers& r = m.cpu.r;
    // succeed() does not clear last_error, so this is the latest failure even if other calls have
    // worked since.
    uint16_t code = state(m).last_error;
    r.ax = code;
    // A code that is not in the table keeps these zeros.
    r.bx = 0;
    r.ch() = 0;
    for (const ErrorInfo& e : kInfo) {
        if (e.code != code) continue;
        r.bh() = e.cls;
        r.bl() = e.action;
        r.ch() = e.locus;
    }
}

}  // namespace

// Packs local time: 1995-03-15 14:30:20 gives date 1E6Fh and time 73CAh. Seconds are halved to fit
// five bits, so odd ones round down.
void to_dos_time(int64_t t, uint16_t& date, uint16_t& time) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    int y = tm.tm_year + 1900;
    if (y < 1980) {
        // The format starts in 1980; anything earlier becomes midnight on 1 January 1980.
        date = (1 << 5) | 1;
        time = 0;
        return;
    }
    // Seven bits of year reach no further than 1980 + 127.
    if (y > 2107) y = 2107;
    date = static_cast<uint16_t>(((y - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// Reads the words as local time. Fields out of range are normalised by mktime, not refused: date 0
// comes out as 30 November 1979.
int64_t from_dos_time(uint16_t date, uint16_t time) {
    std::tm tm{};
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_sec = (time & 0x1F) * 2;
    // Lets mktime decide whether summer time applies on that date.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

void dos_now(pc::Machine& m, uint16_t& date, uint16_t& time) {
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, hs = 0;
    read_date(m, y, mo, d);
    read_time(m, h, mi, s, hs);
    date = static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | d);
    time = static_cast<uint16_t>((h << 11) | (mi << 5) | (s / 2));
}

// Returning false makes int21 answer with kErrFunction. The cases handled here report through
// registers and leave carry alone.
bool int21_misc(pc::Machine& m, uint8_t fn) {
    cpu::Registers& r = m.cpu.r;
    DosState& st = state(m);
    switch (fn) {
        // clang-format off
        case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0x16:
        case 0x17: case 0x21: case 0x22: case 0x23: case 0x24: case 0x27: case 0x28: case 0x29:
            // clang-format on
            r.al() = 0xFF;  // the FCB calls: no FCB file is ever found or made
            return true;
        case 0x25: m.set_vector(r.al(), {r.ds, r.dx}); return true;
        case 0x35: {
            pc::FarPtr v = m.vector(r.al());
            r.es = v.seg;
            r.bx = v.off;
            return true;
        }
        case 0x2A: {
            unsigned y = 0, mo = 0, d = 0;
            read_date(m, y, mo, d);
            r.cx = static_cast<uint16_t>(y);
            r.dh() = static_cast<uint8_t>(mo);
            r.dl() = static_cast<uint8_t>(d);
            r.al() = static_cast<uint8_t>(day_of_week(y, mo, d));
            return true;
        }
        case 0x2B: set_date(m); return true;
        case 0x2C: {
            unsigned h = 0, mi = 0, s = 0, hs = 0;
            read_time(m, h, mi, s, hs);
            r.ch() = static_cast<uint8_t>(h);
            r.cl() = static_cast<uint8_t>(mi);
            r.dh() = static_cast<uint8_t>(s);
            r.dl() = static_cast<uint8_t>(hs);
            return true;
        }
        case 0x2D: set_time(m); return true;
        case 0x2E: st.verify = r.al() & 1; return true;
        case 0x54: r.al() = st.verify ? 1 : 0; return true;
        case 0x30:
            // Version 3.30: major number in AL, minor in AH.
            r.al() = 3;
            r.ah() = 30;
            r.bx = 0;
            r.cx = 0;
            return true;
        case 0x33:
            if (r.al() == 0) {
                r.dl() = st.break_check ? 1 : 0;
            } else if (r.al() == 1) {
                st.break_check = r.dl() & 1;
            } else if (r.al() == 5) {
                r.dl() = 1;  // booted from A:
            } else {
                r.al() = 0xFF;
            }
            return true;
        case 0x37:
            // AL=0 asks for the switch character; AL=1, which would set it, is accepted without
            // effect.
            if (r.al() == 0)
                r.dl() = '/';
            else if (r.al() != 1)
                r.al() = 0xFF;
            return true;
        // EXEC (4Bh) ends in the default case below, so there is no child whose exit code could be
        // reported.
        case 0x4D: r.ax = 0; return true;
        // This value also becomes the owner of blocks allocated through 48h.
        case 0x50: st.psp = r.bx; return true;
        case 0x51:
        case 0x62: r.bx = st.psp; return true;
        case 0x59: extended_error(m); return true;
        default: return false;
    }
}

}  // namespace kmqt::dos
