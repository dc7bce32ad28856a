// How full a drive is: its folder's files against the drive's size, so a module that writes
// without end finds the disk full, as on a real PC, instead of filling the host's disk. The
// folder is counted once (regular files by their length, links not followed); after that DOS
// keeps the count as it writes, cuts and removes files.
#include <sys/stat.h>

#include <filesystem>

#include "platform/dos/dos_state.h"

namespace kmqt::dos {

namespace fs = std::filesystem;

namespace {

uint64_t folder_bytes(const fs::path& root) {
    uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        struct stat sb {};
        if (::lstat(it->path().c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) total += static_cast<uint64_t>(sb.st_size);
    }
    return total;
}

}  // namespace

uint64_t drive_room(DosState& st, uint8_t d) {
    if (d >= st.drives.size()) return 0;
    Drive& drive = st.drives[d];
    if (drive.size == 0) return UINT64_MAX;
    if (!drive.used) drive.used = folder_bytes(drive.root);
    return *drive.used >= drive.size ? 0 : drive.size - *drive.used;
}

void drive_grew(DosState& st, uint8_t d, int64_t bytes) {
    if (d >= st.drives.size()) return;
    std::optional<uint64_t>& used = st.drives[d].used;
    if (!used) return;  // not counted yet: the count, when it comes, sees the change
    if (bytes < 0 && static_cast<uint64_t>(-bytes) > *used)
        *used = 0;
    else
        *used += static_cast<uint64_t>(bytes);
}

}  // namespace kmqt::dos
