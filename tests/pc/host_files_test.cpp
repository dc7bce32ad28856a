// Host file access: what a bounded read refuses before reading (folders, FIFOs, devices, files
// too large, links where they are not followed) and how open_beneath keeps inside its folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/pc/host_files.h"
#include "support/temp_folder.h"

namespace kmqt::pc {
namespace {

namespace fs = std::filesystem;

struct Folder {
    kmqt::testing::TempFolder tmp{"kmqt-host-files"};
    fs::path root = tmp.path();
    Folder() {
        fs::create_directories(root / "sub");
        std::ofstream(root / "file.txt") << "hello";
        fs::create_symlink(root / "file.txt", root / "link.txt");
        fs::create_symlink(root / "gone.txt", root / "dangling.txt");
        fs::create_symlink(root / "sub", root / "sublink");
        ::mkfifo((root / "fifo").c_str(), 0600);
        // Two gigabytes on the books, none on the disk.
        int fd = ::open((root / "huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        EXPECT_EQ(::ftruncate(fd, 2'000'000'000), 0);
        ::close(fd);
    }
};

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
        const std::string got = message_of(f.root / c.name, 4, c.links);
        if (*c.message == 0) {
            EXPECT_NE(got.find("more than the 4 bytes"), std::string::npos) << got;
            continue;
        }
        EXPECT_TRUE(std::regex_search(got, std::regex(c.message))) << c.name << ": " << got;
    }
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
    ASSERT_EQ(::write(p[1], "0123456789", 10), 10);
    ::close(p[1]);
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
        errno = 0;
        EXPECT_LT(open_beneath(f.root, c.rel, O_WRONLY | O_CREAT | O_TRUNC), 0) << c.rel;
        const std::string why = beneath_problem(f.root, c.rel, errno);
        EXPECT_NE(why.find(c.problem), std::string::npos) << c.rel << ": " << why;
    }
    EXPECT_FALSE(fs::exists(f.root / "gone.txt"));
    EXPECT_FALSE(fs::exists(f.root / "sub" / "x.txt"));
    EXPECT_LT(open_beneath(f.root, "../x.txt", O_WRONLY | O_CREAT), 0);
    EXPECT_LT(open_beneath(f.root, "/tmp/x.txt", O_WRONLY | O_CREAT), 0);
}

}  // namespace
}  // namespace kmqt::pc
