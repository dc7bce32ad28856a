// The files of screens and pictures: whole writes, closed and checked, nothing through a link
// where the folder is given.
#include "platform/frontend/screen_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/pc/host_files.h"

namespace kmqt::frontend {

namespace {

// Takes over `fd`: it is closed after the last byte and also before the throw in the loop, so
// callers must not close it. With empty `bytes` nothing is written and the file stays empty.
void write_all(int fd, const std::string& bytes, const std::string& name, const std::string& what) {
    auto fail = [&](const std::string& why) {
        throw std::runtime_error("cannot write " + what + " to " + name + ": " + why);
    };
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered: if 5000 of 12066 go out, the next round starts
        // at byte 5000. A call interrupted by a signal is repeated from the same place.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure too, or the loop could go round for ever.
        if (n <= 0) {
            // The reason is read before close, which may set errno anew.
            const std::string why = n < 0 ? std::strerror(errno) : "nothing was written";
            ::close(fd);
            fail(why);
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a write error only on closing, so the file counts as written only
    // when this succeeds.
    if (::close(fd) != 0) fail(std::strerror(errno));
}

}  // namespace

void write_host_file(const std::filesystem::path& path, const std::string& bytes, const std::string& what) {
    // An existing file is emptied at once and keeps its permissions; 0644, less the umask, applies
    // to a new one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + what + " to " + path.string() + ": " + std::strerror(errno));
    write_all(fd, bytes, path.string(), what);
}

void write_file_beneath(const std::filesystem::path& dir, const std::filesystem::path& rel, const std::string& bytes,
                        const std::string& what) {
    const int fd = pc::open_beneath(dir, rel, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        // errno is saved first because building the message may change it.
        const int err = errno;
        throw std::runtime_error("cannot write " + what + " to " + rel.string() + ": " +
                                 pc::beneath_problem(dir, rel, err));
    }
    write_all(fd, bytes, rel.string(), what);
}

std::filesystem::path write_file_new(const std::filesystem::path& dir, const std::string& stem, const std::string& ext,
                                     const std::string& bytes, const std::string& what) {
    // Starts from 1 each time, so gaps are filled: with N = 1 and 3 taken, the file gets 2.
    for (int n = 1; n < 10000; ++n) {
        const std::string name = stem + "-" + std::to_string(n) + ext;
        // O_EXCL makes the test for a free name and the creation one step, so two writers cannot
        // get the same file.
        const int fd = pc::open_beneath(dir, name, O_WRONLY | O_CREAT | O_EXCL);
        // Only a taken name leads to the next number; other errors end the search with their
        // reason.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0)
            throw std::runtime_error("cannot write " + what + " to " + (dir / name).string() + ": " +
                                     pc::beneath_problem(dir, name, errno));
        write_all(fd, bytes, (dir / name).string(), what);
        return dir / name;
    }
    throw std::runtime_error("cannot write " + what + ": " + (dir / stem).string() + "-1" + ext + " to -9999" + ext +
                             " are all taken");
}

}  // namespace kmqt::frontend
