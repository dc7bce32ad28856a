// Screen dumps: the text form of a screen that `screen FILE`, --screen-out and Ctrl-] s write
// and golden files hold, read back for `kmqt dump`. Depends on the screen type only.
#pragma once
#include <filesystem>
#include <string>

#include "platform/pc/screen.h"

namespace kmqt::frontend {

// 25 lines of 80 characters (CP437 shown as UTF-8), a line "--", 25 lines of 160 upper-case
// hexadecimal digits (the attribute byte of each cell), then "cursor ROW COL". Every line ends
// in a line feed.
std::string format_screen(const pc::Screen& screen);
// The screen a dump describes; throws std::runtime_error naming the line that is wrong. A
// NUL cell comes back as a blank, as the dump shows it.
pc::Screen parse_screen(const std::string& text);
// The 25 rows as text for a terminal: with `color`, each cell in its PC colours (bright
// foregrounds as ANSI 90-97, blinking as SGR 5); without, the characters only.
std::string format_ansi(const pc::Screen& screen, bool color);

// Writes the dump to `path` (replacing the file as a whole); throws std::runtime_error naming
// the path when it cannot.
void write_screen_file(const std::filesystem::path& path, const pc::Screen& screen);
// The same for `rel` inside the folder `dir`, following no link on the way (a link in the
// folder cannot send the dump elsewhere); the message names `rel`.
void write_screen_beneath(const std::filesystem::path& dir, const std::filesystem::path& rel, const pc::Screen& screen);

// Writes the dump to a new file STEM-N.txt in `dir` (the lowest N not taken), created there and
// not through a link; returns its path. Throws std::runtime_error when it cannot.
std::filesystem::path write_screen_new(const std::filesystem::path& dir, const std::string& stem,
                                       const pc::Screen& screen);

}  // namespace kmqt::frontend
