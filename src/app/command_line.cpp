// Parsing the kmqt command line with CLI11, and the help text that documents every way of
// running it. The only file that includes CLI11 (a heavy header).
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/version.h"
#include "platform/config/faults.h"
#include "platform/pc/host_text.h"

namespace kmqt::app {

namespace {

// Turns argc and argv into a filled Options, or into an exit status when there is nothing to run.
// parse_command_line declares the options on a CLI11 app with the subcommands module and dump,
// lets the parser write into local variables, then checks what the parser cannot and copies the
// result into Options. Whether an option was given is read from its count(), since an empty or
// default value cannot tell. Help and version text go to out with status 0, complaints to err with
// status 2. The string constants below feed the help, fault_help adds the fault table, and
// default_machine_dir supplies a folder when --machine is absent.
constexpr const char* kDescription =
    "kmqt: a PC/AT diagnostic program (test modules, error log, CMOS setup) on a virtual PC/AT.\n"
    "Without --script it runs in this terminal; with --script FILE it runs headless.";

// CLI11 takes -- as the end of the options, so kmqt -- -x hands -x to the program as an argument
// instead of rejecting it as an unknown option.
constexpr const char* kArgsHelp =
    "the program's DOS command-line arguments (kmqt d: debug mode); they replace the profile's "
    "[program] args. Put -- before arguments that begin with '-'";

constexpr const char* kModuleDescription =
    "Load one test module into a fresh virtual PC, identify it (mode 1), and with --mode run it once.";

// The raw string is printed as it stands, line breaks included. It repeats rules that the code
// enforces elsewhere, such as the range 1 to 5 in the check of --mode and status 2 for bad usage,
// so it has to change together with them.
constexpr const char* kModuleFooter = R"(
Modes: 1 identify (always done first: the test number and description); 2 one pass, no
interrogation took place; 3 one pass after interrogation, halting on each error (the module
shows the error and waits for a key: give it with --keys); 4 one pass after interrogation, no
halting; 5 interrogate: the module asks the operator what it needs to know (answer with --keys).
--keys TEXT types TEXT with the script's key names (1<Enter>, <Esc>, <F1>, <<; see kmqt --help),
each key when the module next waits for a key with an empty keyboard buffer. A module that
waits for a key when none is left is stopped (exit 3).
The module runs on the template's machine, or with --machine on that folder's profile, faults
and CMOS memory (a folder that does not exist is made from the template); nothing is written
back to the folder: what the module prints and what a serial port's device gets (sent on
com1:, com2:) are shown after its message, the screen when the module changed it, and bytes it writes to port E9h go to standard error. --fault NAME=VALUE
injects a fault at power-on (kmqt --help lists them). A module that faults, runs past the
watchdog or executes INT 3 is reported with the instruction there and the registers.
Debugging: --gdb [HOST:]PORT waits for gdb-multiarch (set architecture i8086, target remote
HOST:PORT) and stops at the module's first instruction in the first --mode (in identify mode
without one). --cpu-trace FILE writes every instruction of the module's calls; PLACE for
--cpu-trace-start and --cpu-trace-stop is SEG:OFF, a linear address or +OFF, an offset into
the module's image. --coverage FILE.lst counts what ran over all the calls (give --mode several
times for several modes) and writes the listing NASM made (nasm -l FILE.lst) back annotated:
the count before each instruction line, ##### before those that never ran, and a summary.
Exit status: 0 identified (and in modes 2-5 returned result_ok or result_stop; what mode 1
hands back is ignored, as the program does); 1 result_error, a result that is none of the
three, or it did not identify itself; 2 not a module file (empty, over
65520 bytes, text, an executable, a folder), a bad machine folder or bad usage; 3 the module
faulted, ran past the watchdog or waited for a key that --keys did not give.)";

constexpr const char* kGdbHelp =
    "wait for a debugger (gdb-multiarch) on PORT of 127.0.0.1 or HOST, stopped before the first instruction";
constexpr const char* kModuleGdbHelp =
    "wait for a debugger (gdb-multiarch) on PORT of 127.0.0.1 or HOST, stopped at the module's first instruction";
