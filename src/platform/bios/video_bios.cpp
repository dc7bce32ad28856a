// Placeholder until the video BIOS lands.
#include "platform/bios/video_bios.h"

namespace kmqt::bios {
void video_power_on(pc::Machine&, const pc::Profile&) {}
}  // namespace kmqt::bios
