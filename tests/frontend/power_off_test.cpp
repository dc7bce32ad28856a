// The machine's last CMOS change is saved before it goes, not only by the chip's delayed save:
// a run that ends at once keeps it, and a store that cannot keep it says so.
#include <gtest/gtest.h>

#include "platform/boot/boot.h"
#include "platform/config/machine_toml.h"
#include "platform/pc/machine.h"
#include "platform/pc/nvram_store.h"
#include "platform/pc/profile.h"

namespace kmqt::pc {
namespace {

// A store whose saves fail once `broken` is set, as a read-only folder or a full disk would.
struct FragileNvram : MemoryNvram {
    bool broken = false;
    int saves = 0;
    void save(const CmosBytes& b) override {
        ++saves;
        if (broken) throw config::ProfileError("cannot write m/cmos.bin: Read-only file system");
        MemoryNvram::save(b);
    }
};

TEST(PowerOff, TheLastCmosChangeIsSavedOrReported) {
    Profile profile;
    FragileNvram nvram;
    nvram.bytes = cmos_defaults(profile);
    boot::Booted b = boot::start_new(profile, nvram, {});
    Machine& m = *b.machine;
    m.port_out(0x70, 0x30);
    m.port_out(0x71, 0x5A);  // a byte the setup program would write just before the end
    boot::power_off(m);
    ASSERT_TRUE(nvram.bytes);
    EXPECT_EQ((*nvram.bytes)[0x30], 0x5A);  // saved although the delayed save never came

    m.port_out(0x70, 0x31);
    m.port_out(0x71, 0xA5);
    nvram.broken = true;
    EXPECT_THROW(boot::power_off(m), config::ProfileError);
    set_current(nullptr);
}

}  // namespace
}  // namespace kmqt::pc
