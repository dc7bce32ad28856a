// The monitor commands and the board's chips, each by its registers as they stand.
#include "platform/debug/monitor.h"

#include <cstdarg>
#include <cstdio>

#include "platform/bios/display.h"
#include "platform/config/faults.h"
#include "platform/debug/where.h"
#include "platform/frontend/screen_dump.h"

namespace kmqt::debug {

namespace {

// The attribute makes the compiler check each call's arguments against its format string (argument
// 1, values from argument 2). It stands on a separate declaration because GCC does not take it
// after the declarator of a definition.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // One call yields at most 511 characters: vsnprintf cuts the rest, a closing line feed
    // included. Longer texts are therefore built from several calls.
    char b[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    return b;
}

// Master first, then slave, each from one copy of its registers, so a line's values belong
// together.
std::string show_pic(pc::Machine& m) {
    std::string s;
    for (bool slave : {false, true}) {
        const pc::Pic::Registers r = m.pic.registers(slave);
        // Eight vectors follow the base: 08h prints as 08h-0Fh. The three %s make one phrase:
        // init_step 2 gives "initialising (ICW2 next)", 0 gives "ready" and two empty strings. The
        // to_string temporary lives until the whole statement ends, so its c_str() holds through
        // the call.
        s += format("%s (%s): IRR=%02X ISR=%02X IMR=%02X, vectors %02Xh-%02Xh, %s%s%s, port %s reads %s\n",
                    slave ? "slave " : "master", slave ? "A0h-A1h" : "20h-21h", r.irr, r.isr, r.imr, r.base, r.base + 7,
                    r.init_step ? "initialising (ICW" : "ready", r.init_step ? std::to_string(r.init_step).c_str() : "",
                    r.init_step ? " next)" : "", slave ? "A0h" : "20h", r.read_isr ? "ISR" : "IRR");
        if (r.auto_eoi) s += "  automatic end of interrupt\n";
        if (r.special_mask) s += "  special mask mode\n";
        if (r.level_mode) s += "  level-triggered\n";
        // Lowest 7 is the 8259A's usual order, with input 0 first, so only another value is worth
        // a line. The slave's inputs count from 8: its input 2 prints as IRQ 10.
        if (r.lowest != 7) s += format("  rotated: IRQ %u lowest\n", r.lowest + (slave ? 8u : 0u));
    }
    const uint16_t dead = m.pic.dead_lines(), ones = m.pic.stuck_ones(), zeros = m.pic.stuck_zeros();
    if (dead || ones || zeros)
        s += format("faults: lines dead %04Xh, mask bits stuck at 1 %04Xh, at 0 %04Xh (bit n: IRQ n)\n", dead, ones,
                    zeros);
    return s;
}

std::string show_pit(pc::Machine& m) {
    static const char* const kAccess[] = {"latch", "low byte", "high byte", "low then high byte"};
    std::string s;
    m.now();
    for (unsigned i = 0; i < 3; ++i) {
        const pc::Pit::ChannelRegisters c = m.pit.channel(i);
        // Masking the access mode with 3 keeps the index inside the four names. The reload value
        // has five digits because a full 8254 count is 10000h.
        s += format("channel %u (%02Xh): mode %u, %s, count %04Xh of %05Xh%s\n", i, 0x40 + i, c.mode,
                    kAccess[c.access & 3], c.count, c.reload,
                    c.latched ? format(", latched %04Xh", c.latch).c_str() : "");
    }
    s += format("timer 2's gate %s, output %s\n", m.pit.gate2() ? "high" : "low", m.pit.out(2) ? "high" : "low");
    return s;
}

// Bits 2 and 3 of port 61h work the other way round from bits 0 and 1: set, they switch the check
// off. With 0Ch both checks read "off", as do the gate and the speaker data.
std::string show_board(pc::Machine& m) {
    const uint8_t b = m.sysboard.port_b();
    return format(
        "port 61h: %02Xh (timer 2 gate %s, speaker data %s, parity check %s, channel check %s; refresh %u, "
        "OUT2 %u, latched: parity %s, channel %s)\n"
        "NMI %s, speaker %u Hz\n",
        b, (b & 0x01) ? "on" : "off", (b & 0x02) ? "on" : "off", (b & 0x04) ? "off" : "on", (b & 0x08) ? "off" : "on",
        (b >> 4) & 1, (b >> 5) & 1, (b & 0x80) ? "yes" : "no", (b & 0x40) ? "yes" : "no",
        m.sysboard.nmi_masked() ? "masked" : "let through", m.sysboard.speaker_hz());
}

std::string show_serial(pc::Machine& m) {
    std::string s;
    for (const pc::SerialPort* p : {&m.com1, &m.com2}) {
        const pc::SerialPort::Registers r = p->registers();
        // A port counts as fitted only if the machine's port table leads to this very object at
        // its base address. One that is not fitted is still listed with its registers, and marked.
        const bool fitted = m.ports.at(p->base()) == p;
        s += format(
            "COM%u (%03Xh, IRQ %u)%s: IER=%02X IIR=%02X LCR=%02X MCR=%02X LSR=%02X MSR=%02X SCR=%02X "
            "RBR=%02X, divisor %04Xh, %s\n",
            p == &m.com1 ? 1u : 2u, p->base(), p->irq(), fitted ? "" : " (not fitted)", r.ier, r.iir, r.lcr, r.mcr,
            r.lsr, r.msr, r.scratch, r.rbr, r.divisor, r.device ? "a device" : "no cable");
    }
    return s;
}

std::string show_cmos(pc::Machine& m) {
    // The mask leaves the six bits that address the 64 bytes. Bit 7 of port 70h is the NMI mask,
    // told separately from the system board's state.
    std::string s =
        format("index %02Xh (port 70h), NMI %s\n", m.rtc.index() & 0x3F, m.sysboard.nmi_masked() ? "masked" : "on");
    // Rows 00, 10, 20 and 30. The last address is 48 + 15 = 3Fh, so the cast to a byte loses
    // nothing.
    for (unsigned row = 0; row < 64; row += 16) {
        s += format("%02X:", row);
        for (unsigned i = 0; i < 16; ++i) s += format(" %02X", m.rtc.peek(static_cast<uint8_t>(row + i)));
        s += "\n";
    }
    s += format("clock %s, battery %s\n", m.rtc.running() ? "running" : "stopped",
                m.rtc.battery_dead() ? "dead" : "good");
    return s;
}

// A20 is asked of the machine and not worked out from the output port, since port 92h can gate it
// too.
std::string show_kbc(pc::Machine& m) {
    return format("command byte %02Xh, output buffer %02Xh (%s), output port %02Xh (A20 %s), port 92h %02Xh\n",
                  m.kbc.command_byte(), m.kbc.output_buffer(), m.kbc.output_full() ? "full" : "empty",
                  m.kbc.output_port(), m.a20() ? "open" : "closed", m.kbc.port92());
}

std::string show_lpt(pc::Machine& m) {
    return format("LPT1 (378h): data %02Xh, status %02Xh, control %02Xh%s%s\n", m.lpt1.data(), m.lpt1.status(),
                  m.lpt1.control(), m.lpt1.offline() ? ", off line" : "", m.lpt1.paper_out() ? ", out of paper" : "");
}

std::string show_video(pc::Machine& m) {
    std::string s;
    for (const pc::VideoCard* c : {&m.video.color, &m.video.mono}) {
        // An adapter that is absent adds nothing; with both absent the text stays empty and the
        // last line says so.
        if (!c->present) continue;
        s += format("%s (%03Xh, memory %05Xh): mode control %02Xh, CRTC index %02Xh, start %04Xh, cursor %04Xh\n",
                    c->kind == pc::Display::Color ? "colour" : "monochrome", c->port_base, c->mem_base, c->mode_control,
                    c->crtc_index, c->start_address(), c->cursor_address());
        s += "  CRTC:";
        for (uint8_t v : c->crtc) s += format(" %02X", v);
        s += "\n";
    }
    return s.empty() ? "no display adapter\n" : s;
}

std::string show_disks(pc::Machine& m) {
    return format("fixed disks: C type %u, D type %u, controller %s (no disk image: transfers are not ready)\n",
                  m.fixed_disks.types[0], m.fixed_disks.types[1], m.fixed_disks.failed ? "failing" : "good");
}

// clang-format off
const std::vector<ChipRegisters> kChips = {
    {"pic",   "the 8259A interrupt controllers",     show_pic},
    {"pit",   "the 8254 timer",                      show_pit},
    {"board", "port 61h, the NMI and the speaker",   show_board},
    {"serial", "the 16450 serial ports",             show_serial},
    {"cmos",  "the MC146818 clock and CMOS memory",  show_cmos},
    {"kbc",   "the 8042 keyboard controller",        show_kbc},
    {"lpt",   "the printer port",                    show_lpt},
    {"video", "the display adapters' 6845s",         show_video},
    {"disks", "the fixed disks",                     show_disks},
};
// clang-format on

std::string trim(const std::string& s) {
    // Only spaces are cut; tabs stay. For "  pic " the first kept character is at 2 and the last
    // at 4, so 3 characters are taken.
    const size_t a = s.find_first_not_of(' ');
    // A text that is empty or all spaces ends here: substr would throw if it were given npos as
    // its start.
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

// The table is built during static initialisation, so neither this nor a Monitor may be used from
// another file's static initialiser, which could run first.
const std::vector<ChipRegisters>& chip_table() { return kChips; }

// The order of the add() calls is the order of the help list. A chip row named like a command
// added before it would take that command's place.
Monitor::Monitor() {
    add({"screen", "", "the screen as text",
         [](pc::Machine& m, const std::string&) { return frontend::format_ansi(bios::read_screen(m), false); }});
    add({"where", "", "the instruction at CS:IP and the registers",
         [](pc::Machine& m, const std::string&) { return where_text(m, pc::where_now(m.cpu)) + "\n"; }});
    // Arguments are ignored here: "chips pic" still shows every chip, and a single one is shown by
    // the command of its own name.
    add({"chips", "", "the registers of every chip (or one: monitor pic, pit, ...)",
         [](pc::Machine& m, const std::string&) {
             std::string s;
             for (const ChipRegisters& c : kChips) s += std::string(c.name) + ": " + c.what + "\n" + c.show(m);
             return s;
         }});
    // The function pointer is copied into the closure, so the command keeps no reference to the
    // loop's row.
    for (const ChipRegisters& c : kChips)
        add({c.name, "", std::string("the registers of ") + c.what,
             [show = c.show](pc::Machine& m, const std::string&) { return show(m); }});
    add({"fault", "NAME VALUE", "inject a fault now, as the script's fault command (kmqt --help lists them)",
         [](pc::Machine& m, const std::string& args) {
             // run() has trimmed the arguments, so a space means there is a value. In
             // "printer-offline on" it is at 15: the name is what precedes it, the value "on".
             const size_t sp = args.find(' ');
             // The lambda's return type is deduced, so every return must be a std::string; a bare
             // literal here would not compile.
             if (sp == std::string::npos) return std::string("fault: give a name and a value: fault NAME VALUE\n");
             const std::string name = args.substr(0, sp), value = trim(args.substr(sp + 1));
             try {
                 // Whatever standard exception this throws becomes the command's printed text and
                 // does not leave run().
                 config::apply_fault(m, name, value);
             } catch (const std::exception& e) {
                 return std::string(e.what()) + "\n";
             }
             return "fault " + name + " " + value + "\n";
         }});
}

// Names stay unique because a known one is overwritten in its old place, which also keeps its
// position in the help list.
void Monitor::add(Command c) {
    for (Command& have : commands_)
        if (have.name == c.name) {
            have = std::move(c);
            return;
        }
    commands_.push_back(std::move(c));
}

std::string Monitor::run(pc::Machine& m, const std::string& line) const {
    const std::string text = trim(line);
    const size_t sp = text.find(' ');
    // Without a space sp is npos, and substr(0, npos) takes the whole text as the name, with no
    // arguments.
    const std::string name = text.substr(0, sp), args = sp == std::string::npos ? "" : trim(text.substr(sp + 1));
    // This is tested before the table, so a command added under the name "help" would be listed
    // but never run.
    if (name.empty() || name == "help") {
        std::string s = "monitor commands:\n";
        for (const Command& c : commands_) {
            std::string head = "  " + c.name + (c.args.empty() ? "" : " " + c.args);
            // Heads are padded to 20 characters to line up the help texts: "  pic" gets 15 spaces.
            // A longer head is not cut and pushes its text to the right.
            if (head.size() < 20) head.append(20 - head.size(), ' ');
            s += head + " " + c.help + "\n";
        }
        return s;
    }
    // The match is exact, case included.
    for (const Command& c : commands_)
        if (c.name == name) return c.run(m, args);
    return "no monitor command \"" + name + "\" (monitor help lists them)\n";
}

}  // namespace kmqt::debug
