// Drawing the screen cell by cell from the generated glyph table (cmake/glyphs.cmake).
#include "platform/frontend/screen_picture.h"

namespace kmqt::frontend {

namespace {

// clang-format off
constexpr uint8_t kGlyphs[256][kGlyphHeight] = {
#include "cp437_glyphs.inc"
};
// clang-format on

constexpr int kCursorFirstLine = 14;  // the cursor's scan lines: 14 and 15, under the glyph

// Both colours are indexes into kPalette and must stay within 0-15.
struct Look {
    int fg, bg;
    bool underline;
};

// Foreground, background and underline of an attribute byte, as the adapter shows it.
Look look(uint8_t attr, const pc::Screen& s) {
    // Each half of the byte is 0-15, so any attribute gives valid colour numbers.
    Look l{attr & 0x0F, attr >> 4, false};
    if (s.blink) l.bg &= 7;  // bit 7 blinks instead of brightening the background
    if (s.mode == 7) {
        // The monochrome adapter: 70h reverse, 00h and 08h hidden, x1h underlined.
        const int base = attr & 0x77;
        // Each case replaces the whole of `l`, including the background worked out above. 07h
        // gives grey on black, 09h bright and underlined, and F0h the same reverse as 70h.
        if (base == 0x70)
            l = {0, 7, false};
        else if (base == 0x00)
            l = {0, 0, false};
        else
            l = {7 | (attr & 8), 0, (attr & 7) == 1};
    }
    return l;
}

}  // namespace

// Bit 0 adds blue, bit 1 green, bit 2 red, each as AAh, and bit 3 adds 55h to all three. Colour 6
// breaks the pattern, with its green at 55h.
const std::array<uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Points into the constant table: 16 bytes, valid as long as the program runs and not to be freed.
const uint8_t* cp437_glyph(uint8_t ch) { return kGlyphs[ch]; }

uint32_t foreground_rgb(const pc::Screen& s, int row, int col) {
    // A position outside the screen gets light grey, so a cursor beyond the edge needs no check by
    // the caller.
    if (row < 0 || row >= pc::Screen::kRows || col < 0 || col >= pc::Screen::kCols) return kPalette[7];
    return kPalette[static_cast<size_t>(look(s.cells[static_cast<size_t>(row)][static_cast<size_t>(col)].attr, s).fg)];
}

// Tests the same conditions as draw_screen does: when this is false, phase.characters makes no
// difference to the picture.
bool screen_blinks(const pc::Screen& s) {
    if (!s.text || !s.blink) return false;
    for (const auto& row : s.cells)
        for (const pc::Cell& c : row)
            if (c.attr & 0x80) return true;
    return false;
}

std::vector<uint8_t> draw_screen(const pc::Screen& s, BlinkPhase phase) {
    // 640 * 400 * 4 = 1,024,000 bytes; the loops below fill each of them.
    std::vector<uint8_t> rgba(static_cast<size_t>(kPictureWidth) * kPictureHeight * 4);
    const bool cursor = s.text && s.cursor_visible && phase.cursor && s.cursor_row >= 0 &&
                        s.cursor_row < pc::Screen::kRows && s.cursor_col >= 0 && s.cursor_col < pc::Screen::kCols;
    for (int r = 0; r < pc::Screen::kRows; ++r) {
        for (int c = 0; c < pc::Screen::kCols; ++c) {
            const pc::Cell& cell = s.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
            Look l = look(cell.attr, s);
            uint8_t ch = cell.ch;
            // With both colours black the cell is black whatever the glyph holds.
            if (!s.text) ch = 0, l = {0, 0, false};
            // In the dark phase the background stays and the character goes, underline included.
            // This needs glyph 00h to have no bits set.
            if (s.text && s.blink && (cell.attr & 0x80) && !phase.characters) ch = 0, l.underline = false;
            const bool here = cursor && r == s.cursor_row && c == s.cursor_col;
            const uint8_t* glyph = kGlyphs[ch];
            for (int y = 0; y < kGlyphHeight; ++y) {
                uint8_t bits = glyph[y];
                if (l.underline && y == kGlyphHeight - 1) bits = 0xFF;
                if (here && y >= kCursorFirstLine) bits = 0xFF;
                // The offset of the cell's leftmost pixel on this scan line: row 1, column 2, y 0
                // gives (16 * 640 + 16) * 4 = 41024.
                uint8_t* p = &rgba[(static_cast<size_t>(r * kGlyphHeight + y) * kPictureWidth + c * kGlyphWidth) * 4];
                for (int x = 0; x < kGlyphWidth; ++x, p += 4) {
                    const uint32_t rgb = kPalette[static_cast<size_t>(bits & (0x80 >> x) ? l.fg : l.bg)];
                    // Taken apart by shifts, so the byte order of the host does not matter:
                    // 0xAA5500 is stored as AA, 55, 00 and then full opacity.
                    p[0] = static_cast<uint8_t>(rgb >> 16);
                    p[1] = static_cast<uint8_t>(rgb >> 8);
                    p[2] = static_cast<uint8_t>(rgb);
                    p[3] = 0xFF;
                }
            }
        }
    }
    return rgba;
}

}  // namespace kmqt::frontend
