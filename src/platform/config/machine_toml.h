// machine.toml: reading and checking it into a pc::Profile, and the error every configuration
// problem is reported with. Depends on the profile and the fault table only.
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pc/profile.h"

namespace kmqt::config {

// A bad machine.toml or machine folder: the message names the file, the key and the value.
struct ProfileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ProfileOptions {
    // Paths in machine.toml stay inside the machine folder (no absolute paths, no "..", no links
    // leading out) unless the user lifts that with --allow-host-paths.
    bool allow_host_paths = false;
    // Drive folders that do not exist yet are made (a new folder from the template).
    bool create_drive_folders = false;
};

// Reads and checks machine_dir/machine.toml; throws ProfileError naming the file, line, key and
// value of the first problem.
pc::Profile load_profile(const std::filesystem::path& machine_dir, const ProfileOptions& options = {});
// The same from text; `source` names it in messages.
pc::Profile parse_profile(const std::string& toml_text, const std::filesystem::path& machine_dir,
                          const ProfileOptions& options = {}, const std::string& source = "machine.toml");
// The program's arguments as DOS hands them over: blank-free printable words, a command tail of
// at most 126 characters. Throws ProfileError.
void check_program_args(const std::vector<std::string>& args);

}  // namespace kmqt::config
