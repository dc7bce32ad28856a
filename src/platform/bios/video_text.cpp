// The character services of INT 10h: cursor, scrolling, reading and writing cells, teletype
// output and write string. In graphics modes characters are not drawn into the dots (the cursor
// still moves, so text output keeps its place); reading a character there finds none.
#include <algorithm>

#include "platform/bios/video_internal.h"

namespace kmqt::bios::video {

namespace {

// Byte offset of page `page` in display memory.
uint32_t page_base(const VideoBios& v, uint8_t page) { return uint32_t{bda16(v, bda::kVideoPageSize)} * (page & 7); }

uint32_t cell_offset(const VideoBios& v, uint32_t base, int row, int col) {
    return base + (static_cast<uint32_t>(row) * static_cast<uint32_t>(columns(v)) + static_cast<uint32_t>(col)) * 2;
}

// Line feed from row `p.row` of `page`: down a row, or at the bottom scroll the page up. The new
// line takes the attribute of the cell under the cursor (the AT BIOS's choice: text written
// in one colour keeps that colour on the new line); in graphics modes it is 0.
void line_feed(VideoBios& v, uint8_t page, CursorPos& p) {
    if (p.row < kRows - 1) {
        ++p.row;
        return;
    }
    uint8_t attr = 0;
    if (text_mode(bda8(v, bda::kVideoMode))) {
        set_cursor(v, page, p.row, p.col);
        attr = static_cast<uint8_t>(read_cell(v, page) >> 8);
    }
    const Window all{0, 0, kRows - 1, static_cast<uint8_t>(columns(v) - 1)};
    if (text_mode(bda8(v, bda::kVideoMode)))
        scroll_text(v, page_base(v, page), true, 1, attr, all);
    else
        scroll_graphics(v, true, 1, all);
}

// The cursor one cell on, to the next line after the last column.
void advance(VideoBios& v, uint8_t page, CursorPos& p) {
    if (p.col + 1 < columns(v)) {
        ++p.col;
        return;
    }
    p.col = 0;
    line_feed(v, page, p);
}

}  // namespace

void sync_hw_cursor(VideoBios& v) {
    pc::VideoCard* card = active_card(v);
    if (!card) return;
    CursorPos p = cursor_of(v, bda8(v, bda::kActivePage));
    const auto addr = static_cast<uint16_t>(bda16(v, bda::kVideoPageStart) / 2 + p.row * columns(v) + p.col);
    card->crtc_write(pc::kCrtcCursorHigh, static_cast<uint8_t>(addr >> 8));
    card->crtc_write(pc::kCrtcCursorLow, static_cast<uint8_t>(addr));
}

void set_cursor(VideoBios& v, uint8_t page, uint8_t row, uint8_t col) {
    page &= 7;
    set_bda16(v, static_cast<uint16_t>(bda::kCursorPos + 2 * page), static_cast<uint16_t>((row << 8) | col));
    if (page == bda8(v, bda::kActivePage)) sync_hw_cursor(v);
}

void scroll_text(VideoBios& v, uint32_t base, bool up, uint8_t lines, uint8_t attr, Window w) {
    pc::VideoCard* card = active_card(v);
    if (!card) return;
    const int cols = columns(v);
    const int top = w.top, left = w.left;
    const int bottom = std::min<int>(w.bottom, kRows - 1), right = std::min<int>(w.right, cols - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    const int n = lines == 0 || lines >= height ? height : lines;

    // A row at a time: as one block where it does not wrap around the adapter's memory (each
    // row is a distinct range, so the order of the bytes within one does not show).
    const uint32_t len = static_cast<uint32_t>(right - left + 1) * 2;  // at most 512
    uint8_t row_bytes[512];
    auto whole = [&](uint32_t off) { return (off & (card->mem_size - 1)) + len <= card->mem_size; };
    auto copy_row = [&](int to, int from) {
        uint32_t dst = cell_offset(v, base, to, left), src = cell_offset(v, base, from, left);
        if (!whole(dst) || !whole(src)) {
            for (uint32_t c = 0; c < len; ++c) vram_write(v, *card, dst + c, vram_read(v, *card, src + c));
            return;
        }
        for (uint32_t c = 0; c < len; ++c) row_bytes[c] = vram_read(v, *card, src + c);
        vram_write_block(v, *card, dst, row_bytes, len);
    };
    auto blank_row = [&](int row) {
        uint32_t dst = cell_offset(v, base, row, left);
        for (uint32_t c = 0; c < len; c += 2) {
            row_bytes[c] = kBlank;
            row_bytes[c + 1] = attr;
        }
        if (!whole(dst)) {
            for (uint32_t c = 0; c < len; ++c) vram_write(v, *card, dst + c, row_bytes[c]);
            return;
        }
        vram_write_block(v, *card, dst, row_bytes, len);
    };
    if (up) {
        for (int row = top; row + n <= bottom; ++row) copy_row(row, row + n);
        for (int row = bottom - n + 1; row <= bottom; ++row) blank_row(row);
    } else {
        for (int row = bottom; row - n >= top; --row) copy_row(row, row - n);
        for (int row = top; row < top + n; ++row) blank_row(row);
    }
}

void write_cells(VideoBios& v, uint8_t page, uint8_t ch, uint8_t attr, uint16_t count, bool with_attr) {
    pc::VideoCard* card = active_card(v);
    if (!card || !text_mode(bda8(v, bda::kVideoMode))) return;
    CursorPos p = cursor_of(v, page);
    uint32_t off = cell_offset(v, page_base(v, page), p.row, p.col);
    // Past the end of the page the cells go on into the following memory, as on the AT; a count
    // beyond the adapter's memory would only write it over again.
    const uint32_t n = std::min<uint32_t>(count, card->mem_size / 2);
    for (uint32_t i = 0; i < n; ++i, off += 2) {
        vram_write(v, *card, off, ch);
        if (with_attr) vram_write(v, *card, off + 1, attr);
    }
}

uint16_t read_cell(VideoBios& v, uint8_t page) {
    pc::VideoCard* card = active_card(v);
    if (!card || !text_mode(bda8(v, bda::kVideoMode))) return 0;
    CursorPos p = cursor_of(v, page);
    uint32_t off = cell_offset(v, page_base(v, page), p.row, p.col);
    return static_cast<uint16_t>(vram_read(v, *card, off) | (vram_read(v, *card, off + 1) << 8));
}

void teletype(VideoBios& v, uint8_t page, uint8_t ch) {
    page &= 7;
    CursorPos p = cursor_of(v, page);
    switch (ch) {
        case 0x07:  // BEL
            if (v.bell) v.bell();
            return;
        case 0x08:  // BS: back one column, not past the start of the line
            if (p.col > 0) --p.col;
            break;
        case 0x0D:  // CR
            p.col = 0;
            break;
        case 0x0A:  // LF
            line_feed(v, page, p);
            break;
        default:
            write_cells(v, page, ch, 0, 1, false);
            advance(v, page, p);
            break;
    }
    set_cursor(v, page, p.row, p.col);
}

void write_string(VideoBios& v, cpu::Registers& r) {
    const uint8_t how = r.al();  // bit 0: leave the cursor behind the text; bit 1: attribute bytes
    if (how > 3 || r.cx == 0) return;
    const uint8_t page = r.bh() & 7;
    const CursorPos saved = cursor_of(v, page);
    const uint32_t mask = v.addr_mask ? *v.addr_mask : 0xFFFFFF;
    uint16_t at = r.bp;
    auto next = [&] { return v.mem.read8(pc::linear(r.es, at++) & mask); };

    CursorPos p{r.dh(), r.dl()};
    set_cursor(v, page, p.row, p.col);
    for (uint32_t i = 0; i < r.cx; ++i) {
        const uint8_t ch = next();
        // In the attribute form every character has its attribute, the control characters too.
        const uint8_t attr = (how & 2) ? next() : r.bl();
        if (ch == 0x07 || ch == 0x08 || ch == 0x0A || ch == 0x0D) {
            teletype(v, page, ch);
            p = cursor_of(v, page);
            continue;
        }
        write_cells(v, page, ch, attr, 1, true);
        advance(v, page, p);
        set_cursor(v, page, p.row, p.col);
    }
    if (!(how & 1)) set_cursor(v, page, saved.row, saved.col);
}

}  // namespace kmqt::bios::video
