// Each packet in turn: its parts parsed strictly, the machine read or changed, the reply built.
#include "platform/debug/gdb_commands.h"

#include <algorithm>
#include <optional>

#include "platform/debug/gdb_packets.h"

namespace kmqt::debug::gdb {

namespace {

// The i386 core gdb insists on, at 16 bits: eax..edi, eip, eflags, cs, ss, ds, es (the
// 80286's AX..DI, IP, FLAGS and segments), fs and gs (none on the 286: unavailable), and the
// x87's registers (no coprocessor: unavailable). eip alone is 32 bits wide, IP with its upper
// half 0: gdb takes the program counter as a whole address from it, and would read past a
// 16-bit one into what lay beside it.
constexpr int kWordRegisters = 14, kCoreRegisters = 16, kX87First = 16, kX87Stack = 8, kAllRegisters = 32;

const std::string kTargetXml = R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
  <architecture>i8086</architecture>
  <feature name="org.gnu.gdb.i386.core">
    <flags id="i8086_flags" size="2">
      <field name="CF" start="0" end="0"/>
      <field name="PF" start="2" end="2"/>
      <field name="AF" start="4" end="4"/>
      <field name="ZF" start="6" end="6"/>
      <field name="SF" start="7" end="7"/>
      <field name="TF" start="8" end="8"/>
      <field name="IF" start="9" end="9"/>
      <field name="DF" start="10" end="10"/>
      <field name="OF" start="11" end="11"/>
    </flags>
    <reg name="eax" bitsize="16" type="uint16"/>
    <reg name="ecx" bitsize="16" type="uint16"/>
    <reg name="edx" bitsize="16" type="uint16"/>
    <reg name="ebx" bitsize="16" type="uint16"/>
    <reg name="esp" bitsize="16" type="uint16"/>
    <reg name="ebp" bitsize="16" type="uint16"/>
    <reg name="esi" bitsize="16" type="uint16"/>
    <reg name="edi" bitsize="16" type="uint16"/>
    <reg name="eip" bitsize="32" type="uint32"/>
    <reg name="eflags" bitsize="16" type="i8086_flags"/>
    <reg name="cs" bitsize="16" type="uint16"/>
    <reg name="ss" bitsize="16" type="uint16"/>
    <reg name="ds" bitsize="16" type="uint16"/>
    <reg name="es" bitsize="16" type="uint16"/>
    <reg name="fs" bitsize="16" type="uint16"/>
    <reg name="gs" bitsize="16" type="uint16"/>
    <reg name="st0" bitsize="80" type="i387_ext"/>
    <reg name="st1" bitsize="80" type="i387_ext"/>
    <reg name="st2" bitsize="80" type="i387_ext"/>
    <reg name="st3" bitsize="80" type="i387_ext"/>
    <reg name="st4" bitsize="80" type="i387_ext"/>
    <reg name="st5" bitsize="80" type="i387_ext"/>
    <reg name="st6" bitsize="80" type="i387_ext"/>
    <reg name="st7" bitsize="80" type="i387_ext"/>
    <reg name="fctrl" bitsize="32" type="int" group="float"/>
    <reg name="fstat" bitsize="32" type="int" group="float"/>
    <reg name="ftag" bitsize="32" type="int" group="float"/>
    <reg name="fiseg" bitsize="32" type="int" group="float"/>
    <reg name="fioff" bitsize="32" type="int" group="float"/>
    <reg name="foseg" bitsize="32" type="int" group="float"/>
    <reg name="fooff" bitsize="32" type="int" group="float"/>
    <reg name="fop" bitsize="32" type="int" group="float"/>
  </feature>
</target>
)";

constexpr const char* kSupported =
    "PacketSize=4000;qXfer:features:read+;swbreak+;hwbreak+;QStartNoAckMode+;vContSupported+";
static_assert(kMaxPacket == 0x4000, "PacketSize says so");

// The most memory one m packet returns: its hex within PacketSize.
constexpr uint32_t kMaxRead = kMaxPacket / 2 - 16;

constexpr int kIp = 8, kFlags = 9;

int register_bytes(int n) { return n == kIp ? 4 : n < kCoreRegisters ? 2 : n < kX87First + kX87Stack ? 10 : 4; }

uint16_t& word_register(cpu::Registers& r, int n) {
    // gdb's order: the eight in encoding order, IP, (FLAGS aside), CS SS DS ES.
    static constexpr int kSegment[] = {1, 2, 3, 0};  // CS SS DS ES in the CPU's ES CS SS DS
    if (n < 8) return r.w[n];
    if (n == 8) return r.ip;
    return r.s[kSegment[n - 10]];
}

std::string register_hex(const pc::Machine& m, const std::optional<pc::Where>& view, int n) {
    if (n >= kWordRegisters) return std::string(2 * register_bytes(n), 'x');
    cpu::Registers r = view ? view->r : m.cpu.r;
    const uint16_t v = n == kFlags ? (view ? view->flags : m.cpu.flags()) : word_register(r, n);
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), 0, 0};
    return bytes_to_hex(b, register_bytes(n));
}

