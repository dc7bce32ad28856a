// The setup editor's private data in guest memory: its own block at the top of the program's
// static data, apart from the shell's work area, with its own stack. Nothing here is shared.
#pragma once
#include <cstdint>

#include "platform/dos/static_data.h"

namespace kmqt::sd {

using crt::statics::Field;

// The block, in address order (offsets in the program's data segment).
constexpr Field cmos_image{0x1E00, 64};  // element k = CMOS register k
constexpr Field line_buf{0x1E40, 22};    // capacity, count, 20 characters
constexpr Field reg_in{0x1E56, 14};      // REGS of the main line's BIOS and DOS calls
constexpr Field reg_out{0x1E64, 14};
constexpr Field seg_regs{0x1E72, 8};  // SREGS: ES CS SS DS
constexpr Field machine_model{0x1E7A, 1};
constexpr Field status_flags{0x1E7B, 1};
constexpr Field choice_list{0x1E7C, 5};     // count, up to four characters
constexpr Field choice_default{0x1E81, 1};  // 0: none
constexpr Field choice_held{0x1E82, 1};     // 0: none
constexpr Field choice_field{0x1E83, 2};    // column, row of the field
constexpr Field read_date{0x1E85, 4};       // month, day, year, century (BCD)
constexpr Field work_date{0x1E89, 4};
constexpr Field read_time{0x1E8D, 3};  // hours, minutes, seconds (BCD)
constexpr Field work_time{0x1E90, 3};
constexpr Field parse_fields{0x1E93, 8};
constexpr Field tick_base{0x1E9B, 4};
constexpr Field saved_tick_vector{0x1E9F, 4};  // offset, segment
constexpr Field reserved_0{0x1EA3, 4};
constexpr Field display_ram_flags{0x1EA7, 2};  // monochrome, colour
constexpr Field tick_reg_in{0x1EA9, 14};       // the REGS and SREGS of the editor's interrupt
constexpr Field tick_reg_out{0x1EB7, 14};      // functions (the ticker, the line restart): they run
                                               // while the main line is inside a call of its own
constexpr Field tick_seg_regs{0x1EC5, 8};
constexpr Field reserved_1{0x1ECD, 3};
// Texts that INT 10h 13h writes stand at offset 0 of a paragraph (ES:BP with BP = 0, since the
// register block has no BP), so these start on paragraph boundaries.
constexpr Field kb_template{0x1ED0, 16};  // 8 characters and "$"
constexpr Field date_text{0x1EE0, 16};    // 10 characters, CR LF LF, "$"
constexpr Field time_text{0x1EF0, 16};    // 8 characters, CR LF LF, "$"
constexpr Field highlight{0x1F00, 48};    // the text of a reverse-video line
constexpr Field line_start{0x1F30, 2};    // column, row where the line being read began
constexpr Field reserved_2{0x1F32, 0x4E};
constexpr Field stack{0x1F80, 128};  // the editor's stack, SS:SP = data:2000h
constexpr uint16_t kEnd = 0x2000;

constexpr Field kLayout[] = {
    cmos_image,   line_buf,       reg_in,      reg_out,           seg_regs,   machine_model,     status_flags,
    choice_list,  choice_default, choice_held, choice_field,      read_date,  work_date,         read_time,
    work_time,    parse_fields,   tick_base,   saved_tick_vector, reserved_0, display_ram_flags, tick_reg_in,
    tick_reg_out, tick_seg_regs,  reserved_1,  kb_template,       date_text,  time_text,         highlight,
    line_start,   reserved_2,     stack};

static_assert(crt::statics::contiguous(kLayout, cmos_image.offset, kEnd),
              "the editor's fields must follow each other without gaps");
static_assert(kEnd <= crt::kProgramDataSize, "the editor's data lies inside the program's static data");
static_assert(kb_template.offset % 16 == 0 && date_text.offset % 16 == 0 && time_text.offset % 16 == 0 &&
              highlight.offset % 16 == 0);
static_assert(date_text.size >= 14 && time_text.size >= 12 && kb_template.size >= 9);

constexpr uint8_t kLineCapacity = 20;  // 19 characters and the closing CR
static_assert(line_buf.size == 2 + kLineCapacity);

// Access in guest memory, by offset in the program's data segment (and element i of a field).
using crt::statics::at;
using crt::statics::get16;
using crt::statics::get32;
using crt::statics::get8;
using crt::statics::put16;
using crt::statics::put32;
using crt::statics::put8;
// The segment whose offset 0 is the field (for paragraph-aligned fields).
inline uint16_t paragraph(Field f) { return static_cast<uint16_t>(crt::data_segment() + f.offset / 16); }

}  // namespace kmqt::sd
