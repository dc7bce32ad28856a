// What DOS keeps between calls (drives, open files, searches, the console's line buffer) and
// the helpers its service files share. Internal to the dos library; the program never sees it.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/machine.h"

namespace kmqt::dos {

// DOS error codes (AX with the carry set, and function 59h).
constexpr uint16_t kErrNone = 0x00;
constexpr uint16_t kErrFunction = 0x01;
constexpr uint16_t kErrFileNotFound = 0x02;
constexpr uint16_t kErrPathNotFound = 0x03;
constexpr uint16_t kErrTooManyFiles = 0x04;
constexpr uint16_t kErrAccess = 0x05;
constexpr uint16_t kErrHandle = 0x06;
constexpr uint16_t kErrArena = 0x07;
constexpr uint16_t kErrMemory = 0x08;
constexpr uint16_t kErrBlock = 0x09;
constexpr uint16_t kErrAccessCode = 0x0C;
constexpr uint16_t kErrData = 0x0D;
constexpr uint16_t kErrDrive = 0x0F;
constexpr uint16_t kErrCurrentDir = 0x10;
constexpr uint16_t kErrNotSameDevice = 0x11;
constexpr uint16_t kErrNoMoreFiles = 0x12;
constexpr uint16_t kErrNotReady = 0x15;
constexpr uint16_t kErrWriteFault = 0x1D;
constexpr uint16_t kErrPaper = 0x1C;
constexpr uint16_t kErrFileExists = 0x50;

// File attributes as DOS reports them.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDir = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

enum class DeviceKind : uint8_t { None, Con, Prn, Nul, Aux };

// An open file or device: one entry of the system file table, shared by duplicated handles.
struct OpenFile {
    DeviceKind device = DeviceKind::None;
    int fd = -1;                 // host descriptor of a disk file
    std::filesystem::path host;  // where it lives on the host
    uint8_t drive = 0;           // 0 = A
    uint8_t access = 0;          // 0 read, 1 write, 2 both
    uint32_t pos = 0;
    bool written = false;
    // The last seek went to the end: the next write goes to the end as it is when the write is
    // made (O_APPEND), so two writers appending to one file never write over each other.
    bool at_end = false;
    ~OpenFile();
};

// An entry of a host folder as DOS sees it (paths.h).
struct HostEntry {
    std::string name;            // DOS name
    std::filesystem::path host;  // canonical host path (a link's target)
    std::filesystem::path link;  // the entry itself in its folder: a link stays a link here
    bool dir = false;
    bool read_only = false;
    uint32_t size = 0;
    int64_t mtime = 0;  // seconds since 1970
};

// Folders as they were last read (paths.cpp), so a path call does not read and sort a folder of
// many files each time: each with the folder's identity and time stamps when read, and every
// entry that may show (more than one for a DOS name, in the order that decides between them).
struct ListingCache {
    struct Listing {
        uint64_t dev = 0, ino = 0;
        int64_t mtime_ns = 0, ctime_ns = 0;
        int64_t read_ns = 0;  // when it was read (the host's clock)
        std::vector<HostEntry> entries;
    };
    std::map<std::filesystem::path, Listing> folders;
};

// One entry a search found, as the DTA shows it.
struct Found {
    std::string name;
    uint8_t attr = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
};

// A search started by 4Eh, continued by 4Fh through the number kept in the DTA. The entries are
// taken when the search starts.
struct Search {
    uint16_t id = 0;
    std::vector<Found> list;
};

struct Drive {
    std::filesystem::path root;    // absolute host folder; empty = no such drive
    std::string cwd;               // current directory, upper case, "" = root, else "DIR\\SUB"
    bool read_only = false;        // nothing on it is made, changed or removed
    uint64_t size = 0;             // the most its folder may hold, in bytes (0: no limit)
    std::optional<uint64_t> used;  // what its files take, once counted (drive_space.cpp)
};

constexpr uint16_t kDosOwner = 0x0008;  // owner of the blocks DOS itself allocates
constexpr uint16_t kFirstMcb = 0x0060;  // the arena starts after the DOS communication area
constexpr int kHandles = 20;

// Kept in the machine's DOS slot.
struct DosState final : pc::SoftwareState {
    std::array<Drive, 4> drives;
    uint8_t current_drive = 0;
    pc::FarPtr dta{0, 0x0080};
    uint16_t psp = kDosOwner;
    uint16_t mem_top = 0xA000;  // first paragraph beyond base memory
    bool break_check = false;
    bool verify = false;
    uint16_t last_error = 0;
    std::array<std::shared_ptr<OpenFile>, kHandles> handles;
    std::vector<Search> searches;  // the most recent few
    // Folders as last read: a cache, so looking through it (from a const DosState too) changes
    // nothing DOS shows.
    mutable ListingCache listings;
    uint16_t next_search = 1;
    // Console input: the rest of a line read through a handle, and the second half of an
    // extended key read by 01h/07h/08h.
    std::string con_line;
    std::string con_template;  // the last line read, for F1 and F3
    int pending_scan = -1;
    // The date DOS falls back on when the clock cannot be read.
    std::vector<std::pair<uint8_t, pc::FarPtr>> stubs;  // DOS's vectors and where their stubs are
    uint16_t year = 1980;
    uint8_t month = 1, day = 1;
};

// DOS's state in `m`; dos::boot must have run.
DosState& state(pc::Machine& m);

// --- helpers shared by the service files ---------------------------------------------------------
// A BIOS or DOS interrupt through the vector table, from host code.
pc::Machine::CallResult call_int(pc::Machine& m, uint8_t n, const cpu::Registers& in);
// Sets CF clear (ok) or CF set with AX = error, and remembers the error for 59h.
void succeed(pc::Machine& m);
void fail(pc::Machine& m, uint16_t error);

// console.cpp
void con_write_char(pc::Machine& m, uint8_t c);  // cooked output: tabs expanded
uint16_t con_write(pc::Machine& m, pc::FarPtr src, uint16_t n);
uint16_t con_read(pc::Machine& m, pc::FarPtr dst, uint16_t n);  // a handle read from CON
bool con_input_waiting(pc::Machine& m);
bool int21_console(pc::Machine& m, uint8_t fn);

// devices.cpp: PRN through INT 17h, printer 0. prn_put returns 0 or the DOS error of a printer
// that failed (after the BIOS time-out); prn_write returns the bytes accepted and sets `error`
// when it stopped early.
uint16_t prn_put(pc::Machine& m, uint8_t c);
uint16_t prn_write(pc::Machine& m, pc::FarPtr src, uint16_t n, uint16_t& error);
bool prn_ready(pc::Machine& m);

// files.cpp
bool int21_files(pc::Machine& m, uint8_t fn);
// drive_space.cpp: a drive's folder against its size. drive_room gives the bytes its files may
// still grow by (the whole folder is counted once, at the first need); drive_grew keeps the
// count up to date with what DOS itself adds or takes away (negative).
uint64_t drive_room(DosState& st, uint8_t d);
void drive_grew(DosState& st, uint8_t d, int64_t bytes);
// find.cpp
bool int21_find(pc::Machine& m, uint8_t fn);
// memory.cpp
bool int21_memory(pc::Machine& m, uint8_t fn);
// The arena behind 48h-4Ah, for DOS itself and the program's start too. Errors as DOS gives
// them; `largest` is the biggest block there is room for when the answer is kErrMemory.
void arena_init(pc::Machine& m, uint16_t top);
uint16_t arena_alloc(pc::Machine& m, uint16_t paras, uint16_t owner, uint16_t& error, uint16_t& largest);
uint16_t arena_free(pc::Machine& m, uint16_t seg);
uint16_t arena_resize(pc::Machine& m, uint16_t seg, uint16_t paras, uint16_t& largest);
void arena_set_owner(pc::Machine& m, uint16_t seg, uint16_t owner);
// The arena as it is: each control block's segment and paragraph, in chain order; empty when the
// chain is broken. Writing them back makes the arena what it was (blocks allocated since are
// free again, blocks freed since allocated again).
struct ArenaBlock {
    uint16_t seg = 0;
    std::array<uint8_t, 16> paragraph{};
    friend bool operator==(const ArenaBlock&, const ArenaBlock&) = default;
};
std::vector<ArenaBlock> arena_blocks(pc::Machine& m);
void arena_put_back(pc::Machine& m, const std::vector<ArenaBlock>& blocks);
// misc.cpp
bool int21_misc(pc::Machine& m, uint8_t fn);
// The DOS date and time now, as 57h and closing a written file need them.
void dos_now(pc::Machine& m, uint16_t& date, uint16_t& time);
// Host time (seconds since 1970) to and from the packed DOS date and time words, in local time.
void to_dos_time(int64_t t, uint16_t& date, uint16_t& time);
int64_t from_dos_time(uint16_t date, uint16_t time);

pc::Machine::Handler int21_handler();
// Raises the fault the call gate reports: there is no DOS shell to return to.
[[noreturn]] void end_program(pc::Machine& m);

}  // namespace kmqt::dos
