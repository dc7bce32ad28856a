// The virtual PC/AT: memory, CPU, port space and every chip of the board as named members (built
// by board.cpp from the profile), one clock, host calls (host_calls.cpp), nested guest calls and
// idling. BIOS, DOS and the C runtime keep their state in named slots; it never includes their
// headers, nor anything of the program.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/pc/cmos_rtc.h"
#include "platform/pc/debug_port.h"
#include "platform/pc/debugger.h"
#include "platform/pc/fixed_disks.h"
#include "platform/pc/frontend.h"
#include "platform/pc/guest.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard_controller.h"
#include "platform/pc/memory.h"
#include "platform/pc/nvram_store.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/printer.h"
#include "platform/pc/profile.h"
#include "platform/pc/serial_port.h"
#include "platform/pc/system_board.h"
#include "platform/pc/video_adapter.h"

namespace kmqt::pc {

// Virtual: the clock starts at power-on and advances only by CPU cycles, stalls and idle waits,
// so runs are repeatable. Host: the same clock, paced to the host's monotonic clock (the machine runs
// at the profile's processor clock) and following it while the machine idles.
enum class TimeMode { Virtual, Host };

// What the core itself needs of the profile: the processor's clock and the memory sizes.
struct MachineConfig {
    uint32_t cpu_hz = 8'000'000;
    uint32_t base_kb = 640;     // conventional memory
    uint32_t expansion_kb = 0;  // memory above 1 MB
    TimeMode time = TimeMode::Virtual;
};

// State that software running on the machine keeps between calls (the video BIOS, DOS, the C
// runtime): owned by the machine in a named slot, defined and used only by its own layer.
class SoftwareState {
public:
    virtual ~SoftwareState() = default;
};

class Machine final : public cpu::Bus {
    // The core's own state comes first: the chips read the clock and set timers when they are
    // built.
    struct HostCall {
        std::string name;
        std::function<void(Machine&)> handler;
    };
    struct Timer {
        uint64_t due;
        std::function<void()> fn;
    };
    MachineConfig config_;
    uint64_t now_ = 0;                          // the clock as last read (what the PIT sees)
    uint64_t cycles_base_ = 0, cycles_ns_ = 0;  // cycles and their time when the clock rate last changed
    uint64_t stall_ns_ = 0;                     // time not spent in CPU cycles (waits, stalls; host mode: host time)
    uint64_t host_start_ns_ = 0;
    uint64_t held_at_ns_ = 0;   // host time the clock was held at (0: it runs)
    uint64_t key_wait_ns_ = 0;  // time spent waiting for keys, kept out of the watchdog
    std::vector<HostCall> calls_;
    std::vector<Timer> timers_;
    uint32_t rom_next_ = 0x0010;  // next free byte of the stub area (F000:0010 up)
    int depth_ = 0;
    bool stop_requested_ = false;
    uint64_t watchdog_limit_ = 0, watchdog_start_ = 0;
    std::string watchdog_what_;
    MemoryNvram own_nvram_;  // CMOS memory for a machine built without a store

public:
    static constexpr uint16_t kRomSeg = 0xF000;
    // A port access made by host code stands for the host code around it, which costs no CPU
    // cycles: it takes this much machine time (about an ISA access with its surrounding loop).
    static constexpr uint64_t kHostIoNs = 3000;

    // The AT that `profile` describes, its CMOS memory kept in `nvram` (which must outlive the
    // machine). Built in board.cpp.
    Machine(const Profile& profile, NvramStore& nvram, TimeMode time = TimeMode::Virtual);
    // The same with CMOS memory that lasts only as long as the machine (no battery was ever
    // connected: the first power-on finds it lost).
    explicit Machine(const Profile& profile = Profile{}, TimeMode time = TimeMode::Virtual);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineConfig& config() const { return config_; }

    Memory mem;
    cpu::Cpu cpu;
    PortMap ports;
    FrontEnd* front = nullptr;
    Debugger* debugger = nullptr;  // takes the CPU's slices while attached (debugger.h)

    // --- the chips on the board (board.cpp: what they are and the ports each answers) --------
    Pic pic;
    Pit pit;
    KeyboardController kbc;
    CmosRtc rtc;
    SystemBoard sysboard;
    SerialPort com1;  // 3F8h, IRQ 4
    SerialPort com2;  // 2F8h, IRQ 3
    Printer lpt1;
    DebugPort debug_port;
    VideoAdapter video;
    FixedDisks fixed_disks;

    // --- software state ---------------------------------------------------------------------
    std::unique_ptr<SoftwareState> video_bios;     // bios/video_bios.cpp
    std::unique_ptr<SoftwareState> keyboard_bios;  // bios/keyboard_bios.cpp
    std::unique_ptr<SoftwareState> dos;            // dos/dos_state.h
    std::unique_ptr<SoftwareState> crt;            // dos/crt_state.h

    // --- time -----------------------------------------------------------------------------
    // Machine time in nanoseconds since power-on: the cycles executed at the profile's clock
    // rate plus the time that passed without the CPU. Virtual: nothing else. Host: paced to the
    // host's clock, so the machine runs no faster than the AT it stands for.
    uint64_t now();
    // Time passes without the CPU: host code doing slow work (I/O, a counted delay).
    void stall(uint64_t ns);
    // The machine idles for `ns`: timer ticks and interrupts run, input may arrive.
    void sleep(uint64_t ns);
    // Waits for the next event (a timer tick, an interrupt, input), as STI; HLT would.
    void idle(WaitKind why);
    // Runs `fn` at machine time `due` (from the event loop, between instructions).
    void at(uint64_t due, std::function<void()> fn);
    // The processor's clock from now on (the front end's speed keys); machine time runs on
    // without a jump.
    void set_cpu_hz(uint32_t hz);
    // Host time: while held, the machine's clock does not follow the host's (the front end
    // paused the machine); once let go it goes on where it stood. Nothing in virtual time.
    void hold_clock(bool held);
    bool clock_held() const { return held_at_ns_ != 0; }

