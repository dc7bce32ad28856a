// A module that crashes after breaking what a module can break (IRQ 1 masked, the keyboard
// disabled at the 8042, INT 09h or 1Ch hooked, a fault inside its own keyboard interrupt) is
// reported, counted as an error with its fault line in msgbuf, and the dialogue goes on.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/keyboard_controller.h"
#include "run_machine.h"

namespace kmqt {

using testing::RunMachine;

TEST(StoppedModule, IsReportedAndTheKeyboardStillWorks) {
    for (int way = 1; way <= 5; ++way) {
        SCOPED_TRACE(way);
        const std::string name = "CRASH" + std::to_string(way);
        RunMachine rm;
        rm.put_fixture(name);
        rm.start();
        pc::Machine& m = rm.m();
        const pc::FarPtr int09 = m.vector(0x09), int1c = m.vector(0x1C);
        const uint8_t mask = m.port_in(0x21);
        const uint8_t command = m.kbc.command_byte();
        int waits = 0;
        rm.typist.on_wait = [&](pc::Machine& mm) {
            // The logging question: the run follows; way 5 gets a key while it waits.
            if (++waits == 5 && way == 5) mm.at(mm.now() + 20'000'000, [&mm] { pc::type_key(mm, 0x1E61); });
        };
        rm.typist.type("<Enter><Enter><Enter><Enter><Enter><Esc>Q<Enter>");
        // The report's key, then the next cycle's question and "Q": the keyboard works.
        EXPECT_TRUE(rm.choose_1()) << rm.stopped;
        EXPECT_TRUE(rm.saw("from xfer: " + name + " stopped at "));
        EXPECT_EQ(rm.field16(0, wa::rec::errors), 1);
        EXPECT_EQ(rm.field16(0, wa::rec::passes), 1);
        const std::string msg = m.mem.peek_string(wa::at(wa::msgbuf.offset));
        EXPECT_EQ(msg.rfind("CRASH FIXTURE WAS HERE\r\nfrom xfer: " + name + " stopped at ", 0), 0u) << msg;
        EXPECT_EQ(msg.substr(msg.size() - 2), "\r\n");
        EXPECT_EQ(m.vector(0x09), int09);
        EXPECT_EQ(m.vector(0x1C), int1c);
        EXPECT_EQ(m.port_in(0x21), mask);
        EXPECT_EQ(m.kbc.command_byte(), command);
    }
}

}  // namespace kmqt
