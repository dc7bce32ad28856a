// The small C runtime the program is written against, on top of DOS in the virtual PC: what a
// DOS compiler's library gave its programs. Console output and line input, buffered files with
// text-mode translation, file sizes, memory blocks; far memory, ports, delays in machine time,
// interrupt vectors and handlers, the far call into a module and the jump to the reset entry;
// the int86 entry through the vector table. This header is the program's only door to its PC:
// nothing of the program includes a platform/pc header, nor names the machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/bda.h"
#include "platform/pc/guest.h"
#include "platform/pc/stop.h"

namespace kmqt::crt {

// A segment:offset address in the PC's memory, and the BIOS data area's layout (0040:0000), as
// the program's headers of the day spelled them.
using FarPtr = pc::FarPtr;
namespace bda = pc::bda;

// The program's data segment. Offsets 0000h-1FFFh are the program's static data (the work
// area first); 2000h-3FFFh is its stack, SS:SP = data_segment():4000h at start.
constexpr uint16_t kProgramDataSize = 0x2000;
constexpr uint16_t kStackTop = 0x4000;
uint16_t data_segment();
inline FarPtr data(uint16_t off) { return {data_segment(), off}; }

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
uint16_t int86(uint8_t intno, FarPtr in, FarPtr out);
uint16_t int86x(uint8_t intno, FarPtr in, FarPtr out, FarPtr segs);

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
size_t fread_far(FarPtr dst, size_t bytes, File* f);
// The size of a file by name, or -1 when it cannot be found.
long file_size(const char* name);

// --- memory blocks in guest memory ---------------------------------------------------------------
// Allocates `bytes` (at most 65535+15) in conventional memory; {0,0} when there is not enough.
FarPtr farmalloc(uint32_t bytes);
void farfree(FarPtr block);
// Free memory for allocation, in bytes, as an unsigned 16-bit number (65535 when more).
uint16_t coreleft();

// --- far memory -------------------------------------------------------------------------------
// Bytes, words and double words at segment:offset, little-endian (the offset wraps inside the
// segment, as the processor's does). Writes obey the memory map as the processor's do (ROM and
// absent memory keep what they hold).
uint8_t peek8(FarPtr at);
uint16_t peek16(FarPtr at);
uint32_t peek32(FarPtr at);
void poke8(FarPtr at, uint8_t value);
void poke16(FarPtr at, uint16_t value);
void poke32(FarPtr at, uint32_t value);
// The NUL-terminated text at `at`, at most `max` bytes of it; and a text written with its NUL.
std::string peek_string(FarPtr at, size_t max);
void poke_string(FarPtr at, const std::string& text);
// Blocks from `at` on (linear: a block may cross into the next segment): set to `value`, copied
// to and from the program's own (host) memory.
void fill_far(FarPtr at, uint8_t value, size_t bytes);
void copy_from_far(FarPtr from, void* to, size_t bytes);
void copy_to_far(const void* from, FarPtr to, size_t bytes);

// --- ports -------------------------------------------------------------------------------------
// One access from the program costs this much machine time (the code around it, on the AT).
constexpr uint64_t kPortAccessNs = 3000;
uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);

// --- time --------------------------------------------------------------------------------------
// Machine time in nanoseconds since power-on.
uint64_t clock_ns();
// A pause of `ns` machine time: the machine idles meanwhile (timer ticks and keys go on).
void delay_ns(uint64_t ns);
// `ns` of machine time spent as a counted loop spends it, without waiting for anything (the
// recovery delay between two port accesses).
void spin_ns(uint64_t ns);

// --- interrupt vectors and handlers --------------------------------------------------------------
FarPtr getvect(uint8_t number);
void setvect(uint8_t number, FarPtr handler);
// The registers of the interrupted code, as an interrupt function of the day received them;
// what the handler leaves in them goes back to that code (of the flags: carry, parity, auxiliary
// carry, zero, sign and overflow).
struct InterruptRegs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
    uint16_t flags = 0;
};
using InterruptFunction = void (*)(InterruptRegs& regs);
// The address of an interrupt handler written in the program: the first time `name` is asked
// for on this machine a stub for `function` is placed in ROM (a host call, then IRET); every
// later call, in this run of the program or after a restart, hands back the same stub.
FarPtr interrupt_handler(const char* name, InterruptFunction function);
// Calls the interrupt handler at `handler` as an INT instruction would, with `regs`, and leaves
// in `regs` what it returned: how an interrupt function hands on to the vector it replaced.
void chain_interrupt(FarPtr handler, InterruptRegs& regs);
constexpr uint16_t kZeroFlag = 0x0040;

// --- the processor -------------------------------------------------------------------------------
// SS:SP, for a routine that runs on a stack of its own.
FarPtr stack_pointer();
void set_stack_pointer(FarPtr top);
// The far jump to the processor's reset entry FFFF:0000, from which control never comes back.
[[noreturn]] void jump_to_reset_entry();

// --- the far call into a module ------------------------------------------------------------------
// A far call into code the program did not write: `entry` with BX, DX, DS and ES as given, on the
// program's stack with the caller's BP saved first, then the words of `pushed` in order, then
// the far return address. The watchdog, when one is set, names `name`.
struct FarCall {
    FarPtr entry;
    uint16_t bx = 0, dx = 0, ds = 0, es = 0;
    std::vector<uint16_t> pushed;
    std::string name;
};
struct FarReturn {
    uint16_t ax = 0;                       // what the code left in AX
    std::string fault;                     // why it was stopped; empty when it returned as it should
    FarPtr fault_at{};                     // where
    std::optional<pc::Where> fault_where;  // the registers there, where known (for a debugger's report)
    std::vector<std::string> put_back;     // what the guard had to put back, one line each
};
// Runs the call under the guard (call_guard.h): whatever it does, SS, SP, BP, DS and ES are the
// caller's again afterwards and the machine's state the program relies on is as it was. Code that
// faults (an exception no handler takes, a shutdown, an instruction this PC does not support) or
// returns with SS:SP other than they were at its entry is stopped, and the processor reset. Then
// the interrupts that came in meanwhile run, before anything looks at the keyboard.
FarReturn far_call(const FarCall& call);
// Told as each far call begins (`back` null) and once it has ended: a debugger follows module
// calls this way (its trace, its coverage). Null: nobody.
using FarCallWatcher = void (*)(const FarCall& call, const FarReturn* back);
void set_far_call_watcher(FarCallWatcher watcher);
// The registers where the last far call was stopped, where known (for a report that shows them).
const std::optional<pc::Where>& last_fault_where();

// The BIOS keyboard as the C library of the day offered it: 0 reads a key (waiting), 1 returns
// the waiting key without removing it, 0 when none waits (the zero flag of INT 16h 01h) and
// FFFFh for the 0000h that Ctrl-Break leaves; 2 returns the shift flags.
uint16_t bioskey(int cmd);
}  // namespace kmqt::crt