constexpr const char* kCpuTraceHelp = "write every instruction the processor runs to FILE (below)";
constexpr const char* kModuleTraceHelp = "write every instruction of the module's calls to FILE";
// The start is included and the stop is not: with 1000:0000 as start and 1000:0010 as stop, the
// instruction at 10000h is written and the one at 10010h is not. The app and the module subcommand
// share these texts, and "(below)" points to the footer of each.
constexpr const char* kTraceStartHelp = "the trace begins at the first instruction at PLACE (below)";
constexpr const char* kTraceStopHelp = "the trace ends before the first instruction at PLACE";
constexpr const char* kTraceLimitHelp = "at most LINES lines of trace (default 1000000; 0: no limit)";
constexpr const char* kCoverageHelp =
    "count the instructions the module runs and annotate its NASM listing (nasm -l FILE.lst) with them";

constexpr const char* kDumpDescription =
    "Show a screen dump (written by the script's screen, --screen-out or Ctrl-] s) in this terminal.";

// Descriptions that say "(below)" lean on this text. parse_command_line appends fault_help() to
// it, so the fault list follows the build's own table instead of being typed in here. The default
// folder named near the end has to agree with default_machine_dir, and the list of which options
// apply where with the not_here table that refuses misplaced ones.
constexpr const char* kFooter = R"(
Which options apply where:
  in a terminal    --machine --reboot --no-reboot --watchdog --trace --record --allow-host-paths ARG...
                   and the debugger's --gdb --cpu-trace --cpu-trace-in --cpu-trace-start
                   --cpu-trace-stop --cpu-trace-limit
  headless         the same, and --script FILE (- for standard input) and --screen-out FILE
  kmqt module      FILE --mode --keys --watchdog --machine --allow-host-paths --fault --screen
                   --gdb --cpu-trace --cpu-trace-start --cpu-trace-stop --cpu-trace-limit
                   --coverage (kmqt module --help)
  kmqt dump        FILE --ansi
--machine is optional everywhere; without it the default folder below is used.

Interactive: the PC's 80 x 25 screen in the terminal. A terminal of 80 x 24 shows 24 of the
rows, following the cursor, with an arrow at the edge of the hidden row; a smaller one gets a
message until it is resized. 16-colour terminals show the PC's colours; 8-colour ones
(TERM=xterm, screen, the Linux console) show the bright ones bold; with NO_COLOR set, or on a
terminal without colours, only bold and reverse video. TERM=dumb is refused. While a module
runs, the row below the screen (or, without one, the terminal's title) says which test, the
mode, the pass of how many and the counts. The clock follows the host's clock. Alt with a
letter, sent as Esc and the letter, is one key. Keys a terminal cannot send go through the
prefix Ctrl-]:
  Ctrl-] q   power off and quit (works even while a module hangs)
  Ctrl-] b   Ctrl-Break
  Ctrl-] a   Alt pressed and released alone
  Ctrl-] r   Ctrl-Alt-Del
  Ctrl-] ]   Ctrl-] itself
  Ctrl-] s   write the screen to screen-N.txt in the machine folder (a screen dump)
  Ctrl-] p   write the screen to screen-N.png in the machine folder (a picture)
  Ctrl-] f   set a fault now (a prompt lists them with their values; NAME VALUE, Enter)
  Ctrl-] +   a faster processor clock (1 to 800 MHz; also Ctrl-] =)
  Ctrl-] -   a slower processor clock
  Ctrl-] z   pause the machine, its clock too, until Ctrl-] z again
  Ctrl-] h   keep these keys on the help line until one is chosen (other keys are typed)
Faults set and clocks chosen so stay across resets of the run. --record FILE.cast records the
session (the screen and the line below it, 80 x 26) in asciicast v2: asciinema play FILE.cast.
Output of the debug port E9h goes to --trace FILE; without it to standard error when that is
not the terminal, else to debug.log in the machine folder. Headless: --trace FILE, else
standard error.

