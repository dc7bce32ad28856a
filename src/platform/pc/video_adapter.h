// The display adapters of the PC/AT: the colour graphics adapter (ports 3D0h-3DFh, memory at
// B800h) and the monochrome display adapter (ports 3B0h-3BBh, memory at B000h), each a 6845
// CRTC with its mode control and status registers. Knows nothing of the BIOS.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "platform/pc/io.h"
#include "platform/pc/profile.h"
#include "platform/pc/screen.h"

namespace kmqt::pc {

class Memory;

// 6845 register numbers.
enum CrtcReg : uint8_t {
    kCrtcHorizontalTotal = 0,
    kCrtcHorizontalDisplayed = 1,  // characters per row
    kCrtcVerticalDisplayed = 6,    // character rows
    kCrtcMaxScanLine = 9,
    kCrtcCursorStart = 10,  // bits 6-5 = 01: no cursor; bits 4-0: first scan line
    kCrtcCursorEnd = 11,
    kCrtcStartHigh = 12,  // start address, in words (write only)
    kCrtcStartLow = 13,
    kCrtcCursorHigh = 14,  // cursor address, in words
    kCrtcCursorLow = 15,
    kCrtcPenHigh = 16,  // light pen (read only)
    kCrtcPenLow = 17,
    kCrtcRegisters = 18,
};

// Mode control register (3D8h, 3B8h) bits.
enum ModeControl : uint8_t {
    kModeHighResText = 0x01,  // 80 columns (required on the monochrome adapter)
    kModeGraphics = 0x02,     // colour adapter: all points addressable
    kModeNoBurst = 0x04,      // colour adapter: black and white
    kModeVideoOn = 0x08,
    kModeHighResGraphics = 0x10,  // colour adapter: 640 x 200
    kModeBlink = 0x20,            // attribute bit 7 blinks; clear: bright background
};

// One adapter: its CRTC, its registers and where its memory is. Each adapter decodes only its
// own memory (16 KB colour, 4 KB monochrome); the CRTC's addresses wrap inside it.
struct VideoCard {
    Display kind = Display::Color;
    bool present = false;
    uint16_t port_base = 0;  // 3D0h or 3B0h; the CRTC answers at port_base + 4 and + 5
    uint32_t mem_base = 0;   // B8000h or B0000h
    uint32_t mem_size = 0;   // 4000h or 1000h
    uint8_t crtc_index = 0;
    std::array<uint8_t, kCrtcRegisters> crtc{};
    uint8_t mode_control = 0;  // as last written
    uint8_t color_select = 0;  // 3D9h, colour adapter only

    uint16_t crtc_port() const { return static_cast<uint16_t>(port_base + 4); }
    void crtc_write(uint8_t reg, uint8_t value);
    uint8_t crtc_read(uint8_t reg) const;
    uint16_t start_address() const { return static_cast<uint16_t>((crtc[kCrtcStartHigh] << 8) | crtc[kCrtcStartLow]); }
    uint16_t cursor_address() const {
        return static_cast<uint16_t>((crtc[kCrtcCursorHigh] << 8) | crtc[kCrtcCursorLow]);
    }
    bool graphics() const { return kind == Display::Color && (mode_control & kModeGraphics); }
    bool video_on() const { return mode_control & kModeVideoOn; }
    bool blink() const { return mode_control & kModeBlink; }
    // The status register (3DAh, 3BAh) at machine time `now_ns`.
    uint8_t status(uint64_t now_ns) const;
};

// Both adapter slots of the machine, one port-map device; an absent adapter answers nothing.
class VideoAdapter final : public IoDevice {
public:
    using Clock = std::function<uint64_t()>;  // machine time in nanoseconds

    VideoAdapter(bool color_present, bool mono_present, Clock clock);
    // The registers as at power-on; the adapters fitted stay.
    void reset();

    VideoCard color;
    VideoCard mono;

    VideoCard& card(Display d) { return d == Display::Color ? color : mono; }
    const VideoCard& card(Display d) const { return d == Display::Color ? color : mono; }
    // The present adapter whose CRTC answers at `crtc_port` (3D4h or 3B4h), else null.
    VideoCard* card_at(uint16_t crtc_port);
    const VideoCard* card_at(uint16_t crtc_port) const;

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

private:
    VideoCard* card_for_port(uint16_t port);
    Clock clock_;
};

// What the display of `card` shows, rendered from its memory, CRTC and mode control (the BIOS
// mode is left for the caller to fill in); blank without a card. Allocates nothing.
Screen render_screen(const Memory& mem, const VideoCard* card);

}  // namespace kmqt::pc
