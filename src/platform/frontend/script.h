// The headless script language: one command a line, parsed and checked in full before the
// machine starts. Depends on the key tables and the fault table only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frontend/bios_keys.h"
#include "platform/pc/host_text.h"

namespace kmqt::frontend {

// A bad script, or a command that cannot be carried out; the message names the script and line.
struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Command {
    enum class Kind { Keys, Typeahead, Wait, WaitAt, Screen, Picture, Sleep, Fault, End };
    Kind kind = Kind::End;
    int line = 0;           // 1-based line of the script
    std::string source;     // the line as written, for messages
    std::vector<Key> keys;  // Keys, Typeahead
    std::string text;       // Wait, WaitAt: the text as CP437 bytes; Screen, Picture: the file; Fault: the name
    std::string value;      // Fault
    int row = 0, col = 0;   // WaitAt
    uint64_t ns = 0;        // Sleep
};

struct Script {
    std::string name;  // for messages: the file as given
    std::vector<Command> commands;
};

constexpr size_t kTypeaheadMax = 15;  // what the BIOS keyboard buffer holds
constexpr uint64_t kSleepMaxNs = 3600'000'000'000ull;
constexpr size_t kScriptMaxBytes = 1 << 20;  // far more than any script needs

// Lines end at LF, CR LF or a lone CR.
Script parse_script(std::string_view text, const std::string& name);
// Reads and parses a script file ("-": standard input); a file that cannot be read (missing,
// a folder, a FIFO, over kScriptMaxBytes) is a ScriptError too.
Script load_script(const std::filesystem::path& path);

// Messages quoting a script show its control bytes as escapes (pc/host_text.h), so they cannot
// retitle or clear the terminal.
using pc::printable;

// The keys of a `keys` or `typeahead` text: characters, <Name> keys and << for '<'. Throws
// ScriptError with a message (without script name and line) when the text has a bad key.
std::vector<Key> parse_keys(std::string_view text);

// "NAME:LINE: " in front of messages about a line.
std::string where(const Script& script, const Command& command);

}  // namespace kmqt::frontend
