// The web page's program: the machine folder in the page's memory, made from the built-in
// template; CMOS memory and clock offset in the browser's storage; the disks' images in the
// page's memory; power-on after power-on (a reset starts the machine again, as a PC does) with
// the web front end.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "app/template_files.h"
#include "platform/boot/boot.h"
#include "platform/config/machine_folder.h"
#include "platform/frontend/web/page.h"
#include "platform/frontend/web/storage_nvram.h"
#include "platform/frontend/web/web_front_end.h"
#include "platform/pc/disk_image.h"
#include "platform/pc/diskette_media.h"
#include "platform/pc/fixed_disk_types.h"
#include "platform/pc/host_files.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"
#include "runs/run_status.h"
#include "shell/shell.h"

namespace {

using namespace kmqt;

constexpr const char* kFolder = "/machine";
constexpr const char* kDisketteFile = "/machine/diskette.img";  // where the page hands the image over

// The drives' images for as long as the page is open: drive A's diskette (the template's
// scratch diskette, or one the page loaded) and a blank fixed disk C.
struct PageDisks {
    pc::Profile profile;
    std::unique_ptr<pc::MemoryImage> diskette, fixed;
    pc::DiskMedia media;
};
PageDisks g_disks;

void make_disks(const pc::Profile& p) {
    g_disks.profile = p;
    if (!p.disk_images[0].empty()) {
        const std::string bytes = pc::read_host_file(p.disk_images[0], 2 << 20, "diskette image");
        g_disks.diskette = std::make_unique<pc::MemoryImage>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        g_disks.media.drives[0] = g_disks.diskette.get();
    }
    if (const std::optional<pc::FixedDiskType> t = pc::fixed_disk_type(p.fixed_types[0])) {
        g_disks.fixed = std::make_unique<pc::MemoryImage>(t->bytes());
        g_disks.media.drives[2] = g_disks.fixed.get();
    }
}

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
        options.media = &g_disks.media;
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

// --- the calls the page makes ------------------------------------------------------------------

extern "C" {

// Drive A's diskette as it is now, into kDisketteFile for the page to download; its name, or ""
// when the drive holds none.
EMSCRIPTEN_KEEPALIVE const char* kmqt_web_diskette_file() {
    if (!g_disks.diskette) return "";
    const std::vector<uint8_t> bytes = g_disks.diskette->bytes();
    FILE* f = std::fopen(kDisketteFile, "wb");
    if (!f) return "";
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    return whole ? kDisketteFile : "";
}

// Puts the image the page left in kDisketteFile into drive A, as a diskette changed by hand
// (the change line goes active). "" when it went in, else why not.
EMSCRIPTEN_KEEPALIVE const char* kmqt_web_load_diskette() {
    static std::string why;
    const uint8_t type = g_disks.profile.diskette_types[0];
    try {
        const std::string bytes = pc::read_host_file(kDisketteFile, 2 << 20, "diskette image");
        std::remove(kDisketteFile);
        if (!pc::diskette_medium(type, bytes.size())) {
            why = std::to_string(bytes.size()) + " bytes is no diskette drive A reads; it reads images of " +
                  pc::readable_sizes(type);
            return why.c_str();
        }
        auto image = std::make_unique<pc::MemoryImage>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        try {
            pc::current().diskette.insert(0, image.get());
        } catch (const std::exception&) {
            // No machine is on: the next power-on finds the diskette in the drive.
        }
        g_disks.media.drives[0] = image.get();
        g_disks.diskette = std::move(image);
        return "";
    } catch (const std::exception& e) {
        why = e.what();
        return why.c_str();
    }
}

}  // extern "C"

int main() {
    pc::Profile profile;
    try {
        config::ensure_machine_folder(kFolder, app::template_files());
        profile = config::load_profile(kFolder);
        make_disks(profile);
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
