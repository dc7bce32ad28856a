// Placeholder until the CMOS layout lands.
#include "platform/pc/nvram_store.h"
#include "platform/pc/profile.h"

namespace kmqt::pc {
CmosBytes cmos_defaults(const Profile&) { return CmosBytes{}; }
}  // namespace kmqt::pc
