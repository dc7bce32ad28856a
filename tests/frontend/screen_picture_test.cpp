// Pictures of the screen: the PNG decoded back (libpng) shows each cell in Unifont's glyph for
// its character (read from unifont.hex here, not from the table the build made), in the PC's
// colours, with the blink, the monochrome attributes and the cursor as the adapter shows them.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/frontend/cp437.h"
#include "platform/frontend/screen_picture.h"
#include "platform/frontend/screen_png.h"

namespace kmqt::frontend {
namespace {

namespace fs = std::filesystem;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return static_cast<uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    }
};

Picture decode(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture p;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "not a PNG: " << image.message;
        return p;
    }
    image.format = PNG_FORMAT_RGB;
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) ADD_FAILURE() << image.message;
    return p;
}

// The 8 x 16 glyphs of Unifont by code point, as the font file has them.
const std::map<char32_t, std::string>& unifont() {
    static const std::map<char32_t, std::string> font = [] {
        std::map<char32_t, std::string> f;
        std::ifstream in(KMQT_UNIFONT);
        std::string line;
        while (std::getline(in, line)) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos && line.size() - colon - 1 == 32)
                f[static_cast<char32_t>(std::stoul(line.substr(0, colon), nullptr, 16))] = line.substr(colon + 1);
        }
        return f;
    }();
    return font;
}

bool unifont_pixel(uint8_t ch, int x, int y) {
    const std::string& hex = unifont().at(cp437_to_unicode(ch) == 0 ? U' ' : cp437_to_unicode(ch));
    const int byte = std::stoi(hex.substr(static_cast<size_t>(y) * 2, 2), nullptr, 16);
    return byte & (0x80 >> x);
}

// Every pixel of the cell at row r, column c: the glyph of `ch` in `fg` on `bg`.
void expect_cell(const Picture& p, int r, int c, uint8_t ch, uint32_t fg, uint32_t bg) {
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            if (p.at(c * 8 + x, r * 16 + y) != (unifont_pixel(ch, x, y) ? fg : bg)) ++wrong;
    EXPECT_EQ(wrong, 0) << "cell " << r << " " << c << " (character " << int(ch) << ")";
}

pc::Screen sample() {
    pc::Screen s;
    const std::string text = "Hello, \x01\xB0\xC9\xCD\xBB";
    for (size_t i = 0; i < text.size(); ++i) s.cells[0][i] = {static_cast<uint8_t>(text[i]), 0x1E};
    s.cells[1][0] = {'B', 0xCF};  // bright white on red, blinking (or bright red background)
    s.cells[24][79] = {0xDB, 0x0A};
    s.cursor_row = 3;
    s.cursor_col = 5;
    return s;
}

TEST(ScreenPicture, ThePngShowsUnifontsGlyphsInThePcsColours) {
    pc::Screen s = sample();
    const Picture p = decode(screen_png(s));
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 400);
    const uint32_t blue = 0x0000AA, yellow = 0xFFFF55, red = 0xAA0000, white = 0xFFFFFF;
    for (int c = 0; c < 12; ++c) expect_cell(p, 0, c, s.cells[0][static_cast<size_t>(c)].ch, yellow, blue);
    expect_cell(p, 1, 0, 'B', white, red);  // blinking, shown in the picture's phase
    expect_cell(p, 24, 79, 0xDB, 0x55FF55, 0);
    expect_cell(p, 10, 10, ' ', 0xAAAAAA, 0);
    // The cursor: the two scan lines under the glyph, in the cell's grey.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(p.at(5 * 8 + x, 3 * 16 + y), y >= 14 ? 0xAAAAAAu : 0u) << x << " " << y;
}

TEST(ScreenPicture, BlinkBrightBackgroundsMonochromeAndGraphics) {
    pc::Screen s = sample();
    auto cell_colour = [](const std::vector<uint8_t>& rgba, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4;
        return static_cast<uint32_t>(rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]);
    };
    // The blink's other phase hides the character and the cursor.
    std::vector<uint8_t> off = draw_screen(s, {false, false});
    bool any_white = false;
    for (int y = 16; y < 32; ++y)
        for (int x = 0; x < 8; ++x) any_white = any_white || cell_colour(off, x, y) == 0xFFFFFF;
    EXPECT_FALSE(any_white);
    EXPECT_EQ(cell_colour(off, 5 * 8, 3 * 16 + 15), 0u) << "the cursor is off in this phase";
    // Without blinking, bit 7 is a bright background: light red.
    s.blink = false;
    EXPECT_EQ(cell_colour(draw_screen(s), 0, 16), 0xFF5555u);
    // The monochrome adapter: 70h reverse video, 01h underlined, 00h hidden.
    pc::Screen mono;
    mono.mode = 7;
    mono.cells[0][0] = {' ', 0x70};
    mono.cells[0][1] = {' ', 0x01};
    mono.cells[0][2] = {'X', 0x00};
    mono.cursor_visible = false;
    const std::vector<uint8_t> m = draw_screen(mono);
    EXPECT_EQ(cell_colour(m, 0, 0), 0xAAAAAAu);
    EXPECT_EQ(cell_colour(m, 8, 15), 0xAAAAAAu);
    EXPECT_EQ(cell_colour(m, 8, 14), 0u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(cell_colour(m, 16 + x, y), 0u);
    // A graphics mode shows nothing of the cells.
    s.text = false;
    const std::vector<uint8_t> g = draw_screen(s);
    for (size_t i = 0; i < g.size(); i += 4) ASSERT_EQ(g[i] | g[i + 1] | g[i + 2], 0) << i / 4;
}

TEST(ScreenPicture, PicturesGoToNewFilesAndNotThroughLinks) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("kmqt_pictures_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    const pc::Screen s = sample();
    EXPECT_EQ(write_picture_new(dir, "screen", s), dir / "screen-1.png");
    EXPECT_EQ(write_picture_new(dir, "screen", s), dir / "screen-2.png");
    std::ifstream in(dir / "screen-2.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(decode(bytes).width, 640);
    write_picture_beneath(dir, "real/a.png", s);
    EXPECT_TRUE(fs::exists(dir / "real/a.png"));
    fs::create_directory_symlink(dir / "real", dir / "link");
    try {
        write_picture_beneath(dir, "link/b.png", s);
        ADD_FAILURE() << "wrote through a link";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot write the picture to link/b.png"), std::string::npos) << e.what();
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kmqt::frontend
