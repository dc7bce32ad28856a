// Host file access: what a bounded read refuses before reading (folders, FIFOs, devices, files
// too large, links where they are not followed), how open_beneath keeps inside its folder, and
// the atomic write that nothing planted at its temporary's name can redirect.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "platform/pc/host_files.h"
#include "support/temp_folder.h"

namespace kmqt::pc {
namespace {

namespace fs = std::filesystem;

// One of each kind of entry the tests need. `tmp` has to be declared before `root`, which is
// initialised from its path.
struct Folder {
    kmqt::testing::TempFolder tmp{"kmqt-host-files"};
    fs::path root = tmp.path();
    Folder() {
        fs::create_directories(root / "sub");
        std::ofstream(root / "file.txt") << "hello";
        fs::create_symlink(root / "file.txt", root / "link.txt");
        // gone.txt is never created here, so if it exists after a test, something wrote through
        // the link.
        fs::create_symlink(root / "gone.txt", root / "dangling.txt");
        fs::create_symlink(root / "sub", root / "sublink");
        ::mkfifo((root / "fifo").c_str(), 0600);
        // Two gigabytes on the books, none on the disk.
        int fd = ::open((root / "huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        EXPECT_EQ(::ftruncate(fd, 2'000'000'000), 0);
        ::close(fd);
    }
};

// Returns the text of the refusal, or an empty string when the read succeeds. Only HostFileError
// is caught; another exception fails the test.
std::string message_of(const fs::path& p, size_t max, Links links) {
    try {
        read_host_file(p, max, "script", links);
    } catch (const HostFileError& e) {
        return e.what();
    }
    return "";
}

TEST(HostFiles, BoundedReadRefusesWhatItCannotAcceptBeforeReading) {
    Folder f;
    // The file is exactly five bytes long, so the limit itself is still allowed.
    EXPECT_EQ(read_host_file(f.root / "file.txt", 5, "script"), "hello");
    EXPECT_EQ(read_host_file(f.root / "link.txt", 5, "script", Links::Follow), "hello");
    struct Case {
        const char* name;
        Links links;
        const char* message;
    } cases[] = {
        {"file.txt", Links::Follow, ""},  // see max below
        {"missing.txt", Links::Follow, "cannot read the script .*missing.txt: No such file"},
        {"sub", Links::Follow, "cannot read the script .*sub: a folder, not a file"},
        {"fifo", Links::Follow, "cannot read the script .*fifo: a FIFO"},
        {"huge.bin", Links::Follow, "huge.bin: 2000000000 bytes, more than the 4 bytes a script may hold"},
        {"link.txt", Links::Refuse, "link.txt: a link, which is not followed here"},
        {"dangling.txt", Links::Refuse, "dangling.txt: a link, which is not followed here"},
    };
    for (const Case& c : cases) {
        // With a limit of 4, file.txt is one byte too long. Its empty message marks it for the
        // plain text check below, while the others are matched as patterns in which .* stands for
        // the temporary folder's path.
        const std::string got = message_of(f.root / c.name, 4, c.links);
        if (*c.message == 0) {
            EXPECT_NE(got.find("more than the 4 bytes"), std::string::npos) << got;
            continue;
        }
        EXPECT_TRUE(std::regex_search(got, std::regex(c.message))) << c.name << ": " << got;
    }
    // Reading this device never comes to an end, so it has to be refused by its kind, not by its
    // size.
    EXPECT_NE(message_of("/dev/zero", 4, Links::Follow).find("a device, not a regular file"), std::string::npos);
    try {
        read_host_file(f.root / "missing.txt", 4, "script");
    } catch (const HostFileError& e) {
        EXPECT_EQ(e.error, ENOENT);  // callers tell "absent" from "unreadable"
    }
}

TEST(HostFiles, StreamReadStopsAtItsLimit) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // Ten bytes fit in the pipe's buffer, so writing before anyone reads does not block. Closing
    // the write end gives the reader its end of file.
    ASSERT_EQ(::write(p[1], "0123456789", 10), 10);
    ::close(p[1]);
    // Ten bytes against a limit of nine: the read must throw and not return a shortened text.
    EXPECT_THROW(read_host_stream(p[0], 9, "standard input", "script"), HostFileError);
    ::close(p[0]);
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], "end\n", 4), 4);
    ::close(p[1]);
    EXPECT_EQ(read_host_stream(p[0], 9, "standard input", "script"), "end\n");
    ::close(p[0]);
}

