// The stored forms of the CMOS memory and the clock offset.
#include "platform/frontend/web/storage_text.h"

#include <charconv>

namespace kmqt::frontend {

namespace {

// Writes CMOS bytes as uppercase hexadecimal, high nibble first, and reads them and the decimal
// clock offset back, giving nothing at the first fault rather than a partly filled result.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string cmos_to_text(const pc::CmosBytes& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s.push_back(kHex[b >> 4]);
        s.push_back(kHex[b & 0x0F]);
    }
    return s;
}

std::optional<pc::CmosBytes> cmos_from_text(const std::string& text) {
    pc::CmosBytes bytes{};
    if (text.size() != bytes.size() * 2) return std::nullopt;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        // Must come before the bytes are joined: a bad low digit's -1 would otherwise turn the
        // byte into FFh.
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return bytes;
}

std::optional<int64_t> offset_from_text(const std::string& text) {
    int64_t v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // from_chars stops at the first character it cannot use, so "12x" yields 12 and only p != end
    // rejects it.
    if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
    return v;
}

}  // namespace kmqt::frontend
