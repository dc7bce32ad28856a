// setup_int and setup_intx: the registers written into the editor's REGS block in guest memory,
// the service run through the vector table by the C runtime, the results read back.
#include "setup/setup_bios.h"

namespace kmqt {

namespace {

using namespace crt::regs;
// Runs an interrupt service by copying registers into a block in guest memory, calling the C
// runtime with far pointers to it and copying the result block back into a Regs value. Input and
// output blocks are separate, and the caller's own Regs is left unchanged. The two DOS vector
// functions are built on the form that also passes segment registers, because DOS hands over a
// handler's segment in ES or DS.
constexpr uint8_t kDos = 0x21, kSetVector = 0x25, kGetVector = 0x35;

struct BlockSet {
    sd::Field in, out, segs;
};

BlockSet blocks_of(Blocks b) {
    // restart_line sets the cursor while read_line's DOS call is still in progress; with a shared
    // block it would overwrite the registers of that unfinished call.
    if (b == Blocks::Interrupt) return {sd::tick_reg_in, sd::tick_reg_out, sd::tick_seg_regs};
    return {sd::reg_in, sd::reg_out, sd::seg_regs};
}

void write_in(sd::Field f, const Regs& r) {
    const uint16_t o = f.offset;
    sd::put16(static_cast<uint16_t>(o + kAx), r.ax);
    sd::put16(static_cast<uint16_t>(o + kBx), r.bx);
    sd::put16(static_cast<uint16_t>(o + kCx), r.cx);
    sd::put16(static_cast<uint16_t>(o + kDx), r.dx);
    sd::put16(static_cast<uint16_t>(o + kSi), r.si);
    sd::put16(static_cast<uint16_t>(o + kDi), r.di);
    // Carry is a result only: r.carry is ignored and the word starts at 0.
    sd::put16(static_cast<uint16_t>(o + kCflag), 0);
}

Regs read_out(sd::Field f) {
    const uint16_t o = f.offset;
    Regs r;
    r.ax = sd::get16(static_cast<uint16_t>(o + kAx));
    r.bx = sd::get16(static_cast<uint16_t>(o + kBx));
    r.cx = sd::get16(static_cast<uint16_t>(o + kCx));
    r.dx = sd::get16(static_cast<uint16_t>(o + kDx));
    r.si = sd::get16(static_cast<uint16_t>(o + kSi));
    r.di = sd::get16(static_cast<uint16_t>(o + kDi));
    r.carry = sd::get16(static_cast<uint16_t>(o + kCflag)) != 0;
    return r;
}

}  // namespace

Regs setup_int(uint8_t intno, const Regs& in, Blocks blocks) {
    const BlockSet b = blocks_of(blocks);
    write_in(b.in, in);
    crt::int86(intno, sd::at(b.in.offset), sd::at(b.out.offset));
    return read_out(b.out);
}

Regs setup_intx(uint8_t intno, const Regs& in, uint16_t& es, uint16_t ds, Blocks blocks) {
    const BlockSet b = blocks_of(blocks);
    write_in(b.in, in);
    const uint16_t s = b.segs.offset;
    sd::put16(static_cast<uint16_t>(s + kEs), es);
    sd::put16(static_cast<uint16_t>(s + kCs), 0);
    sd::put16(static_cast<uint16_t>(s + kSs), crt::data_segment());
    sd::put16(static_cast<uint16_t>(s + kDs), ds);
    crt::int86x(intno, sd::at(b.in.offset), sd::at(b.out.offset), sd::at(s));
    es = sd::get16(static_cast<uint16_t>(s + kEs));
    return read_out(b.out);
}

crt::FarPtr dos_get_vector(uint8_t number) {
    Regs r;
    r.ax = hi_lo(kGetVector, number);
    uint16_t es = 0;
    const Regs out = setup_intx(kDos, r, es, crt::data_segment());
    // Function 35h answers in ES:BX, so the segment comes back through `es`.
    return {es, out.bx};
}

void dos_set_vector(uint8_t number, crt::FarPtr handler) {
    Regs r;
    r.ax = hi_lo(kSetVector, number);
    r.dx = handler.off;
    uint16_t es = crt::data_segment();
    // Function 25h takes the handler in DS:DX, so its segment is passed as DS instead of the
    // program's data segment.
    setup_intx(kDos, r, es, handler.seg);
}

}  // namespace kmqt
