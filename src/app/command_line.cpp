// Parsing the kmqt command line with CLI11, and the help text that documents every way of
// running it. The only file that includes CLI11 (a heavy header).
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <ostream>

#include "platform/config/faults.h"

namespace kmqt::app {

namespace {

constexpr const char* kDescription =
    "kmqt: a PC/AT diagnostic program (test modules, error log, CMOS setup) on a virtual PC/AT.\n"
    "Without --script it runs in this terminal; with --script FILE it runs headless.";

constexpr const char* kArgsHelp =
    "the program's DOS command-line arguments (kmqt d: debug mode); they replace the profile's "
    "[program] args. Put -- before arguments that begin with '-'";

constexpr const char* kModuleFooter = R"(
The module runs on the template's machine, or with --machine on that folder's profile, faults
and CMOS memory (nothing is written back). Bytes it writes to port E9h go to standard error.
Exit status: 0 identified (and returned result_ok or result_stop); 1 result_error, or it did not
identify itself; 2 not a module file (empty, over 65520 bytes, text, an executable) or bad
usage; 3 the module faulted, ran past the watchdog or waited for a key.)";

constexpr const char* kFooter = R"(
Interactive: the PC's 80 x 25 screen in the terminal, which must be at least that large.
The clock follows the host's clock. Keys a terminal cannot send go through the prefix Ctrl-]:
  Ctrl-] q   power off and quit (works even while a module hangs)
  Ctrl-] b   Ctrl-Break            Ctrl-] a   Alt pressed and released alone
  Ctrl-] r   Ctrl-Alt-Del          Ctrl-] ]   Ctrl-] itself
Output of the debug port E9h goes to standard error when that is not the terminal,
else to --trace FILE or debug.log in the machine folder.

Headless (--script FILE): the clock is virtual and starts at the profile's [clock] start, so
a script gives the same screens on every run. One command a line; a line whose first
non-blank character is # is a comment. One blank separates a command from its argument,
which runs to the end of the line (trailing blanks dropped).
  keys TEXT             type TEXT, each key when the machine next waits for a key with an
                        empty keyboard buffer; the script goes on once the program waits again
  typeahead TEXT        put up to 15 keys into the BIOS keyboard buffer now
  wait TEXT             run until TEXT shows on the screen (at most 60 virtual seconds)
  wait-at ROW COL TEXT  run until TEXT shows at row ROW (0-24), column COL (0-79)
  screen FILE           write the screen to FILE (relative to the working folder) once the
                        program has stopped drawing and waits
  sleep SECONDS         let the machine run on for that long (2, 0.5), no key typed
  fault NAME VALUE      change a fault or device state now
  end                   power off and exit; the end of the script does the same
Keys: characters as typed, and <Enter> <Esc> <Backspace> <Tab> <Shift-Tab> <Space> <Up>
<Down> <Left> <Right> <Home> <End> <PgUp> <PgDn> <Ins> <Del> <F1>..<F10> <Shift-F1>
<Ctrl-F1> <Alt-F1>.. <Ctrl-A>..<Ctrl-Z> <Alt-A>..<Alt-Z> <Alt-1>..<Alt-0> <Ctrl-Left>
<Ctrl-Right> <Ctrl-Home> <Ctrl-End> <Ctrl-PgUp> <Ctrl-PgDn> <Ctrl-Enter> <Ctrl-Break>
<Alt> <Ctrl-Alt-Del> (names in any case); << is a literal <. A key the machine does not
ask for within 60 virtual seconds fails the script (a program that only polls the
keyboard, such as a running test pass, gets its keys by typeahead); keys still in the
keyboard buffer when the run ends are lost with the power.
Screen dump (screen, --screen-out): 25 lines of 80 characters (code page 437 as UTF-8),
a line --, 25 lines of 160 upper-case hexadecimal digits (the attribute of each cell),
then the line cursor ROW COL.

Exit status: 0 the run ended (script end, power-off, machine reset); 1 a wait failed;
2 bad usage, a bad script or a bad machine folder; 3 the virtual machine faulted (processor
shutdown, a module past the watchdog).

