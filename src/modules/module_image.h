// The one module loader: a module file from its DOS path into a paragraph-aligned image of
// guest memory, and its identification. The menu's loader (ident_load) and the author tool
// (`kmqt module`) both load through here; each tells the outcome in its own words.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dos/crt.h"

namespace kmqt {

// A module file may hold at most this much: its size plus 15 must fit in 16 bits.
constexpr uint32_t kModuleMaxBytes = 65520;

enum class ModuleLoad {
    loaded,
    no_file,    // the status query failed or the size is 0
    too_large,  // more than kModuleMaxBytes
    no_memory,  // no block of size + 15 bytes
    not_read,   // the file could not be opened or gave no byte (the block is released)
};

struct ModuleImage {
    crt::FarPtr block{};  // the allocation, (size + 15) bytes, zero-filled
    crt::FarPtr image{};  // the first paragraph boundary in it: offset a multiple of 16
    uint32_t size = 0;    // the file's size as the directory gives it
    uint16_t read = 0;    // bytes read into the image (the rest stays zero)
};

// Loads the file at `path` (NUL-terminated, in guest memory). On anything but `loaded` no
// memory stays allocated.
ModuleLoad load_module(crt::FarPtr path, ModuleImage& out);
void free_module(const ModuleImage& image);

// Reads up to `size` bytes of the file into the image; the number read, 0 when the file
// cannot be opened.
uint16_t read_module(const char* path, crt::FarPtr image, uint16_t size);

// Identify mode: clears the testnum of the record at `record`, calls the module through the
// gate (a fault reported under `name`) and returns the test number it left (0: refused).
int8_t identify_module(const ModuleImage& image, uint16_t record, const std::string& name);

// The file name part of a path (after the last '\', '/' or ':'), cut at the first '.' and
// at 8 characters: what filenm holds.
std::string module_name(const std::string& path);

}  // namespace kmqt
