// `kmqt dump`: reads a dump whole (it is a few kilobytes; anything larger is no dump) and writes
// its 25 rows to standard output.
#include "app/dump_command.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "app/say.h"
#include "platform/frontend/screen_dump.h"
#include "platform/frontend/script.h"
#include "platform/pc/host_files.h"

namespace kmqt::app {

namespace {

constexpr size_t kMaxDumpBytes = 64 * 1024;

}  // namespace

int run_dump_command(const DumpCommand& cmd) {
    const std::string name = cmd.file == "-" ? "standard input" : cmd.file;
    try {
        const std::string text = cmd.file == "-"
                                     ? pc::read_host_stream(STDIN_FILENO, kMaxDumpBytes, name, "screen dump")
                                     : pc::read_host_file(cmd.file, kMaxDumpBytes, "screen dump");
        const std::string out = frontend::format_ansi(frontend::parse_screen(text), cmd.ansi);
        std::fwrite(out.data(), 1, out.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    } catch (const pc::HostFileError& e) {
        say(e.what());
    } catch (const std::runtime_error& e) {
        say(name + ": not a screen dump: " + e.what());
    }
    return 2;
}

}  // namespace kmqt::app
