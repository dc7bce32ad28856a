// Inside the C runtime: where its scratch lives in guest memory (DOS calls take guest
// pointers), the FILE structure, and the call into DOS. Only the runtime's files and the
// program start include this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/crt.h"
#include "platform/pc/machine.h"

namespace kmqt::crt {

// The runtime's own guest memory, beside the program's data segment: a path for the calls that
// take one, then the transfer area of reads and writes.
constexpr uint16_t kScratchBytes = 0x800;
constexpr uint16_t kPathBytes = 0x80;
constexpr uint16_t kIoBytes = kScratchBytes - kPathBytes;

// Called by dos::start_program: the program's data segment and the runtime's scratch, kept in
// the machine's C runtime slot.
void start(pc::Machine& m, uint16_t data_seg, FarPtr scratch);
FarPtr scratch_path();
FarPtr scratch_io();

struct Dos {
    cpu::Registers r{};
    bool carry = false;
};
// INT 21h through the vector table, DS and ES the scratch segment unless `in` says otherwise
// (a zero DS means the scratch segment).
Dos dos(cpu::Registers in);
// Writes host bytes to a DOS handle through the scratch; the number DOS took (fewer than `n`
// when the disk is full or the device failed).
size_t write_handle(uint16_t handle, const char* data, size_t n);

struct File {
    uint16_t handle = 0;
    bool text = true;
    bool readable = false, writable = false, append = false;
    bool device = false;
    bool console = false;  // standard input: the end of one line of input is not the end of all
    bool eof = false, error = false;
    std::vector<uint8_t> rbuf;  // read from DOS, not yet consumed
    size_t rpos = 0;
    std::string wbuf;  // written, not yet given to DOS
};

// Interrupt handlers placed once per machine (interrupt_handler), by name; null when not yet.
FarPtr* placed_handler(const std::string& name);
void remember_handler(const std::string& name, FarPtr stub);

// Standard input as the runtime keeps it.
File& stdin_file();
int file_getc(File& f);

}  // namespace kmqt::crt
