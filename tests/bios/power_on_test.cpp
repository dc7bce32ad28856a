// What power-on leaves behind: ROM, vector table, BIOS data area, the CMOS status byte it
// judged from the NVRAM, the profile and the faults, and the power-on screen.
#include <cstring>
#include <functional>

#include "bios_fixture.h"
#include "platform/bios/display.h"
#include "platform/config/machine_toml.h"
#include "platform/pc/cmos_layout.h"
#include "platform/pc/cmos_rtc.h"
#include "platform/pc/stop.h"

namespace kmqt::bios {

class PowerOn : public BiosTest {
protected:
    // The machine switched off, then the template's profile and its CMOS memory changed by `set`.
    void fresh(const std::function<void(pc::Profile&, pc::MemoryNvram&)>& set) {
        power_off();
        profile = pc::Profile{};
        profile.clock_start = kStart;
        nvram.bytes = pc::cmos_defaults(profile);
        set(profile, nvram);
    }
};

// Starts from the machine the fixture has brought up and compares ROM, vectors, data area and CMOS
// registers with fixed values. Tests that need other hardware change profile or nvram and call
// boot() again; whether cmos_defaults() runs before or after that change decides if the saved
// setup agrees with the hardware. The last tests reset the processor, which either ends the run
// with a MachineStop or resumes at a stored address.
TEST_F(PowerOn, RomHoldsModelDateAndResetJump) {
    EXPECT_EQ(m->mem.peek8({0xF000, 0xFFFE}), 0xFC);
    char date[9] = {};
    for (int i = 0; i < 8; ++i) date[i] = static_cast<char>(m->mem.peek8({0xF000, static_cast<uint16_t>(0xFFF5 + i)}));
    EXPECT_STREQ(date, "06/10/85");
    // A far JMP, operand low byte first: offset E05Bh, segment F000h. FFFF:0000 is where the
    // processor starts after a reset.
    const uint8_t jump[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m->mem.peek8({0xFFFF, static_cast<uint16_t>(i)}), jump[i]);
    // Linear FFFFEh is F000:FFFE, the model byte checked above, so a write that stuck would read
    // back as 00h.
    m->mem.write8(0xFFFFE, 0x00);  // ROM: writes do not stick
    EXPECT_EQ(m->mem.read8(0xFFFFE), 0xFC);
}

TEST_F(PowerOn, EveryVectorLeadsIntoRomExceptTheDataTables) {
    for (int n = 0; n < 256; ++n) {
        pc::FarPtr v = m->vector(static_cast<uint8_t>(n));
        if (n == 0x1F) {
            EXPECT_EQ(v, (pc::FarPtr{0, 0}));
        } else if (n == 0x10) {
            continue;  // the video BIOS's
        } else {
            EXPECT_EQ(v.seg, 0xF000) << std::hex << n;
        }
    }
    // Vector 1Dh points at rows of 16 video controller values, and offset 16 starts the 80-column
    // row. The register holds the total less one: 71h is 114 characters.
    pc::FarPtr params = m->vector(0x1D);
    EXPECT_EQ(params.seg, 0xF000);
    EXPECT_EQ(m->mem.peek8(params + 16), 0x71);  // 80x25 horizontal total
    EXPECT_EQ(m->vector(0x1E), (pc::FarPtr{0xF000, 0xEFC7}));
    EXPECT_EQ(m->mem.peek8({0xF000, 0xEFC7 + 4}), 0x0F);  // 15 sectors a track
}

TEST_F(PowerOn, DataAreaDescribesTheMachine) {
    struct Case {
        const char* what;
        std::function<void(pc::Profile&)> set;
        uint16_t equipment, memory;
    } cases[] = {
        {"default AT: colour, one diskette, two serial ports, one printer", [](auto&) {}, 0x4421, 640},
        {"monochrome, two diskettes, 512 KB",
         [](auto& p) {
             p.primary = pc::Display::Mono;
             p.diskette_types = {2, 4};
             p.base_kb = 512;
         },
         0x4471, 512},
        {"adapter ROM, no diskettes",
         [](auto& p) {
             p.option_rom = true, p.diskette_types = {0, 0};
         },
         0x4400, 640},
        {"COM2 alone: listed first",
         [](auto& p) {
             p.serial_ports = {false, true};
         },
         0x4221, 640},
        {"no serial ports",
         [](auto& p) {
             p.serial_ports = {false, false};
         },
         0x4021, 640},
    };
    for (const Case& c : cases) {
        power_off();
        profile = pc::Profile{};
        profile.clock_start = kStart;
        c.set(profile);
        nvram.bytes = pc::cmos_defaults(profile);
        boot();
        EXPECT_EQ(bda16(pc::bda::kEquipment), c.equipment) << c.what;
        EXPECT_EQ(bda16(pc::bda::kMemoryKb), c.memory) << c.what;
        EXPECT_EQ(cmos(0x0E), 0x00) << c.what;
    }
    EXPECT_EQ(bda16(pc::bda::kLpt1), 0x378);
    EXPECT_EQ(bda16(pc::bda::kLpt1 + 2), 0x000);
    EXPECT_EQ(bda16(pc::bda::kCom1), 0x000);  // the last machine has none
    EXPECT_EQ(m->mem.peek8(pc::bda::at(pc::bda::kComTimeout)), 0x01);
    EXPECT_EQ(bda16(pc::bda::kKbdStart), 0x1E);
    EXPECT_EQ(bda16(pc::bda::kKbdEnd), 0x3E);
    EXPECT_EQ(bda16(pc::bda::kKbdHead), 0x1E);
    EXPECT_EQ(bda16(pc::bda::kKbdTail), 0x1E);
    EXPECT_EQ(m->mem.peek8(pc::bda::at(pc::bda::kLptTimeout)), 0x14);
    EXPECT_EQ(bda16(pc::bda::kResetFlag), 0);
}

// The ports that answer are listed in the order the AT looks for them; a port cut off the bus
// is not found.
TEST_F(PowerOn, SerialPortsAreFoundAtTheirPorts) {
    EXPECT_EQ(bda16(pc::bda::kCom1), 0x3F8);
    EXPECT_EQ(bda16(pc::bda::kCom1 + 2), 0x2F8);
    EXPECT_EQ(bda16(pc::bda::kCom1 + 4), 0x000);
    power_off();
    profile.serial_ports = {false, true};
    boot();
    EXPECT_EQ(bda16(pc::bda::kCom1), 0x2F8);
    EXPECT_EQ(bda16(pc::bda::kCom1 + 2), 0x000);
}

// The test ends with the parity and I/O channel checks on and the NMI let through.
TEST_F(PowerOn, LeavesTheChecksAndTheNmiEnabled) {
    EXPECT_FALSE(m->sysboard.nmi_masked());
    EXPECT_EQ(m->port_in(0x61) & 0x0F, 0x00);
}

// Multiplying first keeps the fraction of the tick rate: 677828 ticks, where 18 whole ticks a
// second would give 670140. The product needs 64 bits, hence the ull.
TEST_F(PowerOn, TickCountStartsFromTheClock) {
    // 10:20:30 is 37230 seconds after midnight, at 1193182/65536 ticks a second.
    EXPECT_EQ(m->mem.read32(pc::bda::at(pc::bda::kTicks).lin()), 37230ull * 1193182 / 65536);
}

TEST_F(PowerOn, StatusByteJudgesNvramHardwareAndFaults) {
    struct Case {
        const char* what;
        std::function<void(pc::Profile&, pc::MemoryNvram&)> set;
        uint8_t status;
    } cases[] = {
        {"set up as the profile", [](auto&, auto&) {}, 0x00},
        {"no saved memory", [](auto&, auto& n) { n.bytes.reset(); }, 0xC4},
        {"battery dead",
         [](auto& p, auto&) {
             p.faults = {{"cmos-battery-dead", "on"}};
         },
         0xC4},
        {"clock stopped",
         [](auto& p, auto&) {
             p.faults = {{"clock-stopped", "on"}};
         },
         0x04},
        {"fixed disk failure",
         [](auto& p, auto&) {
             p.faults = {{"fixed-disk-failure", "on"}};
         },
         0x08},
        {"memory taken out", [](auto& p, auto&) { p.base_kb = 512; }, 0x10},
        {"expansion memory added", [](auto& p, auto&) { p.expansion_kb = 1024; }, 0x10},
        {"display switched to monochrome", [](auto& p, auto&) { p.primary = pc::Display::Mono; }, 0x20},
        {"checksum broken", [](auto&, auto& n) { (*n.bytes)[0x2F] ^= 0xFF; }, 0x40},
    };
    for (const Case& c : cases) {
        fresh(c.set);
        boot();
        EXPECT_EQ(cmos(0x0E), c.status) << c.what;
    }
}

TEST_F(PowerOn, LostMemoryStaysUnsetUntilTheSetupSavesIt) {
    nvram.bytes.reset();
    boot();
    EXPECT_EQ(cmos(0x0E), 0xC4);
    boot();  // the cleared memory was kept: now it only disagrees with the machine
    // The power and checksum bits are gone; 34h is 20h + 10h + 04h: configuration and memory size
    // disagree and the clock is still unset.
    EXPECT_EQ(cmos(0x0E), 0x34);
}

TEST_F(PowerOn, MeasuredExpansionMemoryGoesToRegisters30hAnd31h) {
    profile.expansion_kb = 2048;
    boot();
    // 2048 KB is 0800h, stored low byte first.
    EXPECT_EQ(cmos(0x30), 0x00);
    EXPECT_EQ(cmos(0x31), 0x08);
    EXPECT_EQ(cmos(0x0E), 0x10);  // the configuration still says none
}

namespace {

std::string row_text(pc::Machine& m, int row) {
    const pc::Screen s = read_screen(m);
    std::string text;
    for (const pc::Cell& c : s.cells[static_cast<size_t>(row)]) text += static_cast<char>(c.ch ? c.ch : ' ');
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

constexpr uint16_t kF1 = 0x3B00, kEnter = 0x1C0D, kLetterX = 0x2D78;

}  // namespace

TEST_F(PowerOn, ScreenShowsTheCountAndTheErrorsThenWaitsForF1Only) {
    struct Case {
        const char* what;
        std::function<void(pc::Profile&, pc::MemoryNvram&)> set;
        bool warm;
        std::vector<std::string> rows;  // from row 0; the prompt follows when there are errors
    } cases[] = {
        {"nothing wrong: the count alone", [](auto&, auto&) {}, false, {"00640 KB OK"}},
        {"a warm start skips the count", [](auto&, auto&) {}, true, {}},
        {"memory lost: 161 alone",
         [](auto&, auto& n) { n.bytes.reset(); },
         false,
         {"00640 KB OK", "161-System Options Not Set-(Run SETUP)"}},
        {"expansion memory counted, its size not configured",
         [](auto& p, auto&) { p.expansion_kb = 15360; },
         false,
         {"16000 KB OK", "164-Memory Size Error-(Run SETUP)"}},
        {"clock stopped and the controller failing, after a warm reset",
         [](auto& p, auto&) {
             p.faults = {{"clock-stopped", "on"}, {"fixed-disk-failure", "on"}};
         },
         true,
         {"163-Time & Date Not Set-(Run SETUP)", "1782-Disk Controller Failure"}},
        {"a PC/XT's model byte: no AT messages",
         [](auto& p, auto& n) { p.model = 0xFE, n.bytes.reset(); },
         false,
         {"00640 KB OK"}},
    };
    for (const Case& c : cases) {
        fresh(c.set);
        const bool errors = c.rows.size() > (c.warm ? 0u : 1u);
        // Enter and a letter do not end the wait; F1 does, and what follows stays untyped.
        front.keys.clear();
        front.type_keys({kEnter, kLetterX, kF1, kLetterX});
        boot({true, c.warm});
        for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(row_text(*m, static_cast<int>(r)), c.rows[r]) << c.what;
        const int prompt = static_cast<int>(c.rows.size());
        EXPECT_EQ(row_text(*m, prompt), errors ? "(RESUME = \"F1\" KEY)" : "") << c.what;
        EXPECT_EQ(front.keys.size(), errors ? 1u : 4u) << c.what;
        EXPECT_EQ(m->cpu.r.ss, kStackSeg) << c.what;  // the caller's stack as it was
    }
}

TEST_F(PowerOn, BadFaultInTheProfileIsAProfileError) {
    profile.faults = {{"printer-offline", "sometimes"}};
    EXPECT_THROW(boot(), config::ProfileError);
}

TEST_F(PowerOn, ResetEntryEndsTheRunWarmOrCold) {
    for (bool warm : {false, true}) {
        m->mem.poke16(pc::bda::at(pc::bda::kResetFlag), warm ? 0x1234 : 0);
        try {
            m->cpu.r.cs = 0xFFFF;
            m->cpu.r.ip = 0;
            m->run_guest();
            // Reached only if run_guest() returns, which means the reset did not end the run.
            ADD_FAILURE() << "no reset";
        } catch (const pc::MachineStop& s) {
            EXPECT_EQ(s.kind, pc::MachineStop::Kind::Reset);
            EXPECT_EQ(s.warm, warm);
        }
    }
}

TEST_F(PowerOn, KeyboardControllerResetFromHostCodeEndsTheRunWarmOrCold) {
    // The chip only resets the processor; the BIOS's reset entry reads the flag.
    for (bool warm : {false, true}) {
        m->mem.poke16(pc::bda::at(pc::bda::kResetFlag), warm ? pc::bda::kWarmStart : 0);
        try {
            m->port_out(0x64, 0xFE);
            m->stall(1);
            ADD_FAILURE() << "no reset";
        } catch (const pc::MachineStop& s) {
            EXPECT_EQ(s.kind, pc::MachineStop::Kind::Reset);
            EXPECT_EQ(s.warm, warm);
        }
    }
}

TEST_F(PowerOn, ShutdownCodeResumesThroughTheResetPointer) {
    // A processor reset through the keyboard controller with shutdown code 0Ah comes back at
    // 0040:0067, here the stop stub, so the guest call simply ends.
    m->rtc.write(pc::cmos::kShutdown, 0x0A);
    m->mem.poke16(pc::bda::at(pc::bda::kResetPointer), 0x0000);
    m->mem.poke16(pc::bda::at(pc::bda::kResetPointer + 2), 0xF000);
    run_code({0xB0, 0xFE, 0xE6, 0x64, 0x90, 0x90, 0xF4});  // MOV AL,FEh; OUT 64h,AL; NOP; NOP; HLT
    EXPECT_EQ(m->cpu.r.cs, 0xF000);
    // The shutdown code is cleared once used. That is why the same guest bytes, run again below,
    // take the ordinary reset path and throw.
    EXPECT_EQ(m->rtc.read(pc::cmos::kShutdown), 0x00);
    // Without a shutdown code the same reset ends the run.
    EXPECT_THROW(run_code({0xB0, 0xFE, 0xE6, 0x64, 0x90, 0x90, 0xF4}), pc::MachineStop);
}

}  // namespace kmqt::bios
