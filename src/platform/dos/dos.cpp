// Placeholder until DOS lands.
#include "platform/dos/dos.h"

namespace kmqt::dos {
void boot(pc::Machine&, const pc::Profile&) {}
std::vector<std::string> start_program(pc::Machine&, const pc::Profile& profile) { return {profile.program_path}; }
}  // namespace kmqt::dos
