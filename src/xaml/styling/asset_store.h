#pragma once
// The files the executable carries (themes, language dictionaries, images)
// appear as files of the executable's own folder: whoever reads a file by its
// full path asks `assets::get` first. The bytes live in the executable's
// read-only data and are never copied.
//
// The build turns the folders Languages, Resources and Themes of assets/
// into the table (`assets::embedded_table`); the application installs the
// process-wide store once with `assets::ensure_installed` before it reads
// any file.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace assets {

using Bytes = std::span<const std::uint8_t>;

// One embedded file: its name relative to the executable's folder (UTF-8,
// parts separated by '/', in the case in which it is stored) and its bytes.
struct EmbeddedFile {
    std::string_view name;
    Bytes bytes;
};

// The table the build made from assets/.
std::span<const EmbeddedFile> embedded_table();

// The canonical form of a path for keys and comparisons: an optional prefix
// (drive, UNC share, \\?\ and \\.\ forms) followed by the parts, "." dropped
// and ".." applied, the root separator dropped, everything lower-cased
// (Unicode default mapping) and joined by '\'.
// "C:\App\..\App\Themes\X.xaml" gives "c:\app\themes\x.xaml".
std::string normalize_path(std::string_view path);

// A store over a table of files, as the executable's folder `base` sees it.
// The records must outlive the store.
class EmbeddedFileStore {
public:
    EmbeddedFileStore(std::span<const EmbeddedFile> files, std::string_view base_folder);

    // The bytes of the file at `path` (a full path under the base folder,
    // any case and separators); none outside the base or for an unknown name.
    std::optional<Bytes> get(std::string_view path) const;
    // The stored names (last part only) of the files directly inside
    // `folder`, sorted by bytes; empty when the folder is not the base
    // folder or under it.
    std::vector<std::string> list_folder(std::string_view folder) const;

    const std::string& base() const { return base_; }
    std::size_t size() const { return map_.size(); }

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };
    // The part of a normalised path after the base, when it lies under it.
    std::optional<std::string_view> relative(std::string_view normalized) const;

    std::string base_;
    // Key (the name with '\' separators, lower-cased) -> the file.
    std::unordered_map<std::string, EmbeddedFile, KeyHash, std::equal_to<>> map_;
};

// A once-only cell for a store: the first install publishes its store, later
// ones are discarded. Reads need no lock. The process has one (behind the
// free functions below); tests make their own.
class StoreCell {
public:
    StoreCell() = default;
    StoreCell(const StoreCell&) = delete;
    StoreCell& operator=(const StoreCell&) = delete;
    ~StoreCell();

    // Builds a store of `files` with `base_folder` and publishes it unless a
    // store is already published; returns whether this call published it.
    bool install(std::span<const EmbeddedFile> files, std::string_view base_folder);
    // The published store, or nullptr while none is.
    const EmbeddedFileStore* store() const { return store_.load(std::memory_order_acquire); }

    std::optional<Bytes> get(std::string_view path) const;
    std::vector<std::string> list_folder(std::string_view folder) const;

private:
    std::atomic<const EmbeddedFileStore*> store_{nullptr};
};

// The executable's folder (empty when it cannot be determined). The first
// call installs the process-wide store with that folder as base.
const std::string& ensure_installed();
// Installs the process-wide store over the embedded table with `base_folder`;
// a store already installed stays. Called by `ensure_installed`.
void install(std::string_view base_folder);
// The embedded bytes of the file at `path`; none while the store is not
// installed, outside the executable's folder and for an unknown name.
std::optional<Bytes> get(std::string_view path);
// The names of the embedded files directly inside `folder`; empty while the
// store is not installed or outside the executable's folder.
std::vector<std::string> list_folder(std::string_view folder);

}  // namespace assets
