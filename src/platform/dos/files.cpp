// DOS drives, directories, handles and files: 0Dh-0Eh, 19h, 1Ah, 2Fh, 36h, 39h-47h, 56h, 57h,
// 5Bh. Disk files are host files inside the drive folders (paths.h decides which); CON, PRN,
// NUL and AUX are devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/dos/dos_state.h"
#include "platform/dos/paths.h"

namespace kmqt::dos {

namespace fs = std::filesystem;

// Carries out the file, directory, handle and drive calls of INT 21h on the host's file system.
// int21_files picks the routine by function number, and the routines take their arguments from the
// guest registers and answer there, mostly through succeed or fail. Paths go through path_arg,
// which turns them into a folder entry or a device; handles go through slot into the table in
// DosState. Duplicated handles share one OpenFile, whose descriptor closes when the last reference
// goes. Changes of length are passed to drive_grew, which keeps the figure behind drive_room
// right.
OpenFile::~OpenFile() {
    if (fd >= 0) ::close(fd);
}

namespace {

// Counts the closing zero, so the longest path taken has 127 characters.
constexpr uint32_t kMaxPath = 128;

// Copies up to the zero byte. False means no zero turned up within kMaxPath bytes; `out` then
// holds a cut path that must not be used.
bool guest_path(pc::Machine& m, pc::FarPtr p, std::string& out) {
    out.clear();
    for (uint32_t i = 0; i < kMaxPath; ++i) {
        uint8_t c = m.mem.peek8(p + static_cast<uint16_t>(i));
        if (c == 0) return true;
        out.push_back(static_cast<char>(c));
    }
    return false;
}

// Resolves the path at DS:DX (or another pointer); on failure reports the error and returns false.
bool path_arg(pc::Machine& m, pc::FarPtr p, Resolved& res, bool wild = false) {
    std::string path;
    if (!guest_path(m, p, path)) {
        fail(m, kErrPathNotFound);
        return false;
    }
    // The answer is copied out even on error; callers may use `res` only after a true return, and
    // on false they just return, since the error is already set.
    res = resolve(state(m), path, wild);
    if (res.error) {
        fail(m, res.error);
        return false;
    }
    return true;
}

bool has_wild(const std::string& name) { return name.find_first_of("?*") != std::string::npos; }

// A drive lent for reading only: nothing on it is made, changed or removed.
bool read_only(const DosState& st, uint8_t drive) { return drive < st.drives.size() && st.drives[drive].read_only; }

// Null for a number outside the table or a free slot, so BX can be passed in unchecked. The
// pointer leads into the table itself: it changes meaning once that slot is closed or refilled.
std::shared_ptr<OpenFile>* slot(DosState& st, uint16_t h) {
    if (h >= kHandles || !st.handles[h]) return nullptr;
    return &st.handles[h];
}

// The lowest free handle, as DOS programs expect: closing handle 1 and duplicating another makes
// the copy handle 1, if 0 is in use.
int free_slot(DosState& st) {
    for (int i = 0; i < kHandles; ++i)
        if (!st.handles[i]) return i;
    return -1;
}

// A device has no descriptor: fd stays -1, so closing it neither stamps nor closes anything on the
// host.
std::shared_ptr<OpenFile> device_file(DeviceKind kind, uint8_t access) {
    auto f = std::make_shared<OpenFile>();
    f->device = kind;
    f->access = access;
    return f;
}

// Opens a host file that paths.h resolved. O_NOFOLLOW and the type check keep a link swapped in
// or a FIFO from taking the call somewhere else or blocking it.
int open_host(const fs::path& p, int flags) {
    int fd = ::open(p.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat sb {};
    // Asks the open descriptor, not the path, so the answer is about the file really opened even
    // if the name has changed hands since.
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Takes over the file and answers with its number in AX. `h` has to come from free_slot, or the
// file already there would be dropped without its time stamp.
void give_handle(pc::Machine& m, DosState& st, int h, std::shared_ptr<OpenFile> f) {
    st.handles[static_cast<size_t>(h)] = std::move(f);
    m.cpu.r.ax = static_cast<uint16_t>(h);
    succeed(m);
}

// 3Ch and 5Bh: create (or truncate) a file, opened for reading and writing.
void create(pc::Machine& m, bool only_new) {
    DosState& st = state(m);
    Resolved res;
    if (!path_arg(m, {m.cpu.r.ds, m.cpu.r.dx}, res)) return;
    // The slot is looked for before the host is touched: with a full table the call fails and an
    // existing file keeps its contents.
    int h = free_slot(st);
    if (h < 0) return fail(m, kErrTooManyFiles);
    if (res.device != DeviceKind::None) return give_handle(m, st, h, device_file(res.device, 2));
    if (res.name.empty() || has_wild(res.name)) return fail(m, kErrPathNotFound);
    if (read_only(st, res.drive)) return fail(m, kErrAccess);
    if (res.exists && only_new) return fail(m, kErrFileExists);
    if (res.exists && (res.entry.dir || res.entry.read_only)) return fail(m, kErrAccess);
    fs::path host = res.exists ? res.entry.host : res.host_dir / res.name;
    // For a name that resolve did not find, O_EXCL makes the open fail if a file has appeared
    // there since, instead of emptying it.
    int fd = open_host(host, O_RDWR | O_CREAT | O_TRUNC | (res.exists ? 0 : O_EXCL));
    if (fd < 0) return fail(m, kErrAccess);
    // Truncating gave the old length back: replacing a file of 5000 bytes lowers the drive's count
    // by 5000.
    if (res.exists) drive_grew(st, res.drive, -static_cast<int64_t>(res.entry.size));
    // The mode changes only after the open, so this handle can still write the file it has just
    // marked read-only; later opens for writing are refused.
    if (m.cpu.r.cx & kAttrReadOnly) ::fchmod(fd, 0444);
    auto f = std::make_shared<OpenFile>();
    f->fd = fd;
    f->host = host;
    f->drive = res.drive;
    f->access = 2;
    // Set even though nothing is written yet, so an empty new file also gets the DOS clock's time
    // when it closes.
    f->written = true;
    give_handle(m, st, h, std::move(f));
}

void open_file(pc::Machine& m) {
    DosState& st = state(m);
    // Only the low three bits choose the access; the sharing bits above them are ignored. AL = 42h
    // opens for reading and writing.
    uint8_t access = m.cpu.r.al() & 0x07;
    if (access > 2) return fail(m, kErrAccessCode);
    Resolved res;
    if (!path_arg(m, {m.cpu.r.ds, m.cpu.r.dx}, res)) return;
    int h = free_slot(st);
    if (h < 0) return fail(m, kErrTooManyFiles);
    if (res.device != DeviceKind::None) return give_handle(m, st, h, device_file(res.device, access));
    if (res.name.empty() || has_wild(res.name) || !res.exists) return fail(m, kErrFileNotFound);
    if (res.entry.dir || ((res.entry.read_only || read_only(st, res.drive)) && access != 0)) return fail(m, kErrAccess);
    // Indexed by `access`, which the check at the top has limited to 0 to 2.
    static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    int fd = open_host(res.entry.host, kFlags[access]);
    if (fd < 0) return fail(m, kErrAccess);
    auto f = std::make_shared<OpenFile>();
    f->fd = fd;
    f->host = res.entry.host;
    f->drive = res.drive;
    f->access = access;
    give_handle(m, st, h, std::move(f));
}

void stamp(pc::Machine& m, OpenFile& f) {
    uint16_t date = 0, time = 0;
    dos_now(m, date, time);
    timespec ts[2]{};
    // Only the modification time is set; the access time stays as the host has it.
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = static_cast<time_t>(from_dos_time(date, time));
    ::futimens(f.fd, ts);
}

// The slot must hold a file, since `f` is followed without a test. The stamp has to come before
// the reset, which may close the descriptor it needs.
void close_handle(pc::Machine& m, DosState& st, uint16_t h) {
    std::shared_ptr<OpenFile>& f = st.handles[h];
    // The last handle of a file that was written gives it the DOS clock's time, as DOS does.
    if (f.use_count() == 1 && f->fd >= 0 && f->written) stamp(m, *f);
    f.reset();
}

// Asks the host each time, so growth through another handle shows at once. Lengths beyond 32 bits
// are given as FFFFFFFFh, and a file that cannot be queried counts as 0.
uint32_t host_size(const OpenFile& f) {
    struct stat sb {};
    if (f.fd < 0 || ::fstat(f.fd, &sb) != 0) return 0;
    return static_cast<uint32_t>(std::min<int64_t>(sb.st_size, 0xFFFFFFFF));
}

void read_handle(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    auto* s = slot(state(m), r.bx);
    if (!s) return fail(m, kErrHandle);
    OpenFile& f = **s;
    if (f.access == 1) return fail(m, kErrAccess);
    pc::FarPtr dst{r.ds, r.dx};
    uint16_t n = r.cx;
    switch (f.device) {
        case DeviceKind::Con: r.ax = con_read(m, dst, n); return succeed(m);
        case DeviceKind::None: break;
        // PRN, NUL and AUX give zero bytes, which a program takes as the end of the file.
        default: r.ax = 0; return succeed(m);
    }
    std::vector<uint8_t> buf(n);
    // Reads at the position DOS keeps, not at the descriptor's own offset. At or past the end this
    // gives 0 bytes, which is success with AX = 0.
    ssize_t got = n ? ::pread(f.fd, buf.data(), n, static_cast<off_t>(f.pos)) : 0;
    if (got < 0) return fail(m, kErrAccess);
    for (ssize_t i = 0; i < got; ++i) m.mem.poke8(dst + static_cast<uint16_t>(i), buf[static_cast<size_t>(i)]);
    f.pos += static_cast<uint32_t>(got);
    // Bytes read have moved the position, so the next write belongs at `pos` and no longer at the
    // end.
    if (got > 0) f.at_end = false;
    r.ax = static_cast<uint16_t>(got);
    succeed(m);
}

void write_handle(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    auto* s = slot(state(m), r.bx);
    if (!s) return fail(m, kErrHandle);
    OpenFile& f = **s;
    if (f.access == 0) return fail(m, kErrAccess);
    pc::FarPtr src{r.ds, r.dx};
    uint16_t n = r.cx;
    switch (f.device) {
        case DeviceKind::Con: r.ax = con_write(m, src, n); return succeed(m);
        case DeviceKind::Prn: {
            uint16_t error = kErrNone;
            uint16_t done = prn_write(m, src, n, error);
            // A failure only when the printer took nothing. If it stops at the fourth of ten
            // bytes, the call succeeds with AX = 3, and the reason is kept as the last error.
            if (error != kErrNone && done == 0) return fail(m, error);
            if (error != kErrNone) state(m).last_error = error;
            r.ax = done;  // a short count tells the caller the printer stopped
            return succeed(m);
        }
        case DeviceKind::None: break;
        default: r.ax = n; return succeed(m);
    }
    f.written = true;
    DosState& st = state(m);
    const uint32_t size = host_size(f);
    // With the position at 100 in a file of 500 bytes, the file is cut to 100 and the drive's
    // count falls by 400. A position beyond the end makes the file longer, so that case needs room
    // on the drive first.
    if (n == 0) {  // a write of nothing sets the file's length to the position
        if (f.pos > size && f.pos - size > drive_room(st, f.drive)) return fail(m, kErrAccess);  // no room to grow
        if (::ftruncate(f.fd, static_cast<off_t>(f.pos)) != 0) return fail(m, kErrAccess);
        drive_grew(st, f.drive, int64_t{f.pos} - int64_t{size});
        r.ax = 0;
        return succeed(m);
    }
    // Where the bytes land: after a seek to the end, the end as it is now (another writer may
    // still add first, which only moves them on).
    const uint32_t at = f.at_end ? size : f.pos;
    uint64_t want = std::min<uint64_t>(n, 0xFFFFFFFFu - at);
    // What would grow the drive's files past its size is not written: a full disk, which DOS
    // tells by a count short of CX.
    const uint64_t end = at + want;
    // Only growth needs room; overwriting does not. With size 1000, position 900, 300 bytes to
    // write and 50 bytes of room, `end` is 1200 and `last` is 1050, so 150 bytes go out: 100 over
    // old data and 50 new. If the position already lies at or past `last`, nothing is written.
    if (end > size) {
        const uint64_t last = size + std::min<uint64_t>(end - size, drive_room(st, f.drive));
        want = last > at ? last - at : 0;
    }
    std::vector<uint8_t> buf(static_cast<size_t>(want));
    for (uint16_t i = 0; i < want; ++i) buf[i] = m.mem.peek8(src + i);
    ssize_t put = 0;
    if (want && f.at_end) {
        // O_APPEND is on for this one write only and the old flags return after it, because on
        // Linux a pwrite to an appending descriptor ignores its offset.
        const int flags = ::fcntl(f.fd, F_GETFL);
        ::fcntl(f.fd, F_SETFL, flags | O_APPEND);
        put = ::write(f.fd, buf.data(), buf.size());
        // The host chose where the bytes went, so the new position is read back from the
        // descriptor. at_end stays set, and the next write appends again.
        const off_t now = ::lseek(f.fd, 0, SEEK_CUR);
        ::fcntl(f.fd, F_SETFL, flags);
        if (put > 0 && now >= 0) f.pos = static_cast<uint32_t>(std::min<off_t>(now, 0xFFFFFFFF));
    } else if (want) {
        put = ::pwrite(f.fd, buf.data(), buf.size(), static_cast<off_t>(f.pos));
        if (put > 0) f.pos += static_cast<uint32_t>(put);
    }
    if (put < 0 && (errno == ENOSPC || errno == EDQUOT)) put = 0;  // the host's disk is full: so is this one
    if (put < 0) return fail(m, kErrAccess);                       // nothing written: the host refused
    // Counts the change in length, not the bytes written: 100 bytes put inside a file of 500 add
    // nothing.
    drive_grew(st, f.drive, int64_t{host_size(f)} - int64_t{size});
    r.ax = static_cast<uint16_t>(put);
    succeed(m);
}

void seek(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    auto* s = slot(state(m), r.bx);
    if (!s) return fail(m, kErrHandle);
    OpenFile& f = **s;
    if (r.al() > 2) return fail(m, kErrFunction);
    // CX:DX is one signed 32-bit number, CX the high half: FFFFh:FFFEh is -2.
    int64_t offset = static_cast<int32_t>((uint32_t{r.cx} << 16) | r.dx);
    if (f.device != DeviceKind::None) {
        r.ax = r.dx = 0;
        return succeed(m);
    }
    int64_t base = r.al() == 0 ? 0 : r.al() == 1 ? int64_t{f.pos} : int64_t{host_size(f)};
    // From the start the offset counts as unsigned, so FFFFh:FFFEh means 4294967294 there, while
    // from the position or the end it steps back 2. Going past the end is allowed and does not
    // lengthen the file.
    int64_t to = r.al() == 0 ? int64_t{static_cast<uint32_t>(offset)} : base + offset;
    if (to < 0 || to > 0xFFFFFFFFll) return fail(m, kErrFunction);
    f.pos = static_cast<uint32_t>(to);
    // Only a seek to exactly the end asks for appending; one to the end minus 10, or the same
    // place reached from the start, gives a fixed position.
    f.at_end = r.al() == 2 && offset == 0;
    r.ax = static_cast<uint16_t>(f.pos);
    r.dx = static_cast<uint16_t>(f.pos >> 16);
    succeed(m);
}

// A folder shows only the directory bit. Files show as archive at all times, so a read-only one is
// 21h.
uint8_t attributes(const HostEntry& e) {
    if (e.dir) return kAttrDir;
    return static_cast<uint8_t>(kAttrArchive | (e.read_only ? kAttrReadOnly : 0));
}

void file_attributes(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    Resolved res;
    if (!path_arg(m, {r.ds, r.dx}, res)) return;
    if (res.device != DeviceKind::None || res.name.empty() || has_wild(res.name) || !res.exists)
        return fail(m, kErrFileNotFound);
    if (r.al() == 0) {
        r.cx = attributes(res.entry);
        return succeed(m);
    }
    if (r.al() != 1) return fail(m, kErrFunction);
    if (r.cx & (kAttrVolume | kAttrDir) || res.entry.dir || read_only(state(m), res.drive)) return fail(m, kErrAccess);
    // Only read-only has a host meaning; hidden, system and archive are accepted and not kept.
    struct stat sb {};
    if (::stat(res.entry.host.c_str(), &sb) != 0) return fail(m, kErrAccess);
    mode_t mode = sb.st_mode & 07777;
    // Setting read-only takes write permission from everyone, 0644 to 0444; clearing it gives it
    // back to the owner alone, so 0466 made read-only and writable again ends as 0644.
    mode = (r.cx & kAttrReadOnly) ? (mode & ~0222) : (mode | 0200);
    if (::chmod(res.entry.host.c_str(), mode) != 0) return fail(m, kErrAccess);
    succeed(m);
}

uint16_t device_info(const OpenFile& f) {
    switch (f.device) {
        case DeviceKind::Con: return 0x80D3;
        case DeviceKind::Prn: return 0xA0C0;
        case DeviceKind::Nul: return 0x8084;
        case DeviceKind::Aux: return 0x80C0;
        case DeviceKind::None: break;
    }
    // The drive number sits in the low six bits, and 40h means not written yet: a file on C: gives
    // 42h before its first write and 02h after it.
    return static_cast<uint16_t>((f.drive & 0x3F) | (f.written ? 0 : 0x40));
}

void ioctl(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    DosState& st = state(m);
    uint8_t sub = r.al();
    if (sub == 0x08 || sub == 0x09) {  // by drive: removable, remote
        // BL = 0 means the current drive, 1 means A, so the number is one more than the index.
        uint8_t d = r.bl() ? static_cast<uint8_t>(r.bl() - 1) : st.current_drive;
        if (drive_root(st, d).empty()) return fail(m, kErrDrive);
        if (sub == 0x08)
            r.ax = d < 2 ? 0 : 1;
        else
            r.dx = 0;
        return succeed(m);
    }
    auto* s = slot(st, r.bx);
    if (!s) return fail(m, kErrHandle);
    OpenFile& f = **s;
    switch (sub) {
        case 0x00:
            r.dx = device_info(f);
            r.ax = r.dx;
            return succeed(m);
        case 0x01:
            // Setting device data is accepted for devices with DH zero, but nothing is kept.
            if (f.device == DeviceKind::None || r.dh() != 0) return fail(m, kErrFunction);
            return succeed(m);
        case 0x06:  // input status
            if (f.device == DeviceKind::Con)
                r.al() = con_input_waiting(m) ? 0xFF : 0x00;
            else if (f.device == DeviceKind::None)
                r.al() = (f.access != 1 && f.pos < host_size(f)) ? 0xFF : 0x00;
            else
                r.al() = 0x00;
            return succeed(m);
        case 0x07:  // output status
            r.al() = (f.device == DeviceKind::Prn && !prn_ready(m)) ? 0x00 : 0xFF;
            return succeed(m);
        case 0x0A: r.dx = 0; return succeed(m);
        default: return fail(m, kErrFunction);
    }
}

void rename(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    Resolved from, to;
    if (!path_arg(m, {r.ds, r.dx}, from)) return;
    // The new name is at ES:DI. Both paths are resolved before any test, so a bad path is reported
    // ahead of the other refusals.
    if (!path_arg(m, {r.es, r.di}, to)) return;
    if (from.device != DeviceKind::None || to.device != DeviceKind::None) return fail(m, kErrAccess);
    if (from.name.empty() || has_wild(from.name) || !from.exists) return fail(m, kErrFileNotFound);
    if (to.name.empty() || has_wild(to.name)) return fail(m, kErrPathNotFound);
    if (from.drive != to.drive) return fail(m, kErrNotSameDevice);
    if (read_only(state(m), from.drive)) return fail(m, kErrAccess);
    // An existing target is refused here because the host's rename would silently replace it.
    // Folders are not renamed at all.
    if (to.exists || from.entry.dir) return fail(m, kErrAccess);
    std::error_code ec;
    // A link is renamed itself; its target keeps its name.
    fs::rename(from.entry.link, to.host_dir / to.name, ec);
    if (ec) return fail(m, kErrAccess);
    succeed(m);
}

void file_time(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    auto* s = slot(state(m), r.bx);
    if (!s) return fail(m, kErrHandle);
    OpenFile& f = **s;
    if (r.al() > 1) return fail(m, kErrFunction);
    if (f.device != DeviceKind::None) {
        // DX takes the date and CX the time, for devices the present moment. Setting the time of a
        // device succeeds and does nothing.
        if (r.al() == 0) dos_now(m, r.dx, r.cx);
        return succeed(m);
    }
    if (r.al() == 0) {
        struct stat sb {};
        if (::fstat(f.fd, &sb) != 0) return fail(m, kErrAccess);
        to_dos_time(sb.st_mtime, r.dx, r.cx);
        return succeed(m);
    }
    if (read_only(state(m), f.drive)) return fail(m, kErrAccess);
    timespec ts[2]{};
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = static_cast<time_t>(from_dos_time(r.dx, r.cx));
    if (::futimens(f.fd, ts) != 0) return fail(m, kErrAccess);
    f.written = false;  // the time set now is the one the file keeps
    succeed(m);
}

// The form in which a drive's cwd is kept, without a leading backslash: folder "A" and name "B"
// give "A\B", and a path that has no last name gives its folder alone.
std::string dir_of(const Resolved& res) {
    if (res.name.empty()) return res.dos_dir;
    return res.dos_dir.empty() ? res.name : res.dos_dir + "\\" + res.name;
}

void directory(pc::Machine& m, uint8_t fn) {
    DosState& st = state(m);
    Resolved res;
    if (!path_arg(m, {m.cpu.r.ds, m.cpu.r.dx}, res)) return;
    if (res.device != DeviceKind::None || has_wild(res.name)) return fail(m, kErrPathNotFound);
    // Changing the current directory is allowed on a read-only drive, since it alters only DOS's
    // own state.
    if (fn != 0x3B && read_only(st, res.drive)) return fail(m, kErrAccess);
    std::error_code ec;
    switch (fn) {
        case 0x39:  // make directory
            if (res.name.empty() || res.exists) return fail(m, kErrAccess);
            if (!fs::create_directory(res.host_dir / res.name, ec) || ec) return fail(m, kErrAccess);
            return succeed(m);
        case 0x3A:  // remove directory
            if (!res.exists || !res.entry.dir) return fail(m, kErrPathNotFound);
            // The comparison works because cwd is itself made by dir_of when 3Bh sets it.
            if (res.name.empty() || st.drives[res.drive].cwd == dir_of(res)) return fail(m, kErrCurrentDir);
            // A link to a folder is no folder to remove, and its target is not this entry.
            if (res.entry.link != res.entry.host || ::rmdir(res.entry.host.c_str()) != 0) return fail(m, kErrAccess);
            return succeed(m);
        default: {  // 3Bh: change directory
            if (!res.exists || !res.entry.dir) return fail(m, kErrPathNotFound);
            std::string cwd = dir_of(res);
            // A program gives 47h a buffer of 64 bytes, so 63 characters and the closing zero are
            // the most that fit.
            if (cwd.size() > 63) return fail(m, kErrPathNotFound);
            // Sets the directory of the drive named in the path; the current drive does not
            // change.
            st.drives[res.drive].cwd = cwd;
            return succeed(m);
        }
    }
}

void current_directory(pc::Machine& m) {
    DosState& st = state(m);
    cpu::Registers& r = m.cpu.r;
    uint8_t d = r.dl() ? static_cast<uint8_t>(r.dl() - 1) : st.current_drive;
    if (drive_root(st, d).empty()) return fail(m, kErrDrive);
    m.mem.poke_string({r.ds, r.si}, st.drives[d].cwd);
    r.ax = 0x0100;
    succeed(m);
}

void free_space(pc::Machine& m) {
    DosState& st = state(m);
    cpu::Registers& r = m.cpu.r;
    uint8_t d = r.dl() ? static_cast<uint8_t>(r.dl() - 1) : st.current_drive;
    fs::path root = drive_root(st, d);
    struct statvfs sv {};
    if (root.empty() || ::statvfs(root.c_str(), &sv) != 0) {
        // This call tells a bad drive by AX = FFFFh and not by the carry, so fail is not used.
        r.ax = 0xFFFF;
        return;
    }
    uint64_t total = uint64_t{sv.f_blocks} * sv.f_frsize, avail = uint64_t{sv.f_bavail} * sv.f_frsize;
    // A drive with a size is a disk of that size, as full as its folder's files make it.
    if (st.drives[d].size) {
        total = st.drives[d].size;
        // The smaller limit counts: a drive with 10 MB of room left on a host with 3 MB free shows
        // 3 MB.
        avail = std::min(avail, drive_room(st, d));
    }
    // Clusters are counted in 16 bits, so sectors per cluster double until the total fits. 100 MiB
    // is 204800 sectors: too many at 1 and at 2 (102400), while 4 gives 51200. At 128 the doubling
    // stops and the count is capped, which shows just under 4 GiB.
    uint32_t spc = 1;
    while (spc < 128 && total / (512ull * spc) > 0xFFFE) spc *= 2;
    r.ax = static_cast<uint16_t>(spc);
    r.cx = 512;
    r.dx = static_cast<uint16_t>(std::min<uint64_t>(total / (512ull * spc), 0xFFFE));
    // Free clusters never exceed the total in DX, and a read-only drive shows none free.
    r.bx = read_only(st, d) ? 0 : static_cast<uint16_t>(std::min<uint64_t>(avail / (512ull * spc), r.dx));
}

}  // namespace

// True means the function number belongs here, even when the call itself failed; the guest learns
// of that through its registers. False leaves the call to another service.
bool int21_files(pc::Machine& m, uint8_t fn) {
    cpu::Registers& r = m.cpu.r;
    DosState& st = state(m);
    switch (fn) {
        case 0x0D:  // disk reset: nothing is cached
            return true;
        case 0x0E:  // select drive
            // A drive that does not exist leaves the current one selected; AL still gets the
            // number of drives.
            if (r.dl() < st.drives.size() && !drive_root(st, r.dl()).empty()) st.current_drive = r.dl();
            r.al() = static_cast<uint8_t>(st.drives.size());
            return true;
        case 0x19: r.al() = st.current_drive; return true;
        case 0x1A: st.dta = {r.ds, r.dx}; return true;
        case 0x2F:
            r.es = st.dta.seg;
            r.bx = st.dta.off;
            return true;
        case 0x36: free_space(m); return true;
        case 0x39:
        case 0x3A:
        case 0x3B: directory(m, fn); return true;
        case 0x3C: create(m, false); return true;
        case 0x5B: create(m, true); return true;
        case 0x3D: open_file(m); return true;
        case 0x3E:
            if (!slot(st, r.bx)) {
                fail(m, kErrHandle);
                return true;
            }
            close_handle(m, st, r.bx);
            succeed(m);
            return true;
        case 0x3F: read_handle(m); return true;
        case 0x40: write_handle(m); return true;
        case 0x41: {  // delete: a link is removed itself, never the file it leads to
            Resolved res;
            if (!path_arg(m, {r.ds, r.dx}, res)) return true;
            // The refusals are tested in order with unlink last, so the host is touched only after
            // all of them have passed.
            if (res.device != DeviceKind::None) {
                fail(m, kErrAccess);
            } else if (res.name.empty() || has_wild(res.name) || !res.exists) {
                fail(m, kErrFileNotFound);
            } else if (res.entry.dir || res.entry.read_only || read_only(st, res.drive) ||
                       ::unlink(res.entry.link.c_str()) != 0) {
                fail(m, kErrAccess);
            } else {
                // A link goes, not the file it led to: that file still takes its room.
                if (res.entry.link == res.entry.host) drive_grew(st, res.drive, -static_cast<int64_t>(res.entry.size));
                succeed(m);
            }
            return true;
        }
        case 0x42: seek(m); return true;
        case 0x43: file_attributes(m); return true;
        case 0x44: ioctl(m); return true;
        case 0x45:
        case 0x46: {
            auto* s = slot(st, r.bx);
            if (!s) {
                fail(m, kErrHandle);
                return true;
            }
            // 45h takes the lowest free handle, 46h the one named in CX.
            int to = fn == 0x45 ? free_slot(st) : r.cx;
            if (to < 0) {
                fail(m, kErrTooManyFiles);
                return true;
            }
            if (to >= kHandles) {
                fail(m, kErrHandle);
                return true;
            }
            // Only 46h can get here, as 45h never picks a handle in use. The handle already is its
            // own copy, so nothing is closed.
            if (to == r.bx) {
                succeed(m);
                return true;
            }
            std::shared_ptr<OpenFile> keep = *s;
            // A file open on the target handle is closed first, and gets its time stamp if this
            // was its last handle.
            if (st.handles[static_cast<size_t>(to)]) close_handle(m, st, static_cast<uint16_t>(to));
            // Both numbers now lead to one OpenFile, so a seek or write through either moves the
            // position of both.
            st.handles[static_cast<size_t>(to)] = keep;
            if (fn == 0x45) r.ax = static_cast<uint16_t>(to);
            succeed(m);
            return true;
        }
        case 0x47: current_directory(m); return true;
        case 0x56: rename(m); return true;
        case 0x57: file_time(m); return true;
        default: return false;
    }
}

}  // namespace kmqt::dos
