// Disk images of a machine folder: a missing fixed disk image made sparse at its type's size,
// diskette formats by size within what the drive reads, every kind of bad file refused with a
// message naming it, read-only images said once, and writes that reach the file at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/config/disk_images.h"
#include "platform/config/machine_toml.h"
#include "platform/pc/diskette_media.h"

namespace kmqt::config {
namespace {

namespace fs = std::filesystem;

// Builds a temporary machine folder, opens the images its [disks] settings name and checks the
// resulting media, files and error messages. A test puts files in the folder, then profile()
// parses the settings against it and DiskImages opens what they name. refused() takes the same
// path but returns the text of a ProfileError, with an empty string meaning that the images were
// accepted. The folder's name depends on the process id alone and its constructor wipes what is
// there, so two Folder objects must not be alive at once in one process.
struct Folder {
    fs::path dir = fs::path(::testing::TempDir()) / ("kmqt_images_" + std::to_string(::getpid()));
    Folder() {
        fs::remove_all(dir);
        // Makes the machine folder and, inside it, the folder that profile() gives as drive A.
        fs::create_directories(dir / "A");
    }
    ~Folder() {
        ::chmod(dir.c_str(), 0755);
        fs::remove_all(dir);
    }
    void file(const std::string& name, uint64_t size) {
        // resize_file needs a file that exists. Opening it here also empties an earlier one of the
        // same name, so the new size is filled with zeros.
        std::ofstream(dir / name, std::ios::binary).close();
        fs::resize_file(dir / name, size);
    }
    pc::Profile profile(const std::string& disks) {
        return parse_profile("[disks]\n" + disks + "[drives]\nA = \"A\"\n", dir, {});
    }
    std::string refused(const std::string& disks) {
        try {
            // Parsing is inside the try as well, so a setting refused by the parser and an image
            // refused on opening both come back as text. Exceptions of other types pass through
            // and fail the test.
            pc::Profile p = profile(disks);
            DiskImages images(p, dir);
        } catch (const ProfileError& e) {
            return e.what();
        }
        return "";
    }
};

TEST(DiskImages, AMissingFixedDiskImageIsMadeSparseAtItsTypesSize) {
    Folder f;
    pc::Profile p = f.profile("fixed_c = 2\nfixed_c_image = \"c.img\"\n");
    {
        // The inner scope ends this object before the file is examined and opened a second time.
        DiskImages images(p, f.dir);
        ASSERT_NE(images.media().drives[2], nullptr);
        // Type 2 has 615 cylinders, 4 heads and 17 sectors of 512 bytes: 21,411,840 bytes.
        EXPECT_EQ(images.media().drives[2]->size(), 615u * 4 * 17 * 512);
    }
    struct stat sb {};
    ASSERT_EQ(::stat((f.dir / "c.img").c_str(), &sb), 0);
    EXPECT_EQ(static_cast<uint64_t>(sb.st_size), 21411840u);
    // st_blocks counts units of 512 bytes really allocated, so this allows less than 1 MB on the
    // disk for a file of over 21 MB.
    EXPECT_LT(static_cast<uint64_t>(sb.st_blocks) * 512, 1u << 20) << "the image is sparse";
    DiskImages again(p, f.dir);  // the image now there is taken as it is
    EXPECT_FALSE(again.media().drives[2]->read_only());
}

TEST(DiskImages, WritesReachTheFileAtOnce) {
    Folder f;
    f.file("a.img", 1228800);
    pc::Profile p = f.profile("diskette_a = 2\ndiskette_a_image = \"a.img\"\n");
    DiskImages images(p, f.dir);
    pc::DiskImage* a = images.media().drives[0];
    const std::vector<uint8_t> sector(512, 0x5A);
    ASSERT_TRUE(a->write(512 * 30, sector.data(), sector.size()));
    // A second stream reads the file while the image is still open, so a byte held in a buffer of
    // the process would not be seen here.
    std::ifstream in(f.dir / "a.img", std::ios::binary);
    in.seekg(512 * 30);
    char c = 0;
    in.get(c);
    EXPECT_EQ(c, 0x5A) << "written through, with nothing kept back in the process";
    uint8_t back[512];
    EXPECT_TRUE(a->read(512 * 30, back, 512));
    EXPECT_EQ(back[511], 0x5A);
    // Only 100 bytes remain from this offset; a read that does not fit is refused, not cut short.
    EXPECT_FALSE(a->read(1228800 - 100, back, 512)) << "past the end";
}

TEST(DiskImages, DisketteSizesWithinWhatTheDriveReads) {
    Folder f;
    for (uint32_t kb : {160u, 180u, 320u, 360u, 1200u}) {
        // The same name is used for each size, which works because refused() has let go of its
        // images before it returns.
        f.file("a.img", kb * 1024ull);
        EXPECT_EQ(f.refused("diskette_a = 2\ndiskette_a_image = \"a.img\"\n"), "") << kb;
    }
    f.file("a.img", 1440 * 1024);
    EXPECT_NE(
        f.refused("diskette_a = 2\ndiskette_a_image = \"a.img\"\n")
            .find("a.img: 1474560 bytes is no diskette a type 2 drive reads; it reads images of 160, 180, 320, 360 KB "
                  "or 1.2 MB"),
        std::string::npos);
    // The 1.44 MB file just refused for a type 2 drive is accepted for type 4, so the limit comes
    // from the drive and not from the file.
    EXPECT_EQ(f.refused("diskette_a = 4\ndiskette_a_image = \"a.img\"\n"), "");
}

TEST(DiskImages, BadFilesAreRefusedNamingTheFile) {
    Folder f;
    f.file("short.img", 1000);
    // One sector too long: 21,411,840 + 512 = 21,412,352, the size the message must give.
    f.file("long.img", 21411840 + 512);
    fs::create_directories(f.dir / "folder.img");
    // A plain blocking open of a FIFO for reading waits for a writer, and there is none here, so
    // such an open would hang the test.
    ASSERT_EQ(::mkfifo((f.dir / "fifo.img").c_str(), 0644), 0);
    f.file("target.img", 1228800);
    // The target has a valid 1.2 MB size, so the link itself is the only reason to refuse it.
    fs::create_symlink(f.dir / "target.img", f.dir / "link.img");
    fs::create_directories(f.dir / "sub");
    // Here the link is a folder on the way to a good image: the parts of the path are checked too,
    // not just its last name.
    fs::create_symlink(f.dir / "sub", f.dir / "linked");
    f.file("sub/in.img", 1228800);
    struct Case {
        const char* disks;
        const char* message;
    } cases[] = {
        {"diskette_a = 2\ndiskette_a_image = \"short.img\"\n", "short.img: 1000 bytes is no diskette"},
        {"fixed_c = 2\nfixed_c_image = \"long.img\"\n",
         "long.img: 21412352 bytes, but a type 2 fixed disk (615 cylinders, 4 heads, 17 sectors of 512 bytes) needs "
         "exactly 21411840 bytes"},
        {"fixed_c = 2\nfixed_c_image = \"short.img\"\n", "short.img: 1000 bytes, but a type 2 fixed disk"},
        {"diskette_a = 2\ndiskette_a_image = \"folder.img\"\n", "folder.img: a folder, not a file"},
        {"diskette_a = 2\ndiskette_a_image = \"fifo.img\"\n", "fifo.img: a FIFO (named pipe), not a regular file"},
        {"diskette_a = 2\ndiskette_a_image = \"link.img\"\n",
         "link.img: link.img is a link, which is not followed here"},
        {"fixed_c = 2\nfixed_c_image = \"link.img\"\n", "link.img is a link"},
        {"diskette_a = 2\ndiskette_a_image = \"linked/in.img\"\n", "linked is a link, which is not followed here"},
        {"diskette_a = 2\ndiskette_a_image = \"missing.img\"\n",
         "missing.img: no such file (leave the key out for an empty drive)"},
    };
    for (const Case& c : cases) {
        const std::string e = f.refused(c.disks);
        EXPECT_NE(e.find(c.message), std::string::npos) << c.disks << ": " << e;
        EXPECT_NE(e.find("machine.toml [disks]"), std::string::npos) << e;
    }
    EXPECT_FALSE(fs::exists(f.dir / "long.img.tmp"));
    EXPECT_EQ(fs::file_size(f.dir / "long.img"), 21411840u + 512) << "a refused image is left as it was";
}

TEST(DiskImages, ReadOnlyImagesAreWriteProtectedAndSaidOnce) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes any file";
    Folder f;
    f.file("a.img", 1228800);
    ::chmod((f.dir / "a.img").c_str(), 0444);
    pc::Profile p = f.profile("diskette_a = 2\ndiskette_a_image = \"a.img\"\n");
    DiskImages images(p, f.dir);
    EXPECT_TRUE(images.media().drives[0]->read_only());
    ASSERT_EQ(images.notices().size(), 1u);
    EXPECT_NE(images.notices()[0].find("a.img is read-only: the diskette in drive A is write-protected"),
              std::string::npos);
    const uint8_t b[512] = {};
    // A write to a protected image reports failure by its result and does not throw.
    EXPECT_FALSE(images.media().drives[0]->write(0, b, 512));
}

TEST(DiskImages, AFixedDiskImageThatCannotBeMadeIsRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes any folder";
    Folder f;
    // Mode 0555 lets the folder be searched but no file be created in it. The mode is put back
    // before the check so that the folder can be cleared away.
    fs::create_directories(f.dir / "ro");
    ::chmod((f.dir / "ro").c_str(), 0555);
    const std::string e = f.refused("fixed_c = 2\nfixed_c_image = \"ro/c.img\"\n");
    ::chmod((f.dir / "ro").c_str(), 0755);
    EXPECT_NE(e.find("ro/c.img: cannot make the image"), std::string::npos) << e;
}

TEST(DiskImages, ANewMachinesScratchDisketteIsFormattedAtTheDrivesCapacity) {
    Folder f;
    pc::Profile p =
        f.profile("diskette_a = 2\ndiskette_a_image = \"A.img\"\ndiskette_b = 4\ndiskette_b_image = \"b.img\"\n");
    // Neither image exists yet; the sizes come from the drive types, 2 for 1.2 MB and 4 for 1.44
    // MB.
    make_scratch_diskettes(p);
    EXPECT_EQ(fs::file_size(f.dir / "A.img"), 1228800u);
    EXPECT_EQ(fs::file_size(f.dir / "b.img"), 1474560u);
    std::ifstream in(f.dir / "A.img", std::ios::binary);
    std::vector<char> boot(512);
    in.read(boot.data(), 512);
    // Offset 510 holds the first byte of the boot sector's 55h AAh signature.
    EXPECT_EQ(static_cast<uint8_t>(boot[510]), 0x55);
    // Offset 21 is the media descriptor, F9h for a 1.2 MB diskette.
    EXPECT_EQ(static_cast<uint8_t>(boot[21]), 0xF9);
    // The formatted file must also pass the checks made on any diskette image when it is opened.
    EXPECT_EQ(f.refused("diskette_a = 2\ndiskette_a_image = \"A.img\"\n"), "");
}

}  // namespace
}  // namespace kmqt::config
