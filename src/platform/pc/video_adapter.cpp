// The colour and monochrome display adapters: port decoding, the 6845 register file and the
// status register's retrace bits, which follow the machine clock.
#include "platform/pc/video_adapter.h"

#include <utility>

namespace kmqt::pc {

namespace {

// Bits a 6845 register holds; the rest read back as 0.
constexpr std::array<uint8_t, kCrtcRegisters> kCrtcWidth = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F, 0x03, 0x1F, 0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F, 0xFF,
};

// Raster timing of the BIOS modes. The colour adapter runs every mode on the same line and
// frame length; the monochrome adapter has one mode.
struct Raster {
    uint64_t dot_hz;
    uint32_t dots_per_line, lines;
    uint32_t shown_dots, shown_lines;
    uint32_t vsync_first, vsync_lines;
};
constexpr Raster kColorRaster{14'318'180, 912, 262, 640, 200, 224, 16};
constexpr Raster kMonoRaster{16'257'000, 882, 370, 720, 350, 350, 16};

// Undriven status bits read as 1.
constexpr uint8_t kStatusUnused = 0xF0;
constexpr uint8_t kStatusNoDisplay = 0x01;  // colour: display enable off; mono: horizontal drive
constexpr uint8_t kStatusBit3 = 0x08;       // colour: vertical retrace; mono: video

void init_card(VideoCard& c, Display kind, bool present) {
    c.kind = kind;
    c.present = present;
    c.port_base = kind == Display::Color ? 0x3D0 : 0x3B0;
    c.mem_base = kind == Display::Color ? 0xB8000 : 0xB0000;
    c.mem_size = kind == Display::Color ? 0x4000 : 0x1000;
}

}  // namespace

void VideoCard::crtc_write(uint8_t reg, uint8_t value) {
    // The light pen registers are read only.
    if (reg < kCrtcPenHigh) crtc[reg] = value & kCrtcWidth[reg];
}

uint8_t VideoCard::crtc_read(uint8_t reg) const {
    // Only the cursor and light pen registers can be read; the others read as 0.
    return reg >= kCrtcCursorHigh && reg < kCrtcRegisters ? crtc[reg] : 0;
}

uint8_t VideoCard::status(uint64_t now_ns) const {
    const Raster& r = kind == Display::Color ? kColorRaster : kMonoRaster;
    const uint64_t frame_dots = uint64_t{r.dots_per_line} * r.lines;
    unsigned __int128 dots = static_cast<unsigned __int128>(now_ns) * r.dot_hz / 1'000'000'000u;
    auto in_frame = static_cast<uint32_t>(dots % frame_dots);
    uint32_t line = in_frame / r.dots_per_line, dot = in_frame % r.dots_per_line;
    bool shown = line < r.shown_lines && dot < r.shown_dots;
    uint8_t s = kStatusUnused;
    if (!shown) s |= kStatusNoDisplay;
    if (kind == Display::Color) {
        if (line >= r.vsync_first && line < r.vsync_first + r.vsync_lines) s |= kStatusBit3;
    } else if (shown && video_on()) {
        // The video signal: taken as on wherever a dot is shown.
        s |= kStatusBit3;
    }
    return s;
}

VideoAdapter::VideoAdapter(bool color_present, bool mono_present, Clock clock) : clock_(std::move(clock)) {
    init_card(color, Display::Color, color_present);
    init_card(mono, Display::Mono, mono_present);
}

void VideoAdapter::reset() {
    const bool color_present = color.present, mono_present = mono.present;
    color = VideoCard{};
    mono = VideoCard{};
    init_card(color, Display::Color, color_present);
    init_card(mono, Display::Mono, mono_present);
}

VideoCard* VideoAdapter::card_at(uint16_t crtc_port) {
    for (VideoCard* c : {&color, &mono})
        if (c->present && c->crtc_port() == crtc_port) return c;
    return nullptr;
}

const VideoCard* VideoAdapter::card_at(uint16_t crtc_port) const {
    return const_cast<VideoAdapter*>(this)->card_at(crtc_port);
}

VideoCard* VideoAdapter::card_for_port(uint16_t port) {
    for (VideoCard* c : {&color, &mono})
        if (c->present && port >= c->port_base && port < c->port_base + 0x10) return c;
    return nullptr;
}

uint8_t VideoAdapter::in8(uint16_t port) {
    VideoCard* c = card_for_port(port);
    if (!c) return 0xFF;
    unsigned reg = port - c->port_base;
    if (reg < 8) {
        // 6845 at every even (index) and odd (data) port of the first eight; the index reads nothing.
        return (reg & 1) ? c->crtc_read(c->crtc_index) : 0xFF;
    }
    if (reg == 0xA) return c->status(clock_ ? clock_() : 0);
    return 0xFF;  // mode control and colour select are write only
}

void VideoAdapter::out8(uint16_t port, uint8_t value) {
    VideoCard* c = card_for_port(port);
    if (!c) return;
    unsigned reg = port - c->port_base;
    if (reg < 8) {
        if (reg & 1)
            c->crtc_write(c->crtc_index, value);
        else
            c->crtc_index = value & 0x1F;
        return;
    }
    if (reg == 8)
        c->mode_control = value;
    else if (reg == 9 && c->kind == Display::Color)
        c->color_select = value;
    // 3DBh/3DCh (light pen latch) do nothing without a light pen.
}

}  // namespace kmqt::pc
