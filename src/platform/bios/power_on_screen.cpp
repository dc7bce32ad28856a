// The power-on screen: the memory count and the report, written with INT 10h, and the wait for
// F1 through INT 16h, on the power-on test's own stack.
#include "platform/bios/power_on_screen.h"

#include <algorithm>
#include <cstdio>

namespace kmqt::bios {

namespace {

// The bootstrap's stack, below where a boot sector goes, which nothing uses yet.
constexpr uint16_t kStackSeg = 0x0000, kStackTop = 0x7C00;
constexpr uint8_t kNormal = 0x07;
constexpr uint32_t kBlockKb = 64;

void set_cursor(pc::Machine& m, uint8_t row, uint8_t col) {
    cpu::Registers r{};
    r.ah() = 0x02;
    r.dh() = row;
    r.dl() = col;
    m.int86(0x10, r);
}

void put_text(pc::Machine& m, std::string_view text) {
    for (char c : text) {
        cpu::Registers r{};
        r.ah() = 0x0E;
        r.al() = static_cast<uint8_t>(c);
        r.bl() = kNormal;
        m.int86(0x10, r);
    }
}

std::string count_text(uint32_t kb) {
    char text[16];
    std::snprintf(text, sizeof text, "%05u KB", static_cast<unsigned>(kb));
    return text;
}

// The count rises block by block as the test goes through memory. In a run someone watches
// (host time) each block takes the test's time; a headless run's virtual clock does not stand
// still for it, so its times are those of a machine without the test.
void count_memory(pc::Machine& m, uint32_t memory_kb) {
    const bool watched = m.config().time == pc::TimeMode::Host;
    const uint64_t block_ns = kCountCyclesPerBlock * 1'000'000'000ull / m.config().cpu_hz;
    for (uint32_t kb = std::min(kBlockKb, memory_kb);; kb = std::min(kb + kBlockKb, memory_kb)) {
        if (watched) m.stall(block_ns);
        set_cursor(m, 0, 0);
        put_text(m, count_text(kb));
        if (kb == memory_kb) break;
    }
    put_text(m, " OK\r\n");
}

void wait_for_f1(pc::Machine& m) {
    for (;;) {
        cpu::Registers r{};
        r.ah() = 0x00;
        if (m.int86(0x16, r).r.ah() == kResumeScanCode) return;
    }
}

}  // namespace

void PowerOnReport::add(std::string_view code, std::string_view text) {
    lines_.push_back(std::string(code) + "-" + std::string(text));
}

void show_power_on_screen(pc::Machine& m, uint32_t memory_kb, bool warm, const PowerOnReport& report) {
    const uint16_t ss = m.cpu.r.ss, sp = m.cpu.r.sp;
    m.cpu.r.ss = kStackSeg;
    m.cpu.r.sp = kStackTop;
    set_cursor(m, 0, 0);
    if (!warm) count_memory(m, memory_kb);
    for (const std::string& line : report.lines()) {
        put_text(m, line);
        put_text(m, "\r\n");
    }
    if (!report.empty()) {
        put_text(m, kResumePrompt);
        put_text(m, "\r\n");
        wait_for_f1(m);
    }
    m.cpu.r.ss = ss;
    m.cpu.r.sp = sp;
}

}  // namespace kmqt::bios
