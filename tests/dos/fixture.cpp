// The DOS test machine: BIOS stand-ins as host-call stubs, DOS booted over temporary folders.
#include "fixture.h"

#include <stdlib.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/dos/dos.h"
#include "platform/frontend/script.h"
#include "support/typist.h"

namespace kmqt::test {

namespace fs = std::filesystem;

namespace {

// Builds a PC whose BIOS is a handful of C++ lambdas, so that a test can drive DOS and look at
// both sides of it. The constructor makes the drive folders, points every vector at a bare IRET,
// replaces four of them through this helper, and only then boots DOS and starts the program. The
// lambdas share the fixture's fields: a test fills the key queue or sets the printer and clock
// fields, calls DOS, then reads what was shown, printed or stored. They hold the fixture's
// address, so it must stay where it was built.
void stub(pc::Machine& m, uint8_t n, const char* name, pc::Machine::Handler h) {
    m.set_vector(n, m.interrupt_stub(m.add_host_call(name, std::move(h))));
}

}  // namespace

DosMachine::DosMachine() {
    root = folder.path();
    for (char d : {'a', 'b', 'c'}) fs::create_directory(root / std::string(1, d));
    for (int d = 0; d < 3; ++d)
        profile.drives[static_cast<size_t>(d)] = root / std::string(1, static_cast<char>('a' + d));
    profile.program_path = "A:\\KMQT.EXE";
    profile.program_args = {"d", "x"};

    m = std::make_unique<pc::Machine>(profile);
    pc::set_current(m.get());
    m->ports.out8(0x21, 0xFF);  // no hardware interrupts: these tests run no BIOS
    m->ports.out8(0xA1, 0xFF);
    m->cpu.r.ss = 0x0030;
    m->cpu.r.sp = 0x0100;
    pc::FarPtr iret = m->place_rom(reinterpret_cast<const uint8_t*>("\xCF"), 1);
    for (int v = 0; v < 256; ++v) m->set_vector(static_cast<uint8_t>(v), iret);
    // The BIOS data word at 0040:0013, the size of conventional memory in KB.
    m->mem.write16(0x413, 640);

    stub(*m, 0x10, "test video", [this](pc::Machine& mm) {
        cpu::Registers& r = mm.cpu.r;
        switch (r.ah()) {
            case 0x0E: {
                uint8_t c = r.al();
                // Control bytes are recorded too, so a test sees CR, LF, backspace and bell in the
                // text.
                teletype.push_back(static_cast<char>(c));
                if (c == 0x0D)
                    col = 0;
                else if (c == 0x0A)
                    ++row;
                else if (c == 0x08)
                    col = col > 0 ? col - 1 : 0;
                else if (c == 0x07)
                    ++beeps;
                else if (++col == 80)
                    col = 0, ++row;
                break;
            }
            case 0x03:
                r.dh() = static_cast<uint8_t>(row);
                r.dl() = static_cast<uint8_t>(col);
                break;
            case 0x02:
                row = r.dh();
                col = r.dl();
                break;
            default: break;
        }
    });
    stub(*m, 0x16, "test keyboard", [this](pc::Machine& mm) {
        cpu::Registers& r = mm.cpu.r;
        if (r.ah() == 0x00 || r.ah() == 0x10) {
            // Nothing can type while the handler runs, so waiting as a BIOS does would hang the
            // test.
            if (keys.empty()) throw std::runtime_error("the test typed no more keys");
            r.ax = keys.front();
            keys.pop_front();
        } else if (r.ah() == 0x01 || r.ah() == 0x11) {
            // A peek leaves the key queued for the next read; the zero flag tells the caller that
            // none is waiting.
            if (!keys.empty()) r.ax = keys.front();
            mm.set_return_zero(keys.empty());
        } else {
            r.al() = 0;
        }
    });
    stub(*m, 0x17, "test printer", [this](pc::Machine& mm) {
        cpu::Registers& r = mm.cpu.r;
        // Out of paper (20h), I/O error (08h) or timeout (01h) keeps the character from being
        // printed. The default 90h has none of these bits, so it prints.
        if (r.ah() == 0x00 && !(printer_status & 0x29)) printed.push_back(static_cast<char>(r.al()));
        r.ah() = printer_status;
    });
    stub(*m, 0x1A, "test clock", [this](pc::Machine& mm) {
        cpu::Registers& r = mm.cpu.r;
        bool ok = true;
        switch (r.ah()) {
            case 0x00:
                // The 32-bit count is split: 12345h gives CX = 1 and DX = 2345h. AL = 0 says that
                // no midnight has passed.
                r.cx = static_cast<uint16_t>(ticks >> 16);
                r.dx = static_cast<uint16_t>(ticks);
                r.al() = 0;
                break;
            case 0x01: ticks = (uint32_t{r.cx} << 16) | r.dx; break;
            case 0x02:
                // A stopped clock still loads the registers; only the carry flag tells the caller
                // not to use them.
                ok = rtc_running;
                r.ch() = rtc_time[0];
                r.cl() = rtc_time[1];
                r.dh() = rtc_time[2];
                break;
            case 0x03:
                rtc_time[0] = r.ch();
                rtc_time[1] = r.cl();
                rtc_time[2] = r.dh();
                break;
            case 0x04:
                ok = rtc_running;
                r.ch() = rtc_date[0];
                r.cl() = rtc_date[1];
                r.dh() = rtc_date[2];
                r.dl() = rtc_date[3];
                break;
            case 0x05:
                rtc_date[0] = r.ch();
                rtc_date[1] = r.cl();
                rtc_date[2] = r.dh();
                rtc_date[3] = r.dl();
                break;
            default: break;
        }
        mm.set_return_carry(!ok);
    });

    // Boot installs the INT 21h vector, so it has to follow the loop that resets them all.
    dos::boot(*m, profile);
    argv = dos::start_program(*m, profile);
    // DS as the started program has it, the default segment for dos() and text().
    data = m->cpu.r.ds;
}

DosMachine::~DosMachine() {
    m.reset();
    // Cleared last, so that no later code finds a machine that is gone.
    pc::set_current(nullptr);
}

// Takes upper case only: 'B' gives the folder "b".
fs::path DosMachine::drive(char letter) const { return root / std::string(1, static_cast<char>(letter - 'A' + 'a')); }

void DosMachine::write_host(const fs::path& p, const std::string& bytes) const {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// A file that can't be opened reads as an empty string.
std::string DosMachine::read_host(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

pc::Machine::CallResult DosMachine::dos(cpu::Registers r) {
    // Zero counts as not set, so a test can't pass segment 0 this way.
    if (r.ds == 0) r.ds = data;
    if (r.es == 0) r.es = data;
    return m->int86(0x21, r);
}

pc::FarPtr DosMachine::text(uint16_t offset, const std::string& s) {
    m->mem.poke_string({data, offset}, s);
    return {data, offset};
}

void DosMachine::type(const std::string& chars) {
    for (char c : chars) {
        const std::optional<uint16_t> key = testing::key_typing(c);
        // The keys of the characters before the bad one are already queued.
        if (!key) throw std::invalid_argument(std::string("no key types ") + frontend::printable({&c, 1}));
        keys.push_back(*key);
    }
}

}  // namespace kmqt::test
