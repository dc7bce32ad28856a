// Loading machine.toml into a Profile: one table of every key (its table, type, range and what
// it sets), then the checks across keys. The only user of toml++ (a heavy header), so it stays in
// this one file. Depends on nothing but the profile and the fault table.
#include "platform/config/machine_toml.h"

#include <toml++/toml.h>

#include "platform/config/faults.h"
#include "platform/pc/clock_fields.h"
#include "platform/pc/host_files.h"
#include "platform/pc/host_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace kmqt::config {

namespace fs = std::filesystem;

namespace {

// Far more than any profile needs; a bigger file is not one.
constexpr size_t kMaxProfileBytes = 1 << 20;

// Holds what every value check shares: the file's name for messages, the folder that relative
// paths start from, and the caller's options. Each method hands back a checked value or leaves
// through bad(), which throws, so callers use the result without testing it.
struct Reader {
    std::string source;
    fs::path dir;  // the machine folder, absolute
    ProfileOptions options;

    // The key and the value as the file has them, each cut when long and with its control
    // bytes shown: a quoted key may hold any character, a value megabytes.
    [[noreturn]] void bad(const toml::node& node, const std::string& key, const std::string& why) const {
        // visit() passes the node on as its concrete type, so one generic lambda prints an
        // integer, a string or a whole array. The message then reads source:line: key = value:
        // why.
        std::ostringstream value;
        node.visit([&](auto&& v) { value << v; });
        throw ProfileError(source + ":" + std::to_string(node.source().begin.line) + ": " + pc::shown(key) + " = " +
                           pc::shown(value.str()) + ": " + why);
    }

    // Both bounds are inclusive. The TOML type decides, not the number: 5.0 is a float and is
    // refused even where 5 would do.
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
        // A host path ends at a NUL: "A\0B" would quietly name A.
        if (text.find('\0') != std::string::npos) bad(node, key, "must not hold a NUL character");
        fs::path p(text);
        const char* lift = " (run with --allow-host-paths to allow it)";
        // Without the option an absolute path is refused even when it points into the machine
        // folder. With it, the path stands on its own and is not joined to dir.
        if (p.is_absolute()) {
            if (!options.allow_host_paths)
                bad(node, key, std::string("must be a path inside the machine folder") + lift);
            return p.lexically_normal();
        }
        // Normalising first folds inner steps, so only the first component needs a look: A/../B
        // becomes B and stays inside, while A/../../x becomes ../x and leads out.
        fs::path rel = p.lexically_normal();
        if (!rel.empty() && *rel.begin() == "..") {
            if (!options.allow_host_paths) bad(node, key, std::string("leads out of the machine folder") + lift);
        }
        // Normalised again because an allowed leading ".." still has to be folded into dir: /m/box
        // with ../disks gives /m/disks.
        fs::path full = (dir / rel).lexically_normal();
        if (!options.allow_host_paths) {
            std::error_code ec;
            // The checks above read only the text of the path; a link inside the folder can still
            // point elsewhere. weakly_canonical resolves the links of the part that exists and
            // takes the rest as text, so an output file that is not there yet can be compared too.
            fs::path real = fs::weakly_canonical(full, ec);
            // The folder is resolved as well, because it may itself be reached through a link;
            // otherwise the two paths could differ with nothing leading out.
            fs::path home = fs::weakly_canonical(dir, ec);
            // Compares component by component, not by character: /m/box2/A is not taken to lie in
            // /m/box. The first iterator reaches home.end() just when home is a leading part of
            // real.
            auto mismatch = std::mismatch(home.begin(), home.end(), real.begin(), real.end());
            if (!ec && mismatch.first != home.end())
                bad(node, key, std::string("leads out of the machine folder through a link") + lift);
        }
        return full;
    }

    // Creation comes after path() has accepted the value, so a refused path makes no folder. An
    // error from create_directories is not looked at, since the test that follows reports a folder
    // that is still absent.
    fs::path folder(const toml::node& node, const std::string& key) const {
        fs::path p = path(node, key);
        std::error_code ec;
        if (options.create_drive_folders) fs::create_directories(p, ec);
        if (!fs::is_directory(p, ec)) bad(node, key, "the folder " + p.string() + " does not exist");
        return p;
    }
};

