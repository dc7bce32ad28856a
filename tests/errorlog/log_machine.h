// A whole virtual PC started as the program starts, with drives A-D mapped to folders of a
// fresh temporary folder and the printer writing into it, for calling the error log's routines
// directly. Keys are typed from a list, one per real wait for a key, then Enter.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/workarea.h"
#include "platform/bios/display.h"
#include "platform/boot/boot.h"
#include "platform/pc/frontend.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/nvram_store.h"
#include "platform/pc/profile.h"
#include "shell/startup.h"

namespace kmqt::testing {

namespace fs = std::filesystem;

class KeyList : public pc::FrontEnd {
public:
    std::deque<uint16_t> keys;
    int waits = 0;                 // waits for a key so far
    std::vector<pc::Screen> seen;  // the screen at each of them
    void poll(pc::Machine&) override {}
    bool idle(pc::Machine& m, uint64_t due, pc::WaitKind why) override {
        if (why != pc::WaitKind::Key || due <= m.now()) return false;
        ++waits;
        seen.push_back(bios::read_screen(m));
        uint16_t key = 0x1C0D;
        if (!keys.empty()) {
            key = keys.front();
            keys.pop_front();
        }
        pc::type_key(m, key);
        return true;
    }
    // Characters as typed; '\r' is Enter.
    void type(const std::string& text) {
        for (char c : text) keys.push_back(c == '\r' ? 0x1C0D : static_cast<uint16_t>(static_cast<uint8_t>(c)));
    }
};

struct LogMachine {
    using Setup = std::function<void(pc::Profile&)>;

    fs::path root;
    pc::Profile profile;
    pc::MemoryNvram nvram;
    std::unique_ptr<pc::Machine> machine;
    KeyList typist;

    // `drives` names the drive letters that are mapped (each to root/<letter>).
    explicit LogMachine(const std::string& drives = "ABCD", const Setup& setup = {}) {
        std::string tmpl = (fs::temp_directory_path() / "kmqt-errorlog-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        root = tmpl;
        for (char d : drives) {
            fs::create_directory(root / std::string(1, d));
            profile.drives[static_cast<size_t>(d - 'A')] = root / std::string(1, d);
        }
        profile.printer_output = root / "printer.txt";
        if (setup) setup(profile);
        nvram.bytes = pc::cmos_defaults(profile);
        boot::Options options;
        options.front = &typist;
        auto booted = boot::start_new(profile, nvram, options);
        machine = std::move(booted.machine);
        std::vector<std::string> args = booted.argv;
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        program_startup(static_cast<int>(argv.size()), argv.data());
    }
    ~LogMachine() {
        pc::set_current(nullptr);
        machine.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    LogMachine(const LogMachine&) = delete;
    LogMachine& operator=(const LogMachine&) = delete;

    pc::Machine& m() { return *machine; }

    // A file of the machine's folders, as bytes; "" when it is absent.
    std::string file(const std::string& rel) const {
        std::ifstream in(root / rel, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    bool exists(const std::string& rel) const { return fs::exists(root / rel); }
    void write(const std::string& rel, const std::string& bytes) const {
        std::ofstream(root / rel, std::ios::binary) << bytes;
    }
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

    std::string row(int r) {
        pc::Screen s = bios::read_screen(m());
        std::string line;
        for (const pc::Cell& c : s.cells[static_cast<size_t>(r)]) line.push_back(static_cast<char>(c.ch));
        return line;
    }
    bool screen_shows(const std::string& text) {
        for (int r = 0; r < pc::Screen::kRows; ++r)
            if (row(r).find(text) != std::string::npos) return true;
        return false;
    }
};

}  // namespace kmqt::testing
