// find_modules: DOS find first/next over find_pattern, the paths appended to one 1024-byte
// block with room always kept for the closing empty entry.
#include "modules/find_modules.h"

#include <string>

#include "base/workarea.h"
#include "modules/dos_search.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {
constexpr uint16_t kOrdinaryFiles = 0;
}

crt::FarPtr find_modules(uint16_t* unlisted) {
    if (unlisted) *unlisted = 0;
    set_find_area();
    if (!find_first(wa::at(wa::find_pattern.offset), kOrdinaryFiles)) return {};
    crt::FarPtr list = crt::farmalloc(kPathListBytes);
    if (list == crt::FarPtr{}) return {};

    const std::string dir = crt::peek_string(wa::at(wa::prog_dir.offset), wa::prog_dir.size - 1);
    uint16_t used = 0;
    bool full = false;
    uint16_t left_out = 0;
    do {
        std::string path = dir + crt::peek_string(wa::at(wa::kFindName), 13);
        // The path, its NUL and the closing empty entry must fit; once one does not, the list
        // is closed, so it keeps the directory order without gaps.
        if (!full && used + path.size() + 2 <= kPathListBytes) {
            crt::poke_string(list + used, path);
            used = static_cast<uint16_t>(used + path.size() + 1);
        } else {
            full = true;
            ++left_out;
        }
    } while (find_next());
    crt::poke8(list + used, 0);
    if (unlisted) *unlisted = left_out;
    return list;
}

bool path_list_end(crt::FarPtr path) { return crt::peek8(path) == 0; }

crt::FarPtr next_path(crt::FarPtr path) {
    uint16_t n = 0;
    while (crt::peek8(path + n) != 0) ++n;
    return path + static_cast<uint16_t>(n + 1);
}

}  // namespace kmqt
