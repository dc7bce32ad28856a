// A display without a CPU: memory, the adapters and the video services, called with registers
// as INT 10h would be, and helpers to look at what the display shows.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/bios/video_bios.h"
#include "platform/pc/memory.h"
#include "platform/pc/video_adapter.h"

namespace kmqt::test {

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, es = 0;
};

class VideoRig {
public:
    explicit VideoRig(bool color = true, bool mono = false, bool option_rom = false)
        : adapter(color, mono, [this] { return now; }), v{mem, adapter, [this] { ++bells; }} {
        profile.color_adapter = color;
        profile.mono_adapter = mono;
        profile.option_rom = option_rom;
        profile.primary = color ? pc::Display::Color : pc::Display::Mono;
        mem.map_ram(0, 640 * 1024);
        bios::video_memory_map(mem, profile);
        set_equipment(color ? 0x20 : 0x30);
        int10({static_cast<uint16_t>(color ? 0x0003 : 0x0007)});
    }

    void set_equipment(uint16_t display_bits) { mem.write16(0x410, static_cast<uint16_t>(0x0001 | display_bits)); }

    cpu::Registers int10(Regs in) {
        cpu::Registers r{};
        r.ax = in.ax;
        r.bx = in.bx;
        r.cx = in.cx;
        r.dx = in.dx;
        r.bp = in.bp;
        r.es = in.es;
        bios::video_service(v, r);
        return r;
    }
    // The shell's primitives, as they call the BIOS.
    void go(int row, int col) { int10({0x0200, 0, 0, static_cast<uint16_t>(row << 8 | col)}); }
    void cell(uint8_t ch, uint8_t attr) { int10({static_cast<uint16_t>(0x0900 | ch), attr, 1}); }
    void tty(const std::string& s) {
        for (char c : s) int10({static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)), 0x0007});
    }
    std::pair<int, int> cursor() {
        cpu::Registers r = int10({0x0300});
        return {r.dx >> 8, r.dx & 0xFF};
    }

    pc::Screen screen() const { return pc::render_screen(mem, adapter); }
    std::string row(int r, int from = 0, int n = pc::Screen::kCols) const {
        EXPECT_LE(from + n, pc::Screen::kCols);
        pc::Screen s = screen();
        std::string out;
        for (int c = from; c < from + n && c < pc::Screen::kCols; ++c) out.push_back(static_cast<char>(s.cells[r][c].ch));
        return out;
    }
    uint8_t attr(int r, int c) const { return screen().cells[r][c].attr; }
    uint8_t bda8(uint16_t off) const { return mem.read8(0x400u + off); }
    uint16_t bda16(uint16_t off) const { return mem.read16(0x400u + off); }

    pc::Profile profile;
    pc::Memory mem;
    uint64_t now = 0;
    pc::VideoAdapter adapter;
    int bells = 0;
    bios::VideoBios v;
};

}  // namespace kmqt::test
