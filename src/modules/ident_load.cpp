// ident_load: the one loader, the loader's messages (bell first, on a cleared screen, then a
// key), the identify call, and the slot filled for a module that registered.
#include "modules/ident_load.h"

#include <string>

#include "base/console.h"
#include "base/workarea.h"
#include "modules/module_image.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {

constexpr char kBell = 7;
constexpr const char* kNoFile = "%cfrom ident_load: file not found or filesize %s =0\n";
constexpr const char* kNoMemory = "%cfrom ident_load: insufficient memory for %u byte file %s\n";
constexpr const char* kNotRead = "%cfrom ident_load: error loading file %s\n";
constexpr const char* kTooLarge = "%cfrom ident_load: file too large (%lu bytes, at most %lu) %s\n";

// The size matters only to the too_large and no_memory messages; load_module has stored it in the
// image before either outcome can arise.
void tell(ModuleLoad why, const std::string& path, uint32_t size) {
    scr_clear();
    switch (why) {
        case ModuleLoad::no_file: crt::printf(kNoFile, kBell, path.c_str()); break;
        case ModuleLoad::too_large:
            crt::printf(kTooLarge, kBell, static_cast<unsigned long>(size), static_cast<unsigned long>(kModuleMaxBytes),
                        path.c_str());
            break;
        case ModuleLoad::no_memory:
            // Narrowing to 16 bits loses nothing here, because load_module refuses files above
            // 65520 bytes before it tries to allocate.
            crt::printf(kNoMemory, kBell, static_cast<unsigned>(static_cast<uint16_t>(size)), path.c_str());
            break;
        case ModuleLoad::not_read: crt::printf(kNotRead, kBell, path.c_str()); break;
        case ModuleLoad::loaded: return;
    }
    kbd_get();
}

}  // namespace

int ident_load(crt::FarPtr path) {
    const std::string text = crt::peek_string(path, 128);
    ModuleImage image;
    ModuleLoad got = load_module(path, image);
    if (got != ModuleLoad::loaded) {
        tell(got, text, image.size);
        return 0;
    }

    // testindex must be below kSlots on entry, which load_tests checks. It advances only after a
    // nonzero return, so the slot of a refused module is used again for the next file.
    const uint16_t slot = wa::slot_offset(wa::get16(wa::testindex.offset));
    const std::string name = module_name(text);
    // The result is a signed byte and only 0 means refused: a module that leaves test number 200
    // comes back as -56 and is still registered.
    if (identify_module(image, slot, name) == 0) {
        free_module(image);
        return 0;
    }
    // These three fields are stored after the identify call, so they replace anything the module
    // wrote there. The name has at most 8 characters, which with its NUL makes 9 bytes.
    crt::poke_string(wa::at(static_cast<uint16_t>(slot + wa::rec::filenm)), name);
    // The slot gets the aligned image address, not the start of the block: a block at offset 4
    // gives 16. The memory stays allocated because the slot now points into it.
    wa::put16(static_cast<uint16_t>(slot + wa::rec::startoff), image.image.off);
    wa::put16(static_cast<uint16_t>(slot + wa::rec::startseg), image.image.seg);
    return 1;
}

}  // namespace kmqt
