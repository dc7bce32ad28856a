// The disk images of a machine folder, opened once per run and kept for all its power-ons: raw
// sector files the profile names, checked against their drives (a diskette's size must be a
// format its drive reads, a fixed disk's its type's), a missing fixed disk image made sparse at
// its size. Writes go straight to the file, sector by sector, so a run that is killed loses
// nothing already written. Depends on the profile, the media tables and pc/host_files.
#pragma once
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/disk_image.h"
#include "platform/pc/profile.h"

namespace kmqt::config {

class DiskImages {
public:
    // Opens the images `p` names (the machine folder `dir` holds them; with host paths allowed
    // they may lie anywhere and links are followed). A link, a folder, a FIFO, a file of the
    // wrong size, a diskette image that is missing: a ProfileError naming the file.
    DiskImages(const pc::Profile& p, const std::filesystem::path& dir);
    // The same, leaving the folder's files as they are: images are only read, writes are kept
    // in memory, a missing fixed disk image is a blank one in memory and a missing diskette
    // image an empty drive (kmqt module).
    struct Unchanged {};
    DiskImages(const pc::Profile& p, const std::filesystem::path& dir, Unchanged);
    ~DiskImages();
    DiskImages(const DiskImages&) = delete;
    DiskImages& operator=(const DiskImages&) = delete;

    pc::DiskMedia media() const;
    // What the run should say once at its start: images that are read-only.
    const std::vector<std::string>& notices() const { return notices_; }

private:
    void open(const pc::Profile& p, const std::filesystem::path& dir, bool change_files);
    std::array<std::unique_ptr<pc::DiskImage>, 4> images_;
    std::vector<std::string> notices_;
};

// A new machine folder's scratch diskette for each diskette drive that has an image key but
// no image yet: formatted as DOS leaves it, at the drive's own capacity.
void make_scratch_diskettes(const pc::Profile& p);

}  // namespace kmqt::config