// Serves both display.primary and each element of display.adapters. The match is exact, so "Color"
// is refused. No return is needed at the end because bad() never comes back.
pc::Display display_kind(const Reader& rd, const toml::node& node, const std::string& key) {
    std::string v = rd.string(node, key);
    if (v == "color") return pc::Display::Color;
    if (v == "mono") return pc::Display::Mono;
    rd.bad(node, key, "must be \"color\" or \"mono\"");
}

// --- the keys --------------------------------------------------------------------------------

// What a key's value must be; Reader::read checks it and hands the setter the value.
enum class Type {
    Integer,  // an integer in [lo, hi]
    Mhz,      // an integer or a decimal number of MHz in [lo, hi]
    Boolean,
    Text,         // a string
    Folder,       // a path to a folder that exists (made first for a new machine folder)
    OutputFile,   // a path to a file, in a folder that exists
    Adapters,     // an array of "color" and "mono", each at most once
    DisplayKind,  // "color" or "mono"
    Words,        // an array of strings: the program's DOS arguments
    LocalTime,    // a local date and time, years 1980-1999 or 2080-2099
    FaultValue,   // a string, an integer or true/false (any key of [faults] that the table names)
};

// One value read from the file, with what the setters need to check it further.
struct Setting {
    // The references point at locals of read_table and at the parsed document, so a Setting is
    // good only while its one key is being handled; a setter that needs something longer must copy
    // it or put the node in Later.
    pc::Profile& p;
    const Reader& rd;
    const toml::node& node;
    const std::string& key;   // "memory.base_kb"
    const std::string& name;  // "base_kb"
    // read_value fills just the field that suits the key's Type and the others keep their
    // defaults. Two are less obvious: LocalTime leaves its seconds in integer, and FaultValue
    // leaves its text form in text.
    int64_t integer = 0;
    double number = 0;
    bool flag = false;
    std::string text;
    fs::path path;
    std::vector<std::string> words;
    [[noreturn]] void bad(const std::string& why) const { rd.bad(node, key, why); }
};

// Checks that need more than one key wait until every key is read.
struct Later {
    // Null means the file does not have the key. The pointers lead into the document that
    // parse_profile holds, and they keep the node itself so that a late error can still name its
    // line and value.
    const toml::node* adapters = nullptr;
    const toml::node* primary = nullptr;
    const toml::node* program = nullptr;
    const toml::node* serial_output[2] = {nullptr, nullptr};
};

struct Key {
    const char* table;
    const char* name;  // null: any name (checked by the setter)
    Type type;
    // Inclusive bounds, read for Integer and Mhz only; rows of the other types put 0, 0.
    int64_t lo, hi;
    const char* sets;  // what it sets in the profile
    // A plain function pointer, so a setter can capture nothing: all it works on comes in through
    // Setting and Later. It runs after read_value has accepted the value, and checks only what the
    // row's type and range cannot express.
    void (*set)(Setting&, Later&);
};

// The cast loses nothing as long as the row's range ends at 255 or below, as it does for every row
// that uses this. Widening such a range would make 256 wrap to 0 without a message.
uint8_t byte_of(const Setting& s) { return static_cast<uint8_t>(s.integer); }

