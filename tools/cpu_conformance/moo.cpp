// MOO file parsing: gunzip the whole file, then walk the tagged chunks.
#include "moo.h"

#include <zlib.h>

#include <cstring>

namespace kmqt::moo {

// Indexed by Reg, so the order here must follow that enum; a name left out would leave a null
// pointer at the end of the array.
const char* const kRegNames[kRegCount] = {"ax", "bx", "cx", "dx", "cs", "ss", "ds",
                                          "es", "sp", "bp", "si", "di", "ip", "flags"};

namespace {

// Appends the decompressed bytes to out. gzread gives 0 at the end of the data and a negative
// value on an error, so the last n tells the two apart; after a failure out may hold a partial
// file.
bool gunzip(const std::string& path, std::vector<uint8_t>& out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[1 << 16];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = n == 0;
    gzclose(f);
    return ok;
}

// A bounds-checked little-endian cursor over one chunk payload.
struct Cursor {
    const uint8_t* p;
    size_t n;
    bool ok = true;
    // Failure sticks: once one request does not fit, even a shorter one is refused. Readers then
    // return 0 without moving, so a caller can do several reads and test ok once.
    bool need(size_t k) { return ok = ok && n >= k; }
    uint32_t u32() {
        if (!need(4)) return 0;
        // The top byte is widened before its shift, since a byte promotes to int and 0x80 << 24
        // does not fit there.
        uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
        p += 4, n -= 4;
        return v;
    }
    uint16_t u16() {
        if (!need(2)) return 0;
        uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
        p += 2, n -= 2;
        return v;
    }
    uint8_t u8() {
        if (!need(1)) return 0;
        --n;
        return *p++;
    }
    // Next tag/length chunk; false at the end.
    bool chunk(char tag[5], Cursor& body) {
        // Running out of chunks leaves ok set, while a length beyond the payload clears it below;
        // callers check ok after the loop to tell these apart.
        if (n < 8) return false;
        std::memcpy(tag, p, 4);
        tag[4] = 0;
        p += 4, n -= 4;
        uint32_t len = u32();
        if (!need(len)) return false;
        body = Cursor{p, len};
        p += len, n -= len;
        return true;
    }
};

// The cursor is a copy, so the caller's position stays put. Chunks with other tags are stepped
// over.
bool read_state(Cursor c, State& s) {
    char tag[5];
    Cursor b{nullptr, 0};
    while (c.chunk(tag, b)) {
        if (!std::strcmp(tag, "REGS")) {
            s.mask = b.u16();
            // Only registers with their bit set are stored, lowest bit first: mask 0x0005 is
            // followed by two words, AX then CX, and the rest stay 0.
            for (unsigned i = 0; i < kRegCount; ++i)
                if (s.mask >> i & 1) s.regs[i] = b.u16();
        } else if (!std::strcmp(tag, "RAM ")) {
            uint32_t count = b.u32();
            // Testing b.ok ends the loop when the payload runs out, whatever count claims.
            for (uint32_t i = 0; i < count && b.ok; ++i) {
                // Read in its own statement because the order in which function arguments are
                // evaluated is unspecified, and the address comes before the value.
                uint32_t a = b.u32();
                s.ram.emplace_back(a, b.u8());
            }
        }
        if (!b.ok) return false;
    }
    return c.ok;
}

bool read_test(Cursor c, Test& t) {
    t.index = c.u32();
    char tag[5];
    Cursor b{nullptr, 0};
    while (c.chunk(tag, b)) {
        if (!std::strcmp(tag, "NAME")) {
            uint32_t len = b.u32();
            // A length beyond the payload clears b.ok, which the check after the branches turns
            // into a failure.
            if (b.need(len)) t.name.assign(reinterpret_cast<const char*>(b.p), len);
        } else if (!std::strcmp(tag, "BYTS")) {
            uint32_t len = b.u32();
            if (b.need(len)) t.bytes.assign(b.p, b.p + len);
        } else if (!std::strcmp(tag, "INIT")) {
            if (!read_state(b, t.init)) return false;
        } else if (!std::strcmp(tag, "FINA")) {
            if (!read_state(b, t.final)) return false;
        } else if (!std::strcmp(tag, "EXCP")) {
            uint8_t number = b.u8();
            t.exception = Exception{number, b.u32()};
        } else if (!std::strcmp(tag, "HASH")) {
            static const char* hex = "0123456789abcdef";
            for (size_t i = 0; i < b.n; ++i) {
                t.hash += hex[b.p[i] >> 4];
                t.hash += hex[b.p[i] & 15];
            }
        }
        if (!b.ok) return false;
    }
    return c.ok;
}

}  // namespace

// Tests are appended, and those read before a malformed one stay in the vector when this returns
// false.
bool read_file(const std::string& path, std::vector<Test>& tests, std::string& error) {
    std::vector<uint8_t> data;
    if (!gunzip(path, data)) {
        error = "cannot read or decompress";
        return false;
    }
    Cursor c{data.data(), data.size()};
    // The size test comes first so that memcmp never reads beyond short data; 8 bytes cover the
    // tag and the header length.
    if (data.size() < 8 || std::memcmp(data.data(), "MOO ", 4) != 0) {
        error = "not a MOO file";
        return false;
    }
    c.p += 4, c.n -= 4;
    uint32_t header = c.u32();
    if (!c.need(header)) {
        error = "truncated header";
        return false;
    }
    c.p += header, c.n -= header;
    char tag[5];
    Cursor b{nullptr, 0};
    while (c.chunk(tag, b)) {
        if (std::strcmp(tag, "TEST") != 0) continue;
        Test t;
        if (!read_test(b, t)) {
            error = "malformed test " + std::to_string(tests.size());
            return false;
        }
        tests.push_back(std::move(t));
    }
    if (c.n != 0) {
        error = "trailing bytes";
        return false;
    }
    return true;
}

}  // namespace kmqt::moo
