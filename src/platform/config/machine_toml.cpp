// Loading machine.toml into a Profile, checking every key. The only user of toml++ (a heavy
// header), so it stays in this one file. Depends on nothing but the profile and the fault table.
#include "platform/config/machine_toml.h"

#include <toml++/toml.h>

#include "platform/config/faults.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

namespace kmqt::config {

namespace fs = std::filesystem;

namespace {

struct Reader {
    std::string source;
    fs::path dir;  // the machine folder, absolute
    ProfileOptions options;

    [[noreturn]] void bad(const toml::node& node, const std::string& key, const std::string& why) const {
        std::ostringstream os;
        os << source << ":" << node.source().begin.line << ": " << key << " = ";
        node.visit([&](auto&& v) { os << v; });
        os << ": " << why;
        throw ProfileError(os.str());
    }

    int64_t integer(const toml::node& node, const std::string& key, int64_t lo, int64_t hi) const {
        if (!node.is_integer()) bad(node, key, "must be an integer");
        int64_t v = node.as_integer()->get();
        if (v < lo || v > hi) bad(node, key, "must be from " + std::to_string(lo) + " to " + std::to_string(hi));
        return v;
    }

    bool boolean(const toml::node& node, const std::string& key) const {
        if (!node.is_boolean()) bad(node, key, "must be true or false");
        return node.as_boolean()->get();
    }

    std::string string(const toml::node& node, const std::string& key) const {
        if (!node.is_string()) bad(node, key, "must be a string");
        return node.as_string()->get();
    }

    // A path from the file: inside the machine folder unless host paths are allowed.
    fs::path path(const toml::node& node, const std::string& key) const {
        std::string text = string(node, key);
        if (text.empty()) bad(node, key, "must not be empty");
        fs::path p(text);
        const char* lift = " (run with --allow-host-paths to allow it)";
        if (p.is_absolute()) {
            if (!options.allow_host_paths) bad(node, key, std::string("must be a path inside the machine folder") + lift);
            return p.lexically_normal();
        }
        fs::path rel = p.lexically_normal();
        if (!rel.empty() && *rel.begin() == "..") {
            if (!options.allow_host_paths) bad(node, key, std::string("leads out of the machine folder") + lift);
        }
        fs::path full = (dir / rel).lexically_normal();
        if (!options.allow_host_paths) {
            std::error_code ec;
            fs::path real = fs::weakly_canonical(full, ec);
            fs::path home = fs::weakly_canonical(dir, ec);
            auto mismatch = std::mismatch(home.begin(), home.end(), real.begin(), real.end());
            if (!ec && mismatch.first != home.end())
                bad(node, key, std::string("leads out of the machine folder through a link") + lift);
        }
        return full;
    }