void set_register(pc::Machine& m, int n, uint16_t v) {
    if (n == kFlags)
        m.cpu.set_flags(v);
    else
        word_register(m.cpu.r, n) = v;
}

// "ADDR,LEN" in hex.
bool address_length(std::string_view s, uint64_t& addr, uint64_t& len) {
    const size_t comma = s.find(',');
    if (comma == std::string_view::npos) return false;
    auto a = parse_hex(s.substr(0, comma)), l = parse_hex(s.substr(comma + 1));
    if (!a || !l) return false;
    addr = *a;
    len = *l;
    return true;
}

Answer reply(std::string text) { return {Answer::Reply, {std::move(text)}, false}; }

Answer read_memory(Session& s, std::string_view args) {
    uint64_t addr, len;
    if (!address_length(args, addr, len)) return reply(kMalformed);
    if (addr >= pc::Memory::kSize) return reply(kOutOfRange);
    // As much as the packet holds and memory has: gdb asks again for the rest.
    len = std::min<uint64_t>({len, kMaxRead, pc::Memory::kSize - addr});
    return reply(bytes_to_hex(s.machine().mem.data() + addr, len));
}

Answer write_memory(Session& s, uint64_t addr, uint64_t len, const std::vector<uint8_t>& bytes) {
    if (bytes.size() != len) return reply(kMalformed);
    if (addr > pc::Memory::kSize || pc::Memory::kSize - addr < len) return reply(kOutOfRange);
    // The debugger's own write: no access a watch sees.
    const bool quiet = s.watches().quiet();
    s.watches().set_quiet(true);
    if (len) s.machine().mem.load(static_cast<uint32_t>(addr), bytes.data(), bytes.size());
    s.watches().set_quiet(quiet);
    return reply("OK");
}

Answer memory_packet(Session& s, std::string_view p) {
    const size_t colon = p.find(':');
    if (colon == std::string_view::npos) return reply(kMalformed);
    uint64_t addr, len;
    if (!address_length(p.substr(1, colon - 1), addr, len)) return reply(kMalformed);
    std::vector<uint8_t> bytes;
    const std::string_view data = p.substr(colon + 1);
    if (p[0] == 'M' ? !hex_to_bytes(data, bytes) : !unescape_binary(data, bytes)) return reply(kMalformed);
    return write_memory(s, addr, len, bytes);
}

Answer registers(Session& s) {
    std::string out;
    for (int n = 0; n < kCoreRegisters; ++n) out += register_hex(s.machine(), s.fault_view(), n);
    return reply(out);
}

Answer write_registers(Session& s, std::string_view hex) {
    // The 14 registers of the 286 at least, in the order and widths of the description; gdb
    // may send fs and gs (and the x87's) as well, which are left alone.
    size_t bytes = 0;
    for (int n = 0; n < kWordRegisters; ++n) bytes += register_bytes(n);
    std::vector<uint8_t> b;
    if (hex.size() < 2 * bytes || !hex_to_bytes(hex.substr(0, 2 * bytes), b)) return reply(kMalformed);
    if (s.fault_view()) return reply(kNotNow);
    size_t at = 0;
    for (int n = 0; n < kWordRegisters; at += register_bytes(n), ++n)
        set_register(s.machine(), n, static_cast<uint16_t>(b[at] | b[at + 1] << 8));
    return reply("OK");
}

Answer read_register(Session& s, std::string_view hex) {
    auto n = parse_hex(hex);
    if (!n) return reply(kMalformed);
    if (*n >= kAllRegisters) return reply(kNoRegister);
    return reply(register_hex(s.machine(), s.fault_view(), static_cast<int>(*n)));
}

