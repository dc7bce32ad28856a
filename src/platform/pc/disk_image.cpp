// The in-memory image: 4 KB chunks made on their first write.
#include "platform/pc/disk_image.h"

#include <algorithm>
#include <cstring>

namespace kmqt::pc {

// Serves bounds-checked reads and writes from a sparse map of chunks, and layers such a map over
// another image as copy-on-write. The loops cut each request at chunk or sector borders, so every
// piece has one source. The overlay lists a sector in written_ once changes_ holds all of it; from
// then on reads take it from there instead of the base.
MemoryImage::MemoryImage(const std::vector<uint8_t>& bytes, bool read_only)
    : size_(bytes.size()), read_only_(read_only) {
    // write() refuses a read-only image, so the flag is down while the initial bytes go in.
    const bool was = read_only_;
    read_only_ = false;
    write(0, bytes.data(), bytes.size());
    read_only_ = was;
}

bool MemoryImage::read(uint64_t offset, uint8_t* out, size_t n) {
    // Subtracting after the offset check cannot wrap, as offset + n could.
    if (offset > size_ || n > size_ - offset) return false;
    while (n) {
        const uint64_t chunk = offset / kChunk, at = offset % kChunk;
        // For 200 bytes at offset 4000, the first pass takes 96 from chunk 0, the second 104 from
        // chunk 1.
        const size_t part = static_cast<size_t>(std::min<uint64_t>(n, kChunk - at));
        auto it = chunks_.find(chunk);
        if (it == chunks_.end())
            std::memset(out, 0, part);
        else
            std::memcpy(out, it->second.data() + at, part);
        out += part;
        offset += part;
        n -= part;
    }
    return true;
}

bool MemoryImage::write(uint64_t offset, const uint8_t* in, size_t n) {
    if (read_only_ || offset > size_ || n > size_ - offset) return false;
    while (n) {
        const uint64_t chunk = offset / kChunk, at = offset % kChunk;
        const size_t part = static_cast<size_t>(std::min<uint64_t>(n, kChunk - at));
        std::vector<uint8_t>& c = chunks_[chunk];
        // A new chunk is filled to its full 4096 bytes, so read() may copy from any position in
        // it.
        if (c.empty()) c.assign(kChunk, 0);
        std::memcpy(c.data() + at, in, part);
        in += part;
        offset += part;
        n -= part;
    }
    return true;
}

std::vector<uint8_t> MemoryImage::bytes() const {
    std::vector<uint8_t> out(static_cast<size_t>(size_), 0);
    for (const auto& [chunk, data] : chunks_) {
        const uint64_t at = chunk * kChunk;
        // The last chunk can reach past the image: with 5000 bytes, chunk 1 gives only 904.
        std::memcpy(out.data() + at, data.data(), static_cast<size_t>(std::min<uint64_t>(kChunk, size_ - at)));
    }
    return out;
}

// base_ is declared before changes_, so it is already set when its size is asked for.
OverlayImage::OverlayImage(std::unique_ptr<DiskImage> base) : base_(std::move(base)), changes_(base_->size()) {}

bool OverlayImage::read(uint64_t offset, uint8_t* out, size_t n) {
    if (offset > size() || n > size() - offset) return false;
    while (n) {
        const uint64_t sector = offset / kSector, at = offset % kSector;
        const size_t part = static_cast<size_t>(std::min<uint64_t>(n, kSector - at));
        DiskImage& from = written_.count(sector) ? static_cast<DiskImage&>(changes_) : *base_;
        if (!from.read(offset, out, part)) return false;
        out += part;
        offset += part;
        n -= part;
    }
    return true;
}

bool OverlayImage::write(uint64_t offset, const uint8_t* in, size_t n) {
    if (read_only() || offset > size() || n > size() - offset) return false;
    while (n) {
        const uint64_t sector = offset / kSector, at = offset % kSector;
        const size_t part = static_cast<size_t>(std::min<uint64_t>(n, kSector - at));
        if (!written_.count(sector)) {
            // The rest of the sector comes from the base before the first write to it.
            uint8_t whole[kSector];
            // The last sector may be short: in a 1000-byte image, sector 1 has 488 bytes.
            const uint64_t start = sector * kSector, len = std::min<uint64_t>(kSector, size() - start);
            if (!base_->read(start, whole, static_cast<size_t>(len)) ||
                !changes_.write(start, whole, static_cast<size_t>(len)))
                return false;
            // Marked only after the copy succeeded; otherwise a failed base read would leave zeros
            // hiding the base's data.
            written_.insert(sector);
        }
        if (!changes_.write(offset, in, part)) return false;
        in += part;
        offset += part;
        n -= part;
    }
    return true;
}

}  // namespace kmqt::pc
