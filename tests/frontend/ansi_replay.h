// A small terminal for the tests: replays what a program sent (cursor moves, erasing, SGR
// colours, the cursor's visibility, UTF-8 text) onto a grid, to compare with what was meant.
#pragma once
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace kmqt::testing {

// The default values are the state that SGR 0 and erasing bring back: a blank in white on black.
// Blink and bold are kept as flags of their own and never change the colour numbers.
struct ReplayCell {
    char32_t ch = U' ';
    int fg = 37, bg = 40;  // SGR numbers: 30-37 or 90-97, 40-47 or 100-107
    bool blink = false, bold = false, underline = false;
};

// The grid, the pen and the cursor last from one feed to the next, so a screen can be built up
// from several pieces. A sequence or character cut off at the end of a piece is not resumed in the
// next, so pieces must end on whole ones.
class AnsiReplay {
public:
    AnsiReplay(int rows, int cols) : rows_(rows), cols_(cols), grid_(static_cast<size_t>(rows * cols)) {}
    int row = 0, col = 0;
    bool cursor_visible = true;

    const ReplayCell& at(int r, int c) const { return grid_[static_cast<size_t>(r * cols_ + c)]; }
    std::u32string line(int r) const {
        std::u32string s;
        for (int c = 0; c < cols_; ++c) s.push_back(at(r, c).ch);
        return s;
    }

    void feed(const std::string& bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                size_t j = i + 2;
                std::string params;
                while (j < bytes.size() &&
                       (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';' || bytes[j] == '?'))
                    params.push_back(bytes[j++]);
                if (j >= bytes.size()) return;
                csi(params, bytes[j]);
                i = j + 1;
                continue;
            }
            // Of the control bytes only a carriage return acts; a line feed moves nothing.
            if (b < 0x20) {
                if (b == '\r') col = 0;
                ++i;
                continue;
            }
            // One UTF-8 code point.
            char32_t cp = b;
            int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
            // The mask keeps the lead byte's payload bits: E2 95 92 has two more bytes, so E2 & 0F
            // gives 2, and the loop makes it U+2552.
            if (more) cp = b & (0x3F >> more);
            for (int k = 1; k <= more && i + static_cast<size_t>(k) < bytes.size(); ++k)
                cp = cp << 6 | (static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]) & 0x3F);
            i += static_cast<size_t>(more) + 1;
            put(cp);
        }
    }

private:
    static std::vector<int> numbers(const std::string& params) {
        std::vector<int> n;
        std::string cur;
        // The added semicolon closes the last number. Empty parameters thus give a single 0, which
        // makes a bare "m" a reset.
        for (char c : params + ";") {
            if (c == ';') {
                n.push_back(cur.empty() ? 0 : std::stoi(cur));
                cur.clear();
            } else if (c != '?') {
                cur.push_back(c);
            }
        }
        return n;
    }
    void put(char32_t cp) {
        // After the last column col equals cols_, and only the next character wraps. Filling the
        // bottom right cell therefore scrolls nothing.
        if (col >= cols_) {  // a pending wrap
            col = 0;
            if (row + 1 < rows_) ++row;
        }
        ReplayCell& c = grid_[static_cast<size_t>(row * cols_ + col)];
        // The pen is copied first because it carries a blank as its character, which would
        // overwrite cp.
        c = pen_;
        c.ch = cp;
        ++col;
    }
    void csi(const std::string& params, char final) {
        const std::vector<int> n = numbers(params);
        if (final == 'H') {
            // Positions count from 1, and a missing or zero one means 1: "25;80H" gives row 24,
            // column 79. Nothing is clamped to the grid.
            row = (n.size() > 0 && n[0] ? n[0] : 1) - 1;
            col = (n.size() > 1 && n[1] ? n[1] : 1) - 1;
        } else if (final == 'J') {
            for (ReplayCell& c : grid_) c = ReplayCell{};
        } else if (final == 'K') {
            for (int c = 0; c < cols_; ++c) grid_[static_cast<size_t>(row * cols_ + c)] = ReplayCell{};
        } else if (final == 'm') {
            // Numbers apply from left to right, so in "0;30;47" the reset comes before the
            // colours; unlisted numbers are passed over.
            for (int v : n) {
                if (v == 0)
                    pen_ = ReplayCell{};
                else if (v == 1)
                    pen_.bold = true;
                else if (v == 4)
                    pen_.underline = true;
                else if (v == 5)
                    pen_.blink = true;
                else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97))
                    pen_.fg = v;
                else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107))
                    pen_.bg = v;
            }
        } else if ((final == 'h' || final == 'l') && params == "?25") {
            cursor_visible = final == 'h';
        }
    }

    int rows_, cols_;
    std::vector<ReplayCell> grid_;
    ReplayCell pen_;
};

}  // namespace kmqt::testing