Answer write_register(Session& s, std::string_view args) {
    const size_t eq = args.find('=');
    if (eq == std::string_view::npos) return reply(kMalformed);
    auto n = parse_hex(args.substr(0, eq));
    std::vector<uint8_t> b;
    if (!n || !hex_to_bytes(args.substr(eq + 1), b)) return reply(kMalformed);
    if (*n >= kWordRegisters) return reply(kNoRegister);
    if (b.size() != static_cast<size_t>(register_bytes(static_cast<int>(*n)))) return reply(kMalformed);
    if (*n == kIp && (b[2] | b[3])) return reply(kOutOfRange);  // IP holds 16 bits
    if (s.fault_view()) return reply(kNotNow);
    set_register(s.machine(), static_cast<int>(*n), static_cast<uint16_t>(b[0] | b[1] << 8));
    return reply("OK");
}

// Z/z TYPE,ADDR,KIND: breakpoints (0 software, 1 hardware: both the same here) and
// watchpoints (2 write, 3 read, 4 access, KIND their length).
Answer point(Session& s, std::string_view p) {
    const bool insert = p[0] == 'Z';
    if (p.size() < 3 || p[2] != ',') return reply(kMalformed);
    const char type = p[1];
    std::string_view rest = p.substr(3);
    if (size_t semi = rest.find(';'); semi != std::string_view::npos) rest = rest.substr(0, semi);  // conditions
    uint64_t addr, kind;
    if (!address_length(rest, addr, kind)) return reply(kMalformed);
    if (type == '0' || type == '1') {
        if (addr >= pc::Memory::kSize) return reply(kOutOfRange);
        const uint32_t a = static_cast<uint32_t>(addr);
        return reply((insert ? s.add_breakpoint(a) : s.remove_breakpoint(a)) ? "OK" : kOutOfRange);
    }
    if (type >= '2' && type <= '4') {
        const WatchKind k = static_cast<WatchKind>(type - '0');
        if (addr >= pc::Memory::kSize || kind == 0 || kind > Watchpoints::kMaxLength) return reply(kOutOfRange);
        const uint32_t a = static_cast<uint32_t>(addr), len = static_cast<uint32_t>(kind);
        if (insert) return reply(s.watches().add(k, a, len) ? "OK" : kOutOfRange);
        s.watches().remove(k, a, len);
        return reply("OK");
    }
    return reply("");  // no such kind of point: not supported
}

// c, s, C sig, S sig with an optional address (gdb's pc: IP) to resume at.
Answer resume(Session& s, std::string_view p) {
    std::string_view addr;
    if (p[0] == 'C' || p[0] == 'S') {
        const size_t semi = p.find(';');
        if (!parse_hex(p.substr(1, semi == std::string_view::npos ? std::string_view::npos : semi - 1)))
            return reply(kMalformed);
        if (semi != std::string_view::npos) addr = p.substr(semi + 1);
    } else {
        addr = p.substr(1);
    }
    if (!addr.empty()) {
        auto a = parse_hex(addr);
        if (!a || *a > 0xFFFF) return reply(kMalformed);
        s.machine().cpu.r.ip = static_cast<uint16_t>(*a);
    }
    const bool step = p[0] == 's' || p[0] == 'S';
    return {step ? Answer::Step : Answer::Continue, {}, false};
}

// vCont;ACTION[:THREAD]...: the first action for our one thread (1, -1 or none) decides.
Answer vcont(std::string_view p) {
    std::string_view rest = p.substr(5);
    while (!rest.empty()) {
        if (rest[0] != ';') return reply(kMalformed);
        rest.remove_prefix(1);
        const size_t next = rest.find(';');
        std::string_view item = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
        std::string_view thread;
        if (size_t colon = item.find(':'); colon != std::string_view::npos) {
            thread = item.substr(colon + 1);
            item = item.substr(0, colon);
        }
        if (item.empty()) return reply(kMalformed);
        if (!thread.empty() && thread != "1" && thread != "-1" && thread != "p1.1" && thread != "p1.-1") continue;
        switch (item[0]) {
            case 'c': return {Answer::Continue, {}, false};
            case 'C': return {Answer::Continue, {}, false};
            case 's': return {Answer::Step, {}, false};
            case 'S': return {Answer::Step, {}, false};
            case 't': continue;                          // stop: it is stopped
            case 'r': return {Answer::Step, {}, false};  // range stepping: one step at a time
            default: return reply(kMalformed);
        }
    }
    return reply(kMalformed);
}

