// The NASM listing, line by line: "%6d %08X %-18s%c<source>" for a line that placed bytes (the
// character '-' where they go on in the next line, of the same number), the number and blanks
// for one that did not; macro lines carry "<N>" before their source.
#include "platform/debug/coverage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace kmqt::debug {

namespace {

constexpr const char* kHeader = ";; kmqt coverage of ";
constexpr size_t kColumn = 12;  // "%9s | " before each line of the listing

struct Line {
    std::string text;  // the listing's line as NASM wrote it
    bool has_bytes = false;
    bool continues = false;  // the bytes go on in the next line
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
    bool repeated = false;  // "<rep N>": the bytes stand for more
    std::string source;
    int number = 0;
};

bool is_hex(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// "     5 00000004 83FB01            cmp bx, 1" and its like; false for a line NASM did not
// write.
bool parse_line(const std::string& raw, Line& out) {
    out = Line{};
    out.text = raw;
    if (raw.size() < 7) return raw.empty();
    const std::string num = raw.substr(0, 6);
    size_t i = num.find_first_not_of(' ');
    if (i == std::string::npos || !std::all_of(num.begin() + static_cast<long>(i), num.end(), ::isdigit)) return false;
    out.number = std::stoi(num);
    if (raw.size() >= 16 && raw[6] == ' ' && is_hex(raw.substr(7, 8)) && raw[15] == ' ') {
        out.offset = static_cast<uint32_t>(std::stoul(raw.substr(7, 8), nullptr, 16));
        // 18 columns of bytes, then '-' where they go on in the next line.
        std::string field = raw.substr(16, std::min<size_t>(18, raw.size() - 16));
        out.continues = raw.size() > 34 && raw[34] == '-';
        out.source = raw.size() > 35 ? raw.substr(35) : "";
        size_t end = field.find_last_not_of(' ');
        field = end == std::string::npos ? "" : field.substr(0, end + 1);
        if (size_t rep = field.find("<rep "); rep != std::string::npos) {
            out.repeated = true;
            field = field.substr(0, rep);
        }
        std::string hex;
        for (char c : field)
            if (std::isxdigit(static_cast<unsigned char>(c)))
                hex.push_back(c);
            else if (c != '[' && c != ']' && c != '(' && c != ')')
                return false;
        if (hex.size() % 2) return false;
        for (size_t k = 0; k < hex.size(); k += 2)
            out.bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(k, 2), nullptr, 16)));
        out.has_bytes = !out.bytes.empty();
    } else {
        out.source = raw.size() > 40 ? raw.substr(40) : "";
    }
    return true;
}

// A line that places data, not instructions: db and its kin, res*, incbin (after a label or a
// times count).
bool is_data(const std::string& source) {
    static const char* const kData[] = {"db",   "dw",   "dd",   "dq",   "dt",   "do",   "dy",    "dz",
                                        "resb", "resw", "resd", "resq", "rest", "reso", "incbin"};
    std::istringstream in(source);
    std::string word;
    for (int i = 0; i < 4 && in >> word;) {
        if (word[0] == '<') continue;  // the macro level
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const char* d : kData)
            if (word == d) return true;
        ++i;
    }
    return false;
}

// A listing annotated before: the listing as NASM wrote it again.
std::string strip_annotation(const std::string& listing) {
    if (listing.rfind(kHeader, 0) != 0) return listing;
    std::istringstream in(listing);
    std::string line, out;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        if (line.rfind(";; ", 0) == 0) continue;  // the summary
        out += (line.size() >= kColumn ? line.substr(kColumn) : "") + "\n";
    }
    return out;
}

std::string ranges(const std::vector<int>& numbers) {
    std::string s;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!s.empty()) s += ", ";
        s += std::to_string(numbers[i]);
        if (j > i) s.append("-").append(std::to_string(numbers[j]));
        i = j + 1;
    }
    return s;
}

}  // namespace

Annotated annotate_listing(const std::string& listing_in, const std::vector<uint8_t>& image,
                           const std::vector<uint64_t>& counts, const std::string& what) {
    Annotated a;
    const std::string listing = strip_annotation(listing_in);
    std::istringstream in(listing);
    std::string raw;
    std::vector<Line> lines;
    int file_line = 0;
    bool any_bytes = false;
    while (std::getline(in, raw)) {
        ++file_line;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        Line l;
        if (!parse_line(raw, l)) {
            a.error = "line " + std::to_string(file_line) + " is not one nasm -l writes: " + raw.substr(0, 60);
            return a;
        }
        any_bytes = any_bytes || l.has_bytes;
        lines.push_back(std::move(l));
    }
    if (!any_bytes) {
        a.error = "no line of it places bytes: not a listing of a module (nasm -l FILE.lst)";
        return a;
    }
    // The bytes must be the image's: a listing of another build would annotate the wrong lines.
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (!l.has_bytes) continue;
        for (size_t k = 0; k < l.bytes.size(); ++k) {
            if (l.offset + k >= image.size() || image[l.offset + k] != l.bytes[k]) {
                char has[24] = "no byte there";
                if (l.offset + k < image.size()) std::snprintf(has, sizeof has, "%02X", image[l.offset + k]);
                char b[160];
                std::snprintf(b, sizeof b,
                              "line %zu says %02X at offset %04Xh, the module has %s: the listing is not of this "
                              "module as built",
                              i + 1, l.bytes[k], static_cast<unsigned>(l.offset + k), has);
                a.error = b;
                return a;
            }
        }
    }
    std::vector<int> never;
    std::string body;
    bool continuation = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        char col[24] = "         ";
        const bool code = l.has_bytes && !continuation && !is_data(l.source);
        if (code) {
            ++a.code_lines;
            const uint64_t n = l.offset < counts.size() ? counts[l.offset] : 0;
            if (n) {
                ++a.lines_run;
                std::snprintf(col, sizeof col, "%9llu", static_cast<unsigned long long>(n));
            } else {
                std::snprintf(col, sizeof col, "%9s", "#####");
                never.push_back(static_cast<int>(i + 1));
            }
        }
        continuation = l.has_bytes && l.continues;
        body.append(col).append(" | ").append(l.text).append("\n");
    }
    char sum[96];
    std::snprintf(sum, sizeof sum, "%u of %u instruction lines ran (%u%%)", a.lines_run, a.code_lines,
                  a.code_lines ? a.lines_run * 100 / a.code_lines : 0);
    a.summary = sum;
    if (!never.empty()) a.summary += "; never ran: listing lines " + ranges(never);
    a.text = std::string(kHeader) + what + ": " + sum + "\n" + body + ";; " + a.summary + "\n";
    return a;
}

}  // namespace kmqt::debug
