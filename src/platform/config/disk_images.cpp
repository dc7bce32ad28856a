// Image files: opened without following links inside the machine folder, checked to be
// regular files of the right size, read and written with pread/pwrite at each sector.
#include "platform/config/disk_images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/config/machine_folder.h"
#include "platform/config/machine_toml.h"
#include "platform/pc/diskette_media.h"
#include "platform/pc/fixed_disk_types.h"
#include "platform/pc/host_files.h"

namespace kmqt::config {

namespace fs = std::filesystem;

namespace {

// Opens the images for two diskette drives and two fixed disks and lends them to the machine as
// byte stores addressed by offset. DiskImages::open walks four slots, and the slot number picks
// the key here, the drive name below and the drive type, so both tables must keep the order A, B,
// C, D. A file passes through open_image and a size check into a FileImage, which is wrapped in an
// OverlayImage when the folder must stay unchanged. Problems end in refuse, which throws.
const char* const kKeys[] = {"diskette_a_image", "diskette_b_image", "fixed_c_image", "fixed_d_image"};
const char* const kDrives[] = {"drive A", "drive B", "fixed disk C", "fixed disk D"};

// Owns the descriptor and closes it, hence no copies: two destructors would close the same number
// twice. The size is fixed at construction and bounds every read and write.
class FileImage final : public pc::DiskImage {
public:
    FileImage(int fd, uint64_t size, bool read_only) : fd_(fd), size_(size), read_only_(read_only) {}
    ~FileImage() override { ::close(fd_); }
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;