Machine folder (default: $XDG_DATA_HOME/kmqt/machine, else ~/.local/share/kmqt/machine;
made from the built-in template when absent or empty): machine.toml (the profile),
cmos.bin (the 64 bytes of CMOS memory), clock-offset, a folder per drive (A holds the
bundled modules), printer.txt. Paths in machine.toml stay inside the folder unless
--allow-host-paths is given. Headless runs keep cmos.bin but never the clock offset.)";

std::string fault_help() {
    std::string s = "\nFaults (machine.toml [faults] NAME = VALUE, or the script's fault NAME VALUE):";
    if (config::fault_table().empty()) return s + " none in this build.\n";
    for (const config::FaultInfo& f : config::fault_table())
        s += std::string("\n  ") + f.name + " " + f.values + ": " + f.effect;
    return s + "\n";
}

}  // namespace

std::filesystem::path default_machine_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "kmqt" / "machine";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / "kmqt" / "machine";
    return {};
}

Parsed parse_command_line(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CLI::App app{kDescription, "kmqt"};
    app.footer(std::string(kFooter) + fault_help());
    app.get_formatter()->column_width(26);

    Options o;
    std::string machine, script, screen_out, trace;
    double watchdog = 0;
    CLI::Option* machine_opt = app.add_option("--machine", machine, "the machine folder")->type_name("DIR");
    app.add_option("--script", script, "run headless, playing FILE")->type_name("FILE");
    app.add_option("--screen-out", screen_out, "write the final screen to FILE, however the run ends")
        ->type_name("FILE");
    app.add_flag("--reboot", o.reboot, "a machine reset starts the machine and the program again");
    CLI::Option* watchdog_opt =
        app.add_option("--watchdog", watchdog,
                       "stop the run (exit 3) when a module runs this long in busy machine time; "
                       "0: never. Default: 60 headless, off interactively")
            ->type_name("SECONDS");
    app.add_option("--trace", trace, "append the debug port's output (E9h) to FILE")->type_name("FILE");
    app.add_flag("--allow-host-paths", o.allow_host_paths,
                 "let machine.toml name folders and files outside the machine folder");
    CLI::Option* args_opt = app.add_option("ARG", o.args, kArgsHelp);

    ModuleCommand module;
    int mode = 0;
    std::string module_machine;
    CLI::App* sub = app.add_subcommand("module", "load one test module into a fresh virtual PC, identify it, "
                                                 "and with --mode run it once");
    sub->add_option("FILE", module.file, "the module file (a flat binary)")->required()->type_name("FILE");
    CLI::Option* mode_opt =
        sub->add_option("--mode", mode, "run it once in this mode after identifying it (1-5)")->check(CLI::Range(1, 5));
    CLI::Option* module_machine_opt =
        sub->add_option("--machine", module_machine, "take the machine's profile from DIR")->type_name("DIR");
    sub->footer(kModuleFooter);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << (sub->parsed() ? sub->help() : app.help());
        return {std::nullopt, 0};
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        err << "kmqt: " << e.what() << "\nRun kmqt --help for the options.\n";
        return {std::nullopt, 2};
    }

    if (sub->parsed()) {
        if (mode_opt->count()) module.mode = mode;
        if (module_machine_opt->count()) module.machine_dir = module_machine;
        else if (machine_opt->count()) module.machine_dir = machine;
        o.module = module;
        return {o, 0};
    }
    o.machine_given = machine_opt->count() > 0;
    o.machine = o.machine_given ? std::filesystem::path(machine) : default_machine_dir();
    if (o.machine.empty()) {
        err << "kmqt: neither XDG_DATA_HOME nor HOME names a folder for the machine; give --machine DIR\n";
        return {std::nullopt, 2};
    }
    if (machine_opt->count() && machine.empty()) {
        err << "kmqt: --machine needs a folder\n";
        return {std::nullopt, 2};
    }
    o.script = script;
    o.screen_out = screen_out;
    o.trace = trace;
    if (watchdog_opt->count()) {
        if (!(watchdog >= 0 && watchdog <= 86400)) {
            err << "kmqt: --watchdog " << watchdog << ": give seconds from 0 (never) to 86400\n";
            return {std::nullopt, 2};
        }
        o.watchdog_s = watchdog;
    }
    o.args_given = args_opt->count() > 0;
    return {o, 0};
}

}  // namespace kmqt::app
