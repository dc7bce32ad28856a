// What an adapter's display shows, read the way its CRTC scans it: the cells from the start
// address, the cursor from the cursor address and shape. Called at every timer tick: no allocation.
#include <algorithm>

#include "platform/pc/memory.h"
#include "platform/pc/video_adapter.h"

namespace kmqt::pc {

namespace {

constexpr Cell kDark{' ', 0x00};               // where no character is shown
constexpr uint16_t kCrtcAddressMask = 0x3FFF;  // the 6845 counts 14 address bits

void blank(Screen& s) {
    for (auto& row : s.cells) row.fill(kDark);
    s.cursor_row = s.cursor_col = 0;
    s.cursor_visible = false;
}

// The shape hides the cursor: blink control 01 (no cursor), or a start line below the character.
bool shape_hidden(const VideoCard& c) {
    uint8_t start = c.crtc[kCrtcCursorStart];
    return (start & 0x60) == 0x20 || (start & 0x1F) > c.crtc[kCrtcMaxScanLine];
}

}  // namespace

Screen render_screen(const Memory& mem, const VideoCard* card) {
    Screen s;
    if (!card || !card->present) {
        blank(s);
        return s;
    }
    s.blink = card->blink();
    s.text = !card->graphics();
    if (!s.text || !card->video_on()) {
        blank(s);
        return s;
    }

    // Without the high-resolution bit the colour adapter's dot clock is halved: each character is
    // twice as wide, so 40 of them fill the width, each shown as two cells.
    const bool wide = card->kind == Display::Color && !(card->mode_control & kModeHighResText);
    const int scale = wide ? 2 : 1;
    const unsigned stride = card->crtc[kCrtcHorizontalDisplayed];
    const int cols = std::min<int>(stride, Screen::kCols / scale);
    const int rows = std::min<int>(card->crtc[kCrtcVerticalDisplayed], Screen::kRows);
    const uint16_t start = card->start_address();
    const uint8_t* vram = mem.data() + card->mem_base;
    const uint32_t mask = card->mem_size - 1;
    for (int r = 0; r < Screen::kRows; ++r) {
        auto& row = s.cells[r];
        if (r >= rows) {
            row.fill(kDark);
            continue;
        }
        uint32_t addr = start + static_cast<uint32_t>(r) * stride;
        for (int c = 0; c < cols; ++c) {
            uint32_t at = ((addr + c) * 2) & mask;
            const Cell cell{vram[at], vram[at + 1]};
            for (int k = 0; k < scale; ++k) row[c * scale + k] = cell;
        }
        std::fill(row.begin() + cols * scale, row.end(), kDark);
    }

    // The cursor shows where the scan meets the cursor address.
    uint32_t d = static_cast<uint16_t>(card->cursor_address() - start) & kCrtcAddressMask;
    bool on_screen = stride != 0 && d < static_cast<uint32_t>(rows) * stride && static_cast<int>(d % stride) < cols;
    if (on_screen) {
        s.cursor_row = static_cast<int>(d / stride);
        s.cursor_col = static_cast<int>(d % stride) * scale;
        s.cursor_visible = !shape_hidden(*card);
    } else {
        // Outside the shown cells: reported hidden, at a cell that exists.
        s.cursor_row = s.cursor_col = 0;
        s.cursor_visible = false;
    }
    return s;
}

}  // namespace kmqt::pc
