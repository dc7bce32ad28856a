// A fresh folder of the test's own under the system's temporary folder (a machine folder, drive
// folders, a printer's output), removed with everything in it when the test is done.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kmqt::testing {

namespace fs = std::filesystem;

class TempFolder {
public:
    // `tag` goes into the folder's name, so a folder left behind by a crash says whose it was.
    explicit TempFolder(const std::string& tag = "kmqt-test") {
        std::string tmpl = (fs::temp_directory_path() / (tag + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
        path_ = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }
    operator const fs::path&() const { return path_; }

    // A file in it as bytes ("" when it is absent), and a file written whole.
    std::string read(const fs::path& rel) const {
        std::ifstream in(path_ / rel, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void write(const fs::path& rel, const std::string& bytes) const {
        std::ofstream(path_ / rel, std::ios::binary) << bytes;
    }
    bool exists(const fs::path& rel) const { return fs::exists(path_ / rel); }

private:
    fs::path path_;
};

}  // namespace kmqt::testing
