// Pictures of the screen as PNG files (libpng), drawn as the web page draws the screen
// (screen_picture.h): for Ctrl-] p in a terminal and the script's `picture FILE`.
#pragma once
#include <filesystem>
#include <string>

#include "platform/pc/screen.h"

namespace kmqt::frontend {

// The PNG file's bytes: 640 x 400, RGB with 8 bits a channel, blinking characters and the
// cursor shown. Throws std::runtime_error when libpng fails.
std::string screen_png(const pc::Screen& screen);

// Writes the picture to `rel` inside `dir`, through no link; or to a new file STEM-N.png in
// `dir`, returning its path. Both throw std::runtime_error naming the file when they cannot.
void write_picture_beneath(const std::filesystem::path& dir, const std::filesystem::path& rel,
                           const pc::Screen& screen);
std::filesystem::path write_picture_new(const std::filesystem::path& dir, const std::string& stem,
                                        const pc::Screen& screen);

}  // namespace kmqt::frontend
