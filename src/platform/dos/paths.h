// DOS paths on host folders: 8.3 names, drive letters, current directories, device names and
// the rule that no path leaves the folder its drive is mapped to. Pure host code: no guest
// memory, no interrupts.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_state.h"

namespace kmqt::dos {

// The DOS name a host directory entry shows as ("memtest.kmd" -> "MEMTEST.KMD"), or "" when the
// host name is no valid 8.3 name: such entries are invisible to DOS.
std::string dos_name(std::string_view host_name);
// A name as DOS accepts it in a path: 1-8 characters, optionally a dot and 1-3 more, from the
// characters DOS allows; with `wild`, '?' and '*' too.
bool valid_component(std::string_view name, bool wild);
// "*.KMD" -> "????????KMD": the 11-character form wildcard matching works on.
std::string fcb_template(std::string_view pattern);
bool fcb_match(const std::string& tmpl, std::string_view name);
// CON, PRN, LPT1, NUL, AUX, with or without an extension, in any directory.
DeviceKind device_name(std::string_view name);

// The entries of a host folder that DOS can see, sorted by DOS name; of two host names that
// show as the same DOS name, the one that sorts first by its bytes wins. Only regular files and
// folders that stay inside `root` are listed. The folder is read and sorted once and kept in
// `cache` until it changes (its time stamps say so); each entry's kind, size and time are
// looked up afresh, for the names `keep` takes (all without one). Without a cache the folder
// is read every time.
using NameFilter = std::function<bool(const std::string&)>;
std::vector<HostEntry> list_dir(ListingCache& cache, const std::filesystem::path& root,
                                const std::filesystem::path& dir, const NameFilter& keep = {});
std::vector<HostEntry> list_dir(const std::filesystem::path& root, const std::filesystem::path& dir);
// The entry called `name` (a DOS name) of that listing, as list_dir would give it.
std::optional<HostEntry> find_entry(ListingCache& cache, const std::filesystem::path& root,
                                    const std::filesystem::path& dir, const std::string& name);

struct Resolved {
    uint16_t error = kErrNone;
    uint8_t drive = 0;
    DeviceKind device = DeviceKind::None;
    std::filesystem::path host_dir;  // canonical host folder of the directory holding `name`
    std::string dos_dir;             // that directory inside the drive, "" or "SUB\\DIR"
    std::string name;                // the last component, upper case; "" for the root itself
    bool exists = false;             // an entry called `name` is there
    HostEntry entry;                 // it, when it exists
};

// Resolves a DOS path against the drives and their current directories. With `wild` the last
// component may hold wildcards (it is then not looked up). Errors: kErrPathNotFound for a bad
// drive, a missing or invalid directory, or a path that would leave the drive's folder;
// kErrFileNotFound for an invalid last name.
Resolved resolve(const DosState& st, std::string_view path, bool wild = false);

// Whether `p` (canonical) lies inside `root` (canonical).
bool inside(const std::filesystem::path& root, const std::filesystem::path& p);
// The canonical folder of drive `d`, or empty when the drive does not exist.
std::filesystem::path drive_root(const DosState& st, uint8_t d);

}  // namespace kmqt::dos
