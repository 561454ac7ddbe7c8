/*
 * Gives tests scratch files under the system temporary folder. TempDir makes a new, uniquely named
 * folder when it is built, and removes it with everything in it when it goes, ignoring errors. The
 * free functions write, read, list and probe files by UTF-8 paths converted to wide strings.
 * png_size reads a PNG's width and height from the bytes of its first chunk.
 */
#include "support/temp_dir.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "base/paths.h"
#include "base/text.h"

namespace tests {

std::string temp_folder() {
    wchar_t buffer[MAX_PATH + 1];
    // GetTempPathW returns the length without the terminating null, so the view excludes it; when
    // the call fails it returns 0 and the result is empty.
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    return tlx::to_utf8(std::wstring_view(buffer, n));
}

TempDir::TempDir() {
    // The counter is shared by every TempDir in the process and separates folders made within the
    // same tick, while the process id separates test programs that run at once. Each retry raises
    // the counter, so every pass tries a new name.
    static std::atomic<unsigned> counter{0};
    const std::string base = temp_folder();
    for (;;) {
        path_ = paths::join(base, fmt::format("tallowix-test-{}-{}-{}", GetCurrentProcessId(),
                                              GetTickCount(), ++counter));
        // The loop ends only when CreateDirectoryW has made a folder.
        if (CreateDirectoryW(tlx::to_wide(path_).c_str(), nullptr)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when something in the folder
    // cannot be removed.
    std::filesystem::remove_all(std::filesystem::path(tlx::to_wide(path_)), ignored);
}

std::string TempDir::file(std::string_view name) const {
    return paths::join(path_, name);
}

bool write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(tlx::to_wide(path).c_str(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string read_file(const std::string& path) {
    std::ifstream in(tlx::to_wide(path).c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
    return GetFileAttributesW(tlx::to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool make_sparse_file(const std::string& path, std::uint64_t size) {
    const HANDLE file = CreateFileW(tlx::to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    // The file is marked sparse before it is grown, so the extended range takes no room on disk.
    // The result of this call is not checked; only the positioning and SetEndOfFile decide the
    // return value.
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    // Moving the pointer to `size` and setting the end there gives the file exactly `size` bytes;
    // with size 0 it stays empty.
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return sized;
}

std::vector<std::string> names_in(const std::string& folder, std::string_view pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(tlx::to_wide(paths::join(folder, pattern)).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = tlx::to_utf8(found.cFileName);
        if (name != "." && name != "..") names.push_back(std::move(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // The sort compares the UTF-8 bytes, so the order does not depend on the order FindNextFileW
    // returned.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::string& path) {
    const std::string bytes = read_file(path);
    // A PNG starts with its eight-byte signature, then the first chunk's four-byte length and
    // four-byte type, which must be IHDR. IHDR's width and height are the big-endian words at
    // offsets 16 and 20, so 24 bytes are the least that can hold them.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    const auto big_endian = [&](std::size_t at) {
        std::uint32_t v = 0;
        // Folds four bytes, most significant first: the bytes 00 00 01 40 give 0x140 = 320.
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return std::pair{big_endian(16), big_endian(20)};
}

}  // namespace tests
