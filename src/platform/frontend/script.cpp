// Parsing the script language. A command word, one blank, then its argument verbatim up to the
// end of the line (trailing blanks dropped). Lines whose first non-blank is '#' are comments.
#include "platform/frontend/script.h"

#include <unistd.h>

#include "platform/config/faults.h"
#include "platform/frontend/cp437.h"
#include "platform/pc/host_files.h"

namespace kmqt::frontend {

namespace {

// Turns script text into a list of checked commands. load_script() fetches the bytes,
// parse_script() cuts them into lines and splits each into a word and its argument, and
// parse_command() fills one Command or throws. The helpers report errors without a position;
// parse_script() catches them and puts the script's name and line in front. The first bad line
// ends the parse, so a caller gets a complete Script or none. Nothing is kept between calls.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string show_code_point(char32_t cp) {
    std::string s;
    append_utf8(s, cp);
    return "'" + s + "'";
}

// The argument as CP437 bytes, as the screen holds them.
std::string to_cp437(std::string_view text) {
    std::string in(text), out;
    size_t pos = 0;
    while (pos < in.size()) {
        std::optional<char32_t> cp = next_utf8(in, pos);
        if (!cp) throw ScriptError("the text is not valid UTF-8");
        // A blank is set to 20h without asking the table. The runner also reads 00h cells as 20h,
        // so a blank in the awaited text matches both.
        std::optional<uint8_t> ch = *cp == U' ' ? std::optional<uint8_t>(0x20) : unicode_to_cp437(*cp);
        if (!ch) throw ScriptError(show_code_point(*cp) + " is not a character of code page 437");
        // Each character adds exactly one byte, so the length of the result is its width in screen
        // columns. The fit check of wait-at counts on this.
        out.push_back(static_cast<char>(*ch));
    }
    return out;
}

bool parse_int(std::string_view s, int& out) {
    // Four digits at most keep the sum at 9999 or below, so it cannot overflow. A sign is not a
    // digit, so negative numbers fail too and callers need to check only the upper bound.
    if (s.empty() || s.size() > 4) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// Seconds as a decimal number with up to nine places: "2", "0.5", "10.25".
bool parse_seconds(std::string_view s, uint64_t& ns) {
    size_t dot = s.find('.');
    std::string_view whole = s.substr(0, dot), frac = dot == std::string_view::npos ? "" : s.substr(dot + 1);
    // Five digits before the point keep the total far inside 64 bits. ".5" passes with an empty
    // whole part; "." fails here and "5." on the next line.
    if ((whole.empty() && frac.empty()) || whole.size() > 5 || frac.size() > 9) return false;
    if (dot != std::string_view::npos && frac.empty()) return false;
    uint64_t w = 0, f = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return false;
        w = w * 10 + static_cast<uint64_t>(c - '0');
    }
    uint64_t scale = 1'000'000'000;
    for (char c : frac) {
        if (c < '0' || c > '9') return false;
        // The scale falls before it is used, so the first place counts tenths and a ninth counts
        // single nanoseconds. For "10.25" the digits add 200,000,000 and 50,000,000, and with w =
        // 10 the result is 10,250,000,000.
        scale /= 10;
        f += static_cast<uint64_t>(c - '0') * scale;
    }
    ns = w * 1'000'000'000ull + f;
    return true;
}

// First word of `s` and the rest after one blank.
std::pair<std::string_view, std::string_view> split_word(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && !is_blank(s[i])) ++i;
    std::string_view word = s.substr(0, i);
    // Just one blank is dropped; further ones belong to the rest. "wait  OK" therefore waits for "
    // OK", and in "wait-at 3  5 X" the column comes out empty and is refused. Both views point
    // into the caller's text.
    std::string_view rest = i < s.size() ? s.substr(i + 1) : std::string_view{};
    return {word, rest};
}

std::string known_faults() {
    std::string names;
    for (const config::FaultInfo& f : config::fault_table()) names += (names.empty() ? "" : ", ") + std::string(f.name);
    return names.empty() ? "this machine has none" : "known: " + names;
}

