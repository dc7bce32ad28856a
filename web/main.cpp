// The web page's program: the machine folder in the page's memory, made from the built-in
// template; CMOS memory and clock offset in the browser's storage; power-on after power-on
// (a reset starts the machine again, as a PC does) with the web front end.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "app/template_files.h"
#include "platform/boot/boot.h"
#include "platform/config/machine_folder.h"
#include "platform/frontend/web/page.h"
#include "platform/frontend/web/storage_nvram.h"
#include "platform/frontend/web/web_front_end.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"
#include "runs/run_status.h"
#include "shell/shell.h"

namespace {

using namespace kmqt;

constexpr const char* kFolder = "/machine";

struct Ending {
    bool reset = false;
    bool warm = false;  // the reset was a warm one
    std::string message;
};

std::string fault_text(const pc::GuestFault& f) {
    char where[32];
    std::snprintf(where, sizeof where, "%04X:%04X", f.cs, f.ip);
    return std::string("the virtual machine stopped at ") + where + ": " + f.what();
}

// One power-on, to the reset or the end of the run; `warm`: after a warm reset.
Ending power_on_once(const pc::Profile& profile, pc::NvramStore& nvram, frontend::WebFrontEnd& front, bool warm) {
    pc::Machine m{profile, nvram, pc::TimeMode::Host};
    Ending end;
    try {
        boot::Options options;
        options.time = pc::TimeMode::Host;
        options.front = &front;
        options.power_on_screen = true;
        options.warm_start = warm;
        std::vector<std::string> args = boot::start(m, profile, options);
        // The program's data segment is set up: its progress notes can be read from here on.
        front.set_status_source(run_status_line);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        shell_main(static_cast<int>(args.size()), argv.data());
        end.message = "the program returned to DOS";
    } catch (const pc::MachineStop& stop) {
        end.reset = stop.kind == pc::MachineStop::Kind::Reset;
        end.warm = stop.warm;
        end.message = stop.what();
    } catch (const pc::GuestFault& f) {
        end.message = fault_text(f);
    } catch (const std::exception& e) {
        end.message = std::string("internal error: ") + e.what();
    }
    front.set_status_source(nullptr);
    m.front = nullptr;
    pc::set_current(nullptr);
    return end;
}

}  // namespace

int main() {
    pc::Profile profile;
    try {
        config::ensure_machine_folder(kFolder, app::template_files());
        profile = config::load_profile(kFolder);
    } catch (const std::exception& e) {
        kmqt_page_state("off", (std::string("the built-in machine is broken: ") + e.what()).c_str());
        return 1;
    }
    frontend::StorageNvram nvram(kFolder);
    frontend::WebFrontEnd front;
    bool warm = false;
    for (int power_ons = 0;; ++power_ons) {
        front.clear();
        kmqt_page_state("on", nvram.problem().c_str());
        // Faults set from the page stay set across a reset, as the devices' states would.
        Ending end = power_on_once(front.faults_set().over(profile), nvram, front, warm);
        warm = end.reset && end.warm;
        if (front.take_power_cycle()) {
            warm = false;
            continue;
        }
        if (end.reset) {
            kmqt_page_state("reset", end.message.c_str());
            continue;
        }
        // Off: the page offers to switch on again; the files stay for downloading.
        kmqt_page_state("off", end.message.c_str());
        while (!front.take_power_cycle()) kmqt_page_wait(60000);
    }
}
