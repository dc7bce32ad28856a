// The debugger's parts set up from the command line and carried from machine to machine.
#include "app/debugging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <span>

#include "base/workarea.h"
#include "platform/debug/coverage.h"
#include "platform/debug/gdb_stub.h"
#include "platform/debug/session.h"
#include "platform/debug/trace.h"
#include "platform/dos/crt.h"
#include "platform/pc/host_files.h"

namespace kmqt::app {

namespace {

// Sets up the gdb stub, the instruction trace and the coverage counts from the options and
// connects them to one machine after another. The constructor opens what outlives a machine: the
// stub, the trace file and the listing. attach builds a session for a machine, module_loaded then
// adds what depends on the module's address, and detach drops the session but keeps its
// breakpoints for the next. Reached places and module calls only change flags, and trace_gate
// turns these into tracing and counting being on or off. Setup problems are thrown as
// DebugSetupError.
constexpr size_t kMaxListing = 64u << 20;

// call_watcher is handed no object to work on, so it finds the current one here. attach sets it,
// and the last object attached wins.
Debugging* g_active = nullptr;  // the one the call gate tells of module calls

// A null back marks the start of a call and a non-null one its return. The mode is taken from BX.
void call_watcher(const crt::FarCall& call, const crt::FarReturn* back) {
    if (g_active) g_active->module_call(back == nullptr, call.name, call.bx);
}

// Accepts 1F, 0x1F and 1Fh, but not 0x1Fh: only one marker is removed, and from_chars must then
// use up the whole text. The limit of 8 digits is what fits in 32 bits; max narrows it further.
// Empty text gives nullopt.
std::optional<uint32_t> hex(std::string_view s, uint32_t max) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.remove_prefix(2);
    else if (!s.empty() && (s.back() == 'h' || s.back() == 'H'))
        s.remove_suffix(1);
    if (s.empty() || s.size() > 8) return std::nullopt;
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || end != s.data() + s.size() || v > max) return std::nullopt;
    return v;
}

// `monitor tests`: where the work area lies and its test table, registered slots only, in the
// columns of the program's own dump (kmqt d).
std::string test_table(pc::Machine& m, const std::string&) {
    // The work area is read through this segment, so with 0 there is nothing to list yet.
    const uint16_t seg = crt::data_segment();
    if (seg == 0) return "the program has not started: no work area yet\n";
    char b[200];
    std::snprintf(b, sizeof b,
                  "work area at %04X:0000 (linear %05X); msgbuf at %04X:%04X (linear %05X), msglen %u\n"
                  "test# filenm err run passes errors offset segment testdesc\n",
                  seg, pc::linear(seg, 0), seg, wa::msgbuf.offset, pc::linear(seg, wa::msgbuf.offset),
                  wa::get16(wa::msglen.offset));
    std::string s = b;
    int registered = 0;
    for (int i = 0; i < wa::kSlots; ++i) {
        const uint16_t rec = wa::slot_offset(i);
        // A test number of 0 marks a free slot. The signed byte is widened with its sign before
        // printing, so 05h shows as 5 and FFh as 65535.
        const int8_t testnum = static_cast<int8_t>(wa::get8(rec + wa::rec::testnum));
        if (testnum == 0) continue;
        ++registered;
        const std::string name = m.mem.peek_string(wa::at(rec + wa::rec::filenm), 8);
        const std::string desc = m.mem.peek_string(wa::at(rec + wa::rec::testdesc), 61);
        std::snprintf(b, sizeof b, "%3u  %-9.8s%2x %2x %5u %5u %5x %5x  %-30s\n",
                      static_cast<unsigned>(static_cast<uint16_t>(testnum)), name.c_str(), wa::get8(rec + wa::rec::err),
                      wa::get8(rec + wa::rec::run), wa::get16(rec + wa::rec::passes), wa::get16(rec + wa::rec::errors),
                      wa::get16(rec + wa::rec::startoff), wa::get16(rec + wa::rec::startseg), desc.c_str());
        s += b;
    }
    std::snprintf(b, sizeof b, "%d of %d slots registered, testindex %u\n", registered, wa::kSlots,
                  wa::get16(wa::testindex.offset));
    return s + b;
}

std::string place_text(const Place& p) {
    char b[24];
    std::snprintf(b, sizeof b, p.in_module ? "+%04Xh" : "%05Xh", p.value);
    return b;
}

}  // namespace

