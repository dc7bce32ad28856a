// The stub's packets one by one against a session on a fresh machine: a table of malformed,
// out-of-range and unknown packets, each with its error reply (never a crash), then the good
// ones: registers in the 16-bit description's layout, memory by linear address read without a
// device seeing it, breakpoints and watchpoints, monitor output.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/debug/gdb_commands.h"
#include "platform/debug/gdb_packets.h"
#include "platform/debug/session.h"
#include "support/program_pc.h"

namespace kmqt::debug::gdb {
namespace {

// Drives the stub's packet handler directly: each test passes a packet's text to answer() with a
// live session and looks at the Answer that comes back, with no socket or framing between. SetUp
// powers on a machine, opens a session on it and gives AX, CS and IP known values that the tests
// later compare against. Most tests go through reply(), which insists that the packet produced a
// reply. Those about resuming, detaching or multi-packet output call answer() themselves. Effects
// are then checked on the machine and the session, not just in the reply text.
class GdbCommands : public ::testing::Test {
protected:
    testing::ProgramPc pc;
    // Points at the machine power_on() hands out by reference, so the fixture never deletes it.
    // The session is declared after pc and is therefore destroyed before it.
    pc::Machine* m = nullptr;
    std::unique_ptr<Session> s;
    // Passed to answer() with every packet. The "?" reply is made from it, so a test sets it to
    // choose which stop is reported.
    StopReason why{};

