// The dump format and the CP437 table behind it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/frontend/cp437.h"
#include "platform/frontend/screen_dump.h"

namespace kmqt::frontend {
namespace {

// Takes a string and not a char because a frame glyph such as ═ is several bytes long in UTF-8.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(ScreenDump, TextAttributesAndCursor) {
    // The cells that are not set below rely on the defaults of Screen: the expected dump shows
    // them as blanks with attribute 07.
    pc::Screen s;
    // A frame as the main menu draws it (D5h CDh B8h / B3h / D4h CDh BEh) in reverse video.
    auto put = [&](int r, int c, uint8_t ch, uint8_t attr) { s.cells[r][c] = {ch, attr}; };
    put(0, 0, 0xD5, 0x70);
    for (int c = 1; c < 79; ++c) put(0, c, 0xCD, 0x70);
    put(0, 79, 0xB8, 0x70);
    for (int r = 1; r < 24; ++r) put(r, 0, 0xB3, 0x70), put(r, 79, 0xB3, 0x70);
    put(24, 0, 0xD4, 0x70);
    for (int c = 1; c < 79; ++c) put(24, c, 0xCD, 0x70);
    put(24, 79, 0xBE, 0x70);
    const std::string text = "QUELTRIS";
    for (size_t i = 0; i < text.size(); ++i) put(6, 30 + static_cast<int>(i), static_cast<uint8_t>(text[i]), 0x0F);
    put(10, 5, 0x00, 0x87);  // a NUL shows as a blank; blinking attribute
    put(10, 6, 0x01, 0x07);  // the smiley
    put(10, 7, 0x82, 0x07);  // é
    put(10, 8, 0xFF, 0x07);  // no-break space
    s.cursor_row = 18;
    s.cursor_col = 24;

    std::string want;
    want += "╒" + repeat("═", 78) + "╕\n";
    for (int r = 1; r < 24; ++r) {
        std::string mid(78, ' ');
        // mid begins at screen column 1, behind the left frame, so the text put at column 30
        // starts at index 29.
        if (r == 6) mid.replace(29, 8, "QUELTRIS");
        // Built from pieces, since glyphs of several bytes rule out replacing by column. Four
        // blanks cover columns 1 to 4, then come the NUL as a blank, ☺, é and the no-break space
        // in columns 5 to 8, and 70 blanks reach column 78.
        if (r == 10) mid = std::string(4, ' ') + " ☺é\u00A0" + std::string(70, ' ');
        want += "│" + mid + "│\n";
    }
    want += "╘" + repeat("═", 78) + "╛\n";
    want += "--\n";
    want += repeat("70", 80) + "\n";
    for (int r = 1; r < 24; ++r) {
        // Each cell takes two hex digits and the line includes the frame, so column c starts at
        // index 2c. The text at column 30 is at 60 and covers 16 digits; the blinking cell at
        // column 5 is at 10.
        std::string line = "70" + repeat("07", 78) + "70";
        if (r == 6) line.replace(60, 16, repeat("0F", 8));
        if (r == 10) line.replace(10, 2, "87");
        want += line + "\n";
    }
    want += repeat("70", 80) + "\n";
    want += "cursor 18 24\n";
    EXPECT_EQ(format_screen(s), want);
}

TEST(ScreenDump, WrittenFileHoldsTheDump) {
    pc::Screen s;
    s.cells[0][0] = {'A', 0x1F};
    const std::filesystem::path p = std::filesystem::path(::testing::TempDir()) / "kmqt_dump_test.txt";
    write_screen_file(p, s);
    std::ifstream in(p, std::ios::binary);
    std::string got{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(got, format_screen(s));
    // 25 rows of text, the line of dashes, 25 rows of attributes and the cursor line: 52 line
    // ends, the last line having one too.
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 25 + 1 + 25 + 1);
    // A dump that cannot be written has to throw, so that a caller does not take a missing file
    // for a finished one.
    EXPECT_THROW(write_screen_file("/nonexistent-folder/x.txt", s), std::runtime_error);
    std::filesystem::remove(p);
}

TEST(Cp437, TableAgainstKnownGlyphs) {
    struct Case {
        uint8_t ch;
        char32_t cp;
    } cases[] = {
        {0x00, U' '}, {0x01, U'☺'}, {0x03, U'♥'}, {0x10, U'►'}, {0x1B, U'←'}, {0x20, U' '}, {0x41, U'A'},
        {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9B, U'¢'}, {0xA8, U'¿'}, {0xB0, U'░'}, {0xB3, U'│'},
        {0xB8, U'╕'}, {0xBE, U'╛'}, {0xC4, U'─'}, {0xCD, U'═'}, {0xD4, U'╘'}, {0xD5, U'╒'}, {0xDB, U'█'},
        {0xE0, U'α'}, {0xE1, U'ß'}, {0xE3, U'π'}, {0xF8, U'°'}, {0xFB, U'√'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437_to_unicode(c.ch), c.cp) << int(c.ch);
}

// Going to Unicode and back must return the same byte, which also proves that no two of these
// bytes share a code point. The loop starts at 1 because byte 0 is shown as a blank, like 20h, and
// the way back from a blank leads to 20h.
TEST(Cp437, EveryByteHasItsOwnCodePoint) {
    for (int b = 1; b < 256; ++b) {
        std::optional<uint8_t> back = unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(b)));
        ASSERT_TRUE(back) << b;
        EXPECT_EQ(*back, b);
    }
    EXPECT_EQ(unicode_to_cp437(U' '), 0x20);
    EXPECT_FALSE(unicode_to_cp437(U'€'));
}

TEST(Cp437, Utf8RoundTrip) {
    std::string s;
    // The characters cover each length UTF-8 has: one byte for A, two for é, three for ═ and ☺,
    // four for the last.
    for (char32_t cp : {U'A', U'é', U'═', U'☺', U'\U0001F600'}) append_utf8(s, cp);
    EXPECT_EQ(s, "Aé═☺\xF0\x9F\x98\x80");
    size_t pos = 0;
    std::vector<char32_t> back;
    while (auto cp = next_utf8(s, pos)) back.push_back(*cp);
    EXPECT_EQ(back, (std::vector<char32_t>{U'A', U'é', U'═', U'☺', U'\U0001F600'}));
    // next_utf8 moves pos past what it has read and gives nothing at the end of the string. It
    // gives nothing for a malformed sequence as well, so the position shows that the loop ended
    // for the right reason.
    EXPECT_EQ(pos, s.size());
    // In order: a two-byte and a three-byte sequence cut short, a continuation byte with no lead,
    // an overlong form of '/', the surrogate D800h, and a byte that never occurs in UTF-8.
    for (const char* bad : {"\xC3", "\xE2\x95", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xFF"}) {
        size_t p = 0;
        EXPECT_FALSE(next_utf8(bad, p)) << bad;
    }
}

}  // namespace
}  // namespace kmqt::frontend
