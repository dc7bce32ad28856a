// The colour adapter's graphics modes for INT 10h: dots (0Ch, 0Dh) and scrolling by character
// cells. Even scan lines live at offset 0, odd ones at 2000h, 80 bytes each; modes 4 and 5 have
// 2 bits a dot (a character cell 2 bytes wide), mode 6 one bit (1 byte wide).
#include <algorithm>

#include "platform/bios/video_internal.h"

namespace kmqt::bios::video {

namespace {

constexpr uint32_t kOddBank = 0x2000;
constexpr uint32_t kBytesPerLine = 80;
constexpr int kLinesPerCell = 8;

uint32_t line_offset(uint32_t y) { return (y & 1) * kOddBank + (y >> 1) * kBytesPerLine; }

// The colour adapter in a graphics mode, else null.
pc::VideoCard* graphics_card(VideoBios& v) {
    // The card comes from the CRTC port and the mode from its own byte in the data area, so the
    // two can disagree; callers do nothing unless both fit.
    pc::VideoCard* card = active_card(v);
    const uint8_t mode = bda8(v, bda::kVideoMode);
    return card && card->kind == pc::Display::Color && mode >= 4 && mode <= 6 ? card : nullptr;
}

}  // namespace

void scroll_graphics(VideoBios& v, bool up, uint8_t lines, Window w) {
    pc::VideoCard* card = graphics_card(v);
    if (!card) return;
    const int cell_bytes = bda8(v, bda::kVideoMode) == 6 ? 1 : 2;
    const int cols = static_cast<int>(kBytesPerLine) / cell_bytes;
    const int top = w.top, left = w.left;
    // Only the far edges are clamped, to row 24 and column 39 or 79. A window that starts off the
    // screen therefore ends up reversed and is dropped by the next test.
    const int bottom = std::min<int>(w.bottom, kRows - 1), right = std::min<int>(w.right, cols - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    // With n equal to the height, the copy loops below never run and the whole window is blanked.
    const int n = lines == 0 || lines >= height ? height : lines;
    const uint32_t x0 = static_cast<uint32_t>(left * cell_bytes);
    const uint32_t width = static_cast<uint32_t>((right - left + 1) * cell_bytes);

    auto copy_row = [&](int to, int from) {
        for (int k = 0; k < kLinesPerCell; ++k) {
            uint32_t dst = line_offset(static_cast<uint32_t>(to * kLinesPerCell + k)) + x0;
            uint32_t src = line_offset(static_cast<uint32_t>(from * kLinesPerCell + k)) + x0;
            for (uint32_t b = 0; b < width; ++b) vram_write(v, *card, dst + b, vram_read(v, *card, src + b));
        }
    };
    auto blank_row = [&](int row) {
        for (int k = 0; k < kLinesPerCell; ++k) {
            uint32_t dst = line_offset(static_cast<uint32_t>(row * kLinesPerCell + k)) + x0;
            for (uint32_t b = 0; b < width; ++b) vram_write(v, *card, dst + b, 0);
        }
    };
    // Rows are copied from the top down so that each source is read before it is overwritten.
    // Scrolling rows 0-24 up by 1 copies 1 to 0 through 24 to 23, then blanks 24.
    if (up) {
        for (int row = top; row + n <= bottom; ++row) copy_row(row, row + n);
        for (int row = bottom - n + 1; row <= bottom; ++row) blank_row(row);
    } else {
        // Scrolling down needs the reverse order, for the same reason.
        for (int row = bottom; row - n >= top; --row) copy_row(row, row - n);
        for (int row = top; row < top + n; ++row) blank_row(row);
    }
}

void write_dot(VideoBios& v, uint16_t x, uint16_t y, uint8_t color) {
    pc::VideoCard* card = graphics_card(v);
    if (!card) return;
    const bool high_res = bda8(v, bda::kVideoMode) == 6;
    const uint32_t off = line_offset(y) + (high_res ? x / 8u : x / 4u);
    // The leftmost dot sits in the highest bits: in mode 4, x = 5 is in byte 1 with shift (3 - 1)
    // * 2 = 4 and mask 30h.
    const unsigned shift = high_res ? 7 - (x & 7) : (3 - (x & 3)) * 2;
    const auto dot_mask = static_cast<uint8_t>((high_res ? 1 : 3) << shift);
    const auto value = static_cast<uint8_t>((color << shift) & dot_mask);
    uint8_t b = vram_read(v, *card, off);
    // Bit 7 of the colour selects XOR, so writing the same dot twice restores it; the mask has
    // already kept that bit out of the value.
    b = (color & 0x80) ? static_cast<uint8_t>(b ^ value) : static_cast<uint8_t>((b & ~dot_mask) | value);
    vram_write(v, *card, off, b);
}

uint8_t read_dot(VideoBios& v, uint16_t x, uint16_t y) {
    pc::VideoCard* card = graphics_card(v);
    if (!card) return 0;
    const bool high_res = bda8(v, bda::kVideoMode) == 6;
    const uint32_t off = line_offset(y) + (high_res ? x / 8u : x / 4u);
    const unsigned shift = high_res ? 7 - (x & 7) : (3 - (x & 3)) * 2;
    return static_cast<uint8_t>((vram_read(v, *card, off) >> shift) & (high_res ? 1 : 3));
}

}  // namespace kmqt::bios::video
