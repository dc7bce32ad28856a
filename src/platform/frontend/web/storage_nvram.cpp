// CMOS bytes and clock offset in the browser's storage, through the page's script.
#include "platform/frontend/web/storage_nvram.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/config/machine_folder.h"
#include "platform/frontend/web/page.h"

namespace kmqt::frontend {

namespace {

std::optional<std::string> stored(const char* key) {
    char* value = kmqt_page_storage_get(key);
    if (!value) return std::nullopt;
    std::string s(value);
    std::free(value);
    return s;
}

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
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return bytes;
}

std::optional<int64_t> offset_from_text(const std::string& text) {
    int64_t v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
    return v;
}

StorageNvram::StorageNvram(std::filesystem::path folder) {
    if (std::optional<std::string> s = stored(kCmosKey)) {
        // Stored bytes that are not 64 bytes are lost CMOS memory, as a dead battery leaves it.
        bytes_ = cmos_from_text(*s);
        if (!bytes_) problem_ = "the CMOS memory kept in this browser was unreadable: the machine starts with none";
    } else {
        std::ifstream in(folder / config::kCmosFile, std::ios::binary);
        std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (data.size() == pc::CmosBytes{}.size()) {
            pc::CmosBytes b{};
            std::copy(data.begin(), data.end(), b.begin());
            bytes_ = b;
            // From now on the browser keeps them, as a battery would.
            save(b);
        }
    }
    if (std::optional<std::string> s = stored(kClockOffsetKey)) {
        if (std::optional<int64_t> v = offset_from_text(*s)) offset_ = *v;
    }
}

void StorageNvram::save(const pc::CmosBytes& bytes) {
    bytes_ = bytes;
    if (!kmqt_page_storage_set(kCmosKey, cmos_to_text(bytes).c_str()))
        problem_ = "this browser did not keep the CMOS memory: it lasts until the page is closed";
}

void StorageNvram::set_clock_offset(int64_t seconds) {
    offset_ = seconds;
    if (!kmqt_page_storage_set(kClockOffsetKey, std::to_string(seconds).c_str()))
        problem_ = "this browser did not keep the clock setting: it lasts until the page is closed";
}

}  // namespace kmqt::frontend