// Every key machine.toml may hold, table by table in the order the tables are named in messages.
// clang-format off
const Key kKeys[] = {
    // table    key             type               range            sets
    {"machine", "model",        Type::Integer,     0, 255,          "the model byte at F000:FFFE",
     [](Setting& s, Later&) { s.p.model = byte_of(s); }},
    {"machine", "submodel",     Type::Integer,     0, 255,          "the submodel byte of INT 15h C0h",
     [](Setting& s, Later&) { s.p.submodel = byte_of(s); }},
    {"machine", "cpu_mhz",      Type::Mhz,         1, 50,           "the processor clock",
     [](Setting& s, Later&) { s.p.cpu_hz = static_cast<uint32_t>(std::lround(s.number * 1e6)); }},
    {"memory",  "base_kb",      Type::Integer,     0, 1 << 20,      "conventional memory: 512 or 640 KB",
     [](Setting& s, Later&) {
         // The row's range is deliberately wide: a likely slip such as 256 or 1024 passes it and
         // gets this message with the two valid sizes, not one about a range.
         if (s.integer != 512 && s.integer != 640) s.bad("must be 512 or 640");
         s.p.base_kb = static_cast<uint32_t>(s.integer);
     }},
    {"memory",  "expansion_kb", Type::Integer,     0, 15360,        "memory above 1 MB, in steps of 128 KB",
     [](Setting& s, Later&) {
         // The sizes the setup editor accepts, so that it can always record the machine's own.
         if (s.integer % 128) s.bad("must be a multiple of 128");
         // Zero passes the test above, and the row's upper bound is itself a step: 15360 is 120 *
         // 128.
         s.p.expansion_kb = static_cast<uint32_t>(s.integer);
     }},
    {"display", "adapters",     Type::Adapters,    0, 0,            "the adapters fitted (colour at B800h, mono at B000h)",
     [](Setting& s, Later& later) { later.adapters = &s.node; }},
    {"display", "primary",      Type::DisplayKind, 0, 0,            "the display switch: the adapter the machine starts on",
     [](Setting& s, Later& later) { later.primary = &s.node; }},
    {"display", "option_rom",   Type::Boolean,     0, 0,            "an adapter ROM at C000:0000",
     [](Setting& s, Later&) { s.p.option_rom = s.flag; }},
    {"disks",   "diskette_a",   Type::Integer,     0, 4,            "the CMOS type of diskette drive A (0 none)",
     [](Setting& s, Later&) { s.p.diskette_types[0] = byte_of(s); }},
    {"disks",   "diskette_b",   Type::Integer,     0, 4,            "the CMOS type of diskette drive B (0 none)",
     [](Setting& s, Later&) { s.p.diskette_types[1] = byte_of(s); }},
    {"disks",   "fixed_c",      Type::Integer,     0, 255,          "the type of fixed disk C (0 none)",
     [](Setting& s, Later&) { s.p.fixed_types[0] = byte_of(s); }},
    {"disks",   "fixed_d",      Type::Integer,     0, 255,          "the type of fixed disk D (0 none)",
     [](Setting& s, Later&) { s.p.fixed_types[1] = byte_of(s); }},
    {"drives",  "A",            Type::Folder,      0, 0,            "the host folder of drive A",
     [](Setting& s, Later&) { s.p.drives[0] = s.path; }},
    {"drives",  "B",            Type::Folder,      0, 0,            "the host folder of drive B",
     [](Setting& s, Later&) { s.p.drives[1] = s.path; }},
    {"drives",  "C",            Type::Folder,      0, 0,            "the host folder of drive C",
     [](Setting& s, Later&) { s.p.drives[2] = s.path; }},
    {"drives",  "D",            Type::Folder,      0, 0,            "the host folder of drive D",
     [](Setting& s, Later&) { s.p.drives[3] = s.path; }},
    {"drives",  "size_mb",      Type::Integer,     1, 4095,         "what each drive folder may hold, in MB (a full disk beyond)",
     [](Setting& s, Later&) { s.p.drive_bytes = static_cast<uint64_t>(s.integer) << 20; }},
    {"printer", "output",       Type::OutputFile,  0, 0,            "the file the printer's output is appended to",
     [](Setting& s, Later&) { s.p.printer_output = s.path; }},
    {"serial",  "com1",         Type::Boolean,     0, 0,            "a serial port at 3F8h on IRQ 4 (COM1)",
     [](Setting& s, Later&) { s.p.serial_ports[0] = s.flag; }},
    {"serial",  "com2",         Type::Boolean,     0, 0,            "a serial port at 2F8h on IRQ 3 (COM2)",
     [](Setting& s, Later&) { s.p.serial_ports[1] = s.flag; }},
    {"serial",  "com1_output",  Type::OutputFile,  0, 0,            "the file what COM1 sends is appended to (none: no cable)",
     [](Setting& s, Later& later) {
         // Whether the port is fitted depends on another key, so the path is stored now and the
         // node is kept for the check parse_profile makes at the end.
         s.p.serial_output[0] = s.path;
         later.serial_output[0] = &s.node;
     }},
    {"serial",  "com2_output",  Type::OutputFile,  0, 0,            "the file what COM2 sends is appended to (none: no cable)",
     [](Setting& s, Later& later) {
         s.p.serial_output[1] = s.path;
         later.serial_output[1] = &s.node;
     }},
    {"program", "path",         Type::Text,        0, 0,            "the DOS path the program is given",
     [](Setting& s, Later& later) {
         // The path is judged only once the drives are known; the node lets that check point at
         // the line in the file.
         s.p.program_path = s.text;
         later.program = &s.node;
     }},
    {"program", "args",         Type::Words,       0, 0,            "the program's DOS arguments",
     [](Setting& s, Later&) { s.p.program_args = s.words; }},
    {"clock",   "start",        Type::LocalTime,   0, 0,            "the instant a headless run starts at",
     [](Setting& s, Later&) { s.p.clock_start = s.integer; }},
    {"faults",  nullptr,        Type::FaultValue,  0, 0,            "a fault set at power-on (faults.cpp)",
     [](Setting& s, Later&) { s.p.faults.emplace_back(s.name, s.text); }},
};
// clang-format on

