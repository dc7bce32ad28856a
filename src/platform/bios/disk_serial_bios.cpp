// Serial services (INT 14h) for a machine without serial ports: every call ends in a clean
// time-out, never a hang. (The disk services are in disk_bios.cpp.)
#include "platform/bios/services.h"

namespace kmqt::bios {

namespace {

void int14(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    if (r.ah() != 0x01) r.al() = 0;  // init, receive and status give no data or modem lines
    r.ah() = 0x80;                   // time-out: there is no port
}

}  // namespace

void install_disk_serial(pc::Machine& m, const pc::Profile&) { set_service(m, 0x14, "serial", int14); }

}  // namespace kmqt::bios
