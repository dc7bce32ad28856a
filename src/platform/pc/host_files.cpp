// Bounded, type-checked host file access. A FIFO is opened without blocking and refused by its
// type, so no read or open here waits for a writer that never comes.
#include "platform/pc/host_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace kmqt::pc {

namespace fs = std::filesystem;

namespace {

std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder, not a file";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe), not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
    if (S_ISSOCK(mode)) return "a socket, not a regular file";
    if (S_ISLNK(mode)) return "a link, which is not followed here";
    return "not a regular file";
}

// Keeps errno across the close of a descriptor that is given up.
void close_keeping_errno(int fd) {
    // close() may overwrite errno, and the caller reports the earlier failure from it.
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// A descriptor that is open for a regular file, made blocking again; else -1 with errno.
int keep_if_regular(int fd) {
    if (fd < 0) return -1;
    struct stat sb {};
    // The type is read from the open descriptor, not from the path, so the file examined is the
    // very one that will be read or written.
    if (::fstat(fd, &sb) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    if (!S_ISREG(sb.st_mode)) {
        ::close(fd);
        // A wrong type is no failed system call, so errno is set by hand, and only after close()
        // has had its chance to change it.
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Reads to the end in pieces of up to 64 KiB, so it also serves a stream whose size is unknown.
// The descriptor stays open on return and on a throw; closing it is left to the caller.
std::string read_all(int fd, size_t max_bytes, const std::string& name, const std::string& what) {
    std::string out;
    std::vector<char> buf(64 * 1024);
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Building the message may change errno, so it is saved first.
            const int err = errno;
            throw HostFileError("cannot read the " + what + " " + name + ": " + std::strerror(err), err);
        }
        if (n == 0) return out;
        // Tested before the append, so `out` never grows past the limit: with a limit of 100 and
        // 90 bytes held, a piece of 10 is taken and one of 11 throws.
        if (out.size() + static_cast<size_t>(n) > max_bytes)
            throw HostFileError(
                name + ": more than the " + std::to_string(max_bytes) + " bytes a " + what + " may hold", 0);
        out.append(buf.data(), static_cast<size_t>(n));
    }
}

}  // namespace

std::string host_file_problem(const fs::path& path, int error) {
    struct stat sb {};
    // ELOOP under O_NOFOLLOW: the last component is a link. Otherwise name what is there when
    // it is no regular file (a folder opened for writing, a FIFO without a reader, ...).
    if (error == ELOOP && ::lstat(path.c_str(), &sb) == 0 && S_ISLNK(sb.st_mode)) return kind_of(S_IFLNK);
    // stat() follows links, so a link to a folder is reported as a folder. A regular file falls
    // through to the text of `error`, a permission problem for instance.
    if (error != ENOENT && ::stat(path.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode)) return kind_of(sb.st_mode);
    return std::strerror(error);
}

// Tests each leading part of `rel` with lstat(): for sub/a/f that is sub, then sub/a, then
// sub/a/f. The walk ends at the first part that cannot be examined, and host_file_problem then
// explains the error.
std::string beneath_problem(const fs::path& dir, const fs::path& rel, int error) {
    fs::path walked;
    for (const fs::path& part : rel) {
        walked /= part;
        struct stat sb {};
        if (::lstat((dir / walked).c_str(), &sb) != 0) break;
        if (S_ISLNK(sb.st_mode)) return walked.string() + " is " + kind_of(S_IFLNK);
    }
    return host_file_problem(dir / rel, error);
}

int open_host_file(const fs::path& path, int flags, Links links, int mode) {
    // O_NONBLOCK keeps open() from waiting for the other end of a FIFO; keep_if_regular clears it
    // on a file that is kept. O_NOFOLLOW covers the last component only, so links among the
    // folders before it are still followed.
    const int extra = O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
    return keep_if_regular(::open(path.c_str(), flags | extra, mode));
}

// Checks all of `rel` first, then descends from `dir` one folder at a time, opening each name
// relative to the descriptor of the folder before it. One open() of the joined path would apply
// O_NOFOLLOW to the last name alone. `dir` itself may be a link.
int open_beneath(const fs::path& dir, const fs::path& rel, int flags, int mode) {
    std::vector<std::string> parts;
    for (const fs::path& p : rel) {
        const std::string s = p.string();
        // An empty part (from a trailing slash) or "." names the folder already reached.
        if (s.empty() || s == ".") continue;
        if (s == ".." || s == "/") {
            errno = EINVAL;
            return -1;
        }
        parts.push_back(s);
    }
    if (parts.empty() || rel.is_absolute()) {
        errno = EINVAL;
        return -1;
    }
    int at = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return -1;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = ::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The parent is done with whether or not openat() worked, but the errno of a failure must
        // reach the caller.
        close_keeping_errno(at);
        if (next < 0) return -1;
        at = next;
    }
    int fd = ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    close_keeping_errno(at);
    return keep_if_regular(fd);
}

