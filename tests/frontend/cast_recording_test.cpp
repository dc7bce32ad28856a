// The asciicast recording's pieces: the changes from one screen to the next, replayed by a small
// terminal, give the screen as the PC shows it (characters, colours, blink, cursor), and the
// events' text is JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "ansi_replay.h"
#include "platform/frontend/cast_recording.h"
#include "platform/frontend/cp437.h"
#include "platform/frontend/json_text.h"

namespace kmqt::frontend {
namespace {

using testing::AnsiReplay;

// The PC's colour numbers as SGR: blue is 1 on the PC, 4 in ANSI.
constexpr int kSgrOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Compares characters, colours and blink cell by cell, then the status line in the row below the
// PC's last. An ASSERT that fails leaves only this helper, so the calling test goes on to its next
// round.
void expect_shows(const AnsiReplay& t, const pc::Screen& s, const std::string& status) {
    for (int r = 0; r < pc::Screen::kRows; ++r)
        for (int c = 0; c < pc::Screen::kCols; ++c) {
            const pc::Cell& cell = s.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
            const testing::ReplayCell& got = t.at(r, c);
            // Bit 7 is either blink or a bright background. Attribute CF gives background 4 with
            // blinking on, SGR 41, but 12 with it off, SGR 101.
            const int bg = (cell.attr >> 4) & (s.blink ? 7 : 15);
            ASSERT_EQ(got.ch, cp437_to_unicode(cell.ch)) << r << " " << c;
            ASSERT_EQ(got.fg, (cell.attr & 8 ? 90 : 30) + kSgrOfPc[cell.attr & 7]) << r << " " << c;
            ASSERT_EQ(got.bg, (bg & 8 ? 100 : 40) + kSgrOfPc[bg & 7]) << r << " " << c;
            ASSERT_EQ(got.blink, s.blink && (cell.attr & 0x80)) << r << " " << c;
        }
    std::u32string want(status.begin(), status.end());
    // Padding to the full width makes the comparison catch remains of a longer, earlier status.
    want.resize(pc::Screen::kCols, U' ');
    EXPECT_EQ(t.line(pc::Screen::kRows), want);
    EXPECT_EQ(t.cursor_visible, s.cursor_visible);
    // A hidden cursor may be left anywhere, so its position counts only while it shows.
    if (s.cursor_visible) {
        EXPECT_EQ(t.row, s.cursor_row);
        EXPECT_EQ(t.col, s.cursor_col);
    }
}

TEST(CastRecording, ChangesReplayedGiveTheScreen) {
    // The fixed seed gives the same screens in each run, so a failing round can be repeated.
    std::mt19937 rng(21);
    AnsiReplay t(kCastHeight, kCastWidth);
    pc::Screen s;
    std::string status;
    // With no previous screen, this first output has to set up the whole picture.
    t.feed(screen_changes(nullptr, "", s, status));
    expect_shows(t, s, status);
    for (int round = 0; round < 40; ++round) {
        pc::Screen next = s;
        // Every fifth round makes 2000 random writes, as many as there are cells, though some are
        // hit twice and others missed. The other rounds make 0 to 59.
        const int n = round % 5 == 0 ? 2000 : static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) {
            pc::Cell& c = next.cells[rng() % 25][rng() % 80];
            c.ch = static_cast<uint8_t>(rng());
            c.attr = static_cast<uint8_t>(rng());
        }
        next.cursor_row = static_cast<int>(rng() % 25);
        next.cursor_col = static_cast<int>(rng() % 80);
        next.cursor_visible = rng() % 4 != 0;
        // This changes the meaning of bit 7 even in cells whose bytes stay the same, so those must
        // be sent again too. Later rounds copy it from s.
        if (round == 20) next.blink = false;  // bright backgrounds from here on
        const std::string next_status = round % 3 == 0 ? "test " + std::to_string(round) + " TIMER  pass 1 of 1" : "";
        t.feed(screen_changes(&s, status, next, next_status));
        SCOPED_TRACE(round);
        expect_shows(t, next, next_status);
        // Screen and status move on together, since the next changes are worked out against what
        // the terminal now shows.
        s = next;
        status = next_status;
    }
    EXPECT_EQ(screen_changes(&s, status, s, status), "") << "nothing changed, nothing written";
}

TEST(CastRecording, EventTextIsJson) {
    // Quotes, the backslash and control bytes must be escaped in JSON, and the parser throws on
    // raw ones; the UTF-8 box character must come back unchanged.
    const std::string text = "\x1b[0;30;47m\xe2\x95\x92 \"quoted\" back\\slash\a\r\n\t\x7f";
    const nlohmann::json j = nlohmann::json::parse(json_string(text));
    EXPECT_EQ(j.get<std::string>(), text);
}

}  // namespace
}  // namespace kmqt::frontend