    fs::path folder(const toml::node& node, const std::string& key) const {
        fs::path p = path(node, key);
        std::error_code ec;
        if (options.create_drive_folders) fs::create_directories(p, ec);
        if (!fs::is_directory(p, ec)) bad(node, key, "the folder " + p.string() + " does not exist");
        return p;
    }
};

using Handler = std::function<void(const toml::node&, const std::string&)>;

// Walks one table: every key must have a handler.
void read_table(const Reader& rd, const toml::node& node, const std::string& name,
                const std::map<std::string, Handler>& keys) {
    if (!node.is_table()) rd.bad(node, name, "must be a table [" + name + "]");
    for (auto&& [k, v] : *node.as_table()) {
        std::string key = name + "." + std::string(k.str());
        auto it = keys.find(std::string(k.str()));
        if (it == keys.end()) {
            std::string known;
            for (const auto& [n, h] : keys) known += (known.empty() ? "" : ", ") + n;
            rd.bad(v, key, "unknown key (" + name + " has " + known + ")");
        }
        it->second(v, key);
    }
}

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

pc::Display display_kind(const Reader& rd, const toml::node& node, const std::string& key) {
    std::string v = rd.string(node, key);
    if (v == "color") return pc::Display::Color;
    if (v == "mono") return pc::Display::Mono;
    rd.bad(node, key, "must be \"color\" or \"mono\"");
}

}  // namespace

void check_program_args(const std::vector<std::string>& args) {
    size_t tail = 0;
    for (const std::string& a : args) {
        if (a.empty()) throw ProfileError("an empty program argument; DOS passes words only");
        for (char c : a)
            if (c <= ' ' || c > '~')
                throw ProfileError("program argument \"" + a + "\": DOS passes printable words without blanks");
        tail += 1 + a.size();
    }
    if (tail > 126) throw ProfileError("program arguments of " + std::to_string(tail) + " characters; DOS holds 126");
}

pc::Profile parse_profile(const std::string& toml_text, const fs::path& machine_dir, const ProfileOptions& options,
                      const std::string& source) {
    Reader rd{source, fs::absolute(machine_dir).lexically_normal(), options};
    toml::table root;
    try {
        root = toml::parse(toml_text, source);
    } catch (const toml::parse_error& e) {
        std::ostringstream os;
        os << source << ":" << e.source().begin.line << ":" << e.source().begin.column << ": " << e.description();
        throw ProfileError(os.str());
    }

    pc::Profile p;
    p.drives = {};
    const toml::node* primary_node = nullptr;
    const toml::node* adapters_node = nullptr;
    const toml::node* program_node = nullptr;
    std::vector<std::pair<const toml::node*, std::string>> fault_nodes;

    const std::map<std::string, Handler> machine = {
        {"model", [&](const toml::node& v, const std::string& k) { p.model = static_cast<uint8_t>(rd.integer(v, k, 0, 255)); }},
        {"submodel", [&](const toml::node& v, const std::string& k) { p.submodel = static_cast<uint8_t>(rd.integer(v, k, 0, 255)); }},
        {"cpu_mhz", [&](const toml::node& v, const std::string& k) {
             double mhz = v.is_integer() ? static_cast<double>(v.as_integer()->get())
                          : v.is_floating_point() ? v.as_floating_point()->get() : -1;
             if (!v.is_integer() && !v.is_floating_point()) rd.bad(v, k, "must be a number of MHz");
             if (!(mhz >= 1 && mhz <= 50)) rd.bad(v, k, "must be from 1 to 50 (MHz)");
             p.cpu_hz = static_cast<uint32_t>(std::lround(mhz * 1e6));
         }},
    };
    const std::map<std::string, Handler> memory = {
        {"base_kb", [&](const toml::node& v, const std::string& k) {
             int64_t kb = rd.integer(v, k, 0, 1 << 20);
             if (kb != 512 && kb != 640) rd.bad(v, k, "must be 512 or 640");
             p.base_kb = static_cast<uint32_t>(kb);
         }},
        {"expansion_kb", [&](const toml::node& v, const std::string& k) {
             int64_t kb = rd.integer(v, k, 0, 15360);
             if (kb % 64) rd.bad(v, k, "must be a multiple of 64");
             p.expansion_kb = static_cast<uint32_t>(kb);
         }},
    };
    const std::map<std::string, Handler> display = {
        {"adapters", [&](const toml::node& v, const std::string&) { adapters_node = &v; }},
        {"primary", [&](const toml::node& v, const std::string&) { primary_node = &v; }},
        {"option_rom", [&](const toml::node& v, const std::string& k) { p.option_rom = rd.boolean(v, k); }},
    };
    const std::map<std::string, Handler> disks = {
        {"diskette_a", [&](const toml::node& v, const std::string& k) { p.diskette_types[0] = static_cast<uint8_t>(rd.integer(v, k, 0, 4)); }},
        {"diskette_b", [&](const toml::node& v, const std::string& k) { p.diskette_types[1] = static_cast<uint8_t>(rd.integer(v, k, 0, 4)); }},
        {"fixed_c", [&](const toml::node& v, const std::string& k) { p.fixed_types[0] = static_cast<uint8_t>(rd.integer(v, k, 0, 255)); }},
        {"fixed_d", [&](const toml::node& v, const std::string& k) { p.fixed_types[1] = static_cast<uint8_t>(rd.integer(v, k, 0, 255)); }},
    };
    std::map<std::string, Handler> drives;
    for (int i = 0; i < 4; ++i)
        drives[std::string(1, static_cast<char>('A' + i))] = [&, i](const toml::node& v, const std::string& k) {
            p.drives[static_cast<size_t>(i)] = rd.folder(v, k);
        };
    const std::map<std::string, Handler> printer = {
        {"output", [&](const toml::node& v, const std::string& k) {
             fs::path out = rd.path(v, k);
             std::error_code ec;
             if (fs::is_directory(out, ec)) rd.bad(v, k, "is a folder; give a file");
             if (!fs::is_directory(out.parent_path(), ec)) rd.bad(v, k, "the folder " + out.parent_path().string() + " does not exist");
             p.printer_output = out;
         }},
    };
    const std::map<std::string, Handler> program = {
        {"path", [&](const toml::node& v, const std::string& k) {
             p.program_path = rd.string(v, k);
             program_node = &v;
         }},
        {"args", [&](const toml::node& v, const std::string& k) {
             if (!v.is_array()) rd.bad(v, k, "must be an array of strings");
             p.program_args.clear();
             for (const toml::node& a : *v.as_array()) p.program_args.push_back(rd.string(a, k));
             try {
                 check_program_args(p.program_args);
             } catch (const ProfileError& e) {
                 rd.bad(v, k, e.what());
             }
         }},
    };
    const std::map<std::string, Handler> clock = {
        {"start", [&](const toml::node& v, const std::string& k) {
             const char* form = "must be a local date and time such as 1990-05-14T09:00:00";
             if (!v.is_date_time()) rd.bad(v, k, form);
             const toml::date_time dt = v.as_date_time()->get();
             if (dt.offset) rd.bad(v, k, std::string(form) + ", without a time zone");
             const int y = dt.date.year;
             if (!((y >= 1980 && y <= 1999) || (y >= 2080 && y <= 2099)))
                 rd.bad(v, k, "the year must be 1980-1999 or 2080-2099, as the clock's setup accepts");
             p.clock_start = days_from_civil(y, dt.date.month, dt.date.day) * 86400 + dt.time.hour * 3600 +
                             dt.time.minute * 60 + dt.time.second;
         }},
    };

    const std::map<std::string, Handler> top = {
        {"machine", [&](const toml::node& v, const std::string& k) { read_table(rd, v, k, machine); }},
        {"memory", [&](const toml::node& v, const std::string& k) { read_table(rd, v, k, memory); }},
        {"display", [&](const toml::node& v, const std::string& k) { read_table(rd, v, k, display); }},
        {"disks", [&](const toml::node& v, const std::string& k) { read_table(rd, v, k, disks); }},
        {"drives", [&](const toml::node& v, const std::string& k) { read_table(rd, v, k, drives); }},
        {"printer", [&](const toml::node& v, const std::string& k) { read_table(rd, v, k, printer); }},
        {"program", [&](const toml::node& v, const std::string& k) { read_table(rd, v, k, program); }},
        {"clock", [&](const toml::node& v, const std::string& k) { read_table(rd, v, k, clock); }},
        {"faults", [&](const toml::node& v, const std::string& k) {
             if (!v.is_table()) rd.bad(v, k, "must be a table [faults]");
             for (auto&& [name, value] : *v.as_table()) {
                 std::string key = k + "." + std::string(name.str());
                 bool known = false;
                 std::string names;
                 for (const FaultInfo& f : fault_table()) {
                     known = known || name.str() == f.name;
                     names += (names.empty() ? "" : ", ") + std::string(f.name);
                 }
                 if (!known) rd.bad(value, key, "unknown fault (faults: " + names + ")");
                 std::string text;
                 if (value.is_string()) text = value.as_string()->get();
                 else if (value.is_integer()) text = std::to_string(value.as_integer()->get());
                 else if (value.is_boolean()) text = value.as_boolean()->get() ? "true" : "false";
                 else rd.bad(value, key, "must be a string, an integer or true/false");
                 p.faults.emplace_back(std::string(name.str()), text);
             }
         }},
    };
    for (auto&& [k, v] : root) {
        auto it = top.find(std::string(k.str()));
        if (it == top.end()) rd.bad(v, std::string(k.str()), "unknown key (tables: machine, memory, display, disks, drives, printer, program, clock, faults)");
        it->second(v, std::string(k.str()));
    }

    // Checks across keys.
    if (adapters_node) {
        if (!adapters_node->is_array() || adapters_node->as_array()->empty())
            rd.bad(*adapters_node, "display.adapters", "must be an array of \"color\" and \"mono\"");
        p.color_adapter = p.mono_adapter = false;
        for (const toml::node& a : *adapters_node->as_array()) {
            bool& flag = display_kind(rd, a, "display.adapters") == pc::Display::Color ? p.color_adapter : p.mono_adapter;
            if (flag) rd.bad(*adapters_node, "display.adapters", "names an adapter twice");
            flag = true;
        }
    }
    if (primary_node) p.primary = display_kind(rd, *primary_node, "display.primary");
    else p.primary = p.color_adapter ? pc::Display::Color : pc::Display::Mono;
    if ((p.primary == pc::Display::Color && !p.color_adapter) || (p.primary == pc::Display::Mono && !p.mono_adapter)) {
        if (primary_node) rd.bad(*primary_node, "display.primary", "is not among display.adapters");
        throw ProfileError(source + ": display.primary: the primary display is not among display.adapters");
    }

    const std::string& path = p.program_path;
    auto bad_program = [&](const std::string& why) {
        if (program_node) rd.bad(*program_node, "program.path", why);
        throw ProfileError(source + ": program.path = \"" + path + "\": " + why);
    };
    if (path.size() < 3 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
        bad_program("must be a DOS path with a drive, such as A:\\KMQT.EXE");
    for (char c : path)
        if (c < ' ' || c > '~') bad_program("must hold printable ASCII characters only");
    if (path.size() > 67) bad_program("is longer than the 67 characters DOS allows");
    const int drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
    if (drive < 0 || drive > 3 || p.drives[static_cast<size_t>(drive)].empty())
        bad_program(std::string("drive ") + path[0] + " is not mapped in [drives]");
    return p;
}

pc::Profile load_profile(const fs::path& machine_dir, const ProfileOptions& options) {
    const fs::path file = machine_dir / "machine.toml";
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ProfileError("cannot read " + file.string() + ": " + std::strerror(errno));
    std::string text{std::istreambuf_iterator<char>(in), {}};
    return parse_profile(text, machine_dir, options, file.string());
}

}  // namespace kmqt::config