// With module_offsets, +10 gives {true, 10h}, which stays relative until module_loaded knows the
// base. 1234:0010 gives 12340h + 10h = 12350h, and 12345h is taken as it stands. Segment and
// offset may go up to FFFFh, a linear address up to the last byte of memory. Anything else throws,
// naming the option and the forms allowed.
Place parse_place(const std::string& option, const std::string& text, bool module_offsets) {
    const std::string forms = module_offsets ? "SEG:OFF, a linear address in hexadecimal or +OFF into the module"
                                             : "SEG:OFF or a linear address in hexadecimal";
    Place p;
    std::string_view t = text;
    if (!t.empty() && t[0] == '+') {
        if (!module_offsets) throw DebugSetupError(option + " " + text + ": +OFF is for kmqt module; give " + forms);
        auto off = hex(t.substr(1), 0xFFFF);
        if (!off) throw DebugSetupError(option + " " + text + ": give " + forms);
        return {true, *off};
    }
    if (const size_t colon = t.find(':'); colon != std::string_view::npos) {
        auto seg = hex(t.substr(0, colon), 0xFFFF), off = hex(t.substr(colon + 1), 0xFFFF);
        if (!seg || !off) throw DebugSetupError(option + " " + text + ": give " + forms);
        p.value = pc::linear(static_cast<uint16_t>(*seg), static_cast<uint16_t>(*off));
        return p;
    }
    auto lin = hex(t, pc::Memory::kSize - 1);
    if (!lin) throw DebugSetupError(option + " " + text + ": give " + forms);
    p.value = *lin;
    return p;
}

// The order matters: places, listing and stub come first, so a mistake in one of them throws
// before O_TRUNC empties an existing trace file.
Debugging::Debugging(const DebugOptions& options, bool module_command) : o_(options), module_command_(module_command) {
    if (!o_.trace_start.empty()) start_ = parse_place("--cpu-trace-start", o_.trace_start, module_command);
    if (!o_.trace_stop.empty()) stop_ = parse_place("--cpu-trace-stop", o_.trace_stop, module_command);
    if (!o_.coverage.empty()) {
        try {
            // The text is read now and kept, because write_coverage later puts the annotated
            // version in this same file.
            listing_ = pc::read_host_file(o_.coverage, kMaxListing, "listing");
        } catch (const pc::HostFileError& e) {
            throw DebugSetupError(std::string("--coverage: ") + e.what());
        }
    }
    if (!o_.gdb.empty()) {
        try {
            stub_ = std::make_unique<debug::GdbStub>(o_.gdb);
        } catch (const debug::StubError& e) {
            throw DebugSetupError(e.what());
        }
    }
    if (!o_.cpu_trace.empty()) {
        // A regular file, made or emptied (not a FIFO, a device or a folder).
        int fd = pc::open_host_file(o_.cpu_trace, O_WRONLY | O_CREAT | O_TRUNC, pc::Links::Follow);
        if (fd < 0)
            throw DebugSetupError("--cpu-trace " + o_.cpu_trace + ": " + pc::host_file_problem(o_.cpu_trace, errno));
        trace_file_ = fdopen(fd, "w");
        if (!trace_file_) {
            // A failed fdopen does not take over the descriptor, so it is closed by hand.
            close(fd);
            throw DebugSetupError("--cpu-trace " + o_.cpu_trace + ": " + std::strerror(errno));
        }
    }
}

// The watcher is removed only if it still points here, as another object may have attached since.
// The session goes before the trace it points to, and the trace before the file it writes.
Debugging::~Debugging() {
    if (g_active == this) {
        g_active = nullptr;
        crt::set_far_call_watcher(nullptr);
    }
    session_.reset();
    trace_.reset();
    if (trace_file_) std::fclose(trace_file_);
}

void Debugging::wait_for_debugger() {
    if (!stub_) return;
    const std::string& at = stub_->address();
    std::fprintf(stderr,
                 "kmqt: waiting for a debugger on %s (gdb-multiarch -ex 'set architecture i8086' -ex 'target "
                 "remote %s')\n",
                 at.c_str(), at.c_str());
    // Flushed before the wait blocks, since this message tells the user which address to connect
    // to.
    std::fflush(stderr);
    try {
        stub_->wait_for_debugger();
    } catch (const debug::StubError& e) {
        throw DebugSetupError(e.what());
    }
}

// Each machine starts with fresh flags, while the breakpoints saved by detach are set again.
// Places relative to a module have to wait for module_loaded.
void Debugging::attach(pc::Machine& m) {
    session_ = std::make_unique<debug::Session>(m);
    session_->set_stub(stub_.get());
    session_->monitor().add({"tests", "", "the work area and its test table (where msgbuf lies)", test_table});
    for (uint32_t b : breakpoints_) session_->add_breakpoint(b);
    if (trace_file_) {
        trace_ = std::make_unique<debug::CpuTrace>(m, trace_file_, o_.trace_limit);
        session_->set_trace(trace_.get());
    }
    // Without a start place tracing may begin at once; with one, it waits until that place is
    // reached.
    started_ = !start_;
    stopped_ = false;
    in_call_ = false;
    module_known_ = false;
    if (start_ && !start_->in_module)
        session_->when_reached(start_->value, [this] {
            started_ = true;
            trace_gate();
        });
    if (stop_ && !stop_->in_module)
        session_->when_reached(stop_->value, [this] {
            // The note is written while the trace is still on. stopped_ then holds for the rest of
            // this machine, even if the start place is reached later.
            if (session_->trace_is_on())
                trace_->note("the trace stops at " + place_text(*stop_) + ", as --cpu-trace-stop says");
            stopped_ = true;
            trace_gate();
        });
    g_active = this;
    crt::set_far_call_watcher(call_watcher);
    trace_gate();
}

