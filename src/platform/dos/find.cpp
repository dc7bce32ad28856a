// Find first / find next (4Eh/4Fh) over the host folder of a drive, in the order of the 8.3
// names so that every run lists the same files the same way. The DTA keeps the search number.
#include <algorithm>
#include <string>

#include "platform/dos/dos_state.h"
#include "platform/dos/paths.h"

namespace kmqt::dos {

namespace {

// The DTA as find first/next fill it.
constexpr uint16_t kDtaDrive = 0x00, kDtaTemplate = 0x01, kDtaSearchAttr = 0x0C, kDtaIndex = 0x0D, kDtaSearchId = 0x0F,
                   kDtaAttr = 0x15, kDtaTime = 0x16, kDtaDate = 0x18, kDtaSize = 0x1A, kDtaName = 0x1E;
// A program may drop a search without finishing it and DOS is never told, so the list needs a
// limit. The oldest goes first, and a find next on it then reports no more files.
constexpr size_t kSearchesKept = 16;

// Writes one result into the DTA together with `next`, the index find next will take. The name
// field has 13 bytes, 8 + dot + 3 and a zero, and is filled to its end so that nothing of a longer
// earlier name remains.
void put_entry(pc::Machine& m, pc::FarPtr dta, const Found& f, uint16_t next) {
    pc::Memory& mem = m.mem;
    mem.poke16(dta + kDtaIndex, next);
    mem.poke8(dta + kDtaAttr, f.attr);
    mem.poke16(dta + kDtaTime, f.time);
    mem.poke16(dta + kDtaDate, f.date);
    mem.poke16(dta + kDtaSize, static_cast<uint16_t>(f.size));
    mem.poke16(dta + static_cast<uint16_t>(kDtaSize + 2), static_cast<uint16_t>(f.size >> 16));
    for (uint16_t i = 0; i < 13; ++i)
        mem.poke8(dta + static_cast<uint16_t>(kDtaName + i), i < f.name.size() ? static_cast<uint8_t>(f.name[i]) : 0);
}

Found found_of(const HostEntry& e, std::string name) {
    Found f;
    f.name = std::move(name);
    f.attr = e.dir ? kAttrDir : static_cast<uint8_t>(kAttrArchive | (e.read_only ? kAttrReadOnly : 0));
    f.size = e.size;
    to_dos_time(e.mtime, f.date, f.time);
    return f;
}

void find_first(pc::Machine& m) {
    DosState& st = state(m);
    cpu::Registers& r = m.cpu.r;
    std::string path;
    for (uint16_t i = 0; i < 128; ++i) {
        uint8_t c = m.mem.peek8(pc::FarPtr{r.ds, r.dx} + i);
        if (c == 0) break;
        path.push_back(static_cast<char>(c));
    }
    Resolved res = resolve(st, path, true);
    if (res.error) return fail(m, res.error == kErrFileNotFound ? kErrNoMoreFiles : res.error);
    uint8_t want = static_cast<uint8_t>(r.cx);
    // A search for the volume label alone: these drives have none.
    if (want == kAttrVolume || res.name.empty()) return fail(m, kErrNoMoreFiles);

    std::string tmpl = fcb_template(res.name);
    Search s;
    s.id = st.next_search;
    st.next_search = static_cast<uint16_t>(st.next_search == 0xFFFF ? 1 : st.next_search + 1);
    std::vector<Found>& list = s.list;
    std::filesystem::path root = drive_root(st, res.drive);
    if (want & kAttrDir && !res.dos_dir.empty()) {
        HostEntry self;
        self.dir = true;
        self.host = res.host_dir;
        for (const char* dots : {".", ".."})
            if (fcb_match(tmpl, dots)) list.push_back(found_of(self, dots));
    }
    // Only the names that match are looked at closely: a folder of many files is no slower to
    // search for a few.
    const NameFilter matches = [&](const std::string& name) { return fcb_match(tmpl, name); };
    for (const HostEntry& e : list_dir(st.listings, root, res.host_dir, matches)) {
        if (e.dir && !(want & kAttrDir)) continue;  // attribute 0: ordinary files only
        list.push_back(found_of(e, e.name));
    }
    if (list.empty()) return fail(m, kErrNoMoreFiles);

    pc::FarPtr dta = st.dta;
    m.mem.poke8(dta + kDtaDrive, static_cast<uint8_t>(res.drive + 1));
    for (uint16_t i = 0; i < 11; ++i)
        m.mem.poke8(dta + static_cast<uint16_t>(kDtaTemplate + i), static_cast<uint8_t>(tmpl[i]));
    m.mem.poke8(dta + kDtaSearchAttr, want);
    m.mem.poke16(dta + kDtaSearchId, s.id);
    for (uint16_t i = 0x11; i < 0x15; ++i) m.mem.poke8(dta + i, 0);
    put_entry(m, dta, list[0], 1);
    if (st.searches.size() >= kSearchesKept) st.searches.erase(st.searches.begin());
    st.searches.push_back(std::move(s));
    r.ax = 0;
    succeed(m);
}

// 4Fh: takes its place from the DTA, not from DosState. A program can run nested searches by
// switching DTAs, and each goes on from its own index.
void find_next(pc::Machine& m) {
    DosState& st = state(m);
    pc::FarPtr dta = st.dta;
    uint16_t id = m.mem.peek16(dta + kDtaSearchId);
    uint16_t next = m.mem.peek16(dta + kDtaIndex);
    auto it = std::find_if(st.searches.begin(), st.searches.end(), [&](const Search& s) { return s.id == id; });
    if (it == st.searches.end()) return fail(m, kErrNoMoreFiles);
    const std::vector<Found>& list = it->list;
    if (next >= list.size()) return fail(m, kErrNoMoreFiles);
    put_entry(m, dta, list[next], static_cast<uint16_t>(next + 1));
    m.cpu.r.ax = 0;
    succeed(m);
}

}  // namespace

// Any number other than 4Eh is treated as find next, so the caller must pass only 4Eh and 4Fh.
bool int21_find(pc::Machine& m, uint8_t fn) {
    if (fn == 0x4E)
        find_first(m);
    else
        find_next(m);
    return true;
}

}  // namespace kmqt::dos
