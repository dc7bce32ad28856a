// msg_service: concatenation, the 1500-character limit and the registers it must keep.
#include <gtest/gtest.h>

#include <string>

#include "base/message_service.h"
#include "base/workarea.h"
#include "platform/pc/machine.h"

namespace kmqt {

class MessageService : public ::testing::Test {
protected:
    pc::Machine m;
    static constexpr uint16_t kTextSeg = 0x3000;

    void SetUp() override { pc::set_current(&m); }

    void call(const std::string& text, uint16_t si = 0x0100) {
        m.mem.poke_string({kTextSeg, si}, text);
        m.cpu.r.ds = kTextSeg;
        m.cpu.r.si = si;
        m.cpu.r.es = wa::segment();
        msg_service();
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
    m.cpu.r.ax = 0x1111;
    m.cpu.r.bx = 0x2222;
    m.cpu.r.cx = 0x3333;
    m.cpu.r.dx = 0x4444;
    m.cpu.r.di = 0x5555;
    call("hello", 0x0200);
    EXPECT_EQ(m.cpu.r.ax, 0x1111);
    EXPECT_EQ(m.cpu.r.bx, 0x2222);
    EXPECT_EQ(m.cpu.r.cx, 0x3333);
    EXPECT_EQ(m.cpu.r.dx, 0x4444);
    EXPECT_EQ(m.cpu.r.si, 0x0200);
    EXPECT_EQ(m.cpu.r.di, 0x5555);
    EXPECT_EQ(m.cpu.r.ds, kTextSeg);
    EXPECT_EQ(m.cpu.r.es, wa::segment());
}

TEST_F(MessageService, TextWrapsInsideItsSegment) {
    // A text that runs over the end of its segment continues at offset 0 of the same segment.
    m.mem.poke8({kTextSeg, 0xFFFE}, 'a');
    m.mem.poke8({kTextSeg, 0xFFFF}, 'b');
    m.mem.poke8({kTextSeg, 0x0000}, 'c');
    m.mem.poke8({kTextSeg, 0x0001}, 0);
    m.cpu.r.ds = kTextSeg;
    m.cpu.r.si = 0xFFFE;
    m.cpu.r.es = wa::segment();
    msg_service();
    EXPECT_EQ(msgbuf(), "abc");
}

}  // namespace kmqt
