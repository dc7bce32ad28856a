// PNG files of the screen with libpng, written into memory and then to the file whole.
#include "platform/frontend/screen_png.h"

#include <png.h>

#include <stdexcept>
#include <vector>

#include "platform/frontend/screen_files.h"
#include "platform/frontend/screen_picture.h"

namespace kmqt::frontend {

namespace {

// libpng hands over the file in pieces, in order; the pointer it keeps is the string given to
// png_set_write_fn.
void append(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// A string needs no flushing, but the function must be given: for a null one libpng falls back to
// its own, which takes the pointer for a FILE*.
void flush(png_structp) {}

// libpng's error function must not return. The exception passes out through the libpng call to the
// handler in screen_png, which frees the structures.
[[noreturn]] void fail(png_structp, png_const_charp message) { throw std::runtime_error(message); }
// Warnings are dropped and do not stop the writing.
void warn(png_structp, png_const_charp) {}

}  // namespace

std::string screen_png(const pc::Screen& screen) {
    const std::vector<uint8_t> rgba = draw_screen(screen);
    std::vector<uint8_t> rgb(static_cast<size_t>(kPictureWidth) * kPictureHeight * 3);
    // Copies three bytes of every four. draw_screen sets each alpha byte to FFh, so leaving it out
    // loses nothing.
    for (size_t i = 0, j = 0; i < rgba.size(); i += 4) {
        rgb[j++] = rgba[i];
        rgb[j++] = rgba[i + 1];
        rgb[j++] = rgba[i + 2];
    }
    // The rows point into `rgb`, 1920 bytes apart, and are not copies: both vectors must live,
    // unresized, until png_write_png is done.
    std::vector<png_bytep> rows(kPictureHeight);
    for (int y = 0; y < kPictureHeight; ++y)
        rows[static_cast<size_t>(y)] = &rgb[static_cast<size_t>(y) * kPictureWidth * 3];

    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, warn);
    if (!png) throw std::runtime_error("libpng: out of memory");
    png_infop info = png_create_info_struct(png);
    try {
        // Checked inside the try so that `png` is freed when `info` could not be made.
        if (!info) throw std::runtime_error("libpng: out of memory");
        // The output, the header and the rows must all be set before png_write_png, which writes
        // the whole file from them.
        png_set_write_fn(png, &out, append, flush);
        png_set_IHDR(png, info, kPictureWidth, kPictureHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_rows(png, info, rows.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    // Frees both structures on success; the handler above does so on failure, so each path does it
    // once.
    png_destroy_write_struct(&png, &info);
    return out;
}

void write_picture_beneath(const std::filesystem::path& dir, const std::filesystem::path& rel,
                           const pc::Screen& screen) {
    // The picture is encoded before the file is opened, so a libpng failure leaves an existing
    // file as it was.
    write_file_beneath(dir, rel, screen_png(screen), "the picture");
}

std::filesystem::path write_picture_new(const std::filesystem::path& dir, const std::string& stem,
                                        const pc::Screen& screen) {
    // Encoding comes first here too: if it fails, no number is used up.
    return write_file_new(dir, stem, ".png", screen_png(screen), "the picture");
}

}  // namespace kmqt::frontend