Answer monitor(Session& s, std::string_view hex) {
    std::vector<uint8_t> b;
    if (!hex_to_bytes(hex, b)) return reply(kMalformed);
    const std::string out = s.monitor().run(s.machine(), std::string(b.begin(), b.end()));
    Answer a;
    // The output in O packets, each within PacketSize.
    constexpr size_t kChunk = kMaxPacket / 2 - 8;
    for (size_t at = 0; at < out.size(); at += kChunk) {
        std::string packet = "O";
        packet += bytes_to_hex(reinterpret_cast<const uint8_t*>(out.data()) + at, std::min(kChunk, out.size() - at));
        a.packets.push_back(std::move(packet));
    }
    a.packets.push_back("OK");
    return a;
}

Answer features(std::string_view args) {
    // target.xml:OFFSET,LENGTH
    const std::string_view annex = "target.xml:";
    if (args.substr(0, annex.size()) != annex) return reply("E00");
    uint64_t off, len;
    if (!address_length(args.substr(annex.size()), off, len)) return reply(kMalformed);
    const std::string& xml = kTargetXml;
    if (off > xml.size()) return reply(kOutOfRange);
    len = std::min<uint64_t>({len, kMaxPacket - 16, xml.size() - off});
    const bool last = off + len >= xml.size();
    std::string out(last ? "l" : "m");
    out.append(xml, off, len);
    return reply(out);
}

bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

const std::string& target_xml() { return kTargetXml; }

std::string stop_reply(const StopReason& why) {
    char b[48];
    switch (why.kind) {
        // A breakpoint is told as a plain trap: gdb takes a "swbreak" stop whose PC (IP, not
        // the linear address it set the breakpoint at) holds none of its breakpoints for a late
        // one already removed, and goes on. With swbreak in qSupported it never moves the PC
        // back after a trap either.
        case StopReason::Breakpoint: return "T05";
        case StopReason::Watch: {
            const char* kind = why.watch.kind == WatchKind::Write  ? "watch"
                               : why.watch.kind == WatchKind::Read ? "rwatch"
                                                                   : "awatch";
            std::snprintf(b, sizeof b, "T05%s:%x;", kind, why.watch.addr);
            return b;
        }
        default: std::snprintf(b, sizeof b, "T%02x", why.signal & 0xFF); return b;
    }
}

Answer answer(Session& s, std::string_view p, const StopReason& why) {
    if (p.empty()) return reply("");
    switch (p[0]) {
        case '?': return reply(stop_reply(why));
        case 'g': return p.size() == 1 ? registers(s) : reply(kMalformed);
        case 'G': return write_registers(s, p.substr(1));
        case 'p': return read_register(s, p.substr(1));
        case 'P': return write_register(s, p.substr(1));
        case 'm': return read_memory(s, p.substr(1));
        case 'M':
        case 'X': return memory_packet(s, p);
        case 'c':
        case 's':
        case 'C':
        case 'S': return resume(s, p);
        case 'Z':
        case 'z': return point(s, p);
        case 'D': return {Answer::Detach, {"OK"}, false};
        case 'k': return {Answer::Kill, {}, false};
        case 'H': return reply("OK");  // one thread: whichever is asked for
        case 'T': return reply(p == "T1" || p == "Tp1.1" ? "OK" : "E01");
        default: break;
    }
    if (starts(p, "qSupported")) return reply(kSupported);
    if (p == "QStartNoAckMode") return {Answer::Reply, {"OK"}, true};
    if (starts(p, "qXfer:features:read:")) return features(p.substr(20));
    if (starts(p, "qAttached")) return reply("1");
    if (p == "qC") return reply("QC1");
    if (p == "qfThreadInfo") return reply("m1");
    if (p == "qsThreadInfo") return reply("l");
    if (starts(p, "qSymbol")) return reply("OK");
    if (starts(p, "qRcmd,")) return monitor(s, p.substr(6));
    if (p == "vCont?") return reply("vCont;c;C;s;S;t");
    if (starts(p, "vCont;")) return vcont(p);
    if (starts(p, "vKill")) return {Answer::Kill, {"OK"}, false};
    return reply("");  // not supported: the protocol's empty reply
}

}  // namespace kmqt::debug::gdb
