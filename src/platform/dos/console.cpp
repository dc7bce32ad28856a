// DOS console: functions 01h-0Ch, the line editor of 0Ah and of handle reads from CON, and
// Ctrl-C. Keys come from INT 16h and output goes to INT 29h, both through the vector table.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos/dos_state.h"

namespace kmqt::dos {

namespace {

constexpr uint8_t kBel = 0x07, kBs = 0x08, kTab = 0x09, kLf = 0x0A, kCr = 0x0D, kEsc = 0x1B;
// Scan codes of the editing keys.
constexpr uint8_t kF1 = 0x3B, kF3 = 0x3D, kLeft = 0x4B, kRight = 0x4D, kDel = 0x53;

uint16_t bios_key(pc::Machine& m) {
    cpu::Registers r{};
    r.ah() = 0x00;
    return call_int(m, 0x16, r).r.ax;
}

bool bios_key_waiting(pc::Machine& m, uint16_t& key) {
    cpu::Registers r{};
    r.ah() = 0x01;
    auto out = call_int(m, 0x16, r);
    key = out.r.ax;
    return (out.flags & cpu::kZF) == 0;
}

void raw_out(pc::Machine& m, uint8_t c) {
    cpu::Registers r{};
    r.al() = c;
    call_int(m, 0x29, r);
}

void raw_out(pc::Machine& m, const char* s) {
    while (*s) raw_out(m, static_cast<uint8_t>(*s++));
}

uint8_t cursor_col(pc::Machine& m) {
    cpu::Registers r{};
    r.ah() = 0x03;
    r.bh() = 0;
    return call_int(m, 0x10, r).r.dl();
}

bool is_break(uint16_t key) { return (key & 0xFF) == 0x03 || key == 0x0000; }

// Ctrl-C or Ctrl-Break at console input. DOS would end the program; here the handler of INT 23h
// decides: returning (the default) means go on, and the input starts again. A handler that asks
// for the end (carry set on a far return) gets the fault the call gate reports.
void control_c(pc::Machine& m) {
    raw_out(m, "^C\r\n");
    state(m).con_line.clear();
    state(m).pending_scan = -1;
    auto out = call_int(m, 0x23, m.cpu.r);
    if (out.flags & cpu::kCF) end_program(m);
}

// A key for 01h, 07h and 08h: an extended key comes as 0, then its scan code at the next call.
uint8_t read_char(pc::Machine& m, bool echo, bool check_break) {
    DosState& st = state(m);
    if (st.pending_scan >= 0) {
        uint8_t scan = static_cast<uint8_t>(st.pending_scan);
        st.pending_scan = -1;
        return scan;
    }
    for (;;) {
        uint16_t key = bios_key(m);
        if (check_break && is_break(key)) {
            control_c(m);
            continue;
        }
        uint8_t c = static_cast<uint8_t>(key);
        if (c == 0 && key != 0) {
            st.pending_scan = key >> 8;
            return 0;
        }
        if (echo) con_write_char(m, c);
        return c;
    }
}

// The DOS line editor: at most max-1 characters (the last place is the CR), echoed as typed.
// The template (the previous line) is what F1, F3, Right and Del work on.
std::string edit_line(pc::Machine& m, unsigned max, const std::string& tmpl) {
    std::string line;
    std::vector<uint8_t> widths;  // columns each typed character took on the screen
    unsigned start = cursor_col(m), col = start;
    size_t tpos = 0;
    auto add = [&](uint8_t c) {
        if (line.size() + 1 >= max) {
            raw_out(m, kBel);
            return false;
        }
        unsigned w = 1;
        if (c == kTab) {
            w = 8 - col % 8;
            for (unsigned i = 0; i < w; ++i) raw_out(m, ' ');
        } else if (c < 0x20) {
            w = 2;
            raw_out(m, '^');
            raw_out(m, static_cast<uint8_t>(c + 0x40));
        } else {
            raw_out(m, c);
        }
        line.push_back(static_cast<char>(c));
        widths.push_back(static_cast<uint8_t>(w));
        col += w;
        ++tpos;
        return true;
    };
    auto rub_out = [&]() {
        if (line.empty()) return;
        for (unsigned i = 0; i < widths.back(); ++i) raw_out(m, "\b \b");
        col -= widths.back();
        line.pop_back();
        widths.pop_back();
        if (tpos > 0) --tpos;
    };
    for (;;) {
        uint16_t key = bios_key(m);
        uint8_t c = static_cast<uint8_t>(key);
        if (is_break(key)) {
            control_c(m);
            line.clear();
            widths.clear();
            start = col = cursor_col(m);
            tpos = 0;
            continue;
        }
        if (c == 0) {
            switch (key >> 8) {
                case kF1:
                case kRight:
                    if (tpos < tmpl.size()) add(static_cast<uint8_t>(tmpl[tpos]));
                    break;
                case kF3:
                    while (tpos < tmpl.size() && add(static_cast<uint8_t>(tmpl[tpos]))) {}
                    break;
                case kDel:
                    if (tpos < tmpl.size()) ++tpos;
                    break;
                case kLeft: rub_out(); break;
                default: break;  // other extended keys do nothing here
            }
            continue;
        }
        switch (c) {
            case kCr: raw_out(m, kCr); return line;
            case kBs:
            case 0x7F: rub_out(); break;
            case kEsc:
                // Cancel: a backslash, a new line, and the input starts again below.
                raw_out(m, "\\\r\n");
                for (unsigned i = 0; i < start; ++i) raw_out(m, ' ');
                line.clear();
                widths.clear();
                col = start;
                tpos = 0;
                break;
            case kLf:
                raw_out(m, "\r\n");  // a new screen line; the line itself goes on
                break;
            default: add(c); break;
        }
    }
}

// 0Ah: DS:DX = buffer: capacity, count, characters and the CR.
void buffered_input(pc::Machine& m) {
    pc::FarPtr buf{m.cpu.r.ds, m.cpu.r.dx};
    uint8_t max = m.mem.peek8(buf);
    if (max == 0) return;
    std::string tmpl;
    uint8_t old = m.mem.peek8(buf + 1);
    if (old < max && m.mem.peek8(buf + static_cast<uint16_t>(2 + old)) == kCr)
        for (uint8_t i = 0; i < old; ++i)
            tmpl.push_back(static_cast<char>(m.mem.peek8(buf + static_cast<uint16_t>(2 + i))));
    std::string line = edit_line(m, max, tmpl);
    for (size_t i = 0; i < line.size(); ++i)
        m.mem.poke8(buf + static_cast<uint16_t>(2 + i), static_cast<uint8_t>(line[i]));
    m.mem.poke8(buf + static_cast<uint16_t>(2 + line.size()), kCr);
    m.mem.poke8(buf + 1, static_cast<uint8_t>(line.size()));
}

bool input_waiting(pc::Machine& m) {
    DosState& st = state(m);
    if (st.pending_scan >= 0) return true;
    uint16_t key = 0;
    while (bios_key_waiting(m, key)) {
        if (!is_break(key)) return true;
        bios_key(m);
        control_c(m);
    }
    return false;
}

}  // namespace

void con_write_char(pc::Machine& m, uint8_t c) {
    if (c == kTab) {
        unsigned n = 8 - cursor_col(m) % 8;
        for (unsigned i = 0; i < n; ++i) raw_out(m, ' ');
        return;
    }
    raw_out(m, c);
}

uint16_t con_write(pc::Machine& m, pc::FarPtr src, uint16_t n) {
    for (uint16_t i = 0; i < n; ++i) con_write_char(m, m.mem.peek8(src + i));
    return n;
}

uint16_t con_read(pc::Machine& m, pc::FarPtr dst, uint16_t n) {
    DosState& st = state(m);
    if (st.con_line.empty()) {
        std::string line = edit_line(m, 128, st.con_template);
        st.con_template = line;
        raw_out(m, kLf);
        st.con_line = line + "\r\n";
    }
    uint16_t k = static_cast<uint16_t>(std::min<size_t>(n, st.con_line.size()));
    for (uint16_t i = 0; i < k; ++i) m.mem.poke8(dst + i, static_cast<uint8_t>(st.con_line[i]));
    st.con_line.erase(0, k);
    return k;
}

bool con_input_waiting(pc::Machine& m) { return !state(m).con_line.empty() || input_waiting(m); }

bool int21_console(pc::Machine& m, uint8_t fn) {
    cpu::Registers& r = m.cpu.r;
    DosState& st = state(m);
    switch (fn) {
        case 0x01:  // read a key with echo
            r.al() = read_char(m, true, true);
            return true;
        case 0x02:  // write DL
            con_write_char(m, r.dl());
            return true;
        case 0x03:  // AUX input: nothing is attached
            r.al() = 0x1A;
            return true;
        case 0x04:  // AUX output: goes nowhere
            return true;
        case 0x05:  // printer output
            prn_put(m, r.dl());
            return true;
        case 0x06:  // direct console I/O
            if (r.dl() != 0xFF) {
                raw_out(m, r.dl());
                return true;
            }
            if (st.pending_scan >= 0) {
                r.al() = static_cast<uint8_t>(st.pending_scan);
                st.pending_scan = -1;
                m.set_return_zero(false);
                return true;
            }
            {
                uint16_t key = 0;
                if (!bios_key_waiting(m, key)) {
                    r.al() = 0;
                    m.set_return_zero(true);
                    return true;
                }
                r.al() = read_char(m, false, false);
                m.set_return_zero(false);
            }
            return true;
        case 0x07:  // raw key, no echo, no Ctrl-C
            r.al() = read_char(m, false, false);
            return true;
        case 0x08:  // key without echo
            r.al() = read_char(m, false, true);
            return true;
        case 0x09: {  // text up to '$' at DS:DX
            pc::FarPtr p{r.ds, r.dx};
            for (uint32_t i = 0; i < 0x10000; ++i) {
                uint8_t c = m.mem.peek8(p + static_cast<uint16_t>(i));
                if (c == '$') break;
                con_write_char(m, c);
            }
            r.al() = '$';
            return true;
        }
        case 0x0A: buffered_input(m); return true;
        case 0x0B: r.al() = con_input_waiting(m) ? 0xFF : 0x00; return true;
        case 0x0C: {  // empty the type-ahead, then one of the input functions
            uint16_t key = 0;
            while (bios_key_waiting(m, key)) bios_key(m);
            st.pending_scan = -1;
            st.con_line.clear();
            uint8_t then = r.al();
            if (then == 0x01 || then == 0x06 || then == 0x07 || then == 0x08 || then == 0x0A) {
                r.ah() = then;
                bool done = int21_console(m, then);
                r.ah() = 0x0C;
                return done;
            }
            r.al() = 0;
            return true;
        }
        default: return false;
    }
}

}  // namespace kmqt::dos
