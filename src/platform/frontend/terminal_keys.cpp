// The terminal key table: ncurses KEY_ codes and control characters to BIOS key codes.
#include "platform/frontend/terminal_keys.h"

#include <curses.h>

#include "platform/frontend/cp437.h"

namespace kmqt::frontend {

namespace {

struct CodeKey {
    int code;
    uint16_t bios;
};

// xterm numbers Shift-F1 as F13 and Ctrl-F1 as F25; the BIOS of an AT has no F11/F12.
constexpr CodeKey kCodeKeys[] = {
    {KEY_UP, 0x4800},        {KEY_DOWN, 0x5000},  {KEY_LEFT, 0x4B00},  {KEY_RIGHT, 0x4D00}, {KEY_HOME, 0x4700},
    {KEY_END, 0x4F00},       {KEY_PPAGE, 0x4900}, {KEY_NPAGE, 0x5100}, {KEY_IC, 0x5200},    {KEY_DC, 0x5300},
    {KEY_BACKSPACE, 0x0E08}, {KEY_ENTER, 0x1C0D}, {KEY_BTAB, 0x0F00},  {KEY_A1, 0x4700},    {KEY_A3, 0x4900},
    {KEY_B2, 0x4C00},        {KEY_C1, 0x4F00},    {KEY_C3, 0x5100},    {KEY_F(1), 0x3B00},  {KEY_F(2), 0x3C00},
    {KEY_F(3), 0x3D00},      {KEY_F(4), 0x3E00},  {KEY_F(5), 0x3F00},  {KEY_F(6), 0x4000},  {KEY_F(7), 0x4100},
    {KEY_F(8), 0x4200},      {KEY_F(9), 0x4300},  {KEY_F(10), 0x4400}, {KEY_F(13), 0x5400}, {KEY_F(14), 0x5500},
    {KEY_F(15), 0x5600},     {KEY_F(16), 0x5700}, {KEY_F(17), 0x5800}, {KEY_F(18), 0x5900}, {KEY_F(19), 0x5A00},
    {KEY_F(20), 0x5B00},     {KEY_F(21), 0x5C00}, {KEY_F(22), 0x5D00}, {KEY_F(25), 0x5E00}, {KEY_F(26), 0x5F00},
    {KEY_F(27), 0x6000},     {KEY_F(28), 0x6100}, {KEY_F(29), 0x6200}, {KEY_F(30), 0x6300}, {KEY_F(31), 0x6400},
    {KEY_F(32), 0x6500},     {KEY_F(33), 0x6600}, {KEY_F(34), 0x6700},
};

// Control characters that are not Ctrl with a letter.
struct CharKey {
    uint32_t ch;
    uint16_t bios;
};
constexpr CharKey kControlKeys[] = {
    {0x00, 0x0300},  // Ctrl-@ (Ctrl-2, Ctrl-Space)
    {0x08, 0x0E08},  // BS: the Backspace key of many terminals
    {0x09, 0x0F09},  // Tab
    {0x0A, 0x1C0D},  // LF: Enter where the terminal sends it
    {0x0D, 0x1C0D},  // CR: Enter
    {0x1B, 0x011B},  // Esc
    {0x1C, 0x2B1C},  // Ctrl-backslash
    {0x1D, 0x1B1D},  // Ctrl-], when typed twice after the prefix
    {0x1E, 0x071E},  // Ctrl-^ (Ctrl-6)
    {0x1F, 0x0C1F},  // Ctrl-_ (Ctrl-minus)
    {0x7F, 0x0E08},  // DEL: the Backspace key of most terminals
};

}  // namespace

std::optional<uint16_t> key_for_terminal_char(uint32_t ch) {
    for (const CharKey& k : kControlKeys)
        if (k.ch == ch) return k.bios;
    if (ch >= 0x01 && ch <= 0x1A) return ctrl_letter(static_cast<char>('a' + ch - 1));
    if (ch < 0x80) return key_for_char(static_cast<char>(ch));
    if (std::optional<uint8_t> b = unicode_to_cp437(static_cast<char32_t>(ch)); b && *b >= 0x80) return *b;
    return std::nullopt;
}

std::optional<uint16_t> key_for_terminal_alt(uint32_t ch) {
    // The AT's Alt codes: the letter's scan code alone; the top row 78h-83h (1-9, 0, -, =).
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))
        return static_cast<uint16_t>(*key_for_char(static_cast<char>(ch | 0x20)) & 0xFF00);
    if (ch >= '1' && ch <= '9') return static_cast<uint16_t>((0x78 + ch - '1') << 8);
    if (ch == '0') return 0x8100;
    if (ch == '-') return 0x8200;
    if (ch == '=') return 0x8300;
    return std::nullopt;
}

std::optional<uint16_t> key_for_terminal_code(int code) {
    for (const CodeKey& k : kCodeKeys)
        if (k.code == code) return k.bios;
    return std::nullopt;
}

}  // namespace kmqt::frontend
