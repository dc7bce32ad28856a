// Buffered files of the runtime over DOS handles. Text mode writes '\n' as CR LF and reads CR LF
// back as '\n' (a lone CR stays, Ctrl-Z ends the file); "a" modes write every byte at the end,
// what was written between two flushes in one piece, whole or not at all.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/crt_state.h"

namespace kmqt::crt {

namespace {

constexpr size_t kBuffer = 512;
// An appending file keeps this much before it must flush: a record such as a log's goes to the
// end in one piece at its close.
constexpr size_t kAppendBuffer = 16 * 1024;
constexpr int kCtrlZ = 0x1A;

bool put_path(const char* name) {
    size_t n = std::strlen(name);
    // The NUL is copied too, so the longest name that fits is 127 characters.
    if (n >= kPathBytes) return false;
    pc::current().mem.load(scratch_path().lin(), name, n + 1);
    return true;
}

Dos call(uint8_t ah, uint8_t al, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    cpu::Registers r{};
    r.ah() = ah;
    r.al() = al;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return dos(r);
}

Dos seek(uint16_t handle, uint8_t how, int32_t offset) {
    // The offset travels as CX:DX in two's complement; -5 becomes FFFFh:FFFBh.
    uint32_t o = static_cast<uint32_t>(offset);
    return call(0x42, how, handle, static_cast<uint16_t>(o >> 16), static_cast<uint16_t>(o));
}

// What goes to the end of a file goes whole or not at all: when a full disk takes only part of
// it, that part is cut off again, so the file never keeps half a record.
void append_piece(File& f) {
    if (seek(f.handle, 2, 0).carry) {
        f.error = true;
        return;
    }
    const size_t done = write_handle(f.handle, f.wbuf.data(), f.wbuf.size());
    if (done == f.wbuf.size()) return;
    f.error = true;
    Dos past = seek(f.handle, 1, 0);  // just past the part that went
    if (done == 0 || past.carry) return;
    const uint32_t end = (uint32_t{past.r.dx} << 16) | past.r.ax;
    if (end >= done && !seek(f.handle, 0, static_cast<int32_t>(end - done)).carry) call(0x40, 0, f.handle, 0, 0);
}

bool flush(File& f) {
    if (f.wbuf.empty()) return !f.error;
    if (f.append && !f.device) {
        if (!f.error) append_piece(f);
    } else if (!f.error && write_handle(f.handle, f.wbuf.data(), f.wbuf.size()) != f.wbuf.size()) {
        f.error = true;
    }
    f.wbuf.clear();
    return !f.error;
}

// Before a write: bytes read ahead but not consumed go back, so the write lands where the
// reader stood.
void drop_read_ahead(File& f) {
    // With 1920 bytes read and 100 consumed, DOS stands 1820 too far and the seek goes back by
    // that much. A device has no position, so its read-ahead is just dropped.
    size_t unread = f.rbuf.size() - f.rpos;
    if (unread && !f.device) seek(f.handle, 1, -static_cast<int32_t>(unread));
    f.rbuf.clear();
    f.rpos = 0;
}

bool refill(File& f) {
    if (!flush(f)) return false;
    f.rbuf.clear();
    f.rpos = 0;
    Dos d = call(0x3F, 0, f.handle, kIoBytes, scratch_io().off);
    if (d.carry) {
        f.error = true;
        return false;
    }
    // No carry and no bytes is the end of the file; error stays clear, which tells it from a
    // failed read.
    if (d.r.ax == 0) return false;
    f.rbuf.resize(d.r.ax);
    pc::Memory& mem = pc::current().mem;
    for (uint16_t i = 0; i < d.r.ax; ++i) f.rbuf[i] = mem.peek8(scratch_io() + i);
    return true;
}

int raw_peek(File& f) {
    if (f.rpos == f.rbuf.size() && !refill(f)) return -1;
    return f.rbuf[f.rpos];
}

int raw_getc(File& f) {
    int c = raw_peek(f);
    if (c >= 0) ++f.rpos;
    return c;
}

bool put_bytes(File& f, const char* s, size_t n) {
    if (!f.writable) {
        f.error = true;
        return false;
    }
    drop_read_ahead(f);
    for (size_t i = 0; i < n; ++i) {
        if (f.text && s[i] == '\n') f.wbuf.push_back('\r');
        f.wbuf.push_back(s[i]);
    }
    // Devices go out at once, so a printer that fails is noticed by the write that failed.
    if (f.device || f.wbuf.size() >= (f.append ? kAppendBuffer : kBuffer)) return flush(f);
    return !f.error;
}

std::string vformat(const char* format, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    // The first pass only measures. It works on a copy because vsnprintf uses up the list that the
    // second pass still needs.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), format, ap);
    s.resize(static_cast<size_t>(n));
    return s;
}

}  // namespace

int file_getc(File& f) {
    // Once set, eof answers without asking DOS again; gets_line clears it for the console.
    if (f.eof || !f.readable) return -1;
    int c = raw_getc(f);
    if (c < 0) {
        f.eof = true;
        return -1;
    }
    if (!f.text) return c;
    if (c == kCtrlZ) {
        f.eof = true;
        if (f.console) f.rbuf.clear(), f.rpos = 0;  // the rest of that line is dropped
        return -1;
    }
    // The CR may be the last byte in rbuf; raw_peek then refills and finds the LF at index 0, so a
    // pair split over two reads still becomes one '\n'.
    if (c == '\r' && raw_peek(f) == '\n') {
        ++f.rpos;
        return '\n';
    }
    return c;
}

File* fopen(const char* name, const char* mode) {
    if (!name || !mode || !put_path(name)) return nullptr;
    char kind = mode[0];
    bool plus = std::strchr(mode, '+') != nullptr;
    bool binary = std::strchr(mode, 'b') != nullptr;
    uint16_t path = scratch_path().off;
    Dos d;
    switch (kind) {
        case 'r': d = call(0x3D, plus ? 2 : 0, 0, 0, path); break;
        case 'w': d = call(0x3C, 0, 0, 0, path); break;
        case 'a':
            d = call(0x3D, plus ? 2 : 1, 0, 0, path);
            // Error 2 is "file not found", the one case where creating is right. After any other
            // error 3Ch could truncate an existing file.
            if (d.carry && d.r.ax == 0x02) d = call(0x3C, 0, 0, 0, path);
            break;
        default: return nullptr;
    }
    if (d.carry) return nullptr;
    File* f = new File;
    f->handle = d.r.ax;
    f->text = !binary;
    f->readable = kind == 'r' || plus;
    f->writable = kind != 'r' || plus;
    f->append = kind == 'a';
    Dos info = call(0x44, 0x00, f->handle);
    // Bit 7 marks a character device; if the query fails, the handle is treated as a disk file.
    f->device = !info.carry && (info.r.dx & 0x80);
    return f;
}

int fclose(File* f) {
    if (!f) return -1;
    bool ok = flush(*f);
    if (call(0x3E, 0, f->handle).carry) ok = false;
    // The File is freed even when the flush or the close failed, so the pointer is dead after
    // either result.
    delete f;
    return ok ? 0 : -1;
}

int fgetc(File* f) { return f ? file_getc(*f) : -1; }

char* fgets(char* buf, int size, File* f) {
    if (!f || !buf || size <= 0) return nullptr;
    int n = 0;
    // One place is kept for the NUL: size 5 on "abcdef" stores "abcd", and size 1 reads nothing
    // and returns null.
    while (n < size - 1) {
        int c = file_getc(*f);
        if (c < 0) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n == 0 ? nullptr : buf;
}

int fputs(const char* text, File* f) {
    if (!f || !text) return -1;
    return put_bytes(*f, text, std::strlen(text)) ? 0 : -1;
}

int fprintf(File* f, const char* format, ...) {
    if (!f) return -1;
    va_list ap;
    va_start(ap, format);
    std::string s = vformat(format, ap);
    va_end(ap);
    // The count is taken before translation: "a\n" gives 2 although text mode sends three bytes.
    return put_bytes(*f, s.data(), s.size()) ? static_cast<int>(s.size()) : -1;
}

size_t fread_far(pc::FarPtr dst, size_t bytes, File* f) {
    if (!f || !f->readable) return 0;
    pc::Machine& m = pc::current();
    size_t done = 0;
    uint32_t at = dst.lin();
    if (f->text) {
        for (; done < bytes; ++done) {
            int c = file_getc(*f);
            if (c < 0) break;
            m.mem.write8(at + static_cast<uint32_t>(done), static_cast<uint8_t>(c));
        }
        return done;
    }
    // Bytes already in rbuf must be used first, because the DOS position is past them.
    if (!flush(*f)) return 0;
    for (; done < bytes && f->rpos < f->rbuf.size(); ++done)
        m.mem.write8(at + static_cast<uint32_t>(done), f->rbuf[f->rpos++]);
    // The rest straight from DOS into guest memory, in pieces that stay inside one segment.
    while (done < bytes) {
        uint32_t lin = at + static_cast<uint32_t>(done);
        uint16_t chunk = static_cast<uint16_t>(std::min<size_t>(bytes - done, 0xFFF0));
        cpu::Registers r{};
        r.ah() = 0x3F;
        r.bx = f->handle;
        r.cx = chunk;
        // Linear 12345h becomes 1234h:0005h. The offset is at most 0Fh, so even a chunk of FFF0h
        // bytes ends at or below FFFEh and does not wrap.
        r.ds = static_cast<uint16_t>(lin >> 4);
        r.dx = static_cast<uint16_t>(lin & 0x0F);
        Dos d = dos(r);
        if (d.carry) {
            f->error = true;
            break;
        }
        done += d.r.ax;
        if (d.r.ax < chunk) {
            f->eof = true;
            break;
        }
    }
    return done;
}

long file_size(const char* name) {
    if (!name || !put_path(name)) return -1;
    Dos d = call(0x3D, 0, 0, 0, scratch_path().off);
    if (d.carry) return -1;
    uint16_t h = d.r.ax;
    Dos end = seek(h, 2, 0);
    // Closing before the seek result is tested keeps the handle from staying open when the seek
    // failed.
    call(0x3E, 0, h);
    if (end.carry) return -1;
    // The end position comes back in DX:AX; DX = 1 and AX = 0200h give 66048 bytes.
    return static_cast<long>((uint32_t{end.r.dx} << 16) | end.r.ax);
}

}  // namespace kmqt::crt
