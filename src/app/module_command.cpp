// `kmqt module FILE [--mode N]... [--keys TEXT]`: the quickest way to check a test module. It
// boots a fresh virtual PC, loads the file with the program's own loader (from a drive of its
// own), identifies it and, when asked, runs it once in each mode, typing the given keys whenever
// it waits for one; with the debugger's parts when asked (debugging.h).
#include "app/module_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/arg_vector.h"
#include "app/debugging.h"
#include "app/say.h"
#include "app/template_files.h"
#include "app/trace_sink.h"
#include "base/call_gate.h"
#include "base/workarea.h"
#include "modules/module_image.h"
#include "platform/bios/display.h"
#include "platform/boot/boot.h"
#include "platform/config/faults.h"
#include "platform/config/machine_folder.h"
#include "platform/debug/session.h"
#include "platform/debug/where.h"
#include "platform/dos/crt.h"
#include "platform/dos/paths.h"
#include "platform/frontend/screen_dump.h"
#include "platform/frontend/script.h"
#include "platform/frontend/terminal_guard.h"
#include "platform/pc/frontend.h"
#include "platform/pc/host_files.h"
#include "platform/pc/host_text.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/nvram_store.h"
#include "platform/pc/profile.h"
#include "platform/pc/stop.h"
#include "shell/startup.h"

