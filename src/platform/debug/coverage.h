// Coverage of a module: how often each instruction of its image ran, over all its calls, and the
// listing NASM wrote for it (nasm -l) annotated with those counts: which instruction lines ran,
// how often, which never did, and a summary. Knows bytes and text only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kmqt::debug {

class Coverage {
public:
    // The image lies at linear address `base`, `size` bytes.
    Coverage(uint32_t base, uint32_t size) : base_(base), counts_(size, 0) {}
    void ran(uint32_t linear) {
        if (linear - base_ < counts_.size()) ++counts_[linear - base_];
    }
    const std::vector<uint64_t>& counts() const { return counts_; }

private:
    uint32_t base_;
    std::vector<uint64_t> counts_;
};

struct Annotated {
    std::string text;         // the listing with a column of counts before each line
    unsigned code_lines = 0;  // instruction lines
    unsigned lines_run = 0;   // of those, lines that ran
    std::string summary;      // "12 of 15 instruction lines ran (80%); never: lines 7, 9, 12-14"
    std::string error;        // not empty: the listing is not one of this image, or no listing
};

// The listing `listing` (a NASM -l file, or one this function annotated before, whose column it
// replaces) of the module `image`, annotated with `counts` (per offset of the image, as
// Coverage counts them). `what` heads the annotation ("SAY.KMD, modes 1, 2").
Annotated annotate_listing(const std::string& listing, const std::vector<uint8_t>& image,
                           const std::vector<uint64_t>& counts, const std::string& what);

}  // namespace kmqt::debug
