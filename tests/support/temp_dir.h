#pragma once
// A fresh folder under the temporary folder, removed with everything in it
// when the object goes.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace tests {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() joined with a relative name.
    std::string file(std::string_view name) const;

private:
    std::string path_;
};

// The system's temporary folder.
std::string temp_folder();

// Whole-file helpers for tests (binary, UTF-8 paths).
bool write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// A new file of `size` bytes that takes no room on disk (a sparse file of
// zeros); false when the file system cannot make one.
bool make_sparse_file(const std::string& path, std::uint64_t size);
// The names in a folder that match the pattern ("*.dmp"), without "." and
// "..", sorted; none when the folder cannot be listed.
std::vector<std::string> names_in(const std::string& folder, std::string_view pattern = "*");
// The width and height a PNG file's header gives; none when the file is
// missing or no PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::string& path);

}  // namespace tests
