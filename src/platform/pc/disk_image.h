// A disk's medium as the controllers see it: a raw image of its sectors, cylinder by cylinder,
// head by head, sector by sector. Where the bytes live (a file of the machine folder, the web
// page's memory, a test's buffer) is the owner's business; a chip only reads and writes through
// this, and the image outlives every machine it is put into.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kmqt::pc {

class DiskImage {
public:
    virtual ~DiskImage() = default;
    virtual uint64_t size() const = 0;
    // A read-only image is a write-protected diskette, a fixed disk that refuses writes.
    virtual bool read_only() const = 0;
    // False when the host could not read or write the bytes (the medium failed).
    virtual bool read(uint64_t offset, uint8_t* out, size_t n) = 0;
    virtual bool write(uint64_t offset, const uint8_t* in, size_t n) = 0;
};

// The images a machine's drives hold: diskette drives A and B, fixed disks C and D; null where
// the drive holds none.
struct DiskMedia {
    DiskImage* drives[4] = {};
};

// An image in memory, kept sparse: what was never written reads as zero bytes.
class MemoryImage final : public DiskImage {
public:
    explicit MemoryImage(uint64_t size, bool read_only = false) : size_(size), read_only_(read_only) {}
    explicit MemoryImage(const std::vector<uint8_t>& bytes, bool read_only = false);

    uint64_t size() const override { return size_; }
    bool read_only() const override { return read_only_; }
    void set_read_only(bool on) { read_only_ = on; }
    bool read(uint64_t offset, uint8_t* out, size_t n) override;
    bool write(uint64_t offset, const uint8_t* in, size_t n) override;
    // The whole image, as a file would hold it.
    std::vector<uint8_t> bytes() const;

private:
    static constexpr uint64_t kChunk = 4096;
    uint64_t size_;
    bool read_only_;
    std::unordered_map<uint64_t, std::vector<uint8_t>> chunks_;
};

// An image that keeps the writes made to it in memory and reads the rest from another, which
// it never writes: a machine that must leave its folder's images as they are.
class OverlayImage final : public DiskImage {
public:
    explicit OverlayImage(std::unique_ptr<DiskImage> base);
    uint64_t size() const override { return base_->size(); }
    bool read_only() const override { return base_->read_only(); }
    bool read(uint64_t offset, uint8_t* out, size_t n) override;
    bool write(uint64_t offset, const uint8_t* in, size_t n) override;

private:
    static constexpr uint64_t kSector = 512;
    std::unique_ptr<DiskImage> base_;
    MemoryImage changes_;
    std::unordered_set<uint64_t> written_;  // sectors that changes_ holds
};

}  // namespace kmqt::pc
