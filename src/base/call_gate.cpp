// xfer: the far call into a module image, run on the shell's stack through the C runtime's
// guarded far call, and what a stopped module leaves behind: an unregistered record or a line in
// msgbuf, and the report.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "base/call_gate.h"
#include "base/console.h"
#include "base/workarea.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {

std::string g_module_name = "test module";
FaultReporter g_reporter = report_fault_on_screen;
std::vector<std::string> g_put_back;
bool g_stop_asked = false;

constexpr uint8_t kCtrlC = 3;
constexpr uint16_t kCtrlBreak = 0x0000;  // what the BIOS leaves in the buffer for Ctrl-Break
bool is_break(uint16_t key) { return (key & 0xFF) == kCtrlC || key == kCtrlBreak; }

// The work area's table as a call found it, and as it left it: the module may write only the
// record it is handed. Static, as the gate's data: one call runs at a time.
struct Table {
    std::array<uint8_t, wa::diagcom.size> diagcom{};
    uint16_t testindex = 0, tests_loaded = 0;
};
Table g_saved, g_now;

void save_table(Table& t) {
    crt::copy_from_far(wa::at(wa::diagcom.offset), t.diagcom.data(), t.diagcom.size());
    t.testindex = wa::get16(wa::testindex.offset);
    t.tests_loaded = wa::get16(wa::tests_loaded.offset);
}

void restore_table(const Table& saved, uint16_t record) {
    Table& now = g_now;
    save_table(now);
    bool records = false;
    for (int i = 0; i <= wa::kSlots; ++i) {
        const uint16_t at = static_cast<uint16_t>(wa::slot_offset(i) - wa::diagcom.offset);
        if (wa::slot_offset(i) == record) continue;
        if (std::equal(saved.diagcom.begin() + at, saved.diagcom.begin() + at + wa::rec::kSize,
                       now.diagcom.begin() + at))
            continue;
        crt::copy_to_far(saved.diagcom.data() + at, wa::at(wa::slot_offset(i)), wa::rec::kSize);
        records = true;
    }
    if (records) g_put_back.push_back("the test table's other records");
    if (now.testindex != saved.testindex) {
        wa::put16(wa::testindex.offset, saved.testindex);
        g_put_back.push_back("testindex");
    }
    if (now.tests_loaded != saved.tests_loaded) {
        wa::put16(wa::tests_loaded.offset, saved.tests_loaded);
        g_put_back.push_back("tests_loaded");
    }
}

constexpr const char* kFaultFormat = "%cfrom xfer: %s stopped at %04X:%04X: %s\n";
constexpr const char* kFaultLine = "from xfer: %s stopped at %04X:%04X: %s\r\n";

// Appends the fault line to msgbuf after whatever the module said, as the message service
// would: at most kMsgMax characters, always NUL-terminated.
void append_to_msgbuf(const std::string& text) {
    uint16_t n = wa::get16(wa::msglen.offset);
    if (n > wa::kMsgMax) n = wa::kMsgMax;
    for (char c : text) {
        if (n >= wa::kMsgMax) break;
        wa::put8(static_cast<uint16_t>(wa::msgbuf.offset + n), static_cast<uint8_t>(c));
        ++n;
    }
    wa::put8(static_cast<uint16_t>(wa::msgbuf.offset + n), 0);
    wa::put16(wa::msglen.offset, n);
}

}  // namespace

void report_fault_on_screen(const std::string& module, const std::string& why, uint16_t cs, uint16_t ip) {
    bool stop = false;
    while (kbd_empty() == 0)
        if (is_break(kbd_get())) stop = true;
    scr_clear();
    crt::printf(kFaultFormat, 7, module.c_str(), cs, ip, why.c_str());
    if (is_break(kbd_get())) stop = true;
    g_stop_asked = stop;
}

const std::vector<std::string>& xfer_put_back() { return g_put_back; }
bool xfer_stop_asked() { return g_stop_asked; }

void xfer_set_module_name(const std::string& name) { g_module_name = name; }
void xfer_set_fault_reporter(FaultReporter reporter) { g_reporter = reporter ? reporter : report_fault_on_screen; }

uint16_t xfer(uint16_t startoff, uint16_t startseg, uint16_t record, uint16_t mode) {
    const uint16_t entry = static_cast<uint16_t>(startseg + (startoff >> 4));
    crt::FarCall call;
    call.entry = {entry, 0};
    call.ds = call.es = entry;
    call.dx = record;
    call.bx = mode;
    call.pushed = {crt::data_segment(), wa::segment()};
    call.name = g_module_name;
    g_stop_asked = false;
    save_table(g_saved);
    crt::FarReturn back = crt::far_call(call);
    g_put_back = std::move(back.put_back);
    restore_table(g_saved, record);
    if (back.fault.empty()) return back.ax;

    if (mode == mode_identify) {
        wa::put8(static_cast<uint16_t>(record + wa::rec::testnum), 0);
    } else {
        char line[160];
        std::snprintf(line, sizeof line, kFaultLine, g_module_name.c_str(), back.fault_at.seg, back.fault_at.off,
                      back.fault.c_str());
        append_to_msgbuf(line);
    }
    g_reporter(g_module_name, back.fault, back.fault_at.seg, back.fault_at.off);
    return result_error;
}

}  // namespace kmqt
