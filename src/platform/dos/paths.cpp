// DOS paths resolved inside the host folders of the drives. Every step is looked up in a
// listing of the host folder, so no name the guest passes is ever handed to the host as a path;
// listings are kept until their folder changes, so a folder of many files is read once.
#include "platform/dos/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <type_traits>

namespace kmqt::dos {

namespace fs = std::filesystem;

namespace {

// Turns a DOS path into a host location by matching names against folder listings, starting from
// the current directory kept for the drive. resolve settles drive and device first, reduces the
// path to a list of upper-case names, then walks that list through list_dir. list_dir hides
// entries DOS could not name and links whose target lies outside the drive's root. The wildcard
// helpers compare names in a fixed 11-character form. Listings are not cached, so a change on the
// host shows at the next call.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool name_char(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero, so '\0' has to be excluded first.
    return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// Checks the 8.3 form: a name of 1-8 characters, then optionally a dot and 1-3 characters.
bool valid_83(std::string_view s, bool wild) {
    // Only the first dot splits the name. A second one ends up in the extension and is refused
    // there, as '.' is no name character, so "A.B.C" fails; "." and ".." fail on their empty
    // names.
    size_t dot = s.find('.');
    std::string_view name = s.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    if (name.empty() || name.size() > 8) return false;
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
    auto ok = [&](char c) { return name_char(c) || (wild && (c == '?' || c == '*')); };
    return std::all_of(name.begin(), name.end(), ok) && std::all_of(ext.begin(), ext.end(), ok);
}

std::string upper_all(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

std::string fcb_form(std::string_view name) {
    std::string out(11, ' ');
    if (name == "." || name == "..") {
        for (size_t i = 0; i < name.size(); ++i) out[i] = '.';
        return out;
    }
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    for (size_t i = 0; i < base.size() && i < 8; ++i) out[i] = upper(base[i]);
    for (size_t i = 0; i < ext.size() && i < 3; ++i) out[8 + i] = upper(ext[i]);
    return out;
}

void fill_part(std::string& out, size_t at, size_t width, std::string_view part) {
    for (size_t i = 0; i < width; ++i) {
        if (i >= part.size()) break;
        if (part[i] == '*') {
            // A star fills the rest of its field and what follows it is ignored: "A*B" gives A and
            // seven question marks.
            for (size_t j = i; j < width; ++j) out[at + j] = '?';
            return;
        }
        out[at + i] = upper(part[i]);
    }
}

bool stat_entry(const fs::path& p, HostEntry& e) {
    struct stat sb {};
    if (::stat(p.c_str(), &sb) != 0) return false;
    if (S_ISDIR(sb.st_mode)) {
        e.dir = true;
    } else if (!S_ISREG(sb.st_mode)) {
        return false;  // FIFOs, sockets and devices would block or make no sense
    }
    e.read_only = (sb.st_mode & S_IWUSR) == 0;
    // The size field has 32 bits; a larger file shows as 4 GB minus one byte instead of wrapping
    // to a small number.
    e.size = e.dir ? 0 : static_cast<uint32_t>(std::min<int64_t>(sb.st_size, 0xFFFFFFFF));
    e.mtime = sb.st_mtime;
    return true;
}

}  // namespace

std::string dos_name(std::string_view host_name) {
    if (!valid_83(host_name, false)) return {};
    return upper_all(host_name);
}

bool valid_component(std::string_view name, bool wild) { return valid_83(name, wild); }

// Without a dot the extension stays blank, so "*" matches only names that have none, while "*.*"
// matches names with or without one.
std::string fcb_template(std::string_view pattern) {
    std::string out(11, ' ');
    size_t dot = pattern.find('.');
    fill_part(out, 0, 8, pattern.substr(0, dot));
    if (dot != std::string_view::npos) fill_part(out, 8, 3, pattern.substr(dot + 1));
    return out;
}

bool fcb_match(const std::string& tmpl, std::string_view name) {
    std::string f = fcb_form(name);
    for (size_t i = 0; i < 11; ++i)
        if (tmpl[i] != '?' && tmpl[i] != f[i]) return false;
    return true;
}

DeviceKind device_name(std::string_view name) {
    std::string base = upper_all(name.substr(0, name.find('.')));
    if (base == "CON") return DeviceKind::Con;
    if (base == "PRN" || base == "LPT1") return DeviceKind::Prn;
    if (base == "NUL") return DeviceKind::Nul;
    if (base == "AUX") return DeviceKind::Aux;
    return DeviceKind::None;
}

// Compares whole path components, not text, so /data/c2 is not inside /data/c; a path equal to the
// root counts as inside.
bool inside(const fs::path& root, const fs::path& p) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q) {
        if (q == p.end() || *r != *q) return false;
    }
    return true;
}