namespace kmqt::app {

namespace {

constexpr uint64_t kWatchdogNs = 60'000'000'000ull;

const char* const kModeNames[] = {
    "", "mode_identify", "mode_run", "mode_run_halt", "mode_run_nohalt", "mode_interrogate"};
const char* const kResultNames[] = {"result_ok", "result_error", "result_stop"};

// The keys of --keys, typed one at a time as the module waits for a key with an empty buffer
// (as the script's `keys` does). A module that waits for a key when none is left is stopped.
class Keyboard : public pc::FrontEnd {
public:
    explicit Keyboard(std::vector<frontend::Key> keys) : keys_(std::move(keys)) {}
    // A SIGINT, SIGTERM or SIGHUP ends the run at the next tick or wait, so the command
    // cleans up before it ends as the signal would.
    void poll(pc::Machine&) override { stop_if_asked(); }
    bool idle(pc::Machine& m, uint64_t due, pc::WaitKind why) override {
        stop_if_asked();
        // A poll of the keyboard (due now) is no wait: keys typed then would be flushed unseen.
        if (why != pc::WaitKind::Key || due <= m.now()) return false;
        if (pc::keys_on_the_way(m)) return false;  // the rest of a chord such as Ctrl-Break
        if (next_ < keys_.size() && pc::keyboard_buffer_empty(m)) {
            const frontend::Key& k = keys_[next_++];
            if (k.special)
                pc::press_special(m, *k.special);
            else
                pc::type_key(m, k.code);
            return true;
        }
        throw pc::MachineStop(pc::MachineStop::Kind::Fault,
                              keys_.empty() ? "the module waits for a key; give it keys with --keys"
                                            : "the module waits for a key after the " + std::to_string(keys_.size()) +
                                                  (keys_.size() == 1 ? " key" : " keys") + " of --keys");
    }
    size_t unused() const { return keys_.size() - next_; }

private:
    static void stop_if_asked() {
        if (frontend::pending_stop_signal())
            throw pc::MachineStop(pc::MachineStop::Kind::PowerOff, "stopped by a signal");
    }
    std::vector<frontend::Key> keys_;
    size_t next_ = 0;
};

// "CS:IP" for a report.
std::string at_text(uint16_t cs, uint16_t ip) {
    char at[16];
    std::snprintf(at, sizeof at, "%04X:%04X", cs, ip);
    return at;
}

// Each line of `text` two blanks in, for the lines of a report under its first.
std::string indented(const std::string& text) {
    std::string out = "  ";
    for (char c : text) {
        out.push_back(c);
        if (c == '\n') out += "  ";
    }
    return out;
}

bool g_faulted = false;
void report_to_stderr(const std::string& module, const std::string& why, uint16_t cs, uint16_t ip) {
    say_plain(module + ": stopped at " + at_text(cs, ip) + ": " + why);
    if (const std::optional<pc::Where>& where = crt::last_fault_where())
        say_plain(indented(debug::where_text(pc::current(), *where)));
    g_faulted = true;
}

// Why these bytes cannot be a module, or nullptr when they may be one.
const char* not_a_module(const std::vector<uint8_t>& b) {
    if (b.empty()) return "an empty file, not a test module";
    if (b.size() > kModuleMaxBytes) return nullptr;  // the loader refuses it, with its size
    if (b.size() >= 2 && b[0] == 'M' && b[1] == 'Z')
        return "a DOS program with an MZ header; a test module is a flat image (nasm -f bin)";
    if (b.size() >= 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F')
        return "a host executable, not a 16-bit module image";
    size_t n = std::min<size_t>(b.size(), 256), text = 0;
    for (size_t i = 0; i < n; ++i)
        if ((b[i] >= 0x20 && b[i] < 0x7F) || b[i] == '\n' || b[i] == '\r' || b[i] == '\t') ++text;
    if (text == n) return "text, not machine code; assemble the source with nasm -f bin";
    return nullptr;
}

// A private folder for the module's copy, removed again when the command ends (a signal that
// ends it first ends the run: the folder goes all the same). Its name holds the process id,
// so a command killed outright leaves one the next command removes.
constexpr const char* kDriveFolderStem = "kmqt-module-";

struct DriveFolder {
    std::filesystem::path dir;
    std::string dos_name;  // the copy's name there: the file's own when it is an 8.3 name
    bool make(const std::vector<uint8_t>& bytes, const std::string& host_name) {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / (kDriveFolderStem + std::to_string(::getpid()) + "-XXXXXX"))
                .string();
        if (!::mkdtemp(tmpl.data())) return false;
        dir = tmpl;
        dos_name = dos::dos_name(host_name);
        if (dos_name.empty()) dos_name = "MODULE.KMD";
        std::ofstream out(dir / dos_name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out.flush());
    }
    ~DriveFolder() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// What the gate had to put back after a call, as the module's report says it.
void print_put_back() {
    const std::vector<std::string>& notes = xfer_put_back();
    if (notes.empty()) return;
    std::printf("put back after the call:\n");
    for (const std::string& note : notes) std::printf("  %s\n", note.c_str());
}

// The folders of earlier commands killed before they could remove their own: "kmqt-module-
// PID-XXXXXX", this user's, of a process that is gone. Errors are ignored.
void remove_stale_drive_folders() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return;
    const std::string stem = kDriveFolderStem;
    for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const size_t dash = name.rfind('-');
        if (name.compare(0, stem.size(), stem) != 0 || dash == std::string::npos || dash <= stem.size() ||
            name.size() - dash != 7)
            continue;
        int pid = 0;
        const char* digits_end = name.data() + dash;
        auto [at, err] = std::from_chars(name.data() + stem.size(), digits_end, pid);
        if (err != std::errc{} || at != digits_end) continue;
        struct stat sb {};
        if (::lstat(it->path().c_str(), &sb) == 0 && S_ISDIR(sb.st_mode) && sb.st_uid == ::getuid() &&
            pc::process_gone(pid)) {
            std::error_code e2;
            fs::remove_all(it->path(), e2);
        }
    }
}

// A module's text as lines for the terminal: CR LF as a line end, other control bytes shown.
std::string plain_lines(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return pc::printable(out, true);
}

bool same_screen(const pc::Screen& a, const pc::Screen& b) {
    for (int r = 0; r < pc::Screen::kRows; ++r)
        for (int c = 0; c < pc::Screen::kCols; ++c)
            if (a.cells[r][c].ch != b.cells[r][c].ch || a.cells[r][c].attr != b.cells[r][c].attr) return false;
    return a.text == b.text;
}

// The screen's text without the blanks that end its lines and the empty lines at its end.
std::string screen_text(const pc::Screen& screen) {
    std::string out, line;
    for (char c : frontend::format_ansi(screen, false)) {
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out.append(line).append("\n");
        line.clear();
    }
    while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    return out == "\n" ? "" : out;
}

int run_module(const ModuleCommand& cmd, Debugging* debugging);

}  // namespace

int run_module_command(const ModuleCommand& cmd) {
    frontend::catch_stop_signals();
    remove_stale_drive_folders();
    std::unique_ptr<Debugging> debugging;
    try {
        if (cmd.debug.any()) debugging = std::make_unique<Debugging>(cmd.debug, true);
    } catch (const DebugSetupError& e) {
        say(e.what());
        return 2;
    }
    const int status = run_module(cmd, debugging.get());
    if (debugging) debugging->finish(status);
    // Asked to end by a signal: the drive folder is gone by now; end as the signal would.
    if (const int sig = frontend::pending_stop_signal()) frontend::reraise_signal(sig);
    return status;
}