// Reads the value of `s.node` as `type` wants it, or reports why it cannot be one.
void read_value(Setting& s, const Key& k) {
    const toml::node& v = s.node;
    // Each case either fills its field and returns or throws through bad(), so the setter that
    // runs next never sees a half-read value.
    switch (k.type) {
        case Type::Integer: s.integer = s.rd.integer(v, s.key, k.lo, k.hi); return;
        case Type::Mhz:
            if (!v.is_integer() && !v.is_floating_point()) s.bad("must be a number of MHz");
            // Either number type is taken as a double, so 12 and 12.0 mean the same and 4.77 is
            // possible; the setter rounds that to 4770000 Hz.
            s.number = v.is_integer() ? static_cast<double>(v.as_integer()->get()) : v.as_floating_point()->get();
            // The test is written as "not inside" because TOML allows nan, which compares false
            // with everything: here it is refused, while number < lo || number > hi would let it
            // through to lround.
            if (!(s.number >= static_cast<double>(k.lo) && s.number <= static_cast<double>(k.hi)))
                s.bad("must be from " + std::to_string(k.lo) + " to " + std::to_string(k.hi) + " (MHz)");
            return;
        case Type::Boolean: s.flag = s.rd.boolean(v, s.key); return;
        case Type::Text: s.text = s.rd.string(v, s.key); return;
        case Type::Folder: s.path = s.rd.folder(v, s.key); return;
        case Type::OutputFile: {
            // The file itself need not exist, but its folder must. Nothing is created here, not
            // even for a new machine folder, unlike the drive folders.
            s.path = s.rd.path(v, s.key);
            std::error_code ec;
            if (fs::is_directory(s.path, ec)) s.bad("is a folder; give a file");
            if (!fs::is_directory(s.path.parent_path(), ec))
                s.bad("the folder " + s.path.parent_path().string() + " does not exist");
            return;
        }
        case Type::Adapters:
        case Type::DisplayKind: return;  // checked with each other once every key is read
        case Type::Words:
            if (!v.is_array()) s.bad("must be an array of strings");
            // Each element is read as its own node, so the message for a number among the strings
            // shows that element and not the whole array.
            for (const toml::node& a : *v.as_array()) s.words.push_back(s.rd.string(a, s.key));
            try {
                // The check knows nothing of the file, so its error is caught and raised again
                // with the file, line and key in front.
                check_program_args(s.words);
            } catch (const ProfileError& e) {
                s.bad(e.what());
            }
            return;
        case Type::LocalTime: {
            const char* form = "must be a local date and time such as 1990-05-14T09:00:00";
            // A date alone, such as 1990-05-14, is a different TOML type and fails here.
            if (!v.is_date_time()) s.bad(form);
            const toml::date_time dt = v.as_date_time()->get();
            // A time with a zone, such as 1990-05-14T09:00:00Z, has the same node type as a local
            // one and differs only in having an offset, so it needs a test of its own.
            if (dt.offset) s.bad(std::string(form) + ", without a time zone");
            const int y = dt.date.year;
            if (!((y >= 1980 && y <= 1999) || (y >= 2080 && y <= 2099)))
                s.bad("the year must be 1980-1999 or 2080-2099, as the clock's setup accepts");
            // Only whole seconds are passed on; 09:00:00.5 counts as 09:00:00.
            const std::optional<int64_t> seconds =
                pc::clock_seconds({y, dt.date.month, dt.date.day, dt.time.hour, dt.time.minute, dt.time.second});
            if (!seconds) s.bad(form);
            s.integer = *seconds;
            return;
        }
        case Type::FaultValue: {
            // The row for [faults] has no name, so read_table lets any key through and the name is
            // checked here against the fault table. The value is turned into text whatever its
            // type (3 becomes "3", true becomes "true"), so a profile keeps faults in one form.
            // What the text means is not checked here.
            bool known = false;
            std::string names;
            for (const FaultInfo& f : fault_table()) {
                known = known || s.name == f.name;
                names += (names.empty() ? "" : ", ") + std::string(f.name);
            }
            if (!known) s.bad("unknown fault (faults: " + names + ")");
            if (v.is_string())
                s.text = v.as_string()->get();
            else if (v.is_integer())
                s.text = std::to_string(v.as_integer()->get());
            else if (v.is_boolean())
                s.text = v.as_boolean()->get() ? "true" : "false";
            else
                s.bad("must be a string, an integer or true/false");
            return;
        }
    }
}