fs::path drive_root(const DosState& st, uint8_t d) {
    if (d >= st.drives.size() || st.drives[d].root.empty()) return {};
    std::error_code ec;
    fs::path c = fs::canonical(st.drives[d].root, ec);
    if (ec || !fs::is_directory(c, ec)) return {};
    return c;
}

namespace {

// A folder's time stamps come from a clock that may be a few milliseconds coarse: a listing
// read within this long of the folder's last change is read again next time, since a change
// in the same tick would leave the stamps as they were.
constexpr int64_t kStampGrainNs = 20'000'000;
// More folders than this kept at once: the cache starts afresh.
constexpr size_t kFoldersKept = 64;

int64_t ns_of(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

int64_t host_now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return ns_of(t);
}

// Every entry that may show, sorted by DOS name and, for one DOS name, by host name: the
// first of those that is still a file or folder when it is looked up wins.
std::vector<HostEntry> read_folder(const fs::path& root, const fs::path& dir) {
    std::vector<std::pair<std::string, HostEntry>> found;  // host name, entry
    DIR* d = ::opendir(dir.c_str());
    if (!d) return {};
    while (const dirent* de = ::readdir(d)) {
        std::string host_name = de->d_name;
        HostEntry e;
        e.name = dos_name(host_name);
        if (e.name.empty()) continue;
        e.link = dir / host_name;
        bool link = de->d_type == DT_LNK;
        if (de->d_type == DT_UNKNOWN) {
            struct stat sb {};
            if (::lstat(e.link.c_str(), &sb) != 0) continue;
            link = S_ISLNK(sb.st_mode);
        }
        if (link) {
            std::error_code ec;
            fs::path target = fs::canonical(e.link, ec);
            if (ec || !inside(root, target)) continue;
            e.host = std::move(target);
        } else {
            e.host = e.link;
        }
        found.emplace_back(std::move(host_name), std::move(e));
    }
    ::closedir(d);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.second.name != b.second.name ? a.second.name < b.second.name : a.first < b.first;
    });
    std::vector<HostEntry> out;
    out.reserve(found.size());
    for (auto& [host_name, e] : found) out.push_back(std::move(e));
    return out;
}

// The folder's entries as last read, read again when it changed since.
const std::vector<HostEntry>& cached_folder(ListingCache& cache, const fs::path& root, const fs::path& dir) {
    struct stat sb {};
    const bool stamped = ::stat(dir.c_str(), &sb) == 0;
    const int64_t mtime = stamped ? ns_of(sb.st_mtim) : 0, ctime = stamped ? ns_of(sb.st_ctim) : 0;
    auto it = cache.folders.find(dir);
    if (it != cache.folders.end()) {
        const ListingCache::Listing& l = it->second;
        if (stamped && l.dev == sb.st_dev && l.ino == sb.st_ino && l.mtime_ns == mtime && l.ctime_ns == ctime &&
            l.read_ns - std::max(mtime, ctime) > kStampGrainNs)
            return l.entries;
    } else if (cache.folders.size() >= kFoldersKept) {
        cache.folders.clear();
    }
    ListingCache::Listing& l = cache.folders[dir];
    l.read_ns = host_now_ns();
    l.entries = read_folder(root, dir);
    l.dev = stamped ? sb.st_dev : 0;
    l.ino = stamped ? sb.st_ino : 0;
    l.mtime_ns = mtime;
    l.ctime_ns = ctime;
    return l.entries;
}

// The winner among the candidates [from, to) of one DOS name, with its details as they are now.
// A link is followed afresh: where it leads may have changed without its own folder changing,
// and it must still lead inside the drive.
std::optional<HostEntry> first_standing(const fs::path& root, std::vector<HostEntry>::const_iterator from,
                                        std::vector<HostEntry>::const_iterator to) {
    for (; from != to; ++from) {
        HostEntry e = *from;
        if (e.link != e.host) {
            std::error_code ec;
            e.host = fs::canonical(e.link, ec);
            if (ec || !inside(root, e.host)) continue;
        }
        if (stat_entry(e.host, e)) return e;
    }
    return std::nullopt;
}

