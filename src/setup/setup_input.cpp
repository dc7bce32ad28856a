// The editor's input: the pause, typed lines (DOS function 0Ah; a Ctrl-C starts the line again
// where it began, through the editor's own handler of DOS's Ctrl-C interrupt 23h), decimal
// numbers, and the one-key answer field that every yes/no and numbered question uses.
#include "setup/setup_bios.h"
#include "setup/setup_console.h"
#include "setup/setup_data.h"

namespace kmqt {

namespace {

constexpr uint8_t kDos = 0x21, kBufferedInput = 0x0A, kCtrlC = 0x23;
constexpr uint8_t kVideo = 0x10, kSetCursor = 0x02, kWriteCell = 0x09;
constexpr char kRestartName[] = "setup line restart";
constexpr uint8_t kKeyboard = 0x16, kReadKey = 0x00;
constexpr uint8_t kBackspace = 0x08, kEnter = 0x0D;
// Clearing this bit turns 'y' (79h) into 'Y' (59h).
constexpr uint8_t kLowerCaseBit = 0x20;
constexpr uint8_t kMaxNumberLength = 5;
// The message under a rejected entry stays this long before the screen is drawn again.
constexpr uint64_t kPauseNs = 1'000'000'000;

constexpr char kIsThisCorrect[] = "\r\n\nIS THIS CORRECT (Y-DEFAULT/N)\r\n? $";
constexpr char kPressAnyKey[] = "\r\nPRESS ANY KEY TO CONTINUE ...\r\n\n? $";
constexpr char kYesNo[] = "YN";

// Waits in the keyboard BIOS until a key comes. A key without a character, such as a function key,
// gives 0, which choose_key passes over.
uint8_t read_key() {
    Regs r;
    r.ax = hi_lo(kReadKey, 0);
    return setup_int(kKeyboard, r).al();
}

bool in_choice_list(uint8_t c) {
    const uint8_t n = sd::get8(sd::choice_list, 0);
    for (uint8_t i = 0; i < n; ++i)
        if (sd::get8(sd::choice_list, static_cast<uint16_t>(1 + i)) == c) return true;
    return false;
}

// The field is stored column first, while CursorPos takes the row first, hence element 1 before
// element 0.
CursorPos field_position() { return {sd::get8(sd::choice_field, 1), sd::get8(sd::choice_field, 0)}; }

// DOS calls this after its ^C and line end: the row the line began on is blanked from its column
// to the end and the cursor put back there, where DOS then starts the line again.
void restart_line(crt::InterruptRegs&) {
    const uint8_t col = sd::get8(sd::line_start, 0), row = sd::get8(sd::line_start, 1);
    const uint16_t columns = crt::peek16(crt::bda::at(crt::bda::kVideoColumns));
    Regs r;
    r.ax = hi_lo(kSetCursor, 0);
    r.dx = hi_lo(row, col);
    setup_int(kVideo, r, Blocks::Interrupt);
    r = Regs{};
    r.ax = hi_lo(kWriteCell, ' ');
    r.bx = hi_lo(0, kAttrField);
    r.cx = columns > col ? static_cast<uint16_t>(columns - col) : 0;
    setup_int(kVideo, r, Blocks::Interrupt);
}

// DOS's Ctrl-C handler is the editor's for the length of one line, however the read ends (the
// vector written directly, so that putting it back calls nothing while a stop unwinds).
class LineRestart {
public:
    LineRestart() {
        const CursorPos at = cursor_position();
        sd::put8(sd::line_start, 0, at.col);
        sd::put8(sd::line_start, 1, at.row);
        crt::setvect(kCtrlC, crt::interrupt_handler(kRestartName, restart_line));
    }
    ~LineRestart() { crt::setvect(kCtrlC, dos_handler_); }
    LineRestart(const LineRestart&) = delete;
    LineRestart& operator=(const LineRestart&) = delete;

private:
    crt::FarPtr dos_handler_ = crt::getvect(kCtrlC);
};

}  // namespace

void pause() { crt::delay_ns(kPauseNs); }

void read_line() {
    sd::put8(sd::line_buf, 0, sd::kLineCapacity);
    LineRestart restart;
    Regs r;
    r.ax = hi_lo(kBufferedInput, 0);
    r.dx = sd::line_buf.offset;
    setup_int(kDos, r);
}

uint8_t line_count() { return sd::get8(sd::line_buf, 1); }
uint8_t line_char(uint8_t i) { return sd::get8(sd::line_buf, static_cast<uint16_t>(2 + i)); }

// Leading zeros count towards the five places: "00640" gives 640, but "000640" is refused, as are
// an empty line and any character that is no digit.
Number read_number() {
    read_line();
    const uint8_t n = line_count();
    if (n == 0 || n > kMaxNumberLength) return {};
    uint32_t value = 0;
    for (uint8_t i = 0; i < n; ++i) {
        const uint8_t c = line_char(i);
        if (c < '0' || c > '9') return {};
        value = value * 10 + (c - '0');
    }
    // Five digits reach 99999, so the sum is kept in 32 bits and 65536 is refused here instead of
    // wrapping to 0.
    if (value > 0xFFFF) return {};
    return {static_cast<uint16_t>(value), true};
}

// Runs a field of one character at the current cursor position until Enter accepts an answer. The
// list, the held key and the position live in guest memory. Choices must be capitals or characters
// below 'A', because typed letters are folded before the comparison.
uint8_t choose_key(const char* choices, uint8_t default_key) {
    uint8_t n = 0;
    for (; choices[n] && n < sd::choice_list.size - 1; ++n)
        sd::put8(sd::choice_list, static_cast<uint16_t>(1 + n), static_cast<uint8_t>(choices[n]));
    sd::put8(sd::choice_list, 0, n);
    sd::put8(sd::choice_default, 0, default_key);
    sd::put8(sd::choice_held, 0, 0);
    const CursorPos field = cursor_position();
    sd::put8(sd::choice_field, 0, field.col);
    sd::put8(sd::choice_field, 1, field.row);

    for (;;) {
        uint8_t c = read_key();
        const uint8_t held = sd::get8(sd::choice_held, 0);
        if (c == kBackspace) {
            if (held) {
                sd::put8(sd::choice_held, 0, 0);
                set_cursor(field_position());
                put_cell(' ');
            }
            continue;
        }
        // Only codes from 'A' up are folded: digits have the same bit set, and '1' (31h) would
        // become 11h and match no choice.
        if (c >= 'A') c = static_cast<uint8_t>(c & ~kLowerCaseBit);
        if (in_choice_list(c)) {
            // A held answer is not overwritten; Backspace must clear it first.
            if (held) continue;
            sd::put8(sd::choice_held, 0, c);
            CursorPos p = field_position();
            set_cursor(p);
            put_cell(c);
            // Writing a cell does not move the cursor, so it is stepped past the answer by hand.
            ++p.col;
            set_cursor(p);
            put_cell(' ');
            continue;
        }
        if (c == kEnter) {
            // The held key wins over the default. With neither, Enter is ignored and the loop goes
            // on.
            if (held) return held;
            if (default_key != kNoDefault) return default_key;
        }
    }
}

bool ask_yes_no() { return choose_key(kYesNo, 'Y') == 'Y'; }

bool confirm_correct() {
    put_text(kIsThisCorrect);
    return ask_yes_no();
}

void wait_any_key() {
    put_text(kPressAnyKey);
    read_key();
}

}  // namespace kmqt
