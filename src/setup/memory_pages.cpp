// base_memory_page and expansion_memory_page: the sizes in the image, taken from the BIOS when
// the configuration was found bad, confirmed or corrected from a fixed set of values.
#include "setup/cmos_image.h"
#include "setup/setup_bios.h"
#include "setup/setup_console.h"
#include "setup/setup_pages.h"

namespace kmqt {

namespace {

// Shows a memory size from the CMOS image and has it confirmed or replaced, with one loop serving
// both sizes through a small description of the page. When the status flags report a bad
// configuration, the BIOS figure is written into the image first, so that the loop offers it for
// confirmation. A typed size reaches the image only after passing its page's test, and is then
// shown again for acceptance.
constexpr char kBaseIs[] = "BASE MEMORY SIZE IS $";
constexpr char kEnterBase[] = "ENTER CORRECT BASE MEMORY SIZE\r\n(512 OR 640)\r\n? $";
constexpr char kExpansionIs[] = "EXPANSION MEMORY SIZE IS $";
constexpr char kEnterExpansion[] = "ENTER CORRECT EXPANSION MEMORY SIZE\r\n(0, 128, 256, 384, 512,...).\r\n? $";
constexpr char kInvalidMemorySize[] = "INVALID MEMORY SIZE";
constexpr uint8_t kInvalidMemorySizeRow = 4;

// The configuration was found bad: checksum, configuration or memory size.
constexpr uint8_t kTakeBiosSizes = kBadChecksum | kConfigMismatch | kMemorySizeError;

constexpr uint8_t kMemorySize = 0x12, kSystem = 0x15, kExtendedSize = 0x88;
constexpr uint16_t kExpansionStep = 128, kExpansionMax = 127 * kExpansionStep;

struct MemoryPage {
    uint8_t low_reg;
    const char* size_is;
    const char* enter;
    bool (*acceptable)(uint16_t kb);
};

bool base_acceptable(uint16_t kb) { return kb == 512 || kb == 640; }
// 0 passes, and so does 16256 (127 * 128); 200 fails with a remainder of 72, and 16384 is a
// multiple but over the limit.
bool expansion_acceptable(uint16_t kb) { return kb % kExpansionStep == 0 && kb <= kExpansionMax; }

void run_page(const MemoryPage& page) {
    for (;;) {
        clear_screen();
        put_text(page.size_is);
        put_kb(image_get16(page.low_reg));
        // Only typed sizes go through `acceptable`; one already in the image is taken as it stands
        // on a yes.
        if (confirm_correct()) return;
        for (;;) {
            clear_screen();
            put_text(page.enter);
            const Number n = read_number();
            if (n.valid && page.acceptable(n.value)) {
                image_put16(page.low_reg, n.value);
                break;
            }
            show_memory_error();
        }
    }
}

}  // namespace

void show_memory_error() {
    show_highlight(kInvalidMemorySize, sizeof kInvalidMemorySize - 1, kInvalidMemorySizeRow);
    pause();
}

void base_memory_page(uint8_t status_flags) {
    if (status_flags & kTakeBiosSizes) image_put16(kRegBaseLow, setup_int(kMemorySize, Regs{}).ax);
    run_page({kRegBaseLow, kBaseIs, kEnterBase, base_acceptable});
}

void expansion_memory_page(uint8_t status_flags) {
    if (status_flags & kTakeBiosSizes) {
        Regs r;
        r.ax = hi_lo(kExtendedSize, 0);
        // Function 88h answers in AX with the kilobytes above 1 MB.
        image_put16(kRegExpLow, setup_int(kSystem, r).ax);
    }
    run_page({kRegExpLow, kExpansionIs, kEnterExpansion, expansion_acceptable});
}

}  // namespace kmqt
