// The CMOS memory and the clock offset of the page's machine, kept in the browser's storage so
// they survive a reload. Until something is stored, the machine folder's cmos.bin (the
// template's) is the CMOS memory. Depends on the NVRAM interface and the page's storage calls.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/pc/nvram_store.h"

namespace kmqt::frontend {

inline constexpr const char* kCmosKey = "kmqt.cmos.bin";
inline constexpr const char* kClockOffsetKey = "kmqt.clock-offset";

class StorageNvram final : public pc::NvramStore {
public:
    // `folder`: the machine folder whose cmos.bin is used while the storage holds none.
    explicit StorageNvram(std::filesystem::path folder);

    std::optional<pc::CmosBytes> load() override { return bytes_; }
    void save(const pc::CmosBytes& bytes) override;
    // A few saves a second at most; the page's save when it is closed or reloaded never waits.
    bool save_later() override { return pacer_.too_soon(); }
    int64_t clock_offset() override { return offset_; }
    void set_clock_offset(int64_t seconds) override;

    // What went wrong with the storage, for the page (empty when nothing did).
    const std::string& problem() const { return problem_; }

private:
    pc::SavePacer pacer_;
    std::optional<pc::CmosBytes> bytes_;
    int64_t offset_ = 0;
    std::string problem_;
};

}  // namespace kmqt::frontend
