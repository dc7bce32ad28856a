// Placeholder until the BIOS lands.
#include "platform/bios/bios.h"

#include "platform/bios/video_bios.h"

namespace kmqt::bios {
void power_on(pc::Machine& m, const pc::Profile& profile, pc::NvramStore&) { video_power_on(m, profile); }
}  // namespace kmqt::bios