Headless (--script FILE): the clock is virtual and starts at the profile's [clock] start, so
a script gives the same screens on every run. One command a line; a line whose first
non-blank character is # is a comment. One blank separates a command from its argument,
which runs to the end of the line (trailing blanks dropped).
  keys TEXT             type TEXT, each key when the machine next waits for a key with an
                        empty keyboard buffer; the script goes on once the program waits again
  typeahead TEXT        put up to 15 keys into the BIOS keyboard buffer now
  wait TEXT             run until TEXT shows on the screen (at most 60 virtual seconds)
  wait-at ROW COL TEXT  run until TEXT shows at row ROW (0-24), column COL (0-79)
  screen FILE           write the screen to FILE (relative to the working folder, no ..,
                        through no link) once the program has stopped drawing and waits
  picture FILE          the same as a PNG picture (640 x 400, Unifont's glyphs)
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

At power-on the machine shows the AT's power-on screen: the memory count, then the errors
the power-on test found (161-164 for the CMOS memory, 1780-1782 for the fixed disks); after
an error it waits for F1, as the AT does (a script types <F1>). The restart the setup editor
asks for after a save starts the machine again, and its power-on test judges what was saved;
any other machine reset (choice 9, Ctrl-Alt-Del) ends the run. --reboot starts the machine
again after every reset, --no-reboot after none. Commands of the script that a reset leaves
unrun are named, and the exit status is 1 when a wait or a screen was among them.

Debugging: --gdb [HOST:]PORT waits for gdb-multiarch on PORT (127.0.0.1 unless HOST is given;
0 takes a free port; standard error says which) and stops before the first instruction the
processor runs. In gdb: set architecture i8086, then target remote HOST:PORT. Addresses are
linear (segment x 16 + offset) everywhere: break *0x12340 stops whatever segment:offset reaches
it. One debugger at a time; after it detaches another may attach. monitor help lists the
stub's own commands (the screen, the chips' registers, faults). --cpu-trace FILE writes one
line per instruction: CS:IP, the bytes, the disassembly, the registers it changed; interrupts,
exceptions and host calls marked. PLACE is SEG:OFF or a linear address in hexadecimal (12345h).

Screen dump (screen, --screen-out): 25 lines of 80 characters (code page 437 as UTF-8),
a line --, 25 lines of 160 upper-case hexadecimal digits (the attribute of each cell),
then the line cursor ROW COL.

Exit status: 0 the run ended (script end, power-off, machine reset); 1 a wait failed, or a
reset left a wait or screen of the script unrun; 2 bad usage, a bad script or a bad machine
folder, or the CMOS memory could not be saved; 3 the virtual machine faulted (processor
shutdown, a module past the watchdog).

Machine folder (default: $XDG_DATA_HOME/kmqt/machine, else ~/.local/share/kmqt/machine;
made from the built-in template when absent or empty): machine.toml (the profile),
cmos.bin (the 64 bytes of CMOS memory), clock-offset, a folder per drive (A holds the
bundled modules), printer.txt, screen-N.txt and screen-N.png, run.lock. Paths in machine.toml stay inside the folder unless
--allow-host-paths is given. Headless runs keep cmos.bin but never the clock offset. One run
at a time uses a folder: another is refused (exit 2); kmqt module --machine only reads it.)";

// One fault a row: its name, then its values and effect wrapped under one another, as the
// rows above (and as help2man takes them for the manual page).
std::string fault_help() {
    // The text of a fault starts at column 22 and rows wrap at 92 characters, which leaves 92 - 22
    // = 70 for the text on a row.
    constexpr size_t kTextCol = 22, kWidth = 92;
    std::string s = "\n\nFaults (machine.toml [faults] NAME = VALUE, or the script's fault NAME VALUE):";
    if (config::fault_table().empty()) return s + " none in this build.\n";
    for (const config::FaultInfo& f : config::fault_table()) {
        std::string line = "  " + std::string(f.name);
        // Pads the name up to the text column, but with no fewer than two blanks. A 10-letter name
        // makes 12 characters with its indent and gets 10 blanks to reach 22; a 20-letter name
        // makes 22 and gets two, so its first row has only 92 - 24 = 68 characters of room.
        line.append(line.size() + 2 <= kTextCol ? kTextCol - line.size() : 2, ' ');
        const std::string text = std::string(f.values) + ": " + f.effect;
        size_t at = 0;
        while (at < text.size()) {
            const size_t room = kWidth - line.size();
            size_t end = text.size();
            if (end - at > room) {
                // The search begins at at + room, one past the last character that fits, so a word
                // ending exactly at the edge stays on this row. When no blank lies beyond at, the
                // word is longer than the row and is cut at the edge, which also keeps the loop
                // moving forward.
                end = text.rfind(' ', at + room);
                if (end == std::string::npos || end <= at) end = std::min(text.size(), at + room);
            }
            s += "\n" + line + text.substr(at, end - at);
            // Skips the blanks at the break so that the next row begins with a word; npos means
            // the text is used up. From the second row on, 22 blanks stand in place of the name.
            at = text.find_first_not_of(' ', end);
            if (at == std::string::npos) break;
            line.assign(kTextCol, ' ');
        }
    }
    return s + "\n";
}

}  // namespace

