// Installing DOS on a started machine (its vectors, drives, memory arena and standard handles)
// and loading "the program": its PSP, data segment, stack and the runtime's own scratch.
#include <algorithm>
#include <string>

#include "platform/dos/crt_state.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_state.h"
#include "platform/pc/bda.h"
#include "platform/pc/stop.h"

namespace kmqt::dos {

namespace {

constexpr uint16_t kPspParas = 0x10;
constexpr uint16_t kScratchParas = crt::kScratchBytes / 16;
constexpr uint16_t kDataParas = crt::kStackTop / 16;

void install(pc::Machine& m, uint8_t n, const char* name, pc::Machine::Handler h) {
    pc::FarPtr at = m.interrupt_stub(m.add_host_call(name, std::move(h)));
    m.set_vector(n, at);
    state(m).stubs.emplace_back(n, at);
}

// The stubs are made once per machine; a restart only points the vectors at them again.
void install_vectors(pc::Machine& m) {
    if (!state(m).stubs.empty()) {
        for (auto [n, at] : state(m).stubs) m.set_vector(n, at);
        return;
    }
    install(m, 0x21, "dos int 21h", int21_handler());
    install(m, 0x20, "dos int 20h", [](pc::Machine& mm) { end_program(mm); });
    install(m, 0x22, "dos int 22h", [](pc::Machine& mm) { end_program(mm); });
    install(m, 0x27, "dos int 27h", [](pc::Machine& mm) { end_program(mm); });
    // Ctrl-C: the default handler returns, and the interrupted input goes on.
    install(m, 0x23, "dos int 23h", [](pc::Machine&) {});
    // Critical errors never prompt: the default answer is "fail".
    install(m, 0x24, "dos int 24h", [](pc::Machine& mm) { mm.cpu.r.al() = 3; });
    // Absolute disk reads and writes: there are no sectors behind these drives. These return
    // with RETF and leave the flags on the stack, as DOS does.
    for (uint8_t n : {uint8_t{0x25}, uint8_t{0x26}}) {
        uint16_t call = m.add_host_call(n == 0x25 ? "dos int 25h" : "dos int 26h", [](pc::Machine& mm) {
            uint16_t flags = mm.mem.peek16({mm.cpu.r.ss, static_cast<uint16_t>(mm.cpu.r.sp + 4)});
            mm.cpu.set_flags(static_cast<uint16_t>(flags | cpu::kCF));
            mm.cpu.r.ax = 0x8002;  // attachment failed to respond, drive not ready
        });
        pc::FarPtr at = m.far_stub(call);
        m.set_vector(n, at);
        state(m).stubs.emplace_back(n, at);
    }
    install(m, 0x28, "dos int 28h", [](pc::Machine&) {});
    install(m, 0x29, "dos int 29h", [](pc::Machine& mm) {
        cpu::Registers r{};
        r.ah() = 0x0E;
        r.al() = mm.cpu.r.al();
        r.bx = 0x0007;
        call_int(mm, 0x10, r);
    });
    install(m, 0x2F, "dos int 2Fh", [](pc::Machine&) {});
}

void write_psp(pc::Machine& m, uint16_t psp, uint16_t env, const std::vector<std::string>& args) {
    pc::Memory& mem = m.mem;
    mem.fill(pc::linear(psp, 0), 0, 0x100);
    mem.poke16({psp, 0x00}, 0x20CD);  // INT 20h
    mem.poke16({psp, 0x02}, state(m).mem_top);
    for (uint8_t i = 0; i < 3; ++i) {
        pc::FarPtr v = m.vector(static_cast<uint8_t>(0x22 + i));
        mem.poke16({psp, static_cast<uint16_t>(0x0A + 4 * i)}, v.off);
        mem.poke16({psp, static_cast<uint16_t>(0x0C + 4 * i)}, v.seg);
    }
    mem.poke16({psp, 0x16}, psp);  // its own parent: there is no shell
    static constexpr uint8_t kJft[5] = {0x01, 0x01, 0x01, 0x00, 0x02};
    for (uint16_t i = 0; i < kHandles; ++i) mem.poke8({psp, static_cast<uint16_t>(0x18 + i)}, i < 5 ? kJft[i] : 0xFF);
    mem.poke16({psp, 0x2C}, env);
    mem.poke16({psp, 0x32}, kHandles);
    mem.poke16({psp, 0x34}, 0x18);
    mem.poke16({psp, 0x36}, psp);
    mem.poke8({psp, 0x50}, 0xCD);  // INT 21h; RETF
    mem.poke8({psp, 0x51}, 0x21);
    mem.poke8({psp, 0x52}, 0xCB);
    for (uint16_t fcb : {uint16_t{0x5C}, uint16_t{0x6C}})
        for (uint16_t i = 1; i <= 11; ++i) mem.poke8({psp, static_cast<uint16_t>(fcb + i)}, ' ');
    // The command tail: what follows the program name, at most 126 characters, then CR.
    std::string tail;
    for (size_t i = 1; i < args.size(); ++i) tail += " " + args[i];
    if (tail.size() > 126) tail.resize(126);
    mem.poke8({psp, 0x80}, static_cast<uint8_t>(tail.size()));
    for (size_t i = 0; i < tail.size(); ++i)
        mem.poke8({psp, static_cast<uint16_t>(0x81 + i)}, static_cast<uint8_t>(tail[i]));
    mem.poke8({psp, static_cast<uint16_t>(0x81 + tail.size())}, 0x0D);
}

uint16_t must_alloc(pc::Machine& m, uint16_t paras) {
    uint16_t error = 0, largest = 0;
    uint16_t seg = arena_alloc(m, paras, kDosOwner, error, largest);
    if (!seg) throw pc::MachineStop(pc::MachineStop::Kind::Fault, "not enough memory to start the program");
    return seg;
}

}  // namespace

void boot(pc::Machine& m, const pc::Profile& profile) {
    if (!m.dos) m.dos = std::make_unique<DosState>();
    DosState& st = state(m);
    auto stubs = std::move(st.stubs);
    st = DosState{};
    st.stubs = std::move(stubs);
    for (size_t d = 0; d < st.drives.size(); ++d) {
        st.drives[d].root = profile.drives[d];
        st.drives[d].read_only = profile.drive_read_only[d];
        st.drives[d].size = profile.drive_bytes;
    }
    st.handles[0] = std::make_shared<OpenFile>();
    st.handles[0]->device = DeviceKind::Con;
    st.handles[0]->access = 2;
    st.handles[1] = st.handles[2] = st.handles[0];
    st.handles[3] = std::make_shared<OpenFile>();
    st.handles[3]->device = DeviceKind::Aux;
    st.handles[3]->access = 2;
    st.handles[4] = std::make_shared<OpenFile>();
    st.handles[4]->device = DeviceKind::Prn;
    st.handles[4]->access = 1;

    uint32_t kb = m.mem.peek16(pc::bda::at(pc::bda::kMemoryKb));
    if (kb == 0 || kb > 640) kb = std::min<uint32_t>(profile.base_kb, 640);
    arena_init(m, static_cast<uint16_t>(kb * 64));
    install_vectors(m);
}

std::vector<std::string> start_program(pc::Machine& m, const pc::Profile& profile) {
    DosState& st = state(m);
    std::vector<std::string> argv{profile.program_path};
    argv.insert(argv.end(), profile.program_args.begin(), profile.program_args.end());

    // The environment: no variables, then the count 1 and the program's path, as DOS 3 has it.
    std::string path = profile.program_path.substr(0, 127);
    uint16_t env_bytes = static_cast<uint16_t>(3 + path.size() + 1);
    uint16_t env = must_alloc(m, static_cast<uint16_t>((env_bytes + 15) / 16));
    uint16_t psp = must_alloc(m, kPspParas + kScratchParas + kDataParas);
    arena_set_owner(m, env, psp);
    arena_set_owner(m, psp, psp);
    m.mem.fill(pc::linear(env, 0), 0, env_bytes);
    m.mem.poke16({env, 1}, 1);
    m.mem.poke_string({env, 3}, path);

    st.psp = psp;
    write_psp(m, psp, env, argv);
    st.dta = {psp, 0x80};

    uint16_t scratch = static_cast<uint16_t>(psp + kPspParas);
    uint16_t data = static_cast<uint16_t>(scratch + kScratchParas);
    m.mem.fill(pc::linear(scratch, 0), 0, (kScratchParas + kDataParas) * 16u);
    cpu::Registers& r = m.cpu.r;
    r.ss = r.ds = r.es = data;
    r.sp = crt::kStackTop;
    r.cs = psp;
    r.ip = 0x0100;
    crt::start(m, data, {scratch, 0});
    return argv;
}

}  // namespace kmqt::dos
