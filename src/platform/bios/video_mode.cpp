// Video modes: the 6845 values and setting a mode on an adapter (function 00h). Needs no CPU.
#include <algorithm>
#include <array>

#include "platform/bios/video_internal.h"

namespace kmqt::bios {

using namespace video;

// clang-format off
const uint8_t kVideoParams[88] = {
    // 40 x 25 text (modes 0, 1)
    0x38, 0x28, 0x2D, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00,
    // 80 x 25 text (modes 2, 3)
    0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00,
    // graphics (modes 4, 5, 6)
    0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x01, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00,
    // monochrome 80 x 25 (mode 7)
    0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C, 0x00, 0x00, 0x00, 0x00,
    // page sizes: 40 x 25, 80 x 25, graphics, graphics
    0x00, 0x08, 0x00, 0x10, 0x00, 0x40, 0x00, 0x40,
    // columns of modes 0-7
    0x28, 0x28, 0x50, 0x50, 0x28, 0x28, 0x50, 0x50,
    // mode control values of modes 0-7
    0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29,
};
// clang-format on

namespace {

constexpr uint16_t kParamsVector = 0x1D * 4;

struct ModeInfo {
    uint8_t params_row;  // row of 6845 values in the table at INT 1Dh
    uint8_t columns;
    uint16_t page_size;    // bytes
    uint8_t mode_control;  // 3D8h/3B8h with the video on
};
constexpr std::array<ModeInfo, 8> kModes = {{
    {0, 40, 0x0800, 0x2C},  // 0: 40 x 25 black and white
    {0, 40, 0x0800, 0x28},  // 1: 40 x 25 colour
    {1, 80, 0x1000, 0x2D},  // 2: 80 x 25 black and white
    {1, 80, 0x1000, 0x29},  // 3: 80 x 25 colour
    {2, 40, 0x4000, 0x2A},  // 4: 320 x 200 colour
    {2, 40, 0x4000, 0x2E},  // 5: 320 x 200 black and white
    {2, 80, 0x4000, 0x1E},  // 6: 640 x 200
    {3, 80, 0x1000, 0x29},  // 7: monochrome 80 x 25
}};

constexpr uint8_t kPaletteDefault = 0x30;  // 320 x 200: cyan, magenta, white
constexpr uint8_t kPaletteHighRes = 0x3F;  // 640 x 200: white dots

}  // namespace

void set_video_mode(VideoBios& v, pc::VideoCard& card, uint8_t mode) {
    if (card.kind == pc::Display::Mono) mode = 7;  // its only mode
    if (mode > 6 && card.kind == pc::Display::Color) return;
    const ModeInfo& info = kModes[mode];
    // The 6845 values through INT 1Dh, so a program may give its own table.
    const pc::FarPtr table{v.mem.read16(kParamsVector + 2), v.mem.read16(kParamsVector)};
    const uint32_t mask = v.addr_mask ? *v.addr_mask : 0xFFFFFF;
    uint8_t params[16];
    for (uint16_t i = 0; i < 16; ++i)
        params[i] = v.mem.read8((table + static_cast<uint16_t>(16 * info.params_row + i)).lin() & mask);

    // Video off while the CRTC is programmed and the memory cleared.
    card.mode_control = card.kind == pc::Display::Mono ? pc::kModeHighResText : 0;
    for (uint8_t reg = 0; reg < 16; ++reg) card.crtc_write(reg, params[reg]);
    const uint8_t fill_attr = text_mode(mode) ? 0x07 : 0x00;
    const uint8_t fill_char = text_mode(mode) ? kBlank : 0x00;
    for (uint32_t off = 0; off < card.mem_size; off += 2) {
        vram_write(v, card, off, fill_char);
        vram_write(v, card, off + 1, fill_attr);
    }
    card.mode_control = info.mode_control;
    const uint8_t palette = mode == 6 ? kPaletteHighRes : kPaletteDefault;
    if (card.kind == pc::Display::Color) card.color_select = palette;

    set_bda8(v, bda::kVideoMode, mode);
    set_bda16(v, bda::kVideoColumns, info.columns);
    set_bda16(v, bda::kVideoPageSize, info.page_size);
    set_bda16(v, bda::kVideoPageStart, 0);
    for (int page = 0; page < kPages; ++page) set_bda16(v, static_cast<uint16_t>(bda::kCursorPos + 2 * page), 0);
    set_bda16(v, bda::kCursorShape,
              static_cast<uint16_t>((params[pc::kCrtcCursorStart] << 8) | params[pc::kCrtcCursorEnd]));
    set_bda8(v, bda::kActivePage, 0);
    set_bda16(v, bda::kCrtcPort, card.crtc_port());
    set_bda8(v, bda::kModeControl, info.mode_control);
    set_bda8(v, bda::kPalette, palette);
}

}  // namespace kmqt::bios
