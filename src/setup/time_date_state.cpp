// The page's dates and times in guest memory and the two texts that show them.
#include "setup/time_date_state.h"

#include "setup/setup_console.h"

namespace kmqt {

namespace {

// Moves BCD dates and times between structs and guest memory, turns them into text and shows that
// text through video BIOS calls. The fill functions build date_text and time_text in place, and
// time_of_text turns time_text back into BCD, so that text is also a source of data. The offsets
// used for filling and for reading back must therefore stay in step.
constexpr uint8_t kVideo = 0x10, kSetCursor = 0x02, kReadCursor = 0x03, kWriteString = 0x13;
constexpr uint8_t kStringKeepsCursor = 0x00;
constexpr char kTextEnd[] = "\r\n\n$";

void put_digits(sd::Field text, uint16_t at, uint8_t bcd) {
    uint8_t tens = 0, ones = 0;
    bcd_to_digits(bcd, tens, ones);
    sd::put8(text, at, tens);
    sd::put8(text, static_cast<uint16_t>(at + 1), ones);
}

// Copies up to the terminating NUL, which is not stored, so four bytes follow the text: offsets 10
// to 13 for the date.
void put_end(sd::Field text, uint16_t at) {
    for (uint16_t i = 0; kTextEnd[i]; ++i)
        sd::put8(text, static_cast<uint16_t>(at + i), static_cast<uint8_t>(kTextEnd[i]));
}

}  // namespace

BcdDate get_date(sd::Field f) { return {sd::get8(f, 0), sd::get8(f, 1), sd::get8(f, 2), sd::get8(f, 3)}; }
void put_date(sd::Field f, const BcdDate& d) {
    sd::put8(f, 0, d.month);
    sd::put8(f, 1, d.day);
    sd::put8(f, 2, d.year);
    sd::put8(f, 3, d.century);
}
BcdTime get_time(sd::Field f) { return {sd::get8(f, 0), sd::get8(f, 1), sd::get8(f, 2)}; }
void put_time(sd::Field f, const BcdTime& t) {
    sd::put8(f, 0, t.hours);
    sd::put8(f, 1, t.minutes);
    sd::put8(f, 2, t.seconds);
}

void fill_date_text(const BcdDate& d) {
    put_digits(sd::date_text, 0, d.month);
    sd::put8(sd::date_text, 2, '-');
    put_digits(sd::date_text, 3, d.day);
    sd::put8(sd::date_text, 5, '-');
    // The field keeps the year before the century, but the text needs the century first: 88h, 19h
    // in memory becomes 1988.
    put_digits(sd::date_text, 6, d.century);
    put_digits(sd::date_text, 8, d.year);
    put_end(sd::date_text, kDateTextLength);
}

void fill_time_text(const BcdTime& t) {
    put_digits(sd::time_text, 0, t.hours);
    sd::put8(sd::time_text, 2, ':');
    put_digits(sd::time_text, 3, t.minutes);
    sd::put8(sd::time_text, 5, ':');
    put_digits(sd::time_text, 6, t.seconds);
    put_end(sd::time_text, kTimeTextLength);
}

BcdTime time_of_text() {
    auto at = [](uint16_t i) {
        return digits_to_bcd(sd::get8(sd::time_text, i), sd::get8(sd::time_text, static_cast<uint16_t>(i + 1)));
    };
    return {at(0), at(3), at(6)};
}

void write_at_row(sd::Field text, uint8_t length, uint8_t row, Blocks blocks) {
    Regs r;
    r.ax = hi_lo(kReadCursor, 0);
    const Regs cursor = setup_int(kVideo, r, blocks);
    r.ax = hi_lo(kWriteString, kStringKeepsCursor);
    r.bx = hi_lo(0, kAttrField);
    r.cx = length;
    r.dx = hi_lo(row, 0);
    uint16_t es = sd::paragraph(text);  // the text at ES:0000 (BP = 0)
    setup_intx(kVideo, r, es, crt::data_segment(), blocks);
    // Clears the attribute and length left from the write; BH = 0 selects page 0, where the string
    // was written.
    r = Regs{};
    r.ax = hi_lo(kSetCursor, 0);
    r.dx = cursor.dx;
    setup_int(kVideo, r, blocks);
}

}  // namespace kmqt
