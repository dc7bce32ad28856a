// Machine folder files. Every write replaces a file whole (pc::write_host_file_atomic), so a
// crash never leaves half a cmos.bin behind and no link planted in the folder is followed.
#include "platform/config/machine_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "platform/pc/host_files.h"
#include "platform/pc/host_text.h"

namespace kmqt::config {

namespace fs = std::filesystem;

namespace {

// cmos.bin and clock-offset are a few bytes; anything this large is not one of them.
constexpr size_t kMaxSmallFile = 64 * 1024;

// The file's bytes, or nothing when it does not exist; anything else that stops the read (a
// folder in its place, a FIFO, a link, a file far too large) is a ProfileError naming it.
std::optional<std::string> read_file(const fs::path& path, const std::string& what) {
    try {
        return pc::read_host_file(path, kMaxSmallFile, what, pc::Links::Refuse);
    } catch (const pc::HostFileError& e) {
        if (e.error == ENOENT) return std::nullopt;
        throw ProfileError(e.what());
    }
}

// A folder that cannot be read counts as not empty, which makes ensure_machine_folder refuse it.
bool is_empty_dir(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(dir, ec) && fs::is_empty(dir, ec);
}

void fill_folder(const fs::path& dir, const std::vector<TemplateFile>& files, const ProfileOptions& options) {
    bool has_profile = false;
    for (const TemplateFile& f : files) {
        fs::path rel = fs::path(f.path).lexically_normal();
        if (rel.is_absolute() || rel.empty() || *rel.begin() == "..")
            throw ProfileError("template file " + f.path + " would land outside the machine folder");
        has_profile = has_profile || rel == "machine.toml";
        fs::create_directories((dir / rel).parent_path());
        pc::write_host_file_atomic(dir / rel, f.bytes);
    }
    if (!has_profile) throw ProfileError("the template has no machine.toml");
    // The new profile makes its drive folders; its CMOS memory starts as set up for it.
    ProfileOptions making = options;
    making.create_drive_folders = true;
    const pc::Profile p = load_profile(dir, making);
    pc::write_host_file_atomic(dir / kCmosFile, pc::cmos_defaults(p));
}

}  // namespace

void remove_stale_temporaries(const fs::path& dir) {
    std::error_code ec;
    const fs::path abs = fs::absolute(dir, ec).lexically_normal();
    if (ec) return;
    const std::string name = abs.filename().string();
    for (fs::directory_iterator it(abs.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t pid = pc::temporary_owner(it->path().filename().string(), name + ".new");
        std::error_code e2;
        if (pid && pc::process_gone(pid) && fs::is_directory(fs::symlink_status(it->path(), e2)))
            fs::remove_all(it->path(), e2);
    }
    // A temporary of any kind goes: a link or a FIFO at such a name was never a save of ours.
    for (fs::directory_iterator it(abs, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        for (const char* stem : {kCmosFile, kClockOffsetFile}) {
            const int pid = pc::temporary_owner(file, stem);
            std::error_code e2;
            if (pid && pc::process_gone(pid)) fs::remove_all(it->path(), e2);
        }
    }
}

bool ensure_machine_folder(const fs::path& dir, const std::vector<TemplateFile>& files, const ProfileOptions& options) {
    std::error_code ec;
    remove_stale_temporaries(dir);
    const bool exists = fs::exists(fs::symlink_status(dir, ec));
    if (exists && !fs::is_directory(dir, ec))
        throw ProfileError(dir.string() +
                           " is a file, not a machine folder; give a folder (a new one is made from "
                           "the template)");
    if (fs::exists(fs::symlink_status(dir / "machine.toml", ec))) return false;
    if (exists && !is_empty_dir(dir))
        throw ProfileError(dir.string() +
                           " is not a machine folder (it has no machine.toml) and not empty; "
                           "give a new or empty folder to make one there");
    const std::string cannot = "cannot make the machine folder " + dir.string() + ": ";
    fs::path parent = fs::absolute(dir).parent_path();
    fs::create_directories(parent, ec);
    if (ec) throw ProfileError(cannot + ec.message());
    const fs::path build = fs::absolute(dir).lexically_normal().string() + ".new" + pc::temporary_suffix();
    fs::remove_all(build, ec);
    fs::create_directory(build, ec);
    if (ec) throw ProfileError(cannot + ec.message());
    // Messages name the folder the user asked for, never the one it is built in.
    auto named = [&](std::string why) {
        for (size_t at; (at = why.find(build.string())) != std::string::npos;)
            why.replace(at, build.string().size(), dir.string());
        return why;
    };
    try {
        fill_folder(build, files, options);
        // rename(2) also replaces an empty folder. Another run that made the folder first wins:
        // its folder is the one both then use.
        fs::rename(build, dir, ec);
        if (ec && fs::exists(fs::symlink_status(dir / "machine.toml"))) {
            fs::remove_all(build, ec);
            return false;
        }
        if (ec) throw fs::filesystem_error("rename", build, dir, ec);
    } catch (const fs::filesystem_error& e) {
        fs::remove_all(build, ec);
        throw ProfileError(cannot + e.code().message());
    } catch (const ProfileError& e) {
        fs::remove_all(build, ec);
        throw ProfileError(named(e.what()));
    } catch (const std::runtime_error& e) {
        fs::remove_all(build, ec);
        throw ProfileError(cannot + named(e.what()));
    }
    return true;
}

FolderLock::FolderLock(const fs::path& dir) {
    fd_ = pc::open_beneath(dir, kLockFile, O_RDWR | O_CREAT, 0644);
    if (fd_ < 0) {
        const int err = errno;
        throw ProfileError("cannot lock the machine folder " + dir.string() + ": " +
                           pc::beneath_problem(dir, kLockFile, err));
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
            // The lock holds without the process id; only the message of a refused run lacks it.
        }
        return;
    }
    const int err = errno;
    // A file system that keeps no locks (some network and user-space ones): the run goes on
    // without one, as before there were locks.
    if (err == ENOLCK || err == ENOSYS || err == EOPNOTSUPP) return;
    char text[32] = {};
    const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
    ::close(fd_);
    fd_ = -1;
    if (err != EWOULDBLOCK)
        throw ProfileError("cannot lock the machine folder " + dir.string() + ": " + std::strerror(err));
    int holder = 0;
    std::from_chars(text, text + std::max<ssize_t>(n, 0), holder);
    throw ProfileError("the machine folder " + dir.string() + " is in use by another run of kmqt" +
                       (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                       "; end that run first, or give this one another folder with --machine");
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

FolderNvram::FolderNvram(fs::path dir, bool keep_clock_offset) : dir_(std::move(dir)), keep_offset_(keep_clock_offset) {
    const fs::path cmos = dir_ / kCmosFile;
    if (std::optional<std::string> b = read_file(cmos, "CMOS memory file")) {
        if (b->size() != 64)
            throw ProfileError(cmos.string() + ": " + std::to_string(b->size()) +
                               " bytes; it must hold exactly the 64 bytes of CMOS memory (delete it to start with "
                               "a machine whose battery was disconnected)");
        pc::CmosBytes bytes{};
        std::memcpy(bytes.data(), b->data(), bytes.size());
        bytes_ = bytes;
    }
    if (!keep_offset_) return;
    const fs::path off = dir_ / kClockOffsetFile;
    if (std::optional<std::string> t = read_file(off, "clock offset file")) {
        std::string s = *t;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
        int64_t v = 0;
        auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || err != std::errc{} || end != s.data() + s.size()) {
            throw ProfileError(off.string() + ": \"" + pc::shown(s, 40) +
                               "\" is not a number of seconds (delete it to reset the clock to the host's)");
        }
        offset_ = v;
    }
}

void FolderNvram::save(const pc::CmosBytes& bytes) {
    if (bytes_ && *bytes_ == bytes) return;
    try {
        pc::write_host_file_atomic(dir_ / kCmosFile, bytes);
    } catch (const pc::HostFileError& e) {
        throw ProfileError(e.what());  // the machine folder cannot keep its CMOS memory
    }
    pacer_.saved();
    bytes_ = bytes;
}

void FolderNvram::set_clock_offset(int64_t seconds) {
    if (keep_offset_ && seconds != offset_) {
        const std::string text = std::to_string(seconds) + "\n";
        try {
            pc::write_host_file_atomic(
                dir_ / kClockOffsetFile,
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        } catch (const pc::HostFileError& e) {
            throw ProfileError(e.what());
        }
    }
    offset_ = seconds;
}

}  // namespace kmqt::config