// Uses XDG_DATA_HOME first and falls back to .local/share under HOME. An XDG_DATA_HOME that is
// empty or relative is passed over, as the XDG base directory rules ask. The result is an empty
// path when neither variable gives a folder, and parse_command_line turns that into an error. The
// folder is only named here, not created or looked at.
std::filesystem::path default_machine_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / "kmqt" / "machine";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / "kmqt" / "machine";
    return {};
}

// Declares the options, parses, refuses misplaced ones, then fills one of three results: a dump, a
// module call or a run of the program. CLI11 keeps references to the variables bound here, so each
// must live until app.parse has returned; Options gets copies. No file or folder named on the
// command line is opened, so a name is checked for being empty but not for existing.
Parsed parse_command_line(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CLI::App app{kDescription, "kmqt"};
    app.footer(std::string(kFooter) + fault_help());
    app.get_formatter()->column_width(26);
    app.set_version_flag("--version", version_text(), "print kmqt's version and build, then exit");

    Options o;
    std::string machine, script, screen_out, trace, record;
    // 0 is also a setting the user can give, meaning never, so the code below asks
    // watchdog_opt->count() and does not compare this value.
    double watchdog = 0;
    CLI::Option* machine_opt = app.add_option("--machine", machine, "the machine folder")->type_name("DIR");
    CLI::Option* script_opt =
        app.add_option("--script", script, "run headless, playing FILE (-: standard input)")->type_name("FILE");
    CLI::Option* screen_out_opt =
        app.add_option("--screen-out", screen_out, "write the final screen to FILE, however the run ends")
            ->type_name("FILE");
    bool reboot_always = false, reboot_never = false;
    CLI::Option* reboot_opt =
        app.add_flag("--reboot", reboot_always,
                     "every machine reset starts the machine and the program again (default: only "
                     "the restart the setup editor asks for after a save)");
    // excludes makes CLI11 reject a command line with both flags as bad usage, so after a
    // successful parse at most one of the two booleans is true.
    CLI::Option* no_reboot_opt =
        app.add_flag("--no-reboot", reboot_never, "every machine reset ends the run, the setup editor's restart too")
            ->excludes(reboot_opt);
    const char* watchdog_help =
        "stop the run (exit 3) when a module runs this long in busy machine time; "
        "0: never. Default: 60 headless and for kmqt module, off interactively";
    CLI::Option* watchdog_opt = app.add_option("--watchdog", watchdog, watchdog_help)->type_name("SECONDS");
    CLI::Option* trace_opt =
        app.add_option("--trace", trace, "append the debug port's output (E9h) to FILE")->type_name("FILE");
    CLI::Option* record_opt =
        app.add_option("--record", record, "record the session in FILE.cast (asciicast v2: asciinema play FILE.cast)")
            ->type_name("FILE");
    CLI::Option* host_paths_opt = app.add_flag("--allow-host-paths", o.allow_host_paths,
                                               "let machine.toml name folders and files outside the machine folder");
    // A name without dashes makes this a positional option, and the vector collects the words left
    // over: kmqt d x gives o.args = {d, x}. The parser writes straight into o, so nothing is
    // copied later.
    CLI::Option* args_opt = app.add_option("ARG", o.args, kArgsHelp);
    DebugOptions debug;
    CLI::Option* gdb_opt = app.add_option("--gdb", debug.gdb, kGdbHelp)->type_name("[HOST:]PORT");
    CLI::Option* cpu_trace_opt = app.add_option("--cpu-trace", debug.cpu_trace, kCpuTraceHelp)->type_name("FILE");
    std::string trace_in = "all";
    // IsMember turns any other word into a usage error, so the later comparison with "modules"
    // needs no third case.
    CLI::Option* trace_in_opt =
        app.add_option("--cpu-trace-in", trace_in, "all (the default) or modules: lines only while a module call runs")
            ->check(CLI::IsMember({"all", "modules"}))
            ->type_name("WHAT");
    CLI::Option* trace_start_opt =
        app.add_option("--cpu-trace-start", debug.trace_start, kTraceStartHelp)->type_name("PLACE");
    CLI::Option* trace_stop_opt =
        app.add_option("--cpu-trace-stop", debug.trace_stop, kTraceStopHelp)->type_name("PLACE");
    CLI::Option* trace_limit_opt =
        app.add_option("--cpu-trace-limit", debug.trace_limit, kTraceLimitHelp)->type_name("LINES");

    ModuleCommand module;
    std::vector<int> modes;
    double module_watchdog = 0;
    std::string module_machine, keys;
    // The subcommand repeats several of the app's options, --machine, --watchdog and --gdb among
    // them, bound to variables of their own. What stands before the word module lands in the app's
    // variables and what stands after it in these. Keeping the two apart is what lets the merge
    // after the parse give the later one precedence.
    CLI::App* sub = app.add_subcommand("module", kModuleDescription);
    sub->add_option("FILE", module.file, "the module file (a flat binary)")->required()->type_name("FILE");
    // A vector option otherwise swallows the words that follow its value: in --mode 2 test.bin the
    // file name would be read as a second mode. allow_extra_args(false) limits each --mode to one
    // value, and take_all keeps the repeats, so --mode 2 --mode 4 gives {2, 4} in that order.
    CLI::Option* mode_opt =
        sub->add_option("--mode", modes, "run it once in this mode after identifying it (1-5, below); again for more")
            ->check(CLI::Range(1, 5))
            ->type_name("N")
            ->allow_extra_args(false)
            ->take_all();
    CLI::Option* keys_opt =
        sub->add_option("--keys", keys, "keys to type when the module waits for one (1<Enter>, <Esc>)")
            ->type_name("TEXT");
    CLI::Option* module_watchdog_opt =
        sub->add_option("--watchdog", module_watchdog, watchdog_help)->type_name("SECONDS");
    CLI::Option* module_machine_opt =
        sub->add_option("--machine", module_machine, "take the machine's profile, faults and CMOS memory from DIR")
            ->type_name("DIR");
    sub->add_flag("--allow-host-paths", module.allow_host_paths, "let that machine.toml name host paths");
    std::vector<std::string> faults;
    // Takes one value at a time for the same reason as --mode. The parser only collects the texts;
    // they are split at the equals sign after the parse.
    sub->add_option("--fault", faults, "inject a fault at power-on (NAME=VALUE, as in machine.toml; again for more)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->take_all();
    sub->add_option("--screen", module.screen, "write the screen as the module left it to FILE (a screen dump)")
        ->type_name("FILE");
    DebugOptions module_debug;
    CLI::Option* module_gdb_opt = sub->add_option("--gdb", module_debug.gdb, kModuleGdbHelp)->type_name("[HOST:]PORT");
    CLI::Option* module_trace_opt =
        sub->add_option("--cpu-trace", module_debug.cpu_trace, kModuleTraceHelp)->type_name("FILE");
    CLI::Option* module_start_opt =
        sub->add_option("--cpu-trace-start", module_debug.trace_start, kTraceStartHelp)->type_name("PLACE");
    CLI::Option* module_stop_opt =
        sub->add_option("--cpu-trace-stop", module_debug.trace_stop, kTraceStopHelp)->type_name("PLACE");
    CLI::Option* module_limit_opt =
        sub->add_option("--cpu-trace-limit", module_debug.trace_limit, kTraceLimitHelp)->type_name("LINES");
    sub->add_option("--coverage", module_debug.coverage, kCoverageHelp)->type_name("FILE.lst");
    sub->footer(kModuleFooter);

    DumpCommand dump;
    // dump repeats none of the app's options, so there is nothing to merge for it, and the app's
    // own options in front of it are refused further down.
    CLI::App* dump_sub = app.add_subcommand("dump", kDumpDescription);
    dump_sub->add_option("FILE", dump.file, "the screen dump (-: standard input)")->required()->type_name("FILE");
    dump_sub->add_flag("--ansi", dump.ansi, "in the PC's colours, as ANSI escape sequences (else the text only)");

    try {
        // --help and --version also leave app.parse as exceptions, and their classes derive from
        // ParseError. Their handlers therefore have to come before the one for ParseError; behind
        // it, a request for help would be reported as an error with status 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();  // a subcommand's help, when one was named, titled "kmqt module"
        return {std::nullopt, 0};
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion&) {
        out << version_text();
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        // The help that has the option the user got wrong: a subcommand's own, once it was named.
        const char* help = sub->parsed()        ? "kmqt module --help"
                           : dump_sub->parsed() ? "kmqt dump --help"
                                                : "kmqt --help";
        // CLI11's message can quote words from the command line, so it goes through pc::printable
        // before it is written out.
        err << "kmqt: " << pc::printable(e.what()) << "\nRun " << help << " for the options.\n";
        return {std::nullopt, 2};
    }

    // Serves both --watchdog options and writes the complaint itself, so a caller only has to
    // return status 2. Both ends are allowed: 0 and 86400 (one day) pass, 86401 does not. A NaN
    // fails both comparisons and is refused as well.
    auto check_watchdog = [&](double seconds) {
        if (seconds >= 0 && seconds <= 86400) return true;
        err << "kmqt: --watchdog " << seconds << ": give seconds from 0 (never) to 86400\n";
        return false;
    };
    // Runs before the subcommands are looked at, so a bad value in front of module is refused even
    // when module has a good one of its own: kmqt --watchdog 90000 module --watchdog 5 FILE ends
    // with status 2.
    if (watchdog_opt->count() && !check_watchdog(watchdog)) return {std::nullopt, 2};

    // Options of a run given before `module` or `dump` would be silently lost: refuse them.
    if (sub->parsed() || dump_sub->parsed()) {
        const bool is_module = sub->parsed();
        // These have no meaning for either subcommand. --cpu-trace-in is among them because the
        // module command's trace is limited to module calls anyway, as Debugging::trace_gate
        // shows. A new option of the app belongs in this table or in the group for dump below, or
        // the merge for module must take it over.
        std::vector<std::pair<CLI::Option*, const char*>> not_here = {
            {script_opt, "--script"},         {screen_out_opt, "--screen-out"},
            {reboot_opt, "--reboot"},         {no_reboot_opt, "--no-reboot"},
            {trace_opt, "--trace"},           {record_opt, "--record"},
            {trace_in_opt, "--cpu-trace-in"}, {args_opt, "ARG"}};
        // module accepts these in front of its name and merges them further down. dump has no
        // counterpart for them, so kmqt --machine DIR dump FILE stops here with status 2.
        if (!is_module) {
            not_here.push_back({gdb_opt, "--gdb"});
            not_here.push_back({cpu_trace_opt, "--cpu-trace"});
            not_here.push_back({trace_start_opt, "--cpu-trace-start"});
            not_here.push_back({trace_stop_opt, "--cpu-trace-stop"});
            not_here.push_back({trace_limit_opt, "--cpu-trace-limit"});
            not_here.push_back({machine_opt, "--machine"});
            not_here.push_back({watchdog_opt, "--watchdog"});
            not_here.push_back({host_paths_opt, "--allow-host-paths"});
        }
        for (const auto& [opt, name] : not_here) {
            // count() is 0 for an option that merely holds its default, so --cpu-trace-in with its
            // preset "all" is not mistaken for one the user gave. The first hit in table order
            // returns, so only one option is named even when several are misplaced.
            if (!opt->count()) continue;
            err << "kmqt: " << name << " does not apply to kmqt " << (is_module ? "module" : "dump") << "; run kmqt "
                << (is_module ? "module" : "dump") << " --help for its options\n";
            return {std::nullopt, 2};
        }
    }
    // Returns before the machine folder is worked out, so kmqt dump works even where neither
    // XDG_DATA_HOME nor HOME is set.
    if (dump_sub->parsed()) {
        o.dump = dump;
        return {o, 0};
    }
    if (sub->parsed()) {
        if (mode_opt->count()) module.modes = modes;
        for (const std::string& f : faults) {
            // Splits at the first equals sign, so a value may contain more of them: a=b=c gives
            // the name a and the value b=c. A text without one, or with nothing before it, is
            // refused; a= passes with an empty value. Whether the name exists in the fault table
            // is not checked here.
            const size_t eq = f.find('=');
            if (eq == std::string::npos || eq == 0) {
                err << "kmqt: --fault " << f << ": give NAME=VALUE (kmqt --help lists the faults)\n";
                return {std::nullopt, 2};
            }
            module.faults.emplace_back(f.substr(0, eq), f.substr(eq + 1));
        }
        // Options before `module` that it has are used, its own win.
        module.debug = module_debug;
        // Each setting is merged separately, so --gdb may come from in front of module and
        // --cpu-trace from behind it in the same command. With --cpu-trace one module --cpu-trace
        // two FILE, the trace goes to two.
        if (!module_gdb_opt->count() && gdb_opt->count()) module.debug.gdb = debug.gdb;
        if (!module_trace_opt->count() && cpu_trace_opt->count()) module.debug.cpu_trace = debug.cpu_trace;
        if (!module_start_opt->count() && trace_start_opt->count()) module.debug.trace_start = debug.trace_start;
        if (!module_stop_opt->count() && trace_stop_opt->count()) module.debug.trace_stop = debug.trace_stop;
        // 0 is a valid limit, meaning none, so only the counts can tell whether a side gave a
        // value. With neither given, the default in module_debug stays.
        if (!module_limit_opt->count() && trace_limit_opt->count()) module.debug.trace_limit = debug.trace_limit;
        if (keys_opt->count()) module.keys = keys;
        if (module_machine_opt->count())
            module.machine_dir = module_machine;
        else if (machine_opt->count())
            module.machine_dir = machine;
        // An empty folder name would otherwise look the same as no --machine at all, which runs
        // the module on the template's machine. The test looks at the merged value, so --machine
        // DIR module --machine "" FILE is refused too: the subcommand's empty name has won by
        // then.
        if ((module_machine_opt->count() || machine_opt->count()) && module.machine_dir.empty()) {
            err << "kmqt: --machine needs a folder\n";
            return {std::nullopt, 2};
        }
        // The flag can only switch the permission on, so giving it on either side of the word
        // module is enough.
        module.allow_host_paths = module.allow_host_paths || o.allow_host_paths;
        // Only the subcommand's value still needs its range check, as the app's passed it right
        // after the parse. With neither given, watchdog_s is left alone, so that the default for
        // this kind of run can apply.
        if (module_watchdog_opt->count()) {
            if (!check_watchdog(module_watchdog)) return {std::nullopt, 2};
            module.watchdog_s = module_watchdog;
        } else if (watchdog_opt->count()) {
            module.watchdog_s = watchdog;
        }
        o.module = module;
        return {o, 0};
    }
    // Recorded apart from the path, because o.machine is filled in either case and no longer shows
    // whether the user chose the folder.
    o.machine_given = machine_opt->count() > 0;
    if (o.machine_given && machine.empty()) {
        err << "kmqt: --machine needs a folder\n";
        return {std::nullopt, 2};
    }
    o.machine = o.machine_given ? std::filesystem::path(machine) : default_machine_dir();
    // Only default_machine_dir can lead here with an empty path, since an empty --machine has
    // already been refused.
    if (o.machine.empty()) {
        err << "kmqt: neither XDG_DATA_HOME nor HOME names a folder for the machine; give --machine DIR\n";
        return {std::nullopt, 2};
    }
    // o.script is copied below whether or not the option was given, so an empty name would pass
    // for no script and start an interactive run. --record is checked in the same way for the same
    // reason.
    if (script_opt->count() && script.empty()) {
        err << "kmqt: --script needs a file (- for standard input)\n";
        return {std::nullopt, 2};
    }
    // With neither flag, o.reboot keeps its default, which the help describes as restarting only
    // after a save in the setup editor.
    if (reboot_always) o.reboot = Reboot::Always;
    if (reboot_never) o.reboot = Reboot::Never;
    debug.trace_modules_only = trace_in == "modules";
    o.debug = debug;
    o.script = script;
    o.screen_out = screen_out;
    o.trace = trace;
    if (record_opt->count() && record.empty()) {
        err << "kmqt: --record needs a file\n";
        return {std::nullopt, 2};
    }
    o.record = record;
    // Set only when given, because the default depends on the kind of run: the help promises 60
    // seconds headless and none interactively.
    if (watchdog_opt->count()) o.watchdog_s = watchdog;
    // Lets later code tell an argument list from the command line, which replaces the one in the
    // profile, from an o.args that is empty because none was given.
    o.args_given = args_opt->count() > 0;
    return {o, 0};
}

}  // namespace kmqt::app
