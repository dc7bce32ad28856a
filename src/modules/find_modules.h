// Discovery: the module files of the program's directory as a list of full paths.
#pragma once
#include <cstdint>

#include "platform/dos/crt.h"

namespace kmqt {

constexpr uint16_t kPathListBytes = 1024;

// Searches find_pattern for ordinary files and returns the path list: a 1024-byte block of
// guest memory holding prog_dir + name of each match, NUL-terminated, in the order DOS lists
// them, ended by an empty entry. {0,0} when nothing matches or the search or the allocation
// fails. Paths that do not fit are left out (the list is never overrun); `unlisted` counts them.
crt::FarPtr find_modules(uint16_t* unlisted = nullptr);

// The next entry after the one at `path`, and whether `path` is the closing empty entry.
crt::FarPtr next_path(crt::FarPtr path);
bool path_list_end(crt::FarPtr path);

}  // namespace kmqt
