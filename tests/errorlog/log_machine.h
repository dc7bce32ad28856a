// A whole virtual PC started as the program starts, with drives A-D mapped to folders of a
// fresh temporary folder and the printer writing into it, for calling the error log's routines
// directly. Keys are typed from a list, one per real wait for a key, then Enter.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/workarea.h"
#include "shell/startup.h"
#include "support/program_pc.h"
#include "support/temp_folder.h"

namespace kmqt::testing {

struct LogMachine : ProgramPc {
    using Setup = std::function<void(pc::Profile&)>;

    TempFolder folder{"kmqt-errorlog"};
    fs::path root = folder.path();

    // `drives` names the drive letters that are mapped (each to root/<letter>).
    explicit LogMachine(const std::string& drives = "ABCD", const Setup& setup = {}) {
        for (char d : drives) {
            fs::create_directory(root / std::string(1, d));
            profile.drives[static_cast<size_t>(d - 'A')] = root / std::string(1, d);
        }
        profile.printer_output = root / "printer.txt";
        if (setup) setup(profile);
        typist.when_out = Typist::WhenOut::Enter;
        typist.keep_screens = true;
        power_on();
        ArgVector args(argv);
        program_startup(args.argc(), args.argv());
    }
    ~LogMachine() { machine.reset(); }

    // A file of the machine's folders, as bytes; "" when it is absent.
    std::string file(const std::string& rel) const { return folder.read(rel); }
    bool exists(const std::string& rel) const { return folder.exists(rel); }
    void write(const std::string& rel, const std::string& bytes) const { folder.write(rel, bytes); }
    // Every file under the root, relative names.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
        return out;
    }

    // What a module would leave in msgbuf.
    void say(const std::string& text) {
        m().mem.poke_string(wa::at(wa::msgbuf.offset), text);
        wa::put16(wa::msglen.offset, static_cast<uint16_t>(text.size()));
    }
    void set_destination(const std::string& path) { m().mem.poke_string(wa::at(wa::log_path), path); }

    // Sets the clock through DOS (21h/2Bh, 2Dh) as an operator's DATE and TIME would.
    void set_clock(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
        cpu::Registers r{};
        r.ah() = 0x2B;
        r.cx = static_cast<uint16_t>(y);
        r.dh() = static_cast<uint8_t>(mo);
        r.dl() = static_cast<uint8_t>(d);
        m().int86(0x21, r);
        r = {};
        r.ah() = 0x2D;
        r.ch() = static_cast<uint8_t>(h);
        r.cl() = static_cast<uint8_t>(mi);
        r.dh() = static_cast<uint8_t>(s);
        m().int86(0x21, r);
    }
};

}  // namespace kmqt::testing