std::vector<HostEntry> standing(const fs::path& root, const std::vector<HostEntry>& candidates,
                                const NameFilter& keep) {
    std::vector<HostEntry> out;
    for (auto at = candidates.begin(); at != candidates.end();) {
        auto next = std::find_if(at, candidates.end(), [&](const HostEntry& e) { return e.name != at->name; });
        if (!keep || keep(at->name)) {
            if (std::optional<HostEntry> e = first_standing(root, at, next)) out.push_back(std::move(*e));
        }
        at = next;
    }
    return out;
}

}  // namespace

std::vector<HostEntry> list_dir(ListingCache& cache, const fs::path& root, const fs::path& dir,
                                const NameFilter& keep) {
    return standing(root, cached_folder(cache, root, dir), keep);
}

std::vector<HostEntry> list_dir(const fs::path& root, const fs::path& dir) {
    return standing(root, read_folder(root, dir), {});
}

std::optional<HostEntry> find_entry(ListingCache& cache, const fs::path& root, const fs::path& dir,
                                    const std::string& name) {
    const std::vector<HostEntry>& all = cached_folder(cache, root, dir);
    auto range = std::equal_range(all.begin(), all.end(), name, [](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::string>)
            return a < b.name;
        else
            return a.name < b;
    });
    return first_standing(root, range.first, range.second);
}

Resolved resolve(const DosState& st, std::string_view path, bool wild) {
    Resolved r;
    std::string_view p = path;
    uint8_t d = st.current_drive;
    bool has_drive = p.size() >= 2 && p[1] == ':';
    if (has_drive) {
        char c = upper(p[0]);
        if (c < 'A' || c > 'Z') {
            r.error = kErrPathNotFound;
            return r;
        }
        d = static_cast<uint8_t>(c - 'A');
        p.remove_prefix(2);
    }
    r.drive = d;
    // A bare device name needs no drive.
    if (!has_drive && p.find_first_of("\\/") == std::string_view::npos && device_name(p) != DeviceKind::None) {
        r.device = device_name(p);
        r.name = upper_all(p);
        return r;
    }
    fs::path root = drive_root(st, d);
    if (root.empty()) {
        r.error = kErrPathNotFound;
        return r;
    }

    std::vector<std::string> comps;
    bool absolute = !p.empty() && (p[0] == '\\' || p[0] == '/');
    if (!absolute && d < st.drives.size()) {
        std::string_view cwd = st.drives[d].cwd;
        while (!cwd.empty()) {
            size_t s = cwd.find('\\');
            comps.emplace_back(cwd.substr(0, s));
            if (s == std::string_view::npos) break;
            cwd.remove_prefix(s + 1);
        }
    }
    if (absolute) p.remove_prefix(1);
    bool wild_last = false;
    while (!p.empty()) {
        size_t s = p.find_first_of("\\/");
        std::string_view part = p.substr(0, s);
        bool last = s == std::string_view::npos || s + 1 == p.size();
        p.remove_prefix(s == std::string_view::npos ? p.size() : s + 1);
        if (part == ".") continue;
        if (part == "..") {
            if (comps.empty()) {  // above the root: that would leave the drive's folder
                r.error = kErrPathNotFound;
                return r;
            }
            comps.pop_back();
            continue;
        }
        bool ok = valid_83(part, wild && last);
        if (!ok && last && device_name(part) == DeviceKind::None) {
            r.error = part.empty() ? kErrPathNotFound : kErrFileNotFound;
            return r;
        }
        if (!ok && !last) {
            r.error = kErrPathNotFound;
            return r;
        }
        if (last) wild_last = part.find_first_of("?*") != std::string_view::npos;
        comps.push_back(upper_all(part));
    }

    fs::path cur = root;
    r.exists = true;
    r.entry.dir = true;
    r.entry.host = root;
    r.entry.link = root;
    if (comps.empty()) {
        r.host_dir = root;
        return r;
    }
    r.name = comps.back();
    for (size_t i = 0; i + 1 < comps.size(); ++i) {
        std::optional<HostEntry> sub = find_entry(st.listings, root, cur, comps[i]);
        if (!sub || !sub->dir) {
            r = Resolved{};
            r.drive = d;
            r.error = kErrPathNotFound;
            return r;
        }
        cur = sub->host;
        if (!r.dos_dir.empty()) r.dos_dir += '\\';
        r.dos_dir += comps[i];
    }
    r.host_dir = cur;
    r.exists = false;
    r.entry = HostEntry{};
    if (wild_last) return r;
    r.device = device_name(r.name);
    if (r.device != DeviceKind::None) return r;
    if (std::optional<HostEntry> e = find_entry(st.listings, root, cur, r.name)) {
        r.exists = true;
        r.entry = std::move(*e);
    }
    return r;
}

}  // namespace kmqt::dos
