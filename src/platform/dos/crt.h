// The small C runtime the program is written against, on top of DOS in the virtual PC: console
// output and line input, buffered files with text-mode translation, file sizes, memory blocks in
// guest memory, and the int86 entry through the vector table. Like the C library of a DOS
// compiler: every call goes through INT 21h (or the BIOS) of the current machine.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/pc/guest.h"

namespace kmqt::crt {

// The program's data segment. Offsets 0000h-1FFFh are the program's static data (the work
// area first); 2000h-3FFFh is its stack, SS:SP = data_segment():4000h at start.
constexpr uint16_t kProgramDataSize = 0x2000;
constexpr uint16_t kStackTop = 0x4000;
uint16_t data_segment();
inline pc::FarPtr data(uint16_t off) { return {data_segment(), off}; }

// --- register blocks as the program keeps them in guest memory ---------------------------------
// REGS (14 bytes): AX BX CX DX SI DI, then a carry word (nonzero when the call set CF).
// SREGS (8 bytes): ES CS SS DS.
namespace regs {
constexpr uint16_t kAx = 0, kBx = 2, kCx = 4, kDx = 6, kSi = 8, kDi = 10, kCflag = 12;  // REGS
constexpr uint16_t kRegsBytes = 14;
constexpr uint16_t kEs = 0, kCs = 2, kSs = 4, kDs = 6;  // SREGS
constexpr uint16_t kSregsBytes = 8;
}  // namespace regs
// Runs interrupt `intno` with the registers of `in`, stores the result in `out`, returns AX.
// int86 keeps DS and ES as the program's data segment; int86x loads them from `segs` and stores
// them back.
uint16_t int86(uint8_t intno, pc::FarPtr in, pc::FarPtr out);
uint16_t int86x(uint8_t intno, pc::FarPtr in, pc::FarPtr out, pc::FarPtr segs);

// --- console (standard input and output, in text mode) ---------------------------------------
// Formatted output at the cursor, as printf: '\n' goes out as CR LF.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int puts_raw(const char* text);  // the text as it is, no line end added
// Reads a line from standard input (console line input with echo and editing) like fgets: at
// most size-1 characters, the line feed included when it fits, then a NUL. Null at end of input.
char* gets_line(char* buf, int size);

// --- files --------------------------------------------------------------------------------------
struct File;
// Modes as fopen: "r", "rb", "w", "w+", "a", "a+" (and "b" variants). The names are DOS names
// ("A:ERROR.LOG", "PRN", "a:\\MOD.KMD"). Null on failure.
File* fopen(const char* name, const char* mode);
int fclose(File* f);
char* fgets(char* buf, int size, File* f);
int fgetc(File* f);  // -1 at end of file
int fputs(const char* text, File* f);
int fprintf(File* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reads up to `bytes` bytes into guest memory at `dst`; returns the number read.
size_t fread_far(pc::FarPtr dst, size_t bytes, File* f);
// The size of a file by name, or -1 when it cannot be found.
long file_size(const char* name);

// --- memory blocks in guest memory ---------------------------------------------------------------
// Allocates `bytes` (at most 65535+15) in conventional memory; {0,0} when there is not enough.
pc::FarPtr farmalloc(uint32_t bytes);
void farfree(pc::FarPtr block);
// Free memory for allocation, in bytes, as an unsigned 16-bit number (65535 when more).
uint16_t coreleft();

}  // namespace kmqt::crt

namespace kmqt::crt {
// The BIOS keyboard as the C library of the day offered it: 0 reads a key (waiting), 1 returns
// the waiting key without removing it, 0 when none waits (the zero flag of INT 16h 01h) and
// FFFFh for the 0000h that Ctrl-Break leaves; 2 returns the shift flags.
uint16_t bioskey(int cmd);
}  // namespace kmqt::crt
