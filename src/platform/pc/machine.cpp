// The machine core: the clock, the event loop around the CPU, host calls and nested guest calls.
#include "platform/pc/machine.h"

#include <time.h>
#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/pc/debugger.h"
#include "platform/pc/stop.h"

namespace kmqt::pc {

namespace {

Machine* g_current = nullptr;

void host_sleep(uint64_t ns) {
#ifdef __EMSCRIPTEN__
    // In a web page the browser gets the time back (nanosleep would spin its only thread).
    emscripten_sleep(static_cast<unsigned>((ns + 999'999) / 1'000'000));
#else
    timespec ts{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
    while (nanosleep(&ts, &ts) != 0) {}
#endif
}

constexpr int64_t kHostSlice = 20000;  // cycles between looks at the host clock
constexpr int64_t kMaxSlice = 1 << 24;
// Host time: the machine runs at the profile's processor clock, as the AT did, and sleeps once it
// is this far ahead of the host's clock. A sleep that overran (a browser's sleeps take several
// milliseconds) leaves the machine's clock behind, by at most kHostLagNs, instead of letting it
// jump: software polling a device between stalls (the RTC's update flag, a window of 244 µs)
// sees machine time pass evenly.
constexpr uint64_t kHostAheadNs = 1'000'000;
constexpr uint64_t kHostLagNs = 20'000'000;

// Keeps the CPU's registers across a nested guest call, also when it unwinds.
class SavedCpu {
public:
    explicit SavedCpu(cpu::Cpu& c) : cpu_(c), r_(c.r), flags_(c.flags()) {}
    ~SavedCpu() {
        cpu_.r = r_;
        cpu_.set_flags(flags_);
    }
    SavedCpu(const SavedCpu&) = delete;
    SavedCpu& operator=(const SavedCpu&) = delete;

private:
    cpu::Cpu& cpu_;
    cpu::Registers r_;
    uint16_t flags_;
};

}  // namespace

uint64_t host_clock_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

Machine& current() {
    if (!g_current) throw std::logic_error("no current machine");
    return *g_current;
}
void set_current(Machine* m) { g_current = m; }

// What the core needs once the board is built: the CPU's view of memory and the host calls.
void Machine::start_core() {
    Bus::mem = mem.data();
    page_writable = mem.page_map();
    // Host code writes guest memory only through `mem`, which tells the CPU: its decoded
    // blocks stay trusted across host calls and device calls.
    mem.report_writes_to(&cpu);
    cpu.set_host_writes_reported(true);
    start_host_calls();
    pit.reset();
}

Machine::~Machine() {
    if (g_current == this) g_current = nullptr;
}

// --- time -------------------------------------------------------------------------------------

uint64_t Machine::host_ns() const { return (held_at_ns_ ? held_at_ns_ : host_clock_ns()) - host_start_ns_; }

uint64_t Machine::now() {
    const unsigned __int128 c = cpu.cycles() - cycles_base_;
    now_ = cycles_ns_ + static_cast<uint64_t>(c * 1000000000u / config_.cpu_hz) + stall_ns_;
    if (config_.time == TimeMode::Host) {
        // Busy, the machine's clock runs by the cycles executed, paced to the host's (pace());
        // idle, or on a host too slow for the profile's clock, it follows the host's, at most
        // kHostLagNs behind.
        const uint64_t host = host_ns();
        if (host > now_ + kHostLagNs) {
            stall_ns_ += host - kHostLagNs - now_;
            now_ = host - kHostLagNs;
        }
    }
    return now_;
}

void Machine::pace() {
    if (config_.time != TimeMode::Host) return;
    const uint64_t machine = now(), host = host_ns();
    if (machine > host + kHostAheadNs && !clock_held()) host_sleep(machine - host);
}

void Machine::set_cpu_hz(uint32_t hz) {
    if (hz == 0 || hz == config_.cpu_hz) return;
    const unsigned __int128 c = cpu.cycles() - cycles_base_;
    cycles_ns_ += static_cast<uint64_t>(c * 1000000000u / config_.cpu_hz);
    cycles_base_ = cpu.cycles();
    config_.cpu_hz = hz;
}

void Machine::hold_clock(bool held) {
    if (config_.time != TimeMode::Host || held == clock_held()) return;
    if (held) {
        now();  // the clock as it stands when the hold begins
        held_at_ns_ = host_clock_ns();
    } else {
        host_start_ns_ += host_clock_ns() - held_at_ns_;
        held_at_ns_ = 0;
    }
}

void Machine::stall(uint64_t ns) {
    stall_ns_ += ns;
    pace();
    run_events();
    // Host code outside any guest call runs with interrupts enabled.
    if (depth_ == 0) service_interrupts();
}

void Machine::at(uint64_t due, std::function<void()> fn) {
    timers_.push_back({due, std::move(fn)});
    // A chip set it from inside an instruction: the CPU's slice was measured to the events known
    // before, so it ends here and the next one is measured again.
    cpu.request_exit();
}

uint64_t Machine::next_due() {
    uint64_t due = pit.next_irq0();
    for (const Timer& t : timers_) due = std::min(due, t.due);
    return due;
}

void Machine::run_events() {
    uint64_t n = now();
    bool tick = false;
    while (pit.next_irq0() <= n) {
        pic.raise(0);
        pit.irq0_done();
        tick = true;
    }
    for (size_t i = 0; i < timers_.size();) {
        if (timers_[i].due <= n) {
            auto fn = std::move(timers_[i].fn);
            timers_.erase(timers_.begin() + static_cast<long>(i));
            if (fn) fn();
        } else {
            ++i;
        }
    }
    update_irq();
    if (tick && front) front->poll(*this);
    check_watchdog();
}

void Machine::wait_for_event(WaitKind why) {
    uint64_t start = now();
    uint64_t due = next_due();
    bool input = front && front->idle(*this, due, why);
    if (!input) {
        uint64_t n = now();
        if (due > n) {
            stall_ns_ += due - n;
            pace();
        }
    }
    if (why == WaitKind::Key) key_wait_ns_ += now() - start;
    run_events();
}

void Machine::idle(WaitKind why) {
    // An interrupt already waiting is the event: take it without letting time pass first.
    if (!irq_pending && !nmi_pending) wait_for_event(why);
    service_interrupts();
}

void Machine::sleep(uint64_t ns) {
    uint64_t end = now() + ns;
    at(end, nullptr);
    while (now() < end) idle(WaitKind::Event);
}

// --- ports ------------------------------------------------------------------------------------

uint8_t Machine::in8(uint16_t port) {
    now();
    const uint8_t v = ports.in8(port);
    update_irq();  // a read may end a request (a UART's, the poll command's)
    return v;
}

void Machine::out8(uint16_t port, uint8_t value) {
    now();
    ports.out8(port, value);
    update_irq();
}

uint8_t Machine::port_in(uint16_t port) {
    stall(kHostIoNs);
    return in8(port);
}

void Machine::port_out(uint16_t port, uint8_t value) {
    stall(kHostIoNs);
    out8(port, value);
}

uint8_t Machine::acknowledge_interrupt() {
    uint8_t v = pic.acknowledge();
    update_irq();
    return v;
}

// --- memory with parity errors ---------------------------------------------------------------

void Machine::read_checked(uint32_t addr) {
    if (mem.bad_parity(addr)) sysboard.parity_error(addr >= SystemBoard::kChannelMemory);
}

uint8_t Machine::read_memory(uint32_t addr) {
    if (page_checked && page_checked[(addr & (Memory::kSize - 1)) / Memory::kPage]) read_checked(addr);
    return mem.read8(addr);
}

void Machine::add_parity_error(uint32_t addr) {
    mem.add_parity_error(addr);
    page_checked = mem.parity_pages();
}

void Machine::clear_parity_errors() {
    mem.clear_parity_errors();
    page_checked = mem.parity_pages();
}

// --- guest calls -----------------------------------------------------------------------------

void Machine::reset_processor() {
    // The CPU is in the middle of an instruction (an OUT): let it finish, then start it at the
    // reset vector.
    cpu.request_exit();
    at(now(), [this] {
        cpu.reset();
        if (depth_ == 0) {
            run_guest();
            throw MachineStop(MachineStop::Kind::Fault, "the processor reset entry returned");
        }
    });
}

void Machine::push16(uint16_t v) {
    cpu.r.sp = static_cast<uint16_t>(cpu.r.sp - 2);
    mem.poke16({cpu.r.ss, cpu.r.sp}, v);
}

uint16_t Machine::pop16() {
    uint16_t v = mem.peek16({cpu.r.ss, cpu.r.sp});
    cpu.r.sp = static_cast<uint16_t>(cpu.r.sp + 2);
    return v;
}

void Machine::set_return_flags(uint16_t mask, uint16_t values) {
    FarPtr f{cpu.r.ss, static_cast<uint16_t>(cpu.r.sp + 4)};
    mem.poke16(f, static_cast<uint16_t>((mem.peek16(f) & ~mask) | (values & mask)));
}

Machine::CallResult Machine::int86(uint8_t n, const cpu::Registers& in, uint16_t flags) {
    SavedCpu saved(cpu);
    cpu::Registers r = in;
    r.ss = cpu.r.ss;
    r.sp = cpu.r.sp;
    r.cs = stop_stub().seg;
    r.ip = stop_stub().off;
    cpu.r = r;
    cpu.set_flags(flags);
    cpu.interrupt(n);
    run_guest();
    return {cpu.r, cpu.flags()};
}

void Machine::service_interrupts() {
    while (irq_pending || nmi_pending) {
        if (nmi_pending) {
            nmi_pending = false;
            int86(2, cpu.r);
            continue;
        }
        uint8_t v = acknowledge_interrupt();
        int86(v, cpu.r);
    }
}

void Machine::run_guest() {
    ++depth_;
    struct Depth {
        int& d;
        ~Depth() { --d; }
    } depth{depth_};
    for (;;) {
        // Up to the next event; in host time also short enough to pace and look at the host.
        const int64_t most = config_.time == TimeMode::Virtual ? kMaxSlice : kHostSlice;
        uint64_t n = now(), due = next_due();
        unsigned __int128 cycles = due > n ? static_cast<unsigned __int128>(due - n) * config_.cpu_hz / 1000000000u : 0;
        int64_t budget =
            std::clamp<int64_t>(static_cast<int64_t>(std::min<unsigned __int128>(cycles, most)) + 1, 1, most);
        cpu::Stop s = debugger ? debugger->run(*this, budget) : cpu.run(budget);
        pace();
        run_events();
        try {
            if (!take_stop(s)) return;
        } catch (const GuestFault& f) {
            if (debugger) debugger->faulted(*this, f);
            throw;
        }
    }
}

// What the CPU stopped for; false once the guest call has reached the stop stub.
bool Machine::take_stop(cpu::Stop s) {
    switch (s) {
        case cpu::Stop::Budget: break;
        case cpu::Stop::HostCall: {
            uint16_t call = cpu.host_call();
            if (call == 0) return false;
            if (call >= calls_.size())
                throw GuestFault("unknown host call " + std::to_string(call), cpu.r.cs, cpu.r.ip, where_now(cpu));
            calls_[call].handler(*this);
            break;
        }
        case cpu::Stop::Halt:
            // Interrupts enabled: the CPU takes the next one when it comes. Disabled: only the
            // watchdog or the user ends this.
            wait_for_event(WaitKind::Event);
            break;
        case cpu::Stop::Shutdown:
            throw GuestFault("processor shutdown (a fault while handling a fault)", cpu.r.cs, cpu.r.ip, where_now(cpu));
        case cpu::Stop::Unsupported:
            throw GuestFault(std::string("unsupported instruction: ") + cpu.unsupported_reason(), cpu.r.cs, cpu.r.ip,
                             where_now(cpu));
        case cpu::Stop::Breakpoint: break;  // only a debugger sets them, and it takes these stops
    }
    return true;
}

Where where_now(const cpu::Cpu& c) { return {c.r, c.flags()}; }

Where where_before_interrupt(const cpu::Cpu& c, const uint8_t* mem) {
    Where w{c.r, c.flags()};
    auto word = [&](unsigned i) {
        const uint32_t at = (uint32_t(c.r.ss) << 4) + static_cast<uint16_t>(c.r.sp + 2 * i);
        return static_cast<uint16_t>(mem[at & 0xFFFFFF] | mem[(at + 1) & 0xFFFFFF] << 8);
    };
    w.r.ip = word(0);
    w.r.cs = word(1);
    w.flags = word(2);
    w.r.sp = static_cast<uint16_t>(c.r.sp + 6);
    return w;
}

void Machine::arm_watchdog(uint64_t limit_ns, std::string what) {
    watchdog_limit_ = limit_ns;
    watchdog_start_ = now() - key_wait_ns_;
    watchdog_what_ = std::move(what);
}

namespace {

// "60", "0.5", "1.25": the limit as it was given, in seconds.
std::string seconds_text(uint64_t ns) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", static_cast<double>(ns) / 1e9);
    std::string s = b;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

void Machine::check_watchdog() {
    if (!watchdog_limit_) return;
    uint64_t busy = now_ - key_wait_ns_ - watchdog_start_;
    if (busy > watchdog_limit_) {
        uint64_t limit = watchdog_limit_;
        watchdog_limit_ = 0;
        MachineStop stop(MachineStop::Kind::Fault,
                         watchdog_what_ + " did not return within " + seconds_text(limit) + " s of machine time");
        stop.where = where_now(cpu);
        throw stop;
    }
}

}  // namespace kmqt::pc
