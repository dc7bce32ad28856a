// Host files the machine and its front ends read and write: whole-file reads bounded by what
// the caller can accept, regular files only, and opens that do not follow a link planted in a
// folder. POSIX only; knows nothing of the machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace kmqt::pc {

// A file that cannot be read or written as asked; the message names it. `error` is the errno
// of a failed system call (ENOENT for a missing file), or 0 for a wrong type or size.
struct HostFileError : std::runtime_error {
    int error = 0;
    HostFileError(const std::string& why, int err) : std::runtime_error(why), error(err) {}
};

enum class Links { Follow, Refuse };

// Reads the regular file `path` whole, when it holds at most `max_bytes`. Folders, FIFOs,
// devices and (with Links::Refuse) a link are refused before anything is read, and a file
// larger than `max_bytes` before its contents are; `what` names the file's role in messages,
// without an article ("test module", "script").
std::string read_host_file(const std::filesystem::path& path, size_t max_bytes, const std::string& what,
                           Links links = Links::Follow);
// Reads an open descriptor (standard input) to its end, refusing more than `max_bytes`.
std::string read_host_stream(int fd, size_t max_bytes, const std::string& name, const std::string& what);

// Opens `path` as open(2) would with `flags` (O_CLOEXEC and O_NONBLOCK are added), then
// refuses anything but a regular file. With Links::Refuse a link in the last component is
// refused as well. Returns the descriptor, or -1 with errno set (EINVAL for a wrong type).
int open_host_file(const std::filesystem::path& path, int flags, Links links, int mode = 0644);

// Opens `rel` (relative, no "..") inside the folder `dir` without following a link anywhere
// on the way: every folder on the path and the file itself must be what they are, not links.
// Returns the descriptor, or -1 with errno set (ELOOP for a link, EINVAL for a wrong type).
int open_beneath(const std::filesystem::path& dir, const std::filesystem::path& rel, int flags, int mode = 0644);

// Why open_beneath failed, for messages: the link met on the way ("sub is a link, which is not
// followed here"), or as host_file_problem says.
std::string beneath_problem(const std::filesystem::path& dir, const std::filesystem::path& rel, int error);

// Replaces `path` with `bytes` as a whole, so a crash never leaves half a file: the bytes go to
// a temporary sibling NAME.tmp-PID, made with O_EXCL | O_NOFOLLOW after whatever stands at that
// name (a link planted there, a FIFO, a leftover) is removed, so nothing it leads to is touched;
// it is flushed to the disk and renamed over `path` (a link at `path` is replaced, never
// followed). This is how a file of the machine folder is written. Throws HostFileError naming
// `path`.
void write_host_file_atomic(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// The temporary name of write_host_file_atomic: "NAME.tmp-PID" for NAME. temporary_owner reads
// the process id back from such a name made for `stem`, or gives 0 when it is not one.
std::string temporary_suffix();
int temporary_owner(const std::string& file_name, const std::string& stem);
// Whether the process that made a temporary is gone (it is never this one): its leftovers may go.
bool process_gone(int pid);

// What kind of file a failed open_host_file found, for messages: "a folder", "a FIFO", ... or
// the text of errno.
std::string host_file_problem(const std::filesystem::path& path, int error);

}  // namespace kmqt::pc
