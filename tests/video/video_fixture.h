// A machine with only its display: the adapters and INT 10h as the power-on test leaves them,
// called through the vector table as a program would, and helpers to look at the screen.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/bios/display.h"
#include "platform/bios/video_bios.h"
#include "platform/pc/frontend.h"
#include "platform/pc/machine.h"
#include "platform/pc/video_adapter.h"

namespace kmqt::test {

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, es = 0;
};

struct BellCounter final : pc::FrontEnd {
    int bells = 0;
    void poll(pc::Machine&) override {}
    bool idle(pc::Machine&, uint64_t, pc::WaitKind) override { return false; }
    void bell(pc::Machine&) override { ++bells; }
};

inline pc::Profile display_profile(bool color, bool mono, bool option_rom) {
    pc::Profile p;
    p.color_adapter = color;
    p.mono_adapter = mono;
    p.option_rom = option_rom;
    p.primary = color ? pc::Display::Color : pc::Display::Mono;
    return p;
}

class VideoRig {
public:
    explicit VideoRig(bool color = true, bool mono = false, bool option_rom = false)
        : profile(display_profile(color, mono, option_rom)) {}

    // What the power-on test leaves for the video part: every vector at an IRET (the timer ticks
    // while services take machine time), the equipment word (display bits 10 colour, 11
    // monochrome); then the video part itself.
    bool power_on() {
        static constexpr uint8_t kIret[] = {0xCF};
        const pc::FarPtr iret = m.place_rom(kIret, sizeof kIret);
        for (int n = 0; n < 256; ++n) m.set_vector(static_cast<uint8_t>(n), iret);
        m.cpu.r.ss = 0x9000;
        m.cpu.r.sp = 0xFFF0;
        set_equipment(profile.color_adapter ? 0x20 : 0x30);
        bios::video_power_on(m, profile);
        m.front = &front;
        return true;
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
        return m.int86(0x10, r).r;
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

    pc::Screen screen() { return bios::read_screen(m); }
    std::string row(int r, int from = 0, int n = pc::Screen::kCols) {
        EXPECT_LE(from + n, pc::Screen::kCols);
        pc::Screen s = screen();
        std::string out;
        for (int c = from; c < from + n && c < pc::Screen::kCols; ++c)
            out.push_back(static_cast<char>(s.cells[r][c].ch));
        return out;
    }
    uint8_t attr(int r, int c) { return screen().cells[r][c].attr; }
    uint8_t bda8(uint16_t off) const { return mem.read8(0x400u + off); }
    uint16_t bda16(uint16_t off) const { return mem.read16(0x400u + off); }

    pc::Profile profile;
    pc::Machine m{profile};
    pc::Memory& mem = m.mem;
    BellCounter front;
    bool powered = power_on();
    pc::VideoAdapter& adapter = m.video;
    int& bells = front.bells;
};

}  // namespace kmqt::test
