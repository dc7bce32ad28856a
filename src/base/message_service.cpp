// msg_service and its installation. The service runs as host code behind a ROM stub on the
// vector, so a module raising INT 80h reaches it exactly as it would a handler in memory.
#include "base/message_service.h"
#include "base/workarea.h"
#include "platform/pc/machine.h"

namespace kmqt {

void msg_service() {
    pc::Machine& m = pc::current();
    uint16_t es = m.cpu.r.es;
    pc::FarPtr text{m.cpu.r.ds, m.cpu.r.si};
    pc::FarPtr buf{es, wa::msgbuf.offset};
    uint16_t n = m.mem.peek16({es, wa::msglen.offset});
    // A count beyond the buffer (a module wrote over it) would put the NUL outside msgbuf.
    if (n > wa::kMsgMax) n = wa::kMsgMax;
    for (uint16_t k = 0; n < wa::kMsgMax; ++k, ++n) {
        uint8_t c = m.mem.peek8(text + k);
        if (c == 0) break;
        m.mem.poke8(buf + n, c);
    }
    m.mem.poke8(buf + n, 0);
    m.mem.poke16({es, wa::msglen.offset}, n);
}

void set_vector(uint8_t number) {
    pc::Machine& m = pc::current();
    uint16_t call = m.add_host_call("msg_service", [](pc::Machine&) { msg_service(); });
    m.set_vector(number, m.interrupt_stub(call));
}

}  // namespace kmqt
