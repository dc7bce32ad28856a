// A run of the program: the machine folder and the front end, the boot, the program, and how
// each way a run can end becomes an exit status.
#include "app/run.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "app/arg_vector.h"
#include "app/debugging.h"
#include "app/say.h"
#include "app/template_files.h"
#include "app/trace_sink.h"
#include "platform/bios/display.h"
#include "platform/boot/boot.h"
#include "platform/config/machine_folder.h"
#include "platform/debug/session.h"
#include "platform/frontend/cast_recording.h"
#include "platform/frontend/screen_dump.h"
#include "platform/frontend/script_runner.h"
#include "platform/frontend/terminal.h"
#include "platform/frontend/terminal_guard.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"
#include "runs/run_status.h"
#include "shell/shell.h"

namespace kmqt::app {

namespace {

namespace fs = std::filesystem;

// Sixty seconds of busy machine time, the limit for a headless run that names none; an interactive
// run without one gets 0, which is off.
constexpr uint64_t kHeadlessWatchdogNs = 60'000'000'000ull;

struct Outcome {
    int status = 0;
    std::string message;   // for standard error, once the terminal is back
    bool restart = false;  // a reset that starts the machine again
    bool warm = false;     // that reset was a warm one
    bool reset = false;    // a reset that ended the run
    std::optional<pc::Screen> screen;
};

// Called from inside the handlers of power_on_once, where an exception would escape and skip the
// power-off. Empty means that run() writes no screen file.
std::optional<pc::Screen> last_screen(pc::Machine& m) {
    try {
        return bios::read_screen(m);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool starts_again(const pc::MachineStop& reset, Reboot reboot) {
    switch (reboot) {
        case Reboot::Always: return true;
        case Reboot::Never: return false;
        case Reboot::Cold: return !reset.warm;
    }
    return false;
}

// Who shows the run's status line (the terminal, a recording) gets it once the program has
// started, and loses it with the machine.
using ShowStatus = std::function<void(frontend::StatusSource)>;

// One power-on of the machine, to the end of the run or a reset. `warm`: it starts again after
// a warm reset.
Outcome power_on_once(const pc::Profile& profile, pc::NvramStore& nvram, pc::FrontEnd& front, TraceSink& trace,
                      bool headless, uint64_t watchdog_ns, Reboot reboot, bool warm, const ShowStatus& show_status,
                      Debugging* debugging, bool first) {
    pc::Machine m{profile, nvram, headless ? pc::TimeMode::Virtual : pc::TimeMode::Host};
    Outcome out;
    struct StatusLine {
        const ShowStatus& show;
        ~StatusLine() { show(nullptr); }
    } status{show_status};
    // The debugger goes on before anything runs; it holds before the first instruction of the
    // first power-on.
    struct Attached {
        Debugging* d;
        ~Attached() {
            if (d) d->detach();
        }
    } attached{debugging};
    if (debugging) {
        debugging->attach(m);
        if (first) debugging->hold_now();
    }
    try {
        boot::Options options;
        options.time = m.config().time;
        options.front = &front;
        options.watchdog_ns = watchdog_ns;
        options.debug_sink = [&trace](uint8_t b) { trace.put(b); };
        options.power_on_screen = true;
        options.warm_start = warm;
        ArgVector args(boot::start(m, profile, options));
        if (debugging && debugging->session()->stub()) debug::catch_int3(m, nullptr);
        // The program's data segment is set up: its progress notes can be read from here on.
        show_status(run_status_line);
        shell_main(args.argc(), args.argv());
        throw pc::MachineStop(pc::MachineStop::Kind::Fault, "the program returned to DOS");
    } catch (const pc::MachineStop& stop) {
        out.screen = last_screen(m);
        if (stop.kind == pc::MachineStop::Kind::Reset && starts_again(stop, reboot)) {
            out.restart = true;
            out.warm = stop.warm;
        } else {
            out.reset = stop.kind == pc::MachineStop::Kind::Reset;
            out.status = stop.exit_status();
            if (stop.kind == pc::MachineStop::Kind::WaitFailed || stop.kind == pc::MachineStop::Kind::Fault)
                out.message = stop.what();
        }
    } catch (const pc::GuestFault& f) {
        out.screen = last_screen(m);
        char where[32];
        std::snprintf(where, sizeof where, "%04X:%04X", f.cs, f.ip);
        out.status = 3;
        out.message = std::string("the virtual machine stopped at ") + where + ": " + f.what();
    } catch (const config::ProfileError& e) {
        out.screen = last_screen(m);
        out.status = 2;
        out.message = e.what();
    } catch (const frontend::ScriptError& e) {
        out.screen = last_screen(m);
        out.status = 2;
        out.message = e.what();
    } catch (const std::exception& e) {
        out.screen = last_screen(m);
        out.status = 3;
        out.message = std::string("internal error: ") + e.what();
    }
    // The chip saves a CMOS change a moment later; the run may end first. A change that the
    // folder cannot keep must not be lost without a word.
    try {
        boot::power_off(m);
    } catch (const std::exception& e) {
        out.restart = false;
        if (out.status == 0) out.status = 2;
        out.message += (out.message.empty() ? "" : "\nkmqt: ") +
                       std::string("the last change of the CMOS memory was not saved: ") + e.what();
    }
    m.front = nullptr;
    pc::set_current(nullptr);
    return out;
}

}  // namespace

int run(const Options& o) {
    const bool headless = !o.script.empty();
    if (!headless && (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))) {
        say("standard input and output are not a terminal: run kmqt in a terminal, or headless with --script FILE");
        return 2;
    }

    config::ProfileOptions popts;
    popts.allow_host_paths = o.allow_host_paths;
    pc::Profile profile;
    std::unique_ptr<config::FolderNvram> nvram;
    std::optional<config::FolderLock> lock;  // held to the end of the run
    try {
        if (config::ensure_machine_folder(o.machine, template_files(), popts) && !headless)
            say("made a new machine folder " + o.machine.string());
        lock.emplace(o.machine);
        profile = config::load_profile(o.machine, popts);
        if (o.args_given) {
            config::check_program_args(o.args);
            profile.program_args = o.args;
        }
        nvram = std::make_unique<config::FolderNvram>(o.machine, !headless);
    } catch (const config::ProfileError& e) {
        say(e.what());
        return 2;
    } catch (const std::exception& e) {
        say(o.machine.string() + ": " + e.what());
        return 2;
    }

    std::optional<frontend::ScriptRunner> runner;
    std::unique_ptr<frontend::Terminal> terminal;
    try {
        if (headless)
            runner.emplace(frontend::load_script(o.script), frontend::RunnerIo::machine(), fs::current_path(),
                           std::cerr);
    } catch (const frontend::ScriptError& e) {
        say(e.what());
        return 2;
    }
    TraceSink trace(trace_file(o.trace, headless, o.machine), !o.trace.empty());
    if (!o.trace.empty() && !trace.open()) {
        say(trace.problem());
        return 2;
    }

    // The debugger's parts, and the debugger itself, before the terminal takes the screen.
    std::unique_ptr<Debugging> debugging;
    try {
        if (o.debug.any()) debugging = std::make_unique<Debugging>(o.debug, false);
        if (debugging) debugging->wait_for_debugger();
    } catch (const DebugSetupError& e) {
        say(e.what());
        return 2;
    }

    try {
        if (!headless) terminal = std::make_unique<frontend::Terminal>(o.machine);
    } catch (const frontend::TerminalError& e) {
        say(e.what());
        return 2;
    }
    pc::FrontEnd* front = headless ? static_cast<pc::FrontEnd*>(&*runner) : terminal.get();
    std::unique_ptr<frontend::CastRecording> recording;
    if (!o.record.empty()) {
        try {
            recording = std::make_unique<frontend::CastRecording>(*front, o.record, !headless);
        } catch (const std::exception& e) {
            if (terminal) terminal->end();
            std::cerr << "kmqt: " << e.what() << "\n";
            return 2;
        }
        front = recording.get();
    }
    const ShowStatus show_status = [&](frontend::StatusSource source) {
        if (terminal) terminal->set_status_source(source);
        if (recording) recording->set_status_source(source);
    };
    const uint64_t watchdog_ns = o.watchdog_s ? static_cast<uint64_t>(*o.watchdog_s * 1e9)
                                 : headless   ? kHeadlessWatchdogNs
                                              : 0;

    Outcome out;
    for (bool first = true;; first = false) {
        // Faults set from the terminal stay set across a reset, as the devices' states would.
        const pc::Profile now = terminal ? terminal->faults_set().over(profile) : profile;
        out = power_on_once(now, *nvram, *front, trace, headless, watchdog_ns, o.reboot, out.warm, show_status,
                            debugging.get(), first);
        if (!out.restart) break;
        if (runner) runner->machine_restarted();
    }
    if (terminal) terminal->end();
    trace.flush();
    if (recording) {
        recording->finish();
        if (!recording->problem().empty()) {
            std::cerr << "kmqt: " << recording->problem() << "\n";
            if (out.status == 0) out.status = 2;
        }
    }

    if (!o.screen_out.empty() && out.screen) {
        try {
            frontend::write_screen_file(o.screen_out, *out.screen);
        } catch (const std::exception& e) {
            say(e.what());
            if (out.status == 0) out.status = 2;
        }
    }
    if (runner && out.reset) {
        // A reset that ends the run ends the rest of the script with it.
        const frontend::ScriptRunner::Unrun left = runner->unrun();
        if (left.commands) {
            const std::string unrun =
                left.commands == 1
                    ? "the command on line " + std::to_string(left.first_line) + " of the script was not run"
                    : std::to_string(left.commands) + " commands of the script from line " +
                          std::to_string(left.first_line) + " on were not run";
            say("the machine reset; " + unrun + " (give --reboot to go on after a reset)");
            if (left.checks && out.status == 0) out.status = 1;
        }
    }
    if (!out.message.empty()) say(out.message);
    if (!trace.note().empty()) say(trace.note());
    if (!trace.problem().empty()) {
        // The debug port's output was lost: the run did not do all it was asked.
        say(trace.problem());
        if (out.status == 0) out.status = 2;
    }
    if (debugging) debugging->finish(out.status);
    if (!headless) {
        if (int sig = frontend::pending_stop_signal()) frontend::reraise_signal(sig);
    }
    return out.status;
}

}  // namespace kmqt::app