std::string read_host_file(const fs::path& path, size_t max_bytes, const std::string& what, Links links) {
    int fd = open_host_file(path, O_RDONLY, links);
    if (fd < 0) {
        const int err = errno;
        throw HostFileError("cannot read the " + what + " " + path.string() + ": " + host_file_problem(path, err), err);
    }
    struct stat sb {};
    // Refuses by size before reading; read_all still counts, as the file may grow after this
    // check.
    if (::fstat(fd, &sb) == 0 && static_cast<uint64_t>(sb.st_size) > max_bytes) {
        ::close(fd);
        throw HostFileError(path.string() + ": " + std::to_string(sb.st_size) + " bytes, more than the " +
                                std::to_string(max_bytes) + " bytes a " + what + " may hold",
                            0);
    }
    try {
        std::string bytes = read_all(fd, max_bytes, path.string(), what);
        ::close(fd);
        return bytes;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

std::string temporary_suffix() { return ".tmp-" + std::to_string(::getpid()); }

// Accepts only the stem, ".tmp-" and a positive number reaching to the end of the name: for the
// stem "cfg", "cfg.tmp-412" gives 412, while "cfg.tmp-", "cfg.tmp-4x" and "cfg.tmp-0" give 0.
int temporary_owner(const std::string& file, const std::string& stem) {
    const std::string head = stem + ".tmp-";
    if (file.size() <= head.size() || file.compare(0, head.size(), head) != 0) return 0;
    int pid = 0;
    auto [end, err] = std::from_chars(file.data() + head.size(), file.data() + file.size(), pid);
    if (err != std::errc{} || end != file.data() + file.size() || pid <= 0) return 0;
    return pid;
}

// Signal 0 delivers nothing and only tests for the process. Only ESRCH counts as gone, since EPERM
// means it exists under another user.
bool process_gone(int pid) { return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

void write_host_file_atomic(const fs::path& path, std::span<const uint8_t> bytes) {
    const fs::path tmp = path.string() + temporary_suffix();
    auto fail = [&](const char* what, int err) {
        throw HostFileError(std::string(what) + " " + path.string() + ": " + std::strerror(err), err);
    };
    // The name is this process's own: whatever stands there is a leftover or was planted.
    int fd = -1;
    // Something may appear at the name between the removal and the O_EXCL open; only that case
    // (EEXIST) is worth another try.
    for (int tries = 0; fd < 0 && tries < 3; ++tries) {
        if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) {
            std::error_code ec;
            // unlink() does not remove a folder. symlink_status() does not follow a link, so a
            // link to a folder never leads remove_all() into it.
            if (fs::is_directory(fs::symlink_status(tmp, ec))) fs::remove_all(tmp, ec);
        }
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) fail("cannot write", errno);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write() that returns 0 sets no errno, so it is reported as a full disk.
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(tmp.c_str());
            fail("cannot write", err);
        }
        done += static_cast<size_t>(n);
    }
    // The contents must be on the disk before the rename, or a crash could leave `path` naming a
    // file whose bytes never arrived.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail("cannot write", err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail("cannot replace", err);
    }
    // The rename itself reaches the disk with the folder.
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // A failure here is not reported, because `path` already holds the new contents.
    const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Makes no type check, since standard input may well be a pipe or a terminal.
std::string read_host_stream(int fd, size_t max_bytes, const std::string& name, const std::string& what) {
    return read_all(fd, max_bytes, name, what);
}

}  // namespace kmqt::pc
