#pragma once
// State that the tray's source files share on each user-interface thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/tray/tray.h"

namespace tray::detail {

struct ThreadState {
    std::weak_ptr<NotificationArea> area;
    // The seen-together lines, read once per thread.
    bool seen_loaded = false;
    std::vector<std::string> seen_lines;
    // From next_revision: the whole list's at its load, and each program's
    // (by lower-cased path) at every change of its lines.
    std::uint64_t seen_revision = 0;
    std::unordered_map<std::string, std::uint64_t> seen_program_revisions;
    std::string seen_path_override;
};

// The calling thread's state; null while the thread ends.
ThreadState* thread_state();

// The volume icon's GUID, parsed once.
inline const Guid& parsed_volume_guid() {
    static const Guid guid = parse_guid(volume_guid);
    return guid;
}

// Whether two pictures (or two missing ones) have the same size and pixels.
bool same_image(const std::optional<icons::IconBitmap>& a, const std::optional<icons::IconBitmap>& b);

// A value of Windows' layout (little-endian, unaligned) at a byte offset.
template <class T>
T read_at(const std::uint8_t* bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

}  // namespace tray::detail