    // --- ports, for host code (the CPU uses the Bus overrides) -------------------------------
    uint8_t port_in(uint16_t port);
    void port_out(uint16_t port, uint8_t value);

    // --- interrupt lines, for the chips --------------------------------------------------------
    // The level of IRQ line 0-15 from a chip that holds its request until it is served.
    void interrupt_line(unsigned irq, bool high) {
        pic.set_line(irq, high);
        update_irq();
    }
    // A rising edge of the NMI line: the CPU takes it at the next instruction boundary.
    void nmi() { nmi_pending = true; }

    // --- memory with parity errors -----------------------------------------------------------
    // A read of the byte at `addr` that checks its parity, for host code that stands for the
    // processor's reads (the BIOS's block move); the CPU's own reads go through read_checked().
    uint8_t read_memory(uint32_t addr);
    void add_parity_error(uint32_t addr);
    void clear_parity_errors();

    // The processor's reset line: the CPU starts again at FFFF:0000 once the current instruction
    // is done, where the BIOS decides what the reset means. Outside any guest call (host code
    // pulsed it) the reset entry runs at once.
    void reset_processor();

    // --- host calls and ROM (host_calls.cpp) -------------------------------------------------
    using Handler = std::function<void(Machine&)>;
    // Registers a host service; returns the number its stubs carry.
    uint16_t add_host_call(std::string name, Handler handler);
    const std::string& host_call_name(uint16_t call) const { return calls_.at(call).name; }
    size_t host_call_count() const { return calls_.size(); }
    // Stubs in ROM: the host-call opcode, then IRET (an interrupt handler) or RETF.
    FarPtr interrupt_stub(uint16_t call);
    FarPtr far_stub(uint16_t call);
    // Copies code into the ROM stub area and returns where it went.
    FarPtr place_rom(const uint8_t* bytes, size_t n);
    // The stub that ends a nested guest call.
    FarPtr stop_stub() const { return {kRomSeg, 0x0000}; }

    FarPtr vector(uint8_t n) const { return {mem.read16(n * 4u + 2), mem.read16(n * 4u)}; }
    void set_vector(uint8_t n, FarPtr handler) {
        mem.write16(n * 4u, handler.off);
        mem.write16(n * 4u + 2, handler.seg);
    }

    // --- guest calls (nestable) --------------------------------------------------------------
    struct CallResult {
        cpu::Registers r;
        uint16_t flags;
    };
    // INT n with the registers `in` (SS:SP, CS:IP of `in` are ignored: the current stack is
    // used). Returns the registers and flags it came back with; the CPU's own registers are
    // restored afterwards, so host code may call it from inside a host-call handler.
    CallResult int86(uint8_t n, const cpu::Registers& in, uint16_t flags = 0x0202);
    // Runs guest code from the CPU's current CS:IP until it reaches the stop stub.
    void run_guest();
    void push16(uint16_t v);
    uint16_t pop16();
    // For interrupt-stub handlers: change flags in the IRET frame, so they reach the caller.
    void set_return_flags(uint16_t mask, uint16_t values);
    void set_return_carry(bool on) { set_return_flags(cpu::kCF, on ? cpu::kCF : 0); }
    void set_return_zero(bool on) { set_return_flags(cpu::kZF, on ? cpu::kZF : 0); }
    // Takes the interrupts waiting at the PIC now, running their handlers, as in an STI window.
    void service_interrupts();
    int guest_depth() const { return depth_; }

    // A guest call that keeps running for `limit_ns` of busy machine time (waits for keys not
    // counted) is stopped with a fault naming `what`. 0 disarms.
    void arm_watchdog(uint64_t limit_ns, std::string what);
    void disarm_watchdog() { watchdog_limit_ = 0; }
    uint64_t watchdog_default_ns = 0;  // set by the front end: headless runs use one

    // --- Bus --------------------------------------------------------------------------------
    void write_slow(uint32_t addr, uint8_t value) override { mem.write_slow(addr, value); }
    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;
    uint8_t acknowledge_interrupt() override;
    void read_checked(uint32_t addr) override;
    void set_a20(bool on) { addr_mask = on ? 0xFFFFFF : 0xEFFFFF; }
    bool a20() const { return addr_mask == 0xFFFFFF; }

private:
    void map_memory(const Profile& profile);  // board.cpp
    void map_ports(const Profile& profile);   // board.cpp
    void start_core();
    void start_host_calls();  // host_calls.cpp
    uint64_t next_due();
    void run_events();
    void wait_for_event(WaitKind why);
    void pace();               // host time: sleeps while the machine's clock is ahead of the host's
    uint64_t host_ns() const;  // the host's clock since power-on, as it stood when held
    void check_watchdog();
    bool take_stop(cpu::Stop s);
    void update_irq() { irq_pending = pic.pending(); }
};

// The host's monotonic clock, in nanoseconds (what host time mode follows).
uint64_t host_clock_ns();

// The machine the program runs on. Program code calls machine services without passing it.
Machine& current();
void set_current(Machine* m);

}  // namespace kmqt::pc
