// A scratch directory for file-system tests, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace pel::project::testing {

// Not copyable: each copy's destructor would remove the same directory.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelc-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why it gets the string's writable buffer.
        path_ = std::filesystem::path(::mkdtemp(pattern.data()));
        // Canonical, so that paths compare with what the code derives.
        path_ = std::filesystem::canonical(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // Restores owner access to the top directory so remove_all can enter it. The error_code
        // overloads keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

    // Writes `text` to `rel`, creating its directories.
    std::filesystem::path write(const std::filesystem::path& rel, std::string_view text = "") const {
        std::filesystem::path file = path_ / rel;
        std::filesystem::create_directories(file.parent_path());
        // Binary mode writes the text byte for byte. The temporary stream closes at the end of the
        // statement, so the file is complete before it is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // Existing directories are accepted, and the full path is returned for use in expected values.
    std::filesystem::path mkdir(const std::filesystem::path& rel) const {
        std::filesystem::create_directories(path_ / rel);
        return path_ / rel;
    }

private:
    std::filesystem::path path_;
};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace pel::project::testing
