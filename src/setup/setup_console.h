// The setup editor's own screen and keyboard routines over the BIOS video and keyboard services
// and DOS buffered input, page 0. Independent of the shell's console; texts end at "$".
#pragma once
#include <cstdint>

#include "platform/dos/crt.h"

namespace kmqt {

constexpr uint8_t kAttrField = 0x07;      // light grey on black
constexpr uint8_t kAttrHighlight = 0x70;  // black on light grey

// --- output ---------------------------------------------------------------------------------
void put_char(uint8_t c);         // teletype, page 0, colour 7
void put_text(const char* text);  // up to the first "$"
void put_text(crt::FarPtr text);  // the same for a text in guest memory
void new_line();
void clear_screen();                                      // the current video mode set again: cleared, cursor 0,0
void put_cell(uint8_t c);                                 // character and attribute 07h at the cursor; no move
void show_status_line(const char* text, uint8_t length);  // reverse video on the next row
void show_highlight(const char* text, uint8_t length, uint8_t row);
void put_kb(uint16_t kb);     // five places, a blank, "KB"
void put_type(uint8_t type);  // "TYPE " and three places

struct CursorPos {
    uint8_t row = 0, col = 0;
};
CursorPos cursor_position();
void set_cursor(CursorPos p);

// --- input ----------------------------------------------------------------------------------
void pause();      // long enough to read a one-line message; machine time, no host spinning
void read_line();  // DOS buffered input into line_buf (at most 19 characters)
uint8_t line_count();
uint8_t line_char(uint8_t i);

struct Number {
    uint16_t value = 0;
    bool valid = false;
};
Number read_number();

constexpr uint8_t kNoDefault = 0;
// The one-key answer field: one of `choices` (two to four characters) confirmed with Enter,
// or the default on Enter alone. Returns it in upper case.
uint8_t choose_key(const char* choices, uint8_t default_key);
bool ask_yes_no();  // "Y" / "N", default "Y"
bool confirm_correct();
void wait_any_key();

}  // namespace kmqt
