/*
 * Makes the files carried in the executable readable by full path as if they lay in a base folder.
 * Windows paths are first reduced to one canonical form, and the file names of the table are keyed
 * the same way. A lookup reduces the asked path, removes the base folder from its front and looks
 * up what remains. StoreCell publishes at most one store with a compare-exchange. The process-wide
 * cell is never destroyed, so any thread may read through the free functions once ensure_installed
 * has run.
 */
#include "xaml/styling/asset_store.h"

#include <algorithm>
#include <utility>

#include "base/paths.h"
#include "xaml/types/unicode_lower.h"

namespace assets {

namespace {

bool is_separator(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }

// The text up to the next separator and the rest after that separator.
std::pair<std::string_view, std::string_view> next_component(std::string_view path, bool verbatim) {
    std::size_t i = 0;
    while (i < path.size() && !is_separator(path[i], verbatim)) ++i;
    // When no separator is found, `i` equals the size, and `min` keeps the second substr in range,
    // so the rest is empty; "a\b" gives ("a", "b") and "a" gives ("a", "").
    return {path.substr(0, i), path.substr(std::min(i + 1, path.size()))};
}

bool is_drive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A prefix with a share: its length from the server on.
std::size_t share_length(std::string_view server, std::string_view share) {
    // With server "srv" and share "data" this is 3 + 1 + 4 = 8; when the share is empty only the
    // server counts.
    return server.size() + (share.empty() ? 0 : 1 + share.size());
}

struct Prefix {
    std::size_t length = 0;
    // \\?\ paths take only '\' as separator.
    bool verbatim = false;
};

// The Windows path prefix: C:, \\server\share, \\?\C:, \\?\UNC\server\share,
// \\?\name and \\.\name. Only a verbatim prefix must be written with '\'.
Prefix parse_prefix(std::string_view path) {
    // Two leading separators begin every UNC, device and verbatim form; a single one is handled as
    // a plain root, whose separator normalize_path drops.
    if (path.size() >= 2 && is_separator(path[0], false) && is_separator(path[1], false)) {
        const std::string_view after = path.substr(2);
        if (path.substr(0, 4) == "\\\\?\\") {
            const std::string_view rest = path.substr(4);
            if (rest.size() >= 4 && rest.substr(0, 3) == "UNC" && is_separator(rest[3], false)) {
                const auto [server, more] = next_component(rest.substr(4), true);
                const auto [share, unused] = next_component(more, true);
                // 8 covers the four characters of the verbatim marker plus "UNC" and its
                // separator, so "\\?\UNC\srv\data\x" gets a prefix of 8 + 8 = 16.
                return {8 + share_length(server, share), true};
            }
            // 6 is the verbatim marker plus the two drive characters.
            if (is_drive(rest) && (rest.size() == 2 || is_separator(rest[2], false))) return {6, true};
            return {4 + next_component(rest, true).first.size(), true};
        }
        if (after.size() >= 2 && after[0] == '.' && is_separator(after[1], false))
            return {4 + next_component(after.substr(2), false).first.size(), false};
        const auto [server, more] = next_component(after, false);
        const auto [share, unused] = next_component(more, false);
        // A server without a share gives no prefix at all, so its name is parsed as an ordinary
        // part.
        if (!server.empty() && !share.empty()) return {2 + share_length(server, share), false};
        return {};
    }
    if (is_drive(path)) return {2, false};
    return {};
}

}  // namespace

std::string normalize_path(std::string_view path) {
    const Prefix prefix = parse_prefix(path);
    const std::string head = unicode::to_lower(path.substr(0, prefix.length));
    std::vector<std::string> parts;
    std::string_view rest = path.substr(prefix.length);
    while (!rest.empty()) {
        const auto [part, more] = next_component(rest, prefix.verbatim);
        rest = more;
        // Empty parts come from doubled separators and from the root separator right after the
        // prefix, which is how the root gets dropped.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." with nothing to remove is dropped, so it never climbs into the prefix:
            // "C:\..\x" gives "c:\x".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(unicode::to_lower(part));
    }
    std::string out = head;
    for (const std::string& part : parts) {
        // No separator goes before the first part when there is no prefix, so "a/b" gives "a\b";
        // after a prefix one always goes in, so "C:x" gives "c:\x".
        if (!out.empty()) out += '\\';
        out += part;
    }
    return out;
}

EmbeddedFileStore::EmbeddedFileStore(std::span<const EmbeddedFile> files, std::string_view base_folder)
    : base_(normalize_path(base_folder)) {
    map_.reserve(files.size());
    for (const EmbeddedFile& file : files) {
        std::string key(file.name);
        std::replace(key.begin(), key.end(), '/', '\\');
        // A later record whose name differs from an earlier one only in case or separators
        // replaces it under the same key.
        map_.insert_or_assign(unicode::to_lower(key), file);
    }
}

std::optional<std::string_view> EmbeddedFileStore::relative(std::string_view normalized) const {
    if (!normalized.starts_with(base_)) return std::nullopt;
    const std::string_view rest = normalized.substr(base_.size());
    // C:\App2 is not under C:\App.
    if (!rest.empty() && rest.front() != '\\') return std::nullopt;
    return rest;
}

std::optional<Bytes> EmbeddedFileStore::get(std::string_view path) const {
    const std::string normalized = normalize_path(path);
    const auto rest = relative(normalized);
    // An empty rest is the base folder itself, which is never a file.
    if (!rest || rest->empty()) return std::nullopt;
    // substr(1) drops the boundary '\'. The transparent hash and equal_to<> let the string_view be
    // looked up without building a string.
    const auto it = map_.find(rest->substr(1));
    if (it == map_.end()) return std::nullopt;
    return it->second.bytes;
}

std::vector<std::string> EmbeddedFileStore::list_folder(std::string_view folder) const {
    std::vector<std::string> names;
    const std::string normalized = normalize_path(folder);
    auto rest = relative(normalized);
    if (!rest) return names;
    // Leading '\' are stripped, so the base folder itself gives an empty prefix and lists the
    // top-level files, while "C:\App\Themes" under base "c:\app" gives "themes\".
    std::string prefix(rest->substr(std::min(rest->find_first_not_of('\\'), rest->size())));
    if (!prefix.empty()) prefix += '\\';
    for (const auto& [key, file] : map_) {
        // A further '\' after the prefix means the file sits in a subfolder; subfolders are never
        // listed.
        if (!key.starts_with(prefix) || key.find('\\', prefix.size()) != std::string::npos) continue;
        // When the stored name has no '/', rfind returns npos, and npos + 1 wraps to 0, which
        // keeps the whole name.
        names.emplace_back(file.name.substr(file.name.rfind('/') + 1));
    }
    std::sort(names.begin(), names.end());
    return names;
}

StoreCell::~StoreCell() { delete store_.load(std::memory_order_acquire); }

bool StoreCell::install(std::span<const EmbeddedFile> files, std::string_view base_folder) {
    auto* made = new EmbeddedFileStore(files, base_folder);
    const EmbeddedFileStore* expected = nullptr;
    // Only the first caller whose exchange meets nullptr publishes. The release half makes the
    // finished store visible to readers that load with acquire.
    if (store_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return true;
    // The losing store was never visible to any reader, so deleting it here is all the cleanup it
    // needs.
    delete made;
    return false;
}

std::optional<Bytes> StoreCell::get(std::string_view path) const {
    const EmbeddedFileStore* s = store();
    return s ? s->get(path) : std::nullopt;
}

std::vector<std::string> StoreCell::list_folder(std::string_view folder) const {
    const EmbeddedFileStore* s = store();
    return s ? s->list_folder(folder) : std::vector<std::string>{};
}

namespace {

// Never destroyed: any thread may read the store until the process ends.
StoreCell& process_cell() {
    // Allocated and never freed, so no static destructor can delete the store while other threads
    // still read it.
    static StoreCell* cell = new StoreCell;
    return *cell;
}

}  // namespace

const std::string& ensure_installed() {
    // The initializer of a function-local static runs once even when several threads call at the
    // same time; later calls return the folder without installing again.
    static const std::string folder = [] {
        std::string exe_folder = paths::exe_folder().first;
        install(exe_folder);
        return exe_folder;
    }();
    return folder;
}

void install(std::string_view base_folder) { process_cell().install(embedded_table(), base_folder); }

std::optional<Bytes> get(std::string_view path) { return process_cell().get(path); }

std::vector<std::string> list_folder(std::string_view folder) { return process_cell().list_folder(folder); }

}  // namespace assets
