// Loading a module image: the size from the directory entry (so a file that is there but
// cannot be opened is told apart from one that is not), a zeroed block from the allocator, the
// image at its first paragraph boundary, the bytes read through the C runtime in binary mode.
#include "modules/module_image.h"

#include "base/call_gate.h"
#include "base/module_modes.h"
#include "base/workarea.h"
#include "modules/dos_search.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {
constexpr uint16_t kOrdinaryFiles = 0;
constexpr size_t kPathMax = 128;
}  // namespace

ModuleLoad load_module(crt::FarPtr path, ModuleImage& out) {
    out = ModuleImage{};
    const std::string name = crt::peek_string(path, kPathMax);

    // The file's status by its path, like the C library's stat over DOS: the directory entry,
    // without opening the file.
    set_find_area();
    if (!find_first(path, kOrdinaryFiles)) return ModuleLoad::no_file;
    out.size = found_size();
    if (out.size == 0) return ModuleLoad::no_file;
    // The allocator would take more (it hands out up to 1 MB), but the image could not be
    // read whole into one segment: refuse rather than cut it short.
    if (out.size > kModuleMaxBytes) return ModuleLoad::too_large;

    out.block = crt::farmalloc(out.size + 15);
    if (out.block == crt::FarPtr{}) return ModuleLoad::no_memory;
    crt::fill_far(out.block, 0, out.size + 15);
    out.image = {out.block.seg, static_cast<uint16_t>((out.block.off + 15) & ~15u)};

    out.read = read_module(name.c_str(), out.image, static_cast<uint16_t>(out.size));
    if (out.read == 0) {
        free_module(out);
        out.block = out.image = {};
        return ModuleLoad::not_read;
    }
    return ModuleLoad::loaded;
}

void free_module(const ModuleImage& image) {
    if (image.block != crt::FarPtr{}) crt::farfree(image.block);
}

uint16_t read_module(const char* path, crt::FarPtr image, uint16_t size) {
    crt::File* f = crt::fopen(path, "rb");
    if (!f) return 0;
    size_t n = crt::fread_far(image, size, f);
    crt::fclose(f);
    return static_cast<uint16_t>(n);
}

int8_t identify_module(const ModuleImage& image, uint16_t record, const std::string& name) {
    wa::put8(static_cast<uint16_t>(record + wa::rec::testnum), 0);
    xfer_set_module_name(name);
    xfer(image.image.off, image.image.seg, record, mode_identify);  // the result is ignored
    return static_cast<int8_t>(wa::get8(static_cast<uint16_t>(record + wa::rec::testnum)));
}

std::string module_name(const std::string& path) {
    size_t from = path.find_last_of("\\/:");
    from = from == std::string::npos ? 0 : from + 1;
    std::string out;
    for (size_t i = from; i < path.size() && path[i] != '.' && out.size() < 8; ++i) out.push_back(path[i]);
    return out;
}

}  // namespace kmqt