    void SetUp() override {
        m = &pc.power_on();
        s = std::make_unique<Session>(*m);
        m->cpu.r.ax = 0x1234;
        m->cpu.r.cs = 0x2000;
        m->cpu.r.ip = 0x0010;
    }
    // Gives the last packet of the answer. "(none)" stands for an answer without packets, which
    // keeps it apart from an empty packet, the protocol's way of saying a request is not
    // supported.
    std::string reply(const std::string& packet) {
        Answer a = answer(*s, packet, why);
        EXPECT_EQ(a.action, Answer::Reply) << packet;
        return a.packets.empty() ? "(none)" : a.packets.back();
    }
};

// Three kinds of refusal are told apart: text that does not parse, numbers that parse but don't
// fit, and registers that don't exist. Values are in target byte order, so P8=00000100 is the
// bytes 00 00 01 00, or 10000h, too large for a 16-bit IP. Ranges are checked at their end as well
// as their start: Z4,ffffff,2 begins on the last byte of memory and runs one past it.
TEST_F(GdbCommands, BadPacketsGetAClearErrorReply) {
    struct Case {
        const char* packet;
        const char* reply;
    };
    // clang-format off
    const Case cases[] = {
        {"m",                       kMalformed},  {"mzz,4",            kMalformed},
        {"m10",                     kMalformed},  {"m10,",             kMalformed},
        {"m1000000,4",              kOutOfRange}, {"mffffffffffffffff,1", kOutOfRange},
        {"m11111111111111111,1",    kMalformed},  {"M10,2:zz",         kMalformed},
        {"M10,2:00",                kMalformed},  {"M10,1:000",        kMalformed},
        {"M10,2",                   kMalformed},  {"Mfffffe,4:00000000", kOutOfRange},
        {"X10,2:a",                 kMalformed},  {"X10,1:}",          kMalformed},
        {"p",                       kMalformed},  {"pzz",              kMalformed},
        {"p20",                     kNoRegister}, {"pffffffff",        kNoRegister},
        {"P8",                      kMalformed},  {"P8=12",            kMalformed},
        {"P0=123456",               kMalformed},  {"Pe=0000",          kNoRegister},
        {"P20=0000",                kNoRegister}, {"P8=00000100",      kOutOfRange},
        {"G1234",                   kMalformed},  {"gX",               kMalformed},
        {"Z0",                      kMalformed},  {"Z0,zz,1",          kMalformed},
        {"Z0,1000000,1",            kOutOfRange}, {"z1,1000000,1",     kOutOfRange},
        {"Z2,100,0",                kOutOfRange}, {"Z3,100,10001",     kOutOfRange},
        {"Z4,ffffff,2",             kOutOfRange}, {"Z2,1000000,1",     kOutOfRange},
        {"Z9,100,1",                ""},          {"Zx",               kMalformed},
        {"c12345",                  kMalformed},  {"czz",              kMalformed},
        {"Czz",                     kMalformed},  {"S05;zz",           kMalformed},
        {"vCont;x",                 kMalformed},  {"vCont;",           kMalformed},
        {"vCont",                   ""},          {"vCont;t:1",        kMalformed},
        {"qRcmd,zz",                kMalformed},  {"qRcmd,6",          kMalformed},
        {"qXfer:features:read:other.xml:0,10", "E00"},
        {"qXfer:features:read:target.xml:ffffff,10", kOutOfRange},
        {"qXfer:features:read:target.xml:0", kMalformed},
        {"T2",                      "E01"},       {"qNoSuchThing",     ""},
        {"vRun;66696c65",           ""},          {"!",                ""},
        {"",                        ""},          {"\x01\x02\xff",     ""},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(reply(c.packet), c.reply) << "packet \"" << c.packet << "\"";
    // None of them changed the machine.
    EXPECT_EQ(m->cpu.r.ax, 0x1234);
    // IP would show a refused packet that had acted first, such as c12345 or P8=00000100.
    EXPECT_EQ(m->cpu.r.ip, 0x0010);
    EXPECT_TRUE(s->breakpoints().empty());
    EXPECT_TRUE(s->watches().empty());
}

TEST_F(GdbCommands, TooManyWatchesAreRefused) {
    // The ranges start 4 apart and are 2 long, so no two overlap or repeat and each needs an entry
    // of its own.
    for (size_t i = 0; i < Watchpoints::kMaxWatches; ++i)
        EXPECT_EQ(reply("Z2," + hex_of(0x10000 + 4 * i) + ",2"), "OK");
    EXPECT_EQ(reply("Z2,20000,2"), kOutOfRange);
    // Takes away the loop's first watch (i = 0, address 10000h), which makes room for the one just
    // refused.
    EXPECT_EQ(reply("z2,10000,2"), "OK");
    EXPECT_EQ(reply("Z2,20000,2"), "OK");
}

TEST_F(GdbCommands, RegistersInTheDescriptionsLayout) {
    m->cpu.set_flags(0x0246);
    const std::string g = reply("g");
    // eax..edi, eip (32 bits), eflags, cs ss ds es, then fs and gs unavailable.
    ASSERT_EQ(g.size(), 8 * 4 + 8 + 4 + 4 * 4 + 2 * 4u);
    // Registers go low byte first: AX = 1234h is sent as 34 12.
    EXPECT_EQ(g.substr(0, 4), "3412");
    // Eight 16-bit registers take 4 digits each, so eip starts at digit 32. It has 8 digits, which
    // puts eflags at 40 and cs at 44.
    EXPECT_EQ(g.substr(32, 8), "10000000");
    EXPECT_EQ(g.substr(40, 4), "4602");
    EXPECT_EQ(g.substr(44, 4), "0020");
    EXPECT_EQ(g.substr(g.size() - 8), "xxxxxxxx");
    EXPECT_EQ(reply("p8"), "10000000");
    // Register numbers are hexadecimal and follow the same order: 0 to 7 general, 8 eip, 9 eflags,
    // a cs.
    EXPECT_EQ(reply("pa"), "0020");
    // An x387 register is 10 bytes wide, hence 20 digits.
    EXPECT_EQ(reply("p10"), std::string(20, 'x'));  // st0: no coprocessor
    EXPECT_EQ(reply("p1f"), std::string(8, 'x'));
    EXPECT_EQ(reply("P3=cdab"), "OK");
    EXPECT_EQ(m->cpu.r.bx, 0xABCD);
    EXPECT_EQ(reply("P8=34120000"), "OK");
    EXPECT_EQ(m->cpu.r.ip, 0x1234);
    // G takes the same layout back, fs, gs and the rest ignored.
    std::string G = g;
    // CX is the second register, digits 4 to 7.
    G.replace(4, 4, "7856");  // CX
    EXPECT_EQ(reply("G" + G), "OK");
    EXPECT_EQ(m->cpu.r.cx, 0x5678);
    // The text in g was taken before P8 set IP to 1234h, so writing it back brings the old 0010h
    // back too.
    EXPECT_EQ(m->cpu.r.ip, 0x0010);
    EXPECT_EQ(m->cpu.flags(), 0x0246);
}

TEST_F(GdbCommands, MemoryByLinearAddressWithoutTouchingADevice) {
    m->mem.load(0x12345, "\x11\x22\x33", 3);
    EXPECT_EQ(reply("m12345,3"), "112233");
    EXPECT_EQ(reply("M12346,2:aabb"), "OK");
    EXPECT_EQ(reply("m12345,3"), "11aabb");
    // A write of no bytes is accepted; gdb sends one to find out whether X is supported.
    EXPECT_EQ(reply("X12345,0:"), "OK");
    EXPECT_EQ(reply("X12345,1:}\x03"), "OK");  // an escaped '#'
    // The byte after } is XORed with 20h: 03h becomes 23h.
    EXPECT_EQ(reply("m12345,1"), "23");
    // The last bytes of memory, and a read past its end cut short.
    EXPECT_EQ(reply("mfffffe,2").size(), 4u);
    // Sixteen bytes are asked for at the last address, and the one that exists comes back as two
    // digits.
    EXPECT_EQ(reply("mffffff,10").size(), 2u);
    // A long read is cut to what a packet holds.
    EXPECT_LE(reply("m0,100000").size(), kMaxPacket);
    // The debugger's own reads and writes are no accesses a watch sees.
    EXPECT_EQ(reply("Z4,12345,4"), "OK");
    // Covers 12340h to 1234Fh, so the four watched bytes at 12345h lie inside it.
    reply("m12340,10");
    reply("M12345,1:00");
    EXPECT_FALSE(s->watches().take());
}

TEST_F(GdbCommands, BreakpointsAndWatchpointsBySessionAndCpu) {
    EXPECT_EQ(reply("Z0,20010,1"), "OK");
    // 20010h is the linear address of 2000:0010, the CS:IP from SetUp.
    EXPECT_TRUE(m->cpu.breakpoint_at(0x20010));
    EXPECT_EQ(reply("Z1,20020,1"), "OK");
    EXPECT_EQ(reply("z0,20010,1"), "OK");
    EXPECT_FALSE(m->cpu.breakpoint_at(0x20010));
    EXPECT_EQ(reply("z0,20010,1"), "OK");  // gone already: no matter
    EXPECT_EQ(reply("Z2,1000,10"), "OK");
    EXPECT_EQ(reply("Z3,1000,10"), "OK");
    EXPECT_FALSE(s->watches().empty());
    EXPECT_TRUE(s->watches().reads_watched());
    // Only the read watch goes. The write watch on the same range stays and catches the write
    // below.
    EXPECT_EQ(reply("z3,1000,10"), "OK");
    EXPECT_FALSE(s->watches().reads_watched());
    // A write by host code into the watched range is a hit.
    m->mem.write8(0x1004, 1);
    std::optional<WatchHit> hit = s->watches().take();
    // Must stop the test here if nothing was hit, as the lines below dereference the optional.
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->addr, 0x1004u);
    EXPECT_EQ(hit->kind, WatchKind::Write);
}

TEST_F(GdbCommands, ResumeAndTheRest) {
    EXPECT_EQ(answer(*s, "c", why).action, Answer::Continue);
    EXPECT_EQ(answer(*s, "s", why).action, Answer::Step);
    // The address after s is hexadecimal and is put in IP before the step.
    EXPECT_EQ(answer(*s, "s20", why).action, Answer::Step);
    EXPECT_EQ(m->cpu.r.ip, 0x20);
    // Here the address follows the signal number and a semicolon.
    EXPECT_EQ(answer(*s, "C05;30", why).action, Answer::Continue);
    EXPECT_EQ(m->cpu.r.ip, 0x30);
    // The leftmost action that fits thread 1 decides: s:1 names it, so the c for all the others is
    // not reached.
    EXPECT_EQ(answer(*s, "vCont;s:1;c", why).action, Answer::Step);
    EXPECT_EQ(answer(*s, "vCont;c:-1", why).action, Answer::Continue);
    EXPECT_EQ(answer(*s, "vCont;s:2;c", why).action, Answer::Continue);  // not our thread: the next
    // Detach and kill are only reported as actions to the caller, so the same session still
    // answers the packets below.
    EXPECT_EQ(answer(*s, "D", why).action, Answer::Detach);
    EXPECT_EQ(answer(*s, "k", why).action, Answer::Kill);
    EXPECT_EQ(reply("?"), "T05");
    why = {StopReason::Breakpoint, 5, {}, {}, {}};
    EXPECT_EQ(reply("?"), "T05");
    // An access watch is reported as awatch with the address in hexadecimal.
    why = {StopReason::Watch, 5, {WatchKind::Access, 0x1234}, {}, {}};
    EXPECT_EQ(reply("?"), "T05awatch:1234;");
    why = {StopReason::Interrupted, 2, {}, {}, {}};
    EXPECT_EQ(reply("?"), "T02");
    EXPECT_EQ(reply("qAttached"), "1");
    EXPECT_EQ(reply("qfThreadInfo"), "m1");
    EXPECT_EQ(reply("qC"), "QC1");
    EXPECT_EQ(reply("Hg0"), "OK");
    EXPECT_EQ(reply("vCont?"), "vCont;c;C;s;S;t");
    EXPECT_NE(reply("qSupported:swbreak+").find("PacketSize=4000"), std::string::npos);
    EXPECT_TRUE(answer(*s, "QStartNoAckMode", why).no_ack);
}

TEST_F(GdbCommands, TargetDescriptionInPieces) {
    std::string xml;
    // Each piece starts with m when more follows or l when it is the last. That letter is stripped
    // before joining. The offset grows by the full 100h asked for, so a shorter piece marked m
    // would leave a gap and fail the comparison at the end.
    for (uint64_t off = 0;; off += 0x100) {
        std::string r = reply("qXfer:features:read:target.xml:" + hex_of(off) + ",100");
        // An empty reply has to end the test before substr(1), which throws on an empty string.
        ASSERT_FALSE(r.empty());
        xml += r.substr(1);
        if (r[0] == 'l') break;
        ASSERT_EQ(r[0], 'm');
    }
    EXPECT_EQ(xml, target_xml());
    EXPECT_NE(xml.find("<architecture>i8086</architecture>"), std::string::npos);
    EXPECT_NE(xml.find("<reg name=\"eax\" bitsize=\"16\""), std::string::npos);
}

TEST_F(GdbCommands, MonitorOutputAndMistakes) {
    // Sends a line as gdb's monitor command does, in hex, and joins the text of the O packets. The
    // last packet is the closing OK and carries no text, so the loop stops one short of it.
    auto monitor = [&](const std::string& line) {
        Answer a = answer(*s, "qRcmd," + bytes_to_hex(reinterpret_cast<const uint8_t*>(line.data()), line.size()), why);
        std::string out;
        for (size_t i = 0; i + 1 < a.packets.size(); ++i) {
            std::vector<uint8_t> b;
            EXPECT_EQ(a.packets[i][0], 'O');
            EXPECT_TRUE(hex_to_bytes(a.packets[i].substr(1), b));
            out.append(b.begin(), b.end());
        }
        EXPECT_EQ(a.packets.back(), "OK");
        return out;
    };
    EXPECT_NE(monitor("help").find("fault NAME VALUE"), std::string::npos);
    EXPECT_NE(monitor("pit").find("channel 0 (40h): mode 3"), std::string::npos);
    EXPECT_NE(monitor("kbc").find("command byte"), std::string::npos);
    EXPECT_NE(monitor("chips").find("disks: the fixed disks"), std::string::npos);
    EXPECT_NE(monitor("board").find("(timer 2 gate off, speaker data off, parity check on, channel check on"),
              std::string::npos);
    EXPECT_NE(monitor("board").find("NMI let through"), std::string::npos);
    EXPECT_NE(monitor("serial").find("COM1 (3F8h, IRQ 4): IER=00 IIR=01"), std::string::npos);
    EXPECT_NE(monitor("serial").find("no cable"), std::string::npos);
    EXPECT_NE(monitor("cmos").find("NMI on"), std::string::npos);
    EXPECT_EQ(monitor("fault printer-offline on"), "fault printer-offline on\n");
    EXPECT_TRUE(m->lpt1.offline());
    EXPECT_NE(monitor("fault printer-offline maybe").find("bad value"), std::string::npos);
    EXPECT_NE(monitor("fault").find("give a name and a value"), std::string::npos);
    EXPECT_NE(monitor("nonsense").find("no monitor command \"nonsense\""), std::string::npos);
    EXPECT_EQ(monitor("screen").size(), 25u * 81);  // 25 rows of 80 and their line ends
    // A long output goes in several packets.
    s->monitor().add({"long", "", "", [](pc::Machine&, const std::string&) { return std::string(20000, 'x'); }});
    // In hex the 20000 characters are 40000 digits, more than the 4000h (16384) bytes given as
    // PacketSize, so the joined pieces must still come out whole and in order.
    EXPECT_EQ(monitor("long"), std::string(20000, 'x'));
}

}  // namespace
}  // namespace kmqt::debug::gdb