// Fills in a Command whose line and source the caller has already set. Syntax and limits are
// checked here, so the runner can use row, col, ns and the key list as they are.
void parse_command(Command& c, std::string_view word, std::string_view arg) {
    using K = Command::Kind;
    auto need_arg = [&](const char* what) {
        if (arg.empty()) throw ScriptError(std::string(word) + " needs " + what);
    };
    if (word == "keys" || word == "typeahead") {
        c.kind = word == "keys" ? K::Keys : K::Typeahead;
        need_arg("the keys to type");
        // The argument is not empty here, and parse_keys() adds a key or throws at each step, so
        // the list has at least one key.
        c.keys = parse_keys(arg);
        if (c.kind == K::Typeahead) {
            for (const Key& k : c.keys)
                if (k.special)
                    throw ScriptError("typeahead cannot put a chord into the keyboard buffer; use keys for it");
            // Keys are counted, not characters: "<<" or a named key takes one place.
            if (c.keys.size() > kTypeaheadMax)
                throw ScriptError("typeahead of " + std::to_string(c.keys.size()) +
                                  " keys; the keyboard buffer holds " + std::to_string(kTypeaheadMax));
        }
    } else if (word == "wait") {
        c.kind = K::Wait;
        need_arg("the text to wait for");
        c.text = to_cp437(arg);
    } else if (word == "wait-at") {
        c.kind = K::WaitAt;
        auto [row, rest] = split_word(arg);
        auto [col, text] = split_word(rest);
        if (!parse_int(row, c.row) || !parse_int(col, c.col))
            throw ScriptError("wait-at needs ROW COL TEXT, with ROW and COL as numbers");
        if (c.row > 24) throw ScriptError("row " + std::string(row) + " is off the screen (0-24)");
        if (c.col > 79) throw ScriptError("column " + std::string(col) + " is off the screen (0-79)");
        if (text.empty()) throw ScriptError("wait-at needs the text to wait for after ROW and COL");
        c.text = to_cp437(text);
        // From column 75, five characters end at 80 and fit; six would reach 81. A longer text
        // could never match a row, and the runner would wait until its time limit.
        if (static_cast<size_t>(c.col) + c.text.size() > 80)
            throw ScriptError("the text does not fit in the row from column " + std::to_string(c.col));
    } else if (word == "screen" || word == "picture") {
        c.kind = word == "screen" ? K::Screen : K::Picture;
        need_arg("a file name");
        const std::string what = std::string(word) + " file " + std::string(arg);
        std::filesystem::path p{std::string(arg)};
        if (p.is_absolute()) throw ScriptError(what + ": give a path relative to the working folder");
        // Whole path components are compared, so "shots/a..b" passes while "shots/../b" is
        // refused.
        for (const auto& part : p)
            if (part == "..") throw ScriptError(what + ": a path may not climb out with ..");
        c.text = std::string(arg);
    } else if (word == "sleep") {
        c.kind = K::Sleep;
        need_arg("a number of seconds");
        if (!parse_seconds(arg, c.ns) || c.ns == 0 || c.ns > kSleepMaxNs)
            throw ScriptError("sleep " + std::string(arg) + ": give seconds from 0.001 to 3600, such as 2 or 0.5");
    } else if (word == "fault") {
        c.kind = K::Fault;
        auto [name, value] = split_word(arg);
        if (name.empty() || value.empty()) throw ScriptError("fault needs NAME VALUE");
        bool known = false;
        // Only the name is checked against the table at this point. The value is first judged by
        // apply_fault() when the command runs, and the runner reports a bad one as a ScriptError.
        for (const config::FaultInfo& f : config::fault_table()) known = known || name == f.name;
        if (!known) throw ScriptError("unknown fault " + std::string(name) + " (" + known_faults() + ")");
        c.text = std::string(name);
        c.value = std::string(value);
    } else if (word == "end") {
        c.kind = K::End;
        if (!arg.empty()) throw ScriptError("end takes nothing after it");
    } else {
        throw ScriptError("unknown command '" + std::string(word) +
                          "' (commands: keys, typeahead, wait, wait-at, screen, picture, sleep, fault, end)");
    }
}

}  // namespace

