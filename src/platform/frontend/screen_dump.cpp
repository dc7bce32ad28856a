// The screen dump format, read and written, and its rendering as ANSI text. The same screen
// always gives the same bytes.
#include "platform/frontend/screen_dump.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/frontend/cp437.h"
#include "platform/frontend/screen_files.h"

namespace kmqt::frontend {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// PC colour numbers (blue 1, red 4) to the ANSI ones (red 1, blue 4).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Lower-case digits give -1 too, so a dump has one accepted spelling.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string format_screen(const pc::Screen& screen) {
    std::string out;
    // Room for three UTF-8 bytes a cell and a line feed, for both halves: 25 * 241 * 2 + 16 =
    // 12066 bytes. The digits need two a cell, so this is ample.
    out.reserve(pc::Screen::kRows * (pc::Screen::kCols * 3 + 1) * 2 + 16);
    for (const auto& row : screen.cells) {
        for (const pc::Cell& c : row) append_utf8(out, cp437_to_unicode(c.ch));
        out.push_back('\n');
    }
    out += "--\n";
    for (const auto& row : screen.cells) {
        for (const pc::Cell& c : row) {
            // High digit first: attribute 1Fh becomes "1F", which parse_screen puts together in
            // the same order.
            out.push_back(kHex[c.attr >> 4]);
            out.push_back(kHex[c.attr & 0x0F]);
        }
        out.push_back('\n');
    }
    out += "cursor " + std::to_string(screen.cursor_row) + " " + std::to_string(screen.cursor_col) + "\n";
    return out;
}

// The dump holds characters, attributes and the cursor; the other members of the screen, such as
// mode and blink, keep the values a new pc::Screen has.
pc::Screen parse_screen(const std::string& text) {
    pc::Screen s;
    std::vector<std::string> lines;
    // A line feed ends a line and does not start another, so the last one adds no empty line. A
    // last line without it is accepted as well.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    constexpr int kRows = pc::Screen::kRows, kCols = pc::Screen::kCols;
    // Throws and so never returns: the code after each check may rely on what was checked. Line
    // numbers count from 1.
    auto bad = [](int line, const std::string& why) {
        throw std::runtime_error("line " + std::to_string(line) + ": " + why);
    };
    // Must come before the rest, which indexes `lines` without further checks.
    if (lines.size() != 2 * kRows + 2) bad(static_cast<int>(lines.size()), "a screen dump has 52 lines");
    for (int r = 0; r < kRows; ++r) {
        const std::string& l = lines[static_cast<size_t>(r)];
        size_t pos = 0;
        for (int c = 0; c < kCols; ++c) {
            std::optional<char32_t> cp = next_utf8(l, pos);
            // A blank is settled as 20h before the table is asked. Bytes that next_utf8 cannot
            // decode and characters outside the code page end in the same error.
            std::optional<uint8_t> ch =
                cp ? (*cp == U' ' ? std::optional<uint8_t>(0x20) : unicode_to_cp437(*cp)) : std::nullopt;
            if (!ch) bad(r + 1, "column " + std::to_string(c + 1) + " is no character of code page 437");
            s.cells[static_cast<size_t>(r)][static_cast<size_t>(c)].ch = *ch;
        }
        // `pos` counts bytes, not characters, so it must stand at the end of the line after 80
        // characters; anything left is a character too many.
        if (pos != l.size()) bad(r + 1, "more than 80 characters");
    }
    if (lines[kRows] != "--") bad(kRows + 1, "expected the line --");
    for (int r = 0; r < kRows; ++r) {
        const std::string& l = lines[static_cast<size_t>(kRows + 1 + r)];
        if (l.size() != 2 * kCols) bad(kRows + 2 + r, "expected 160 hexadecimal digits");
        for (int c = 0; c < kCols; ++c) {
            int hi = hex_digit(l[static_cast<size_t>(2 * c)]), lo = hex_digit(l[static_cast<size_t>(2 * c + 1)]);
            if (hi < 0 || lo < 0) bad(kRows + 2 + r, "expected 160 upper-case hexadecimal digits");
            s.cells[static_cast<size_t>(r)][static_cast<size_t>(c)].attr = static_cast<uint8_t>(hi << 4 | lo);
        }
    }
    const std::string& cur = lines[2 * kRows + 1];
    int row = -1, col = -1;
    char tail = 0;
    // The %c catches anything after the column: "cursor 3 7x" converts three values and is
    // refused. Positions beyond the screen are accepted, so code that uses the cursor must check
    // its range, as draw_screen does.
    if (std::sscanf(cur.c_str(), "cursor %d %d%c", &row, &col, &tail) != 2 || row < 0 || col < 0)
        bad(2 * kRows + 2, "expected cursor ROW COL");
    s.cursor_row = row;
    s.cursor_col = col;
    return s;
}

// Works from the attribute byte alone, without asking the screen's mode or blink setting: bit 7 is
// blinking here and the background has eight colours.
std::string format_ansi(const pc::Screen& screen, bool color) {
    std::string out;
    for (const auto& row : screen.cells) {
        int shown = -1;  // the attribute the terminal is set to; -1: its default
        for (const pc::Cell& c : row) {
            if (color && c.attr != shown) {
                const int fg = c.attr & 7, bg = (c.attr >> 4) & 7;
                // Attribute 9Eh gives 0;93;44;5: colour 6 made bright, on blue, blinking. The 0
                // drops a blink set by the cell before.
                out += "\x1b[0;" + std::to_string((c.attr & 8 ? 90 : 30) + kAnsi[fg]) + ";" +
                       std::to_string(40 + kAnsi[bg]) + (c.attr & 0x80 ? ";5" : "") + "m";
                shown = c.attr;
            }
            append_utf8(out, cp437_to_unicode(c.ch));
        }
        // Without the reset the last cell's background could run on past the row. It also makes
        // `shown` = -1 true for the next row.
        if (color) out += "\x1b[0m";
        out.push_back('\n');
    }
    return out;
}

void write_screen_file(const std::filesystem::path& path, const pc::Screen& screen) {
    // The dump is complete in memory before the file is opened, here and in the two functions
    // below.
    write_host_file(path, format_screen(screen), "the screen");
}

void write_screen_beneath(const std::filesystem::path& dir, const std::filesystem::path& rel,
                          const pc::Screen& screen) {
    write_file_beneath(dir, rel, format_screen(screen), "the screen");
}

std::filesystem::path write_screen_new(const std::filesystem::path& dir, const std::string& stem,
                                       const pc::Screen& screen) {
    return write_file_new(dir, stem, ".txt", format_screen(screen), "the screen");
}

}  // namespace kmqt::frontend
