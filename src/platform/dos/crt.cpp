// Placeholder until the C runtime lands.
#include "platform/dos/crt.h"

namespace kmqt::crt {
// Answers the whole runtime interface with fixed results and touches neither DOS nor guest memory;
// opening a file or reading a line gives null, so a caller that checks its results takes the
// failure path.
uint16_t data_segment() { return 0x0100; }
uint16_t int86(uint8_t, pc::FarPtr, pc::FarPtr) { return 0; }
uint16_t int86x(uint8_t, pc::FarPtr, pc::FarPtr, pc::FarPtr) { return 0; }
int printf(const char*, ...) { return 0; }
int puts_raw(const char*) { return 0; }
char* gets_line(char*, int) { return nullptr; }
File* fopen(const char*, const char*) { return nullptr; }
int fclose(File*) { return -1; }
char* fgets(char*, int, File*) { return nullptr; }
int fgetc(File*) { return -1; }
int fputs(const char*, File*) { return -1; }
int fprintf(File*, const char*, ...) { return -1; }
size_t fread_far(pc::FarPtr, size_t, File*) { return 0; }
long file_size(const char*) { return -1; }
// The pointer 0000h:0000h is how the header reports that memory ran out.
pc::FarPtr farmalloc(uint32_t) { return {}; }
void farfree(pc::FarPtr) {}
uint16_t coreleft() { return 0; }
}  // namespace kmqt::crt