// The names of the tables in the order the key table has them.
std::vector<std::string> table_names() {
    std::vector<std::string> names;
    for (const Key& k : kKeys)
        if (std::find(names.begin(), names.end(), k.table) == names.end()) names.push_back(k.table);
    return names;
}

// Walks one table of the file: every key must be in the key table.
void read_table(const Reader& rd, pc::Profile& p, Later& later, const toml::node& node, const std::string& table) {
    // Catches a known table name used as a plain key, such as memory = 640. Names that are no
    // table at all are refused by parse_profile before this is called.
    if (!node.is_table()) rd.bad(node, table, "must be a table [" + table + "]");
    for (auto&& [name_view, v] : *node.as_table()) {
        const std::string name(name_view.str());
        // name and key must live until the setter returns, since Setting holds references to them.
        const std::string key = table + "." + name;
        const Key* found = nullptr;
        std::vector<std::string> known;
        for (const Key& k : kKeys) {
            if (table != k.table) continue;
            // A row without a name matches any key of its table, so such a table never reaches the
            // unknown-key message below; for faults, read_value gives the list of names instead.
            if (!k.name || name == k.name) found = &k;
            if (k.name) known.push_back(k.name);
        }
        if (!found) {
            std::sort(known.begin(), known.end());
            std::string list;
            for (const std::string& n : known) list += (list.empty() ? "" : ", ") + n;
            rd.bad(v, key, "unknown key (" + table + " has " + list + ")");
        }
        // The initialisers go by position and must follow the order of Setting's fields: after
        // name come integer, number, flag, text, path and words. A field added in between has to
        // be added here as well.
        Setting s{p, rd, v, key, name, 0, 0, false, {}, {}, {}};
        read_value(s, *found);
        found->set(s, later);
    }
}

}  // namespace

// Works on the words alone, with no file or key in its messages, so it can be called for arguments
// that do not come from a profile; read_value adds the place for those that do.
void check_program_args(const std::vector<std::string>& args) {
    size_t tail = 0;
    for (const std::string& a : args) {
        if (a.empty()) throw ProfileError("an empty program argument; DOS passes words only");
        // Both ends of the test matter for bytes above 7Fh: where char is signed they are negative
        // and fall under ' ', where it is unsigned they lie above '~'. Either way they are
        // refused.
        for (char c : a)
            if (c <= ' ' || c > '~')
                throw ProfileError("program argument \"" + pc::shown(a) +
                                   "\": DOS passes printable words without blanks");
        // Each word counts with one blank in front of it: /Q and TEST make 3 + 5 = 8. A single
        // argument can therefore have at most 125 characters.
        tail += 1 + a.size();
    }
    if (tail > 126) throw ProfileError("program arguments of " + std::to_string(tail) + " characters; DOS holds 126");
}

