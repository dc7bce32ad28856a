// The editor's output: teletype text up to "$", the cleared screen, single cells, the two
// reverse-video lines (BIOS write string), and the size and drive-type fields.
#include <algorithm>

#include "setup/setup_bios.h"
#include "setup/setup_console.h"
#include "setup/setup_data.h"

namespace kmqt {

namespace {

constexpr uint8_t kVideo = 0x10;
constexpr uint8_t kSetMode = 0x00, kSetCursor = 0x02, kReadCursor = 0x03, kWriteCell = 0x09, kTeletype = 0x0E,
                  kWriteString = 0x13;
constexpr uint8_t kPage = 0;
constexpr uint8_t kTeletypeColour = 7;
constexpr uint8_t kStringMovesCursor = 0x01;  // one attribute for all, cursor left behind the text
constexpr char kEnd = '$';
constexpr uint16_t kGuestTextMax = 0x400;  // a text in guest memory without its "$" ends here

constexpr char kKb[] = " KB$";
constexpr char kType[] = "TYPE $";

}  // namespace

void put_char(uint8_t c) {
    Regs r;
    r.ax = hi_lo(kTeletype, c);
    r.bx = hi_lo(kPage, kTeletypeColour);
    setup_int(kVideo, r);
}

void put_text(const char* text) {
    for (; *text && *text != kEnd; ++text) put_char(static_cast<uint8_t>(*text));
}

void put_text(crt::FarPtr text) {
    for (uint16_t i = 0; i < kGuestTextMax; ++i) {
        uint8_t c = crt::peek8(text + i);
        if (c == kEnd) return;
        put_char(c);
    }
}

void new_line() { put_text("\r\n$"); }

void clear_screen() {
    const uint8_t mode = crt::peek8(crt::bda::at(crt::bda::kVideoMode));
    Regs r;
    r.ax = hi_lo(kSetMode, mode);
    setup_int(kVideo, r);
}

void put_cell(uint8_t c) {
    Regs r;
    r.ax = hi_lo(kWriteCell, c);
    r.bx = hi_lo(kPage, kAttrField);
    r.cx = 1;
    setup_int(kVideo, r);
}

CursorPos cursor_position() {
    Regs r;
    r.ax = hi_lo(kReadCursor, 0);
    r.bx = hi_lo(kPage, 0);
    Regs out = setup_int(kVideo, r);
    return {out.dh(), out.dl()};
}

void set_cursor(CursorPos p) {
    Regs r;
    r.ax = hi_lo(kSetCursor, 0);
    r.bx = hi_lo(kPage, 0);
    r.dx = hi_lo(p.row, p.col);
    setup_int(kVideo, r);
}

void show_highlight(const char* text, uint8_t length, uint8_t row) {
    const uint8_t n = static_cast<uint8_t>(std::min<unsigned>(length, sd::highlight.size));
    for (uint8_t i = 0; i < n; ++i) sd::put8(sd::highlight, i, static_cast<uint8_t>(text[i]));
    Regs r;
    r.ax = hi_lo(kWriteString, kStringMovesCursor);
    r.bx = hi_lo(kPage, kAttrHighlight);
    r.cx = n;
    r.dx = hi_lo(row, 0);
    // The text at ES:0000: the register block has no BP, which stays 0.
    uint16_t es = sd::paragraph(sd::highlight);
    setup_intx(kVideo, r, es, crt::data_segment());
}

void show_status_line(const char* text, uint8_t length) {
    show_highlight(text, length, static_cast<uint8_t>(cursor_position().row + 1));
}

void put_kb(uint16_t kb) {
    const uint16_t t = sd::kb_template.offset;
    uint16_t v = kb;
    for (int place = 4; place >= 0; --place) {
        sd::put8(static_cast<uint16_t>(t + place), static_cast<uint8_t>('0' + v % 10));
        v = static_cast<uint16_t>(v / 10);
    }
    // Leading zeros become blanks; the units place always shows its digit.
    for (uint16_t place = 0; place < 4 && sd::get8(static_cast<uint16_t>(t + place)) == '0'; ++place)
        sd::put8(static_cast<uint16_t>(t + place), ' ');
    for (uint16_t i = 0; kKb[i]; ++i) sd::put8(static_cast<uint16_t>(t + 5 + i), static_cast<uint8_t>(kKb[i]));
    put_text(sd::at(t));
}

void put_type(uint8_t type) {
    put_text(kType);
    const uint8_t hundreds = type / 100, tens = type / 10 % 10, units = type % 10;
    put_char(hundreds ? static_cast<uint8_t>('0' + hundreds) : ' ');
    put_char(hundreds || tens ? static_cast<uint8_t>('0' + tens) : ' ');
    put_char(static_cast<uint8_t>('0' + units));
}

}  // namespace kmqt
