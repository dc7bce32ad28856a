// The keyboard interrupt (INT 09h: scan codes from the controller into the BIOS buffer, shift
// states, Ctrl-Break, Ctrl-Alt-Del) and the keyboard services (INT 16h).
#include <optional>

#include "platform/bios/services.h"
#include "platform/pc/bda.h"
#include "platform/pc/kbd_buffer.h"
#include "platform/pc/keyboard_controller.h"

namespace kmqt::bios {

namespace {

namespace bda = pc::bda;

// Keys held down, at 0018h.
constexpr uint8_t kHeldLeftCtrl = 0x01, kHeldLeftAlt = 0x02, kHeldScroll = 0x10, kHeldNum = 0x20, kHeldCaps = 0x40,
                  kHeldInsert = 0x80;

struct ShiftKey {
    uint8_t make;
    uint8_t state;  // bit at 0017h
    uint8_t held;   // bit at 0018h
    bool toggle;    // a lock: each press flips the state
};

constexpr ShiftKey kShiftKeys[] = {
    {0x2A, bda::kLeftShift, 0, false},           {0x36, bda::kRightShift, 0, false},
    {0x1D, bda::kCtrl, kHeldLeftCtrl, false},    {0x38, bda::kAlt, kHeldLeftAlt, false},
    {0x3A, bda::kCapsLock, kHeldCaps, true},     {0x45, bda::kNumLock, kHeldNum, true},
    {0x46, bda::kScrollLock, kHeldScroll, true},
};

constexpr uint8_t kScrollLockMake = 0x46, kDelMake = 0x53, kInsMake = 0x52;

void put_key(pc::Machine& m, uint16_t key) {
    if (!pc::kbd_buffer::put(m.mem, key) && m.front) m.front->bell(m);
}

void ctrl_break(pc::Machine& m) {
    uint16_t start = m.mem.peek16(bda::at(bda::kKbdStart));
    m.mem.poke16(bda::at(bda::kKbdHead), start);
    m.mem.poke16(bda::at(bda::kKbdTail), start);
    m.mem.poke8(bda::at(bda::kBreakFlag), 0x80);
    m.int86(0x1B, m.cpu.r, m.cpu.flags());
    put_key(m, 0x0000);
}

// One byte from the controller. Returns false when it restarted the machine.
bool scan_code(pc::Machine& m, uint8_t code) {
    const bool release = code & 0x80;
    const uint8_t make = code & 0x7F;
    uint8_t state = m.mem.peek8(bda::at(bda::kShiftFlags));
    uint8_t held = m.mem.peek8(bda::at(bda::kShiftFlags2));

    if (make == kScrollLockMake && !release && (state & bda::kCtrl)) {
        ctrl_break(m);
        return true;
    }
    for (const ShiftKey& k : kShiftKeys) {
        if (k.make != make) continue;
        if (release) {
            if (!k.toggle) state &= static_cast<uint8_t>(~k.state);
            held &= static_cast<uint8_t>(~k.held);
        } else if (k.toggle) {
            if (!(held & k.held)) state ^= k.state;  // typematic repeats do not flip it again
            held |= k.held;
        } else {
            state |= k.state;
            held |= k.held;
        }
        m.mem.poke8(bda::at(bda::kShiftFlags), state);
        m.mem.poke8(bda::at(bda::kShiftFlags2), held);
        return true;
    }
    if (release) {
        if (make == kInsMake) m.mem.poke8(bda::at(bda::kShiftFlags2), held & ~kHeldInsert);
        return true;
    }
    if (make == kDelMake && (state & (bda::kCtrl | bda::kAlt)) == (bda::kCtrl | bda::kAlt)) {
        m.mem.poke16(bda::at(bda::kResetFlag), bda::kWarmStart);
        m.cpu.r.cs = 0xFFFF;  // continue at the reset vector instead of returning
        m.cpu.r.ip = 0x0000;
        return false;
    }
    if (make == kInsMake && !(held & kHeldInsert)) {
        m.mem.poke8(bda::at(bda::kShiftFlags), state ^ bda::kInsert);
        m.mem.poke8(bda::at(bda::kShiftFlags2), held | kHeldInsert);
    }
    // The key itself: the controller knows which key this make code came from.
    std::optional<uint16_t> key = m.kbc.bios_key();
    if (key && ((*key >> 8) & 0x7F) == make) put_key(m, *key);
    return true;
}

void int09(pc::Machine& m) {
    if (!irq_in_service(m, 1)) guest_fault(m, "coprocessor segment overrun");
    uint8_t code = m.port_in(0x60);
    // The keyboard intercept: a hook of INT 15h/4Fh may swallow the key (carry clear).
    cpu::Registers in = m.cpu.r;
    in.ah() = 0x4F;
    in.al() = code;
    pc::Machine::CallResult hook = m.int86(0x15, in, static_cast<uint16_t>(m.cpu.flags() | cpu::kCF));
    if ((hook.flags & cpu::kCF) && !scan_code(m, hook.r.al())) return;
    end_of_interrupt(m, 1);
}

// Empty answers of the status functions (01h/11h): a run of them close together is a program
// that loops on the question.
struct KeyboardPolls final : pc::SoftwareState {
    uint64_t last_empty_ns = 0;  // when the last empty answer was given
    unsigned run = 0;            // empty answers in a row, each soon after the one before
};
KeyboardPolls& polls_of(pc::Machine& m) {
    if (!m.keyboard_bios) m.keyboard_bios = std::make_unique<KeyboardPolls>();
    return static_cast<KeyboardPolls&>(*m.keyboard_bios);
}

constexpr uint64_t kPollGapNs = 100'000;  // more time between two polls: the program did other work
constexpr unsigned kPollRun = 8;

// An empty poll at `now` continues the run or starts one; from the eighth on, the poll waits.
bool polling_loop(KeyboardPolls& polls, uint64_t now) {
    polls.run = now - polls.last_empty_ns <= kPollGapNs ? polls.run + 1 : 1;
    return polls.run >= kPollRun;
}

// The BIOS code for the old functions (00h/01h): extended keys lose their E0h marker, keys the
// 84-key keyboard does not have are dropped.
std::optional<uint16_t> classic(uint16_t key) {
    uint8_t scan = key >> 8, ch = key & 0xFF;
    if (scan > 0x84 && scan != 0xE0) return std::nullopt;
    if (scan == 0xE0) scan = ch == 0x2F ? 0x35 : 0x1C;  // keypad slash and Enter
    if (ch == 0xE0 && scan) ch = 0;
    return static_cast<uint16_t>(scan << 8 | ch);
}

// The next key for the function asked, dropping the ones it cannot report; `take` removes it.
std::optional<uint16_t> next_key(pc::Machine& m, bool extended, bool take) {
    for (;;) {
        std::optional<uint16_t> key = pc::kbd_buffer::peek(m.mem);
        if (!key) return std::nullopt;
        std::optional<uint16_t> shown = extended ? key : classic(*key);
        if (!shown || take) pc::kbd_buffer::get(m.mem);
        if (shown) return shown;
    }
}

void int16(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    const uint8_t fn = r.ah();
    const bool extended = fn & 0x10;
    switch (fn) {
        case 0x00:
        case 0x10:  // wait for a key
            for (;;) {
                m.service_interrupts();  // a key already on its way comes first
                if (std::optional<uint16_t> key = next_key(m, extended, true)) {
                    r.ax = *key;
                    return;
                }
                m.idle(pc::WaitKind::Key);
            }
        case 0x01:
        case 0x11: {  // is a key waiting (ZF clear, AX the key)
            std::optional<uint16_t> key = next_key(m, extended, false);
            if (!key && m.front) {
                // A program polling the keyboard: let the front end type at it.
                m.front->idle(m, m.now(), pc::WaitKind::Key);
                m.service_interrupts();
                key = next_key(m, extended, false);
            }
            KeyboardPolls& polls = polls_of(m);
            if (!key && polling_loop(polls, m.now())) {
                // It does nothing but ask: wait for a key as function 00h would, until the
                // next event (a timer tick at the latest), so the host is not kept busy.
                m.idle(pc::WaitKind::Key);
                key = next_key(m, extended, false);
            }
            if (key)
                polls.run = 0;
            else
                polls.last_empty_ns = m.now();
            if (key) r.ax = *key;
            m.set_return_zero(!key);
            return;
        }
        case 0x02: r.al() = m.mem.peek8(bda::at(bda::kShiftFlags)); return;
        case 0x12: {
            uint8_t held = m.mem.peek8(bda::at(bda::kShiftFlags2));
            r.al() = m.mem.peek8(bda::at(bda::kShiftFlags));
            r.ah() = static_cast<uint8_t>((held & (kHeldLeftCtrl | kHeldLeftAlt)) | (held & 0x70));
            return;
        }
        case 0x05: r.al() = pc::kbd_buffer::put(m.mem, r.cx) ? 0 : 1; return;
        default: return;  // 03h typematic rate and the rest: nothing to do
    }
}

}  // namespace

void install_keyboard(pc::Machine& m) {
    m.keyboard_bios = std::make_unique<KeyboardPolls>();
    set_service(m, 0x09, "keyboard interrupt", int09);
    set_service(m, 0x16, "keyboard", int16);
}

}  // namespace kmqt::bios
