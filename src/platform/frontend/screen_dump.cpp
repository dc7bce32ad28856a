// The screen dump format. The same screen always gives the same bytes.
#include "platform/frontend/screen_dump.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/frontend/cp437.h"

namespace kmqt::frontend {

std::string format_screen(const pc::Screen& screen) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(pc::Screen::kRows * (pc::Screen::kCols * 3 + 1) * 2 + 16);
    for (const auto& row : screen.cells) {
        for (const pc::Cell& c : row) append_utf8(out, cp437_to_unicode(c.ch));
        out.push_back('\n');
    }
    out += "--\n";
    for (const auto& row : screen.cells) {
        for (const pc::Cell& c : row) {
            out.push_back(kHex[c.attr >> 4]);
            out.push_back(kHex[c.attr & 0x0F]);
        }
        out.push_back('\n');
    }
    out += "cursor " + std::to_string(screen.cursor_row) + " " + std::to_string(screen.cursor_col) + "\n";
    return out;
}

void write_screen_file(const std::filesystem::path& path, const pc::Screen& screen) {
    const std::string text = format_screen(screen);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out) out.flush();
    if (!out) throw std::runtime_error("cannot write the screen to " + path.string() + ": " + std::strerror(errno));
}

}  // namespace kmqt::frontend