    uint64_t size() const override { return size_; }
    bool read_only() const override { return read_only_; }
    bool read(uint64_t offset, uint8_t* out, size_t n) override {
        // Testing the offset first keeps size_ - offset from wrapping. With a size of 1024, offset
        // 512 and n 512 pass, while offset 513 leaves 511 and fails.
        if (offset > size_ || n > size_ - offset) return false;
        while (n) {
            const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            // pread returns 0 at the end of the file, so a file that shrank after opening fails
            // here instead of looping forever. Bytes already copied stay in out.
            if (got <= 0) return false;
            out += got;
            offset += static_cast<uint64_t>(got);
            n -= static_cast<size_t>(got);
        }
        return true;
    }
    bool write(uint64_t offset, const uint8_t* in, size_t n) override {
        if (read_only_ || offset > size_ || n > size_ - offset) return false;
        while (n) {
            const ssize_t put = ::pwrite(fd_, in, n, static_cast<off_t>(offset));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            in += put;
            offset += static_cast<uint64_t>(put);
            n -= static_cast<size_t>(put);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_;
    bool read_only_;
};

// Opens `path` as machine.toml's rules want: inside the machine folder no link is followed on
// the way; with host paths allowed the path is taken as it is.
int open_image(const pc::Profile& p, const fs::path& dir, const fs::path& path, int flags, std::string& why) {
    // Works on the text alone and resolves no link: dir /m and path /m/disks/c.img give
    // disks/c.img.
    const fs::path rel = path.lexically_relative(dir);
    const int fd =
        p.host_paths ? pc::open_host_file(path, flags, pc::Links::Follow) : pc::open_beneath(dir, rel, flags);
    if (fd < 0) {
        // Building the message may change errno, and DiskImages::open picks its next step by
        // errno, so it is saved and put back.
        const int err = errno;
        why = p.host_paths ? pc::host_file_problem(path, err) : pc::beneath_problem(dir, rel, err);
        errno = err;
    }
    return fd;
}

[[noreturn]] void refuse(size_t n, const fs::path& path, const std::string& why) {
    throw ProfileError(std::string("machine.toml [disks] ") + kKeys[n] + ": " + path.string() + ": " + why);
}

std::string bytes_text(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

}  // namespace

DiskImages::DiskImages(const pc::Profile& p, const fs::path& dir) { open(p, dir, true); }

DiskImages::DiskImages(const pc::Profile& p, const fs::path& dir, Unchanged) { open(p, dir, false); }

// Until a FileImage takes the descriptor, a refusal has to close it by hand. When refuse throws,
// the images of earlier slots are closed as images_ is destroyed.
void DiskImages::open(const pc::Profile& p, const fs::path& dir_in, bool change_files) {
    const fs::path dir = fs::absolute(dir_in).lexically_normal();
    for (size_t n = 0; n < 4; ++n) {
        const fs::path& path = p.disk_images[n];
        if (path.empty()) continue;
        const bool fixed = n >= 2;
        const uint8_t type = fixed ? p.fixed_types[n - 2] : p.diskette_types[n];
        std::string why;
        bool read_only = false;
        int fd = open_image(p, dir, path, change_files ? O_RDWR : O_RDONLY, why);
        // Only a permission error is worth a second try without write access. If that fails too,
        // why and errno describe the second attempt.
        if (fd < 0 && change_files && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            fd = open_image(p, dir, path, O_RDONLY, why);
            read_only = fd >= 0;
        }
        uint64_t want = 0;
        if (fixed) want = pc::fixed_disk_type(type)->bytes();
        if (fd < 0 && errno == ENOENT && fixed && !change_files) {
            images_[n] = std::make_unique<pc::MemoryImage>(want);
            continue;
        }
        if (fd < 0 && errno == ENOENT && fixed) {
            // A fixed disk without its image yet gets a blank one, sparse at its type's size.
            fd = open_image(p, dir, path, O_RDWR | O_CREAT | O_EXCL, why);
            // The new file has 0 bytes; ftruncate extends it to exactly want, so it passes the
            // size check below. If that fails the file is removed, or the next run would find it
            // and refuse its size.
            if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(want)) != 0) {
                why = std::strerror(errno);
                ::close(fd);
                ::unlink(path.c_str());
                refuse(n, path, "cannot make the image: " + why);
            }
            if (fd < 0) refuse(n, path, "cannot make the image: " + why);
        }
        if (fd < 0 && errno == ENOENT && !fixed && !change_files) {
            // No image is stored, so media() gives this drive a null pointer.
            notices_.push_back(path.string() + " does not exist: " + kDrives[n] + " is empty");
            continue;
        }
        if (fd < 0) {
            if (errno == ENOENT && !fixed) refuse(n, path, "no such file (leave the key out for an empty drive)");
            refuse(n, path, why);
        }
        struct stat sb {};
        ::fstat(fd, &sb);
        const uint64_t size = static_cast<uint64_t>(sb.st_size);
        if (fixed && size != want) {
            ::close(fd);
            const pc::FixedDiskType t = *pc::fixed_disk_type(type);
            refuse(n, path,
                   bytes_text(size) + ", but a type " + std::to_string(type) + " fixed disk (" +
                       std::to_string(t.cylinders) + " cylinders, " + std::to_string(t.heads) + " heads, " +
                       std::to_string(t.sectors) + " sectors of 512 bytes) needs exactly " + bytes_text(want));
        }
        if (!fixed && !pc::diskette_medium(type, size)) {
            ::close(fd);
            refuse(n, path,
                   bytes_text(size) + " is no diskette a type " + std::to_string(type) +
                       " drive reads; it reads images of " + pc::readable_sizes(type));
        }
        // The descriptor is open for reading only in this mode, so whether the file could be
        // written is asked separately, for the flag and the notice.
        if (!change_files) read_only = ::access(path.c_str(), W_OK) != 0;
        if (change_files)
            images_[n] = std::make_unique<FileImage>(fd, size, read_only);
        else
            images_[n] = std::make_unique<pc::OverlayImage>(std::make_unique<FileImage>(fd, size, read_only));
        if (read_only)
            notices_.push_back(path.string() + " is read-only: " +
                               (fixed ? std::string(kDrives[n]) + " answers every write with a write fault"
                                      : std::string("the diskette in ") + kDrives[n] + " is write-protected"));
    }
}

DiskImages::~DiskImages() = default;

// The pointers are borrowed: this object must outlive whatever uses the media. A slot without an
// image is null.
pc::DiskMedia DiskImages::media() const {
    pc::DiskMedia m;
    for (size_t n = 0; n < 4; ++n) m.drives[n] = images_[n].get();
    return m;
}

void make_scratch_diskettes(const pc::Profile& p) {
    for (size_t n = 0; n < 2; ++n) {
        const fs::path& path = p.disk_images[n];
        std::error_code ec;
        // symlink_status looks at the link itself, so a link whose target is missing counts as
        // present and is left alone.
        if (path.empty() || fs::exists(fs::symlink_status(path, ec))) continue;
        const std::vector<uint8_t> img = pc::formatted_diskette(pc::native_format(p.diskette_types[n]));
        pc::write_host_file_atomic(path, img);
    }
}

}  // namespace kmqt::config
