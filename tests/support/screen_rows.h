// The screen the user sees, as text for tests: a row (a cell holding NUL reads as a blank), a
// stretch of it, the whole screen, and whether a text shows anywhere.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/screen.h"

namespace kmqt::testing {

inline char cell_char(const pc::Cell& c) { return static_cast<char>(c.ch ? c.ch : ' '); }

// Columns [col, col + n) of row r (cut at the last column).
inline std::string row_text(const pc::Screen& s, int r, int col = 0, int n = pc::Screen::kCols) {
    std::string t;
    for (int c = col; c < col + n && c < pc::Screen::kCols; ++c)
        t.push_back(cell_char(s.cells[static_cast<size_t>(r)][static_cast<size_t>(c)]));
    return t;
}
// Row r without its trailing blanks.
inline std::string row_trimmed(const pc::Screen& s, int r) {
    std::string t = row_text(s, r);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}
// Every row, each ended by a line feed.
inline std::string screen_text(const pc::Screen& s) {
    std::string t;
    for (int r = 0; r < pc::Screen::kRows; ++r) t += row_text(s, r) + '\n';
    return t;
}
// How many rows show `text`.
inline int rows_showing(const pc::Screen& s, std::string_view text) {
    int n = 0;
    for (int r = 0; r < pc::Screen::kRows; ++r)
        if (row_text(s, r).find(text) != std::string::npos) ++n;
    return n;
}
inline bool shows(const pc::Screen& s, std::string_view text) { return rows_showing(s, text) > 0; }
inline int rows_showing(const std::vector<pc::Screen>& screens, std::string_view text) {
    int n = 0;
    for (const pc::Screen& s : screens) n += rows_showing(s, text);
    return n;
}

}  // namespace kmqt::testing
