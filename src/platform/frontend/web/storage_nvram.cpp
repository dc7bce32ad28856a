// CMOS bytes and clock offset in the browser's storage, through the page's script.
#include "platform/frontend/web/storage_nvram.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/config/machine_folder.h"
#include "platform/frontend/web/page.h"
#include "platform/frontend/web/storage_text.h"

namespace kmqt::frontend {

namespace {

std::optional<std::string> stored(const char* key) {
    char* value = kmqt_page_storage_get(key);
    if (!value) return std::nullopt;
    std::string s(value);
    std::free(value);
    return s;
}

}  // namespace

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
    pacer_.saved();
    if (!kmqt_page_storage_set(kCmosKey, cmos_to_text(bytes).c_str()))
        problem_ = "this browser did not keep the CMOS memory: it lasts until the page is closed";
}

void StorageNvram::set_clock_offset(int64_t seconds) {
    offset_ = seconds;
    if (!kmqt_page_storage_set(kClockOffsetKey, std::to_string(seconds).c_str()))
        problem_ = "this browser did not keep the clock setting: it lasts until the page is closed";
}

}  // namespace kmqt::frontend