std::vector<Key> parse_keys(std::string_view text) {
    std::vector<Key> keys;
    std::string s(text);
    size_t pos = 0;
    while (pos < s.size()) {
        if (s[pos] == '<') {
            // This test has to come before the search for '>': otherwise "<<a>" would be taken as
            // a key named "<a" instead of the keys <, a and >.
            if (pos + 1 < s.size() && s[pos + 1] == '<') {
                keys.push_back({*key_for_char('<'), std::nullopt});
                pos += 2;
                continue;
            }
            size_t close = s.find('>', pos + 1);
            if (close == std::string::npos) throw ScriptError("'<' without a closing '>' (write << for the key <)");
            std::string name = s.substr(pos + 1, close - pos - 1);
            std::optional<Key> k = key_by_name(name);
            if (!k) throw ScriptError("unknown key <" + name + ">");
            keys.push_back(*k);
            pos = close + 1;
            continue;
        }
        // next_utf8() moves pos on, so the start of the character is kept for the message, which
        // counts bytes from 1.
        size_t at = pos;
        std::optional<char32_t> cp = next_utf8(s, pos);
        if (!cp) throw ScriptError("the text is not valid UTF-8");
        // Only ASCII may reach the cast to char. A larger code point would lose its upper bits:
        // U+0141 would turn into 41h and type an A.
        std::optional<uint16_t> code = *cp < 0x80 ? key_for_char(static_cast<char>(*cp)) : std::nullopt;
        if (!code) {
            if (*cp < 0x20)
                throw ScriptError("control character " + std::to_string(*cp) + " at byte " + std::to_string(at + 1) +
                                  "; write it as a named key");
            throw ScriptError(show_code_point(*cp) + " is not a key of the keyboard");
        }
        keys.push_back({*code, std::nullopt});
    }
    return keys;
}

std::string where(const Script& script, const Command& command) {
    return script.name + ":" + std::to_string(command.line) + ": ";
}

Script parse_script(std::string_view text, const std::string& name) {
    Script script;
    script.name = name;
    int line_no = 0;
    size_t start = 0;
    while (start <= text.size()) {
        // A line ends at LF, CR LF, or a CR alone (old Macintosh files).
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // CR LF is taken as one line end, or each such line would count twice in messages. At the
        // end of the text the comparison sees an empty rest, which is allowed, and start then
        // passes the size and stops the loop.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++line_no;
        // A text that ends with a line end leaves one empty piece after it, and an empty text is
        // such a piece itself; neither is a line.
        if (end == text.size() && line.empty()) break;
        line = trim_end(line);
        size_t first = 0;
        while (first < line.size() && is_blank(line[first])) ++first;
        // The number was raised before this skip, so blank lines and comments still count. A '#'
        // further along a line is part of the argument.
        if (first == line.size() || line[first] == '#') continue;
        Command c;
        c.line = line_no;
        c.source = std::string(line.substr(first));
        auto [word, arg] = split_word(line.substr(first));
        try {
            parse_command(c, word, arg);
        } catch (const ScriptError& e) {
            // The message can quote bytes of the script, and the name comes from outside too, so
            // the whole string is made printable and not just the prefix.
            throw ScriptError(printable(name + ":" + std::to_string(line_no) + ": " + e.what()));
        }
        script.commands.push_back(std::move(c));
    }
    return script;
}

Script load_script(const std::filesystem::path& path) {
    std::string text, name = path.string();
    try {
        if (path == "-") {
            // Set before the read, so that both read errors and later parse errors speak of
            // "standard input" instead of "-".
            name = "standard input";
            text = pc::read_host_stream(STDIN_FILENO, kScriptMaxBytes, name, "script");
        } else {
            text = pc::read_host_file(path, kScriptMaxBytes, "script");
        }
    } catch (const pc::HostFileError& e) {
        // Read failures become ScriptError, which leaves callers one type to catch for a script
        // that cannot be used.
        throw ScriptError(printable(e.what()));
    }
    return parse_script(text, name);
}

}  // namespace kmqt::frontend
