// The machine folder on the host: creating one from the template, and keeping the CMOS memory
// (cmos.bin) and the clock offset (clock-offset) in it. Depends on the profile and NVRAM types.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/config/machine_toml.h"
#include "platform/pc/nvram_store.h"

namespace kmqt::config {

inline constexpr const char* kCmosFile = "cmos.bin";
inline constexpr const char* kClockOffsetFile = "clock-offset";
inline constexpr const char* kLockFile = "run.lock";

// One file of the template: a relative path inside the folder ("machine.toml", "A/CPUTEST.KMD").
struct TemplateFile {
    std::string path;
    std::span<const uint8_t> bytes;
};

// Makes sure `dir` is a machine folder. When it is absent (or an empty folder) it is filled
// from the template: the files, the folders of the mapped drives, and a cmos.bin holding
// cmos_defaults() of the new profile, so it starts clean. A new folder appears whole or not at
// all (built beside it, then renamed). Leftovers of killed runs are removed first. Returns true
// when it created one. Throws ProfileError naming `dir` when it is something else, cannot be
// made, or the template is bad.
bool ensure_machine_folder(const std::filesystem::path& dir, const std::vector<TemplateFile>& files,
                           const ProfileOptions& options = {});

// Removes what a killed run left behind: whatever stands at cmos.bin.tmp-PID and
// clock-offset.tmp-PID in `dir` (files, links, FIFOs), and DIR.new.tmp-PID folders beside it,
// whose process PID is gone. Errors are ignored.
void remove_stale_temporaries(const std::filesystem::path& dir);

// One run per machine folder: held for the whole run, it makes every other run on the folder
// refuse to start, so no two runs save over each other's CMOS memory or log. It is an flock(2)
// on run.lock in the folder, which holds the process id for the message; the system drops it
// when the process ends, however it ends. Throws ProfileError naming the folder (and the
// process that holds it) when the folder is in use, or when run.lock cannot be opened as a
// regular file of the folder.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& dir);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// cmos.bin and the clock offset of a machine folder. The CMOS bytes persist in every run; the
// clock offset is applied and kept only when `keep_clock_offset` (interactive runs: the clock
// follows the host's). Headless runs start from the profile's instant, so their offset lives in
// memory and starts at 0.
class FolderNvram final : public pc::NvramStore {
public:
    // Checks the files now: a cmos.bin that is not 64 bytes, or an unreadable offset, is a
    // ProfileError naming the file; so is a file that cannot be written later.
    FolderNvram(std::filesystem::path dir, bool keep_clock_offset);

    std::optional<pc::CmosBytes> load() override { return bytes_; }
    void save(const pc::CmosBytes& bytes) override;
    // Each save is a flushed file: a few a second at most (a module may write the chip in a
    // loop), the last always kept by the save at power-off.
    bool save_later() override { return pacer_.too_soon(); }
    int64_t clock_offset() override { return offset_; }
    void set_clock_offset(int64_t seconds) override;

private:
    pc::SavePacer pacer_;
    std::filesystem::path dir_;
    bool keep_offset_ = false;
    std::optional<pc::CmosBytes> bytes_;
    int64_t offset_ = 0;
};

}  // namespace kmqt::config
