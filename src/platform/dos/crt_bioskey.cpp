// bioskey: INT 16h functions 00h-02h with the zero flag turned into a result.
#include "platform/dos/crt.h"
#include "platform/pc/machine.h"

namespace kmqt::crt {

uint16_t bioskey(int cmd) {
    pc::Machine& m = pc::current();
    cpu::Registers r{};
    r.ah() = static_cast<uint8_t>(cmd);
    r.ds = r.es = data_segment();
    pc::Machine::CallResult out = m.int86(0x16, r);
    if (cmd == 1) {
        if (out.flags & cpu::kZF) return 0;
        if (out.r.ax == 0) return 0xFFFF;  // Ctrl-Break leaves 0000h in the buffer
    }
    if (cmd == 2) return out.r.al();
    return out.r.ax;
}

}  // namespace kmqt::crt
