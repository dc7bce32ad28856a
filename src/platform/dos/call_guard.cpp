// CallGuard: the machine's state a module may break and the program relies on, saved before a
// module call and put back after it: the vector table, the interrupt controllers, the keyboard
// controller, the timer's rate, the BIOS data area's keyboard, video and timer fields, DOS's
// handles and memory arena.
#include "platform/dos/call_guard.h"

#include <algorithm>
#include <cstdlib>

#include "platform/pc/bda.h"
#include "platform/pc/stop.h"

namespace kmqt::crt {

namespace {

namespace bda = pc::bda;

constexpr uint16_t kPicMaster = 0x20, kPicSlave = 0xA0;
constexpr uint8_t kOcw3ReadIsr = 0x0B, kOcw3ReadIrr = 0x0A, kSpecificEoi = 0x60;
constexpr uint16_t kKbcData = 0x60, kKbcCommand = 0x64;
constexpr uint8_t kKbcWriteCommandByte = 0x60, kKbcOutputFull = 0x01;
constexpr uint16_t kPitControl = 0x43, kPitChannel0 = 0x40;
constexpr uint8_t kPitChannel0LowHigh = 0x30;  // channel 0, low byte then high byte, binary
constexpr uint16_t kEquipmentDisplay = 0x0030;
constexpr int kPages = 8, kTextRows = 25;
constexpr uint8_t kVideo = 0x10, kSetMode = 0x00, kSetShape = 0x01, kSetCursor = 0x02, kSelectPage = 0x05;
constexpr uint8_t kDos = 0x21, kClose = 0x3E;

uint8_t in_service(pc::Machine& m, uint16_t pic) {
    m.port_out(pic, kOcw3ReadIsr);
    uint8_t isr = m.port_in(pic);
    m.port_out(pic, kOcw3ReadIrr);
    return isr;
}

// Ends the levels that went in service during the call (highest priority first), so the
// interrupts below them come through again. True when there were any.
bool end_levels(pc::Machine& m, uint16_t pic, uint8_t before) {
    const uint8_t now = in_service(m, pic);
    for (uint8_t level = 0; level < 8; ++level)
        if ((now & ~before) & (1u << level)) m.port_out(pic, static_cast<uint8_t>(kSpecificEoi | level));
    return (now & ~before) != 0;
}

bool put_mask(pc::Machine& m, uint16_t pic, uint8_t mask) {
    if (m.port_in(static_cast<uint16_t>(pic + 1)) == mask) return false;
    m.port_out(static_cast<uint16_t>(pic + 1), mask);
    return true;
}

uint8_t bda8(pc::Machine& m, uint16_t off) { return m.mem.peek8(bda::at(off)); }
uint16_t bda16(pc::Machine& m, uint16_t off) { return m.mem.peek16(bda::at(off)); }
uint32_t bda32(pc::Machine& m, uint16_t off) { return m.mem.read32(bda::at(off).lin()); }
void set_bda8(pc::Machine& m, uint16_t off, uint8_t v) { m.mem.poke8(bda::at(off), v); }
void set_bda16(pc::Machine& m, uint16_t off, uint16_t v) { m.mem.poke16(bda::at(off), v); }

void video(pc::Machine& m, uint8_t fn, uint8_t al, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    cpu::Registers r{};
    r.ah() = fn;
    r.al() = al;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    m.int86(kVideo, r);
}

std::string plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

CallGuard::CallGuard(pc::Machine& m) : m_(m) {
    for (uint32_t a = 0; a < kVectorBytes; ++a) vectors_[a] = m.mem.read8(a);
    master_mask_ = m.port_in(kPicMaster + 1);
    slave_mask_ = m.port_in(kPicSlave + 1);
    master_isr_ = in_service(m, kPicMaster);
    slave_isr_ = in_service(m, kPicSlave);
    kbc_command_ = m.kbc.command_byte();
    pit_reload_ = m.pit.reload(0);
    pit_mode_ = m.pit.mode(0);
    kbd_start_ = bda16(m, bda::kKbdStart);
    kbd_end_ = bda16(m, bda::kKbdEnd);
    equipment_ = bda16(m, bda::kEquipment);
    for (uint16_t i = 0; i < video_.size(); ++i) video_[i] = bda8(m, static_cast<uint16_t>(kVideoFirst + i));
    ticks_ = bda32(m, bda::kTicks);
    midnight_ = bda8(m, bda::kMidnight);
    next_tick_ = m.pit.next_irq0();
    if (m.dos) {
        handles_ = dos::state(m).handles;
        arena_ = dos::arena_blocks(m);
    }
}

std::vector<std::string> CallGuard::restore(const std::string& module) {
    std::vector<std::string> notes;
    for (uint32_t a = 0; a < kVectorBytes; ++a)
        if (m_.mem.read8(a) != vectors_[a]) {
            m_.mem.load(0, vectors_.data(), vectors_.size());
            notes.push_back("the interrupt vector table");
            break;
        }
    const bool slave_levels = end_levels(m_, kPicSlave, slave_isr_);
    const bool master_levels = end_levels(m_, kPicMaster, master_isr_);
    if (slave_levels || master_levels) notes.push_back("the interrupt controllers' levels in service");
    const bool slave_mask = put_mask(m_, kPicSlave, slave_mask_);
    const bool master_mask = put_mask(m_, kPicMaster, master_mask_);
    if (slave_mask || master_mask) notes.push_back("the interrupt controllers' masks");
    if (m_.kbc.command_byte() != kbc_command_) {
        m_.port_out(kKbcCommand, kKbcWriteCommandByte);
        m_.port_out(kKbcData, kbc_command_);
        notes.push_back("the keyboard controller's command byte");
    }
    if (m_.pit.reload(0) != pit_reload_ || m_.pit.mode(0) != pit_mode_) {
        m_.port_out(kPitControl, static_cast<uint8_t>(kPitChannel0LowHigh | pit_mode_ << 1));
        m_.port_out(kPitChannel0, static_cast<uint8_t>(pit_reload_));
        m_.port_out(kPitChannel0, static_cast<uint8_t>(pit_reload_ >> 8));
        notes.push_back("the timer's rate (channel 0 of the 8254)");
    }
    if (restore_keyboard()) notes.push_back("the BIOS data area's keyboard fields");
    if (restore_video()) notes.push_back("the BIOS data area's video fields (through the video BIOS)");
    if (m_.dos) {
        if (const int closed = close_left_open())
            notes.push_back("closed " + plural(closed, "DOS handle", "DOS handles") + " left open");
        if (restore_arena(module)) notes.push_back("DOS's memory arena (blocks allocated freed, the chain mended)");
    }
    return notes;
}

bool CallGuard::restore_keyboard() {
    // The shift states stay as they are: they follow the keys the operator holds, and a chord
    // such as Ctrl-Break may be half typed when the call returns.
    bool changed = false;
    if (bda16(m_, bda::kKbdStart) != kbd_start_) set_bda16(m_, bda::kKbdStart, kbd_start_), changed = true;
    if (bda16(m_, bda::kKbdEnd) != kbd_end_) set_bda16(m_, bda::kKbdEnd, kbd_end_), changed = true;
    // Keys typed meanwhile stay; a head or tail that is no word of the buffer empties it.
    auto in_buffer = [this](uint16_t p) { return p >= kbd_start_ && p < kbd_end_ && (p - kbd_start_) % 2 == 0; };
    if (!in_buffer(bda16(m_, bda::kKbdHead)) || !in_buffer(bda16(m_, bda::kKbdTail))) {
        set_bda16(m_, bda::kKbdHead, kbd_start_);
        set_bda16(m_, bda::kKbdTail, kbd_start_);
        changed = true;
    }
    return changed;
}

bool CallGuard::restore_video() {
    auto saved8 = [this](uint16_t off) { return video_[off - kVideoFirst]; };
    auto saved16 = [this](uint16_t off) {
        return static_cast<uint16_t>(video_[off - kVideoFirst] | video_[off - kVideoFirst + 1] << 8);
    };
    bool same = (bda16(m_, bda::kEquipment) & kEquipmentDisplay) == (equipment_ & kEquipmentDisplay);
    for (uint16_t i = 0; same && i < video_.size(); ++i)
        same = bda8(m_, static_cast<uint16_t>(kVideoFirst + i)) == video_[i];
    if (same) return false;

    // The mode and the adapter: set again through the BIOS, so its data and the adapter agree.
    const uint16_t adapter_fields[] = {bda::kVideoMode, bda::kVideoColumns, bda::kVideoPageSize, bda::kCrtcPort};
    bool mode_again = (bda16(m_, bda::kEquipment) & kEquipmentDisplay) != (equipment_ & kEquipmentDisplay) ||
                      bda8(m_, bda::kModeControl) != saved8(bda::kModeControl) ||
                      bda8(m_, bda::kPalette) != saved8(bda::kPalette);
    for (uint16_t off : adapter_fields) mode_again = mode_again || bda16(m_, off) != saved16(off);
    if (mode_again) {
        set_bda16(m_, bda::kEquipment,
                  static_cast<uint16_t>((bda16(m_, bda::kEquipment) & ~kEquipmentDisplay) |
                                        (equipment_ & kEquipmentDisplay)));
        video(m_, kSetMode, saved8(bda::kVideoMode));
    }
    const uint8_t page = saved8(bda::kActivePage);
    if (mode_again || bda8(m_, bda::kActivePage) != page ||
        bda16(m_, bda::kVideoPageStart) != saved16(bda::kVideoPageStart))
        video(m_, kSelectPage, page);
    if (mode_again || bda16(m_, bda::kCursorShape) != saved16(bda::kCursorShape))
        video(m_, kSetShape, 0, 0, saved16(bda::kCursorShape));
    // A cursor the module moved stays where it is (its output is on the screen); one it put off
    // the screen goes back.
    const uint16_t columns = saved16(bda::kVideoColumns);
    for (int p = 0; p < kPages; ++p) {
        const uint16_t off = static_cast<uint16_t>(bda::kCursorPos + 2 * p);
        const uint16_t now = bda16(m_, off);
        if (mode_again || (now >> 8) >= kTextRows || (now & 0xFF) >= columns)
            video(m_, kSetCursor, 0, static_cast<uint16_t>(p << 8), 0, saved16(off));
    }
    return true;
}

int CallGuard::close_left_open() {
    dos::DosState& st = dos::state(m_);
    int closed = 0;
    for (size_t h = 0; h < handles_.size(); ++h) {
        if (st.handles[h] && st.handles[h] != handles_[h]) {
            cpu::Registers r{};
            r.ah() = kClose;
            r.bx = static_cast<uint16_t>(h);
            m_.int86(kDos, r);
            ++closed;
        }
        // A handle of the program's that the module closed or pointed elsewhere comes back.
        if (handles_[h] && st.handles[h] != handles_[h]) st.handles[h] = handles_[h];
    }
    return closed;
}

bool CallGuard::restore_arena(const std::string& module) {
    if (arena_.empty() || dos::arena_blocks(m_) == arena_) return false;
    dos::arena_put_back(m_, arena_);
    if (dos::arena_blocks(m_) != arena_)
        throw pc::MachineStop(pc::MachineStop::Kind::Fault,
                              module + " destroyed DOS's memory arena beyond repair: the program cannot go on");
    return true;
}

std::vector<std::string> CallGuard::restore_time() {
    std::vector<std::string> notes;
    // The ticks the BIOS counts at the rate that was set, from the first one due after the call
    // began: a count a module wrote, or one that stood still while it kept the timer to itself,
    // is set to them (a tick either way is rounding, or an interrupt still on its way).
    const uint64_t now = m_.now();
    uint64_t passed = 0;
    if (now >= next_tick_ && pit_reload_)
        passed = 1 + static_cast<uint64_t>(static_cast<double>(now - next_tick_) * pc::Pit::kInputHz /
                                           (static_cast<double>(pit_reload_) * 1e9));
    uint64_t expected = ticks_ + passed;
    uint8_t midnight = midnight_;
    if (expected >= bda::kTicksPerDay) {
        expected %= bda::kTicksPerDay;
        midnight = 1;
    }
    const int64_t off = static_cast<int64_t>(bda32(m_, bda::kTicks)) - static_cast<int64_t>(expected);
    const int64_t day = bda::kTicksPerDay;
    const int64_t distance = std::min(std::abs(off), day - std::abs(off) % day);
    if (distance <= 1) return notes;
    set_bda16(m_, bda::kTicks, static_cast<uint16_t>(expected));
    set_bda16(m_, static_cast<uint16_t>(bda::kTicks + 2), static_cast<uint16_t>(expected >> 16));
    set_bda8(m_, bda::kMidnight, midnight);
    notes.push_back("the BIOS data area's tick count (as the time passed)");
    return notes;
}

void CallGuard::drain_keyboard_controller() {
    if (m_.port_in(kKbcCommand) & kKbcOutputFull) m_.port_in(kKbcData);
}

}  // namespace kmqt::crt
