// Screen dumps: the text form of a screen that `screen FILE` and --screen-out write and golden
// files hold. Depends on the screen type only.
#pragma once
#include <filesystem>
#include <string>

#include "platform/pc/screen.h"

namespace kmqt::frontend {

// 25 lines of 80 characters (CP437 shown as UTF-8), a line "--", 25 lines of 160 upper-case
// hexadecimal digits (the attribute byte of each cell), then "cursor ROW COL". Every line ends
// in a line feed.
std::string format_screen(const pc::Screen& screen);

// Writes the dump to `path` (replacing the file as a whole); throws std::runtime_error naming
// the path when it cannot.
void write_screen_file(const std::filesystem::path& path, const pc::Screen& screen);

}  // namespace kmqt::frontend
