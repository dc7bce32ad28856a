// Where the CMOS memory and the clock offset live between runs (the machine folder, or memory
// in tests). The CMOS/RTC chip is handed one and never touches files itself.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace kmqt::pc {

using CmosBytes = std::array<uint8_t, 64>;

class NvramStore {
public:
    virtual ~NvramStore() = default;
    // The saved 64 bytes, or nothing when there are none (a machine whose battery was never
    // connected: the BIOS then reports lost power).
    virtual std::optional<CmosBytes> load() = 0;
    virtual void save(const CmosBytes& bytes) = 0;
    // Whether a save asked for now had better wait: a store that writes to a disk keeps to a
    // few saves a second, however fast a program writes the chip. The chip then asks again a
    // moment later, its change kept meanwhile; the save at power-off never waits.
    virtual bool save_later() { return false; }
    // Seconds the real-time clock runs ahead of the host clock (set by setting the clock).
    virtual int64_t clock_offset() = 0;
    virtual void set_clock_offset(int64_t seconds) = 0;
};

// Paces a store's saves in host time: a save within kMinGap of the last one is too soon.
class SavePacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kMinGap{250};
    bool too_soon() const { return last_ && Clock::now() - *last_ < kMinGap; }
    void saved() { last_ = Clock::now(); }

private:
    std::optional<Clock::time_point> last_;
};

// Keeps everything in memory (tests, and headless runs that must not touch the folder).
class MemoryNvram : public NvramStore {
public:
    std::optional<CmosBytes> bytes;
    int64_t offset = 0;
    std::optional<CmosBytes> load() override { return bytes; }
    void save(const CmosBytes& b) override { bytes = b; }
    int64_t clock_offset() override { return offset; }
    void set_clock_offset(int64_t s) override { offset = s; }
};

}  // namespace kmqt::pc

namespace kmqt::pc {

struct Profile;
// The CMOS memory of a machine set up exactly as the profile describes it (configuration,
// checksum and a valid clock), as the setup program would leave it: a new machine folder
// starts from this, so its first power-on reports no configuration error.
CmosBytes cmos_defaults(const Profile& profile);

}  // namespace kmqt::pc