// The breakpoints are copied out before the session that holds them is destroyed. coverage_ is
// kept, so write_coverage still works afterwards.
void Debugging::detach() {
    if (!session_) return;
    breakpoints_ = session_->breakpoints();
    if (trace_) trace_->flush();
    session_.reset();
    trace_.reset();
}

// Does nothing without a stub, as no debugger could then let the machine go on.
void Debugging::hold_now() {
    if (session_ && stub_) session_->hold({debug::StopReason::Attached, 5, {}, {}, {}});
}

void Debugging::hold_at(uint32_t linear) {
    if (!session_ || !stub_) return;
    session_->when_reached(linear, [this] { session_->hold({debug::StopReason::Attached, 5, {}, {}, {}}); });
}

void Debugging::module_loaded(uint32_t base, const std::vector<uint8_t>& image) {
    module_base_ = base;
    module_known_ = true;
    image_ = image;
    if (!listing_.empty()) {
        // A trial run with a zero count for each image byte, made only for its error: a listing
        // that cannot be used is reported here and not after the module has run.
        const debug::Annotated check =
            debug::annotate_listing(listing_, image_, std::vector<uint64_t>(image_.size(), 0), "");
        if (!check.error.empty()) throw DebugSetupError("--coverage " + o_.coverage + ": " + check.error);
        coverage_ = std::make_unique<debug::Coverage>(base, static_cast<uint32_t>(image_.size()));
        if (session_) session_->set_coverage(coverage_.get());
    }
    if (!session_) return;
    if (start_ && start_->in_module)
        session_->when_reached(base + start_->value, [this] {
            started_ = true;
            trace_gate();
        });
    if (stop_ && stop_->in_module)
        session_->when_reached(base + stop_->value, [this] {
            if (session_->trace_is_on())
                trace_->note("the trace stops at " + place_text(*stop_) + ", as --cpu-trace-stop says");
            stopped_ = true;
            trace_gate();
        });
}

// Tracing needs a trace, a start reached and no stop reached, and for the module command or
// --cpu-trace-in modules also a call in progress. Coverage counts during calls only and ignores
// the start and stop places.
void Debugging::trace_gate() {
    if (!session_) return;
    const bool calls_only = module_command_ || o_.trace_modules_only;
    session_->trace_on(trace_ && started_ && !stopped_ && (!calls_only || in_call_));
    session_->coverage_on(coverage_ && in_call_);
}

// On entry the gate opens before the note is written, and on return the note comes before the gate
// closes. The other way round, a trace limited to calls would lose both notes.
void Debugging::module_call(bool entering, const std::string& module, uint16_t mode) {
    if (entering) {
        in_call_ = true;
        trace_gate();
        if (session_ && session_->trace_is_on()) trace_->note(module + " called in mode " + std::to_string(mode));
    } else {
        if (session_ && session_->trace_is_on()) trace_->note("the call of " + module + " ended");
        in_call_ = false;
        trace_gate();
    }
}

// Returns the summary line to show, or an empty string when no coverage was set up. The counts
// cover all the calls so far, and the annotated text replaces the listing file.
std::string Debugging::write_coverage(const std::string& what) {
    if (!coverage_) return {};
    const debug::Annotated a = debug::annotate_listing(listing_, image_, coverage_->counts(), what);
    if (!a.error.empty()) throw DebugSetupError("--coverage " + o_.coverage + ": " + a.error);
    try {
        pc::write_host_file_atomic(
            o_.coverage, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(a.text.data()), a.text.size()));
    } catch (const std::exception& e) {
        throw DebugSetupError("--coverage: cannot write the annotated listing: " + std::string(e.what()));
    }
    return "coverage: " + a.summary + " (annotated in " + o_.coverage + ")";
}

// Flushes the trace before the file under it, then passes the status to the stub. The null checks
// allow a call after detach or without any debugging option.
void Debugging::finish(int status) {
    if (trace_) trace_->flush();
    if (trace_file_) std::fflush(trace_file_);
    if (stub_) stub_->finish(status);
}

}  // namespace kmqt::app
