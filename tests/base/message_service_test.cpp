// msg_service through interrupt 80h as a module raises it: concatenation, the 1500-character
// limit and the registers it must keep.
#include <gtest/gtest.h>

#include <string>

#include "base/message_service.h"
#include "base/workarea.h"
#include "platform/pc/machine.h"

namespace kmqt {

class MessageService : public ::testing::Test {
protected:
    pc::Machine m;
    static constexpr uint16_t kTextSeg = 0x3000, kStackSeg = 0x4000;
    cpu::Registers out{};

    void SetUp() override {
        pc::set_current(&m);
        m.cpu.r.ss = kStackSeg;
        m.cpu.r.sp = 0xFFF0;
        set_vector(0x80);
    }

    // INT 80h with DS:SI at the text and ES the work area; `out` holds the registers after it.
    void raise(uint16_t si, cpu::Registers r = {}) {
        r.ds = kTextSeg;
        r.si = si;
        r.es = wa::segment();
        out = m.int86(0x80, r).r;
    }
    void call(const std::string& text, uint16_t si = 0x0100, cpu::Registers r = {}) {
        m.mem.poke_string({kTextSeg, si}, text);
        raise(si, r);
    }
    uint16_t msglen() { return wa::get16(wa::msglen.offset); }
    std::string msgbuf() { return m.mem.peek_string(wa::at(wa::msgbuf.offset), 2000); }
};

TEST_F(MessageService, ConcatenatesCallsInOrder) {
    call("abc");
    EXPECT_EQ(msgbuf(), "abc");
    EXPECT_EQ(msglen(), 3);
    wa::put16(wa::msglen.offset, 0);
    call("ab");
    call("cd");
    EXPECT_EQ(msgbuf(), "abcd");
    EXPECT_EQ(msglen(), 4);
    call("");
    EXPECT_EQ(msglen(), 4);
}

TEST_F(MessageService, StopsAtFifteenHundredAndAlwaysTerminates) {
    wa::put16(wa::msglen.offset, 1498);
    call("wxyz");
    EXPECT_EQ(msglen(), 1500);
    EXPECT_EQ(wa::get8(wa::msgbuf.offset + 1498), 'w');
    EXPECT_EQ(wa::get8(wa::msgbuf.offset + 1499), 'x');
    EXPECT_EQ(wa::get8(wa::msgbuf.offset + 1500), 0);

    wa::put8(wa::msgbuf.offset + 1500, 'Z');
    call("more");
    EXPECT_EQ(msglen(), 1500);
    EXPECT_EQ(wa::get8(wa::msgbuf.offset + 1500), 0);
    EXPECT_EQ(wa::get8(wa::msgbuf.offset + 1501), 0);  // the reserved stretch is untouched
}

TEST_F(MessageService, AMessageLengthBeyondTheBufferWritesNothingOutsideIt) {
    // A module that scribbled over msglen: the service neither appends nor writes its NUL
    // beyond the buffer, and the count it leaves is the buffer's again.
    for (uint16_t bad : {uint16_t{1501}, uint16_t{0x1E00}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(bad);
        wa::put16(wa::msglen.offset, bad);
        const uint16_t target = static_cast<uint16_t>(wa::msgbuf.offset + bad);
        wa::put8(target, 'Z');
        call("text");
        EXPECT_EQ(wa::get8(target), 'Z');
        EXPECT_EQ(msglen(), 1500);
        EXPECT_EQ(wa::get8(wa::msgbuf.offset + 1500), 0);
    }
}

TEST_F(MessageService, KeepsRegisters) {
    cpu::Registers r{};
    r.ax = 0x1111;
    r.bx = 0x2222;
    r.cx = 0x3333;
    r.dx = 0x4444;
    r.di = 0x5555;
    r.bp = 0x6666;
    call("hello", 0x0200, r);
    EXPECT_EQ(msgbuf(), "hello");
    EXPECT_EQ(out.ax, 0x1111);
    EXPECT_EQ(out.bx, 0x2222);
    EXPECT_EQ(out.cx, 0x3333);
    EXPECT_EQ(out.dx, 0x4444);
    EXPECT_EQ(out.si, 0x0200);
    EXPECT_EQ(out.di, 0x5555);
    EXPECT_EQ(out.bp, 0x6666);
    EXPECT_EQ(out.ds, kTextSeg);
    EXPECT_EQ(out.es, wa::segment());
}

TEST_F(MessageService, IsPlacedOncePerMachine) {
    // Every start of the program installs the service again (after a restart too): the vector
    // points at the same stub each time, and no ROM is used up.
    const pc::FarPtr first = m.vector(0x80);
    set_vector(0x80);
    EXPECT_EQ(m.vector(0x80), first);
    EXPECT_EQ(first.seg, pc::Machine::kRomSeg);
}

TEST_F(MessageService, TextWrapsInsideItsSegment) {
    // A text that runs over the end of its segment continues at offset 0 of the same segment.
    m.mem.poke8({kTextSeg, 0xFFFE}, 'a');
    m.mem.poke8({kTextSeg, 0xFFFF}, 'b');
    m.mem.poke8({kTextSeg, 0x0000}, 'c');
    m.mem.poke8({kTextSeg, 0x0001}, 0);
    raise(0xFFFE);
    EXPECT_EQ(msgbuf(), "abc");
}

}  // namespace kmqt