TEST(HostFiles, OpenBeneathFollowsNoLinkOnTheWay) {
    Folder f;
    // A real folder on the way is passed through and the file is created in it, so the refusals
    // below are not due to the flags.
    int fd = open_beneath(f.root, "sub/new.txt", O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(fs::is_regular_file(f.root / "sub" / "new.txt"));
    struct Case {
        const char* rel;
        const char* problem;
    } cases[] = {
        {"sublink/x.txt", "sublink is a link, which is not followed here"},
        {"dangling.txt", "dangling.txt is a link, which is not followed here"},
        {"link.txt", "link.txt is a link, which is not followed here"},
        {"fifo", "a FIFO"},
        {"sub", "a folder"},
    };
    for (const Case& c : cases) {
        // beneath_problem is given the errno of the failed open, so no call that could change it
        // may come between the two. Clearing it first keeps an older error out.
        errno = 0;
        // The flags would create or empty a file if a link were followed. A plain write-only open
        // of a FIFO waits for a reader, so a test that hangs here points to the "fifo" case.
        EXPECT_LT(open_beneath(f.root, c.rel, O_WRONLY | O_CREAT | O_TRUNC), 0) << c.rel;
        const std::string why = beneath_problem(f.root, c.rel, errno);
        EXPECT_NE(why.find(c.problem), std::string::npos) << c.rel << ": " << why;
    }
    EXPECT_FALSE(fs::exists(f.root / "gone.txt"));
    EXPECT_FALSE(fs::exists(f.root / "sub" / "x.txt"));
    // A path that climbs out of the folder, or starts at the root, is refused as well.
    EXPECT_LT(open_beneath(f.root, "../x.txt", O_WRONLY | O_CREAT), 0);
    EXPECT_LT(open_beneath(f.root, "/tmp/x.txt", O_WRONLY | O_CREAT), 0);
}

// A view, not a copy: a temporary string passed in lives until the end of the calling statement,
// so the span may be used there but not kept.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A file replaced whole; whatever stands at the temporary's name (a link to a file elsewhere, a
// FIFO, a folder) is taken away first, never written through; a link at the file's own name is
// replaced, and what it led to stays as it was.
TEST(HostFiles, AtomicWriteReplacesWholeAndFollowsNoLink) {
    Folder f;
    const fs::path p = f.root / "f.bin";
    // The first text is the longer one, so a write that left the old tail behind would show.
    write_host_file_atomic(p, bytes_of("first version, longer"));
    write_host_file_atomic(p, bytes_of("second"));
    EXPECT_EQ(read(p), "second");
    const fs::path tmp = p.string() + temporary_suffix();
    // symlink_status looks at the name itself; exists() on the path would follow a dangling link
    // and report nothing there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
    EXPECT_THROW(write_host_file_atomic(f.root / "no" / "f.bin", bytes_of("x")), HostFileError);

    // Kinds 0 and 1 are links to a file that exists and one that does not, 2 is a FIFO, and 3 a
    // folder with something in it, which a plain rmdir could not remove.
    auto plant = [&](int kind) {
        if (kind == 0) fs::create_symlink(f.root / "file.txt", tmp);
        if (kind == 1) fs::create_symlink(f.root / "missing.txt", tmp);
        if (kind == 2) ::mkfifo(tmp.c_str(), 0600);
        if (kind == 3) fs::create_directories(fs::path(tmp) / "inner");
    };
    for (int kind = 0; kind < 4; ++kind) {
        // Planting needs the name to be free, so each round also depends on the previous write
        // having left no temporary behind.
        plant(kind);
        write_host_file_atomic(p, bytes_of("v" + std::to_string(kind)));
        EXPECT_EQ(read(p), "v" + std::to_string(kind)) << kind;
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp))) << kind;
    }
    // Neither target was touched: the existing file keeps its text and the missing one was not
    // created.
    EXPECT_EQ(read(f.root / "file.txt"), "hello");
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.root / "missing.txt")));

    write_host_file_atomic(f.root / "link.txt", bytes_of("own"));
    // Asked of the name itself, since following a link to a regular file would give true as well.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.root / "link.txt")));
    EXPECT_EQ(read(f.root / "file.txt"), "hello");
}

TEST(HostFiles, TemporaryOwnerReadsThePidBack) {
    EXPECT_EQ(temporary_owner("cmos.bin.tmp-123", "cmos.bin"), 123);
    // The suffix carries the id of the running process, so building a name and reading it back
    // must agree.
    EXPECT_EQ(temporary_owner("cmos.bin" + temporary_suffix(), "cmos.bin"), ::getpid());
    // Zero means no owner. Refused are a missing number, trailing letters, a minus sign, zero
    // itself, another file's name and a number too large for a process id.
    for (const char* name : {"cmos.bin.tmp-", "cmos.bin.tmp-12x", "cmos.bin.tmp--4", "cmos.bin.tmp-0",
                             "clock-offset.tmp-5", "cmos.bin.tmp-99999999999"})
        EXPECT_EQ(temporary_owner(name, "cmos.bin"), 0) << name;
}

}  // namespace
}  // namespace kmqt::pc