namespace {

int run_module(const ModuleCommand& cmd, Debugging* debugging) {
    std::vector<uint8_t> bytes;
    try {
        // A folder, a FIFO, a device or a file larger than a module may hold is refused before
        // anything is read.
        const std::string text = pc::read_host_file(cmd.file, kModuleMaxBytes, "test module");
        bytes.assign(text.begin(), text.end());
    } catch (const pc::HostFileError& e) {
        say(e.what());
        return 2;
    }
    if (const char* why = not_a_module(bytes)) {
        say_plain(cmd.file + ": " + why);
        return 2;
    }
    for (int mode : cmd.modes)
        if (mode < 1 || mode > 5) {
            say("--mode must be 1 to 5");
            return 2;
        }
    std::vector<frontend::Key> keys;
    if (cmd.keys) {
        try {
            keys = frontend::parse_keys(*cmd.keys);
        } catch (const frontend::ScriptError& e) {
            say(std::string("--keys: ") + e.what());
            return 2;
        }
    }

    // The machine folder lends its profile and CMOS memory; nothing is written back to it. One
    // that does not exist yet is made from the template, as everywhere.
    pc::Profile profile;
    pc::MemoryNvram nvram;
    nvram.bytes = pc::cmos_defaults(profile);
    if (!cmd.machine_dir.empty()) {
        try {
            config::ProfileOptions popts;
            popts.allow_host_paths = cmd.allow_host_paths;
            if (config::ensure_machine_folder(cmd.machine_dir, template_files(), popts))
                say("made a new machine folder " + cmd.machine_dir);
            profile = config::load_profile(cmd.machine_dir, popts);
            nvram.bytes = config::FolderNvram(cmd.machine_dir, false).load();
        } catch (const config::ProfileError& e) {
            say(e.what());
            return 2;
        }
    }
    // --fault after machine.toml's faults, each tried first on a machine of its own, so a bad
    // one is named as given.
    for (const auto& [fault, value] : cmd.faults) {
        try {
            pc::Machine probe{profile};
            config::apply_fault(probe, fault, value);
        } catch (const config::ProfileError& e) {
            say("--fault " + fault + "=" + value + ": " + e.what());
            return 2;
        }
        profile.faults.emplace_back(fault, value);
    }
    // Nothing goes back to the folder: the printer's output, and what a serial port's device
    // gets, are shown instead of appended, and its drives are lent for reading only. It is not
    // locked either: a run may be using it.
    profile.printer_output.clear();
    const bool serial_device[2] = {!profile.serial_output[0].empty(), !profile.serial_output[1].empty()};
    profile.serial_output = {};
    std::string sent[2];
    profile.drive_read_only = {false, true, true, true};
    Keyboard keyboard(std::move(keys));
    std::string printed;
    std::string name = cmd.file.substr(cmd.file.find_last_of('/') + 1);
    const std::string shown_name = pc::printable(name);  // for standard output; say() shows its own
    // The program's own loader reads the module through DOS: a copy of the file goes into a
    // folder of its own, which becomes drive A of this machine.
    DriveFolder drive;
    if (!drive.make(bytes, name)) {
        say("cannot make a folder for " + name + ": " + std::strerror(errno));
        return 2;
    }
    profile.drives[0] = drive.dir;
    TraceSink trace({}, false);  // the debug port to standard error, bounded
    std::unique_ptr<pc::Machine> machine;
    struct Detach {
        Debugging* d;
        ~Detach() {
            if (d) d->detach();
        }
    } detach{debugging};
    try {
        if (debugging) debugging->wait_for_debugger();
        boot::Options options;
        options.front = &keyboard;
        options.watchdog_ns = cmd.watchdog_s ? static_cast<uint64_t>(*cmd.watchdog_s * 1e9) : kWatchdogNs;
        options.debug_sink = [&trace](uint8_t b) { trace.put(b); };
        boot::Booted booted = boot::start_new(profile, nvram, options);
        machine = std::move(booted.machine);
        pc::Machine& m = *machine;
        if (debugging) debugging->attach(m);
        m.lpt1.set_sink([&printed](uint8_t c) {
            printed.push_back(static_cast<char>(c));
            return true;
        });
        pc::SerialPort* serial[2] = {&m.com1, &m.com2};
        for (int i = 0; i < 2; ++i)
            if (serial_device[i])
                serial[i]->set_sink([&sent, i](uint8_t c) {
                    sent[i].push_back(static_cast<char>(c));
                    return true;
                });
        ArgVector args(booted.argv);
        program_startup(args.argc(), args.argv());
        xfer_set_fault_reporter(report_to_stderr);
        debug::catch_int3(m, [&m, &name](const pc::Where& w) {
            say_plain(name + ": INT 3 at " + at_text(w.r.cs, w.r.ip) + "\n" + indented(debug::where_text(m, w)));
        });

        const std::string dos_path = "A:\\" + drive.dos_name;
        pc::FarPtr path = crt::farmalloc(static_cast<uint32_t>(dos_path.size() + 1));
        m.mem.poke_string(path, dos_path);
        ModuleImage image;
        switch (load_module(path, image)) {
            case ModuleLoad::loaded: break;
            case ModuleLoad::too_large:
                say_plain(name + ": " + std::to_string(image.size) + " bytes; a test module holds at most " +
                          std::to_string(kModuleMaxBytes));
                return 2;
            case ModuleLoad::no_file:
            case ModuleLoad::not_read: say_plain(name + ": the loader could not read the file"); return 2;
            case ModuleLoad::no_memory:
                say_plain(name + ": not enough memory for " + std::to_string(image.size) + " bytes");
                return 3;
        }
        const uint32_t entry = image.image.lin();
        if (debugging) {
            debugging->module_loaded(entry, bytes);
            if (cmd.modes.empty()) debugging->hold_at(entry);  // else at the first mode's call
        }
        const pc::Screen screen_before = bios::read_screen(m);

        const uint16_t own = wa::slot_offset(0), free_slot = wa::slot_offset(1);
        int testnum = identify_module(image, own, name);
        if (g_faulted) return 3;
        if (testnum == 0) {
            std::printf("%s: did not identify itself (test number left 0): not registered\n", shown_name.c_str());
            return 1;
        }
        const std::string desc = pc::printable(m.mem.peek_string(wa::at(own + wa::rec::testdesc), 61));
        std::printf("%s: test %d, \"%s\"\n", shown_name.c_str(), testnum, desc.c_str());
        print_put_back();

        int status = 0;
        for (size_t i = 0; i < cmd.modes.size(); ++i) {
            const int mode = cmd.modes[i];
            if (debugging && i == 0) debugging->hold_at(entry);
            wa::put8(wa::msgbuf.offset, 0);
            wa::put16(wa::msglen.offset, 0);
            uint16_t result = xfer(image.image.off, image.image.seg, free_slot, static_cast<uint16_t>(mode));
            if (g_faulted) return 3;
            // The program ignores what a module hands back from identifying itself.
            const bool ignored = mode == mode_identify;
            std::printf("mode %d (%s): result %u", mode, kModeNames[mode], result);
            if (ignored)
                std::printf(" (ignored in mode_identify)");
            else if (result < 3)
                std::printf(" (%s)", kResultNames[result]);
            else
                std::printf(" (none of result_ok, result_error, result_stop; the program counts it as result_ok)");
            std::printf("\n");
            std::string text = m.mem.peek_string(wa::at(wa::msgbuf.offset), wa::kMsgMax);
            if (!text.empty())
                std::printf("message:\n%s%s", plain_lines(text).c_str(), text.back() == '\n' ? "" : "\n");
            if (!printed.empty())
                std::printf("printed:\n%s%s", plain_lines(printed).c_str(), printed.back() == '\n' ? "" : "\n");
            printed.clear();
            for (std::string& on : sent) {
                if (!on.empty())
                    std::printf("sent on com%d:\n%s%s", static_cast<int>(&on - sent) + 1, plain_lines(on).c_str(),
                                on.back() == '\n' ? "" : "\n");
                on.clear();
            }
            print_put_back();
            // A result outside the contract is a fault of the module, even if the program forgives it.
            if (!(ignored || result == result_ok || result == result_stop)) status = 1;
        }
        // The screen as the module left it, when it changed it.
        const pc::Screen screen_after = bios::read_screen(m);
        if (!same_screen(screen_before, screen_after)) std::printf("screen:\n%s", screen_text(screen_after).c_str());
        if (!cmd.screen.empty()) frontend::write_screen_file(cmd.screen, screen_after);
        if (keyboard.unused())
            say(std::to_string(keyboard.unused()) + " of the keys of --keys " +
                (keyboard.unused() == 1 ? "was" : "were") + " not asked for");
        if (debugging) {
            std::string modes = "identify";
            for (int mode : cmd.modes) modes += ", " + std::to_string(mode);
            const std::string said = debugging->write_coverage(name + ", modes " + modes);
            if (!said.empty()) std::printf("%s\n", said.c_str());
        }
        return status;
    } catch (const config::ProfileError& e) {
        say(e.what());
        return 2;
    } catch (const DebugSetupError& e) {
        say(e.what());
        return 2;
    } catch (const pc::MachineStop& stop) {
        if (!frontend::pending_stop_signal()) {
            say_plain(name + ": " + stop.what());
            if (stop.where && machine) say_plain(indented(debug::where_text(*machine, *stop.where)));
        }
        return 3;
    } catch (const pc::GuestFault& fault) {
        say_plain(name + ": stopped at " + at_text(fault.cs, fault.ip) + ": " + fault.what());
        if (fault.where && machine) say_plain(indented(debug::where_text(*machine, *fault.where)));
        return 3;
    } catch (const std::runtime_error& e) {  // a screen dump that could not be written
        say(e.what());
        return 2;
    }
}

}  // namespace

}  // namespace kmqt::app