// Works in three steps: parse the text, walk the tables while the setters fill the profile, then
// check what depends on several keys. The order matters, since the last step relies on every key
// having been read. Any failure is a ProfileError, and no partly filled profile is returned.
pc::Profile parse_profile(const std::string& toml_text, const fs::path& machine_dir, const ProfileOptions& options,
                          const std::string& source) {
    // The folder is made absolute once, so the paths joined to it do not change meaning if the
    // current directory does.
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
    // Starts with no drive mapped, so a drive counts as mapped only if the file names it; the
    // program check at the end takes an empty path to mean unmapped. Other fields keep the
    // Profile's own defaults when their key is absent.
    p.drives = {};
    p.host_paths = options.allow_host_paths;
    Later later;
    const std::vector<std::string> tables = table_names();
    for (auto&& [k, v] : root) {
        const std::string table(k.str());
        if (std::find(tables.begin(), tables.end(), table) == tables.end()) {
            std::string list;
            for (const std::string& t : tables) list += (list.empty() ? "" : ", ") + t;
            rd.bad(v, table, "unknown key (tables: " + list + ")");
        }
        read_table(rd, p, later, v, table);
    }

    // Checks across keys.
    if (later.adapters) {
        const toml::node& node = *later.adapters;
        if (!node.is_array() || node.as_array()->empty())
            rd.bad(node, "display.adapters", "must be an array of \"color\" and \"mono\"");
        // The list replaces the defaults and does not add to them. Clearing both flags also makes
        // the duplicate test work: with "color" twice, the first sets the flag and the second
        // finds it already true.
        p.color_adapter = p.mono_adapter = false;
        for (const toml::node& a : *node.as_array()) {
            bool& flag =
                display_kind(rd, a, "display.adapters") == pc::Display::Color ? p.color_adapter : p.mono_adapter;
            if (flag) rd.bad(node, "display.adapters", "names an adapter twice");
            flag = true;
        }
    }
    // Has to follow the adapters, because without the key the choice depends on them: colour when
    // that adapter is fitted, otherwise mono.
    if (later.primary)
        p.primary = display_kind(rd, *later.primary, "display.primary");
    else
        p.primary = p.color_adapter ? pc::Display::Color : pc::Display::Mono;
    if ((p.primary == pc::Display::Color && !p.color_adapter) || (p.primary == pc::Display::Mono && !p.mono_adapter)) {
        // Without the key this point is reached only when neither adapter is fitted, as the choice
        // above falls to mono; there is then no node to point at, so the message names just the
        // file.
        if (later.primary) rd.bad(*later.primary, "display.primary", "is not among display.adapters");
        throw ProfileError(source + ": display.primary: the primary display is not among display.adapters");
    }

    // Output for a port that is off would never be written, so it is an error and not ignored. The
    // flag may come from the file or from the Profile's default.
    for (int i = 0; i < 2; ++i)
        if (later.serial_output[i] && !p.serial_ports[static_cast<size_t>(i)]) {
            const std::string port = i == 0 ? "com1" : "com2";
            rd.bad(*later.serial_output[i], "serial." + port + "_output",
                   "the port is not fitted (serial." + port + " = false)");
        }

    const std::string& path = p.program_path;
    // Always throws, and the code below counts on it: later tests index path and p.drives on the
    // strength of earlier ones. When the file has no program.path, the default one is being judged
    // and there is no line to name.
    auto bad_program = [&](const std::string& why) {
        if (later.program) rd.bad(*later.program, "program.path", why);
        throw ProfileError(source + ": program.path = \"" + pc::shown(path) + "\": " + why);
    };
    // The length is tested first so that path[1] and path[0] exist. "A:" is too short, "A:X"
    // passes. The cast keeps isalpha defined for bytes above 7Fh.
    if (path.size() < 3 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
        bad_program("must be a DOS path with a drive, such as A:\\KMQT.EXE");
    // A blank is accepted here, unlike in the program's arguments.
    for (char c : path)
        if (c < ' ' || c > '~') bad_program("must hold printable ASCII characters only");
    if (path.size() > 67) bad_program("is longer than the 67 characters DOS allows");
    // Either case of the letter gives the same index, A to D being 0 to 3: c:\X gives 2. E: gives
    // 4 and must be refused before it is used as an index.
    const int drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
    if (drive < 0 || drive > 3 || p.drives[static_cast<size_t>(drive)].empty())
        bad_program(std::string("drive ") + path[0] + " is not mapped in [drives]");
    return p;
}

// Turns a failed read, a missing machine.toml included, into a ProfileError, so callers have one
// error type to handle for both reading and parsing.
pc::Profile load_profile(const fs::path& machine_dir, const ProfileOptions& options) {
    const fs::path file = machine_dir / "machine.toml";
    std::string text;
    try {
        text = pc::read_host_file(file, kMaxProfileBytes, "machine profile");
    } catch (const pc::HostFileError& e) {
        throw ProfileError(e.what());
    }
    // The machine folder goes along with the text because relative paths in the profile start from
    // it, not from the current directory.
    return parse_profile(text, machine_dir, options, file.string());
}

}  // namespace kmqt::config
