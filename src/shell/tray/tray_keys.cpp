// Icon keys, matching stored keys against live icons, pins, and the file of
// icon ids that one program has shown side by side.

#include <algorithm>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "shell/tray/tray.h"
#include "shell/tray/tray_internal.h"

namespace tray {

namespace {

// The thread's lines, read from the file on first use.
std::vector<std::string>* seen_lines() {
    // Null while the thread ends, and callers then treat the list as absent.
    auto* state = detail::thread_state();
    if (!state) return nullptr;
    // The file is loaded once per thread, until set_seen_together_path_for_thread clears
    // seen_loaded. A fresh whole-list revision tells holders of an older SeenRevision that any
    // line may differ.
    if (!state->seen_loaded) {
        state->seen_loaded = true;
        state->seen_revision = next_revision();
        state->seen_program_revisions.clear();
        state->seen_lines.clear();
        auto content = files::read_all(seen_together_path());
        // A missing file, or one that is not valid UTF-8, leaves the list empty, and the file is
        // rewritten from that empty list at the next append.
        if (content && tlx::is_valid_utf8(*content)) {
            std::string_view rest = *content;
            while (!rest.empty()) {
                const auto lf = rest.find('\n');
                std::string_view line = rest.substr(0, lf);
                // Text is split on LF, and a trailing CR is stripped next, so CRLF and LF files
                // read alike. For example, "a:1\r\n\r\nb:2" yields "a:1" and "b:2"; the blank line
                // is dropped after trimming.
                rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                line = tlx::trim_blanks(line);
                // Lines are kept lower-cased so that lookups, which lower-case their keys too, can
                // compare by exact equality.
                if (!line.empty()) state->seen_lines.push_back(to_lower(line));
            }
        }
    }
    return &state->seen_lines;
}

// A line's program: its text before the last ":".
std::string_view line_program(std::string_view line) {
    // Splitting at the last colon keeps a drive-letter colon in the program: "c:\x\y.exe:7" gives
    // "c:\x\y.exe".
    const auto colon = line.rfind(':');
    return colon == std::string_view::npos ? line : line.substr(0, colon);
}

// The lines of the program changed.
void touch_seen_program(std::string_view lower_path) {
    auto* state = detail::thread_state();
    if (!state) return;
    // Paths of programs long gone are forgotten now and then, all at once.
    if (state->seen_program_revisions.size() > 4 * max_seen_together_lines) {
        state->seen_program_revisions.clear();
        state->seen_revision = next_revision();
    }
    // Each change draws a new value from next_revision, so a caller holding this program's old
    // value sees it differ.
    state->seen_program_revisions[std::string(lower_path)] = next_revision();
}

// The entry is lower-cased to compare with the lower-cased lines; "C:\App.exe" and 3 give
// "c:\app.exe:3".
std::string seen_entry(std::string_view path, std::uint32_t uid) {
    return to_lower(std::string(path) + ":" + std::to_string(uid));
}

}  // namespace

// A per-thread override, when set, wins over the default file in the data folder.
std::string seen_together_path() {
    auto* state = detail::thread_state();
    if (state && !state->seen_path_override.empty()) return state->seen_path_override;
    return paths::join(paths::data_folder(), "tray-icons-seen-together");
}

// Clearing the loaded flag and the lines makes the next access re-read from the new path. The
// bumped revision and the emptied map invalidate revisions handed out for the old file.
void set_seen_together_path_for_thread(std::string path) {
    if (auto* state = detail::thread_state()) {
        state->seen_path_override = std::move(path);
        state->seen_loaded = false;
        state->seen_revision = next_revision();
        state->seen_program_revisions.clear();
        state->seen_lines.clear();
    }
}

// Keys are appended in order and any already present is skipped. That includes a duplicate within
// the same call, since each key is pushed before the next is checked.
void record_icons_seen_together(const std::vector<std::string>& keys) {
    auto* lines = seen_lines();
    if (!lines) return;
    counters().seen_keys += keys.size();
    bool appended = false;
    for (const auto& key : keys) {
        std::string lower = to_lower(key);
        if (std::find(lines->begin(), lines->end(), lower) != lines->end()) continue;
        touch_seen_program(line_program(lower));
        lines->push_back(std::move(lower));
        appended = true;
    }
    // With nothing appended, the file is not rewritten.
    if (!appended) return;
    // The oldest lines sit at the front and are dropped first. With a cap of 100 and 103 lines,
    // the first 3 go, and each of their programs is touched because its lines changed.
    if (lines->size() > max_seen_together_lines) {
        const auto dropped = static_cast<std::ptrdiff_t>(lines->size() - max_seen_together_lines);
        for (auto line = lines->begin(); line != lines->begin() + dropped; ++line) touch_seen_program(line_program(*line));
        lines->erase(lines->begin(), lines->begin() + dropped);
    }
    // Lines are joined with CRLF and no trailing line break, a form the reader accepts.
    std::string content;
    for (const auto& line : *lines) {
        if (!content.empty()) content += "\r\n";
        content += line;
    }
    // Folder-creation and write failures are ignored; the in-memory list for this thread stays
    // updated either way.
    const std::string path = seen_together_path();
    (void)files::create_folders(files::parent_folder(path));
    ++counters().seen_writes;
    (void)files::write_all_flushed(path, content);
}

// Returns false when the thread state is gone.
bool seen_together_contains(std::string_view lower_path, std::uint32_t uid) {
    const std::string entry = seen_entry(lower_path, uid);
    const auto* lines = seen_lines();
    return lines && std::find(lines->begin(), lines->end(), entry) != lines->end();
}

bool any_icon_with_tip(const std::vector<std::shared_ptr<NotifyIcon>>& icons, std::string_view lower_tip) {
    return std::any_of(icons.begin(), icons.end(), [&](const auto& icon) { return icon->lower_tip() == lower_tip; });
}

// Pairs the whole-list revision with the program's own. A program never touched gets 0, and an
// empty value comes back while the thread ends.
SeenRevision seen_together_revision(const std::string& lower_path) {
    const auto* state = detail::thread_state();
    if (!state) return {};
    const auto found = state->seen_program_revisions.find(lower_path);
    return {state->seen_revision, found == state->seen_program_revisions.end() ? 0 : found->second};
}

}  // namespace tray

// A GUID icon's key is its GUID text alone. Any other icon's key is program path, uID and tip with
// their case kept; matching lower-cases both sides.
std::string NotifyIcon::key() const {
    if (!guid_.is_zero()) return guid_text();
    return program_path_ + ":" + std::to_string(uid_) + ":" + tip_;
}

// A GUID icon matches only its GUID text. guid_text is lower-case hex, so a lower-cased identifier
// can equal it.
bool NotifyIcon::matches_identifier(std::string_view identifier) const {
    const std::string lower = tray::to_lower(identifier);
    if (lower == guid_text()) return true;
    if (!guid_.is_zero()) return false;
    return matches_path_identifier(lower, lower_program_path_);
}

bool NotifyIcon::matches_pin_key(std::string_view key) const {
    const std::string lower_key = tray::to_lower(key);
    if (lower_key == guid_text()) return true;
    if (!guid_.is_zero()) return false;
    return matches_path_identifier(lower_key, lower_program_path_) || matches_program_key(lower_key, lower_program_path_);
}

// Matches "path:uid" exactly, or followed by ":" and anything such as a tip. "path:12" does not
// match uID 1, because the colon must follow the base.
bool NotifyIcon::matches_path_identifier(std::string_view lower_identifier, const std::string& lower_path) const {
    const std::string base = lower_path + ":" + std::to_string(uid_);
    return lower_identifier == base || lower_identifier.starts_with(base + ":");
}

// Matches a stored key whose uID may be out of date when program and tip agree, unless something
// makes the key ambiguous or ties it to another icon. For example, "c:\apps\a.exe:3:hi: there"
// splits into "c", "\apps\a.exe", "3" and "hi: there".
bool NotifyIcon::matches_program_key(std::string_view lower_key, const std::string& path) const {
    // drive letter : rest of the path : uID : tip (the tip keeps further colons)
    std::vector<std::string_view> parts;
    std::string_view rest = lower_key;
    while (parts.size() < 3) {
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos) break;
        parts.push_back(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    // A key with fewer than three colons cannot hold drive, path, uID and tip.
    if (parts.size() < 3) return false;
    parts.push_back(rest);

    if (std::string(parts[0]) + ":" + std::string(parts[1]) != path) return false;
    if (parts[3] != lower_tip_) return false;
    ++tray::counters().program_matches;
    const auto key_uid = tlx::parse_u32_decimal(parts[2]);

    // Before deciding, the uIDs of this icon and of the icons programs_icons returns are recorded
    // as shown together. Later calls can then tell which uIDs belonged to distinct icons.
    const auto others = programs_icons();
    if (!others.empty()) {
        std::vector<std::string> entries{path + ":" + std::to_string(uid_)};
        for (const auto& other : others)
            entries.push_back(path + ":" + std::to_string(other->uid()));  // the same path, lowered
        tray::record_icons_seen_together(entries);
    }
    // If another icon has this tip, the tip is ambiguous and this icon does not claim the key by
    // it.
    if (tray::any_icon_with_tip(others, parts[3])) return false;
    // An unparsable uID leaves nothing more to check.
    if (!key_uid) return true;
    // An icon with the key's uID exists, so the key belongs to it and not to this icon.
    if (std::any_of(others.begin(), others.end(), [&](const auto& other) { return other->uid() == *key_uid; }))
        return false;
    // If the key's uID was ever recorded beside this program's icons, it names a distinct icon and
    // is not taken over.
    return !tray::seen_together_contains(path, *key_uid);
}

// The first matching key sets the order. PinOrder is announced on every match, but IsPinned only
// when the flag flips; with no match, pin_order_ is left as it is.
void NotifyIcon::refresh_pin_state() {
    const auto owner = area();
    if (!owner) return;
    const std::vector<std::string> keys = owner->pinned_keys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!matches_pin_key(keys[i])) continue;
        pin_order_ = static_cast<std::int32_t>(i);
        raise_property_changed("PinOrder");
        if (!is_pinned_) {
            is_pinned_ = true;
            raise_property_changed("IsPinned");
        }
        return;
    }
    if (is_pinned_) {
        is_pinned_ = false;
        raise_property_changed("IsPinned");
    }
}

// This icon's keys are removed before inserting, so it appears once. Moving down shifts the
// target: pinned at 1 and moved to 3, removal moves old index 3 to 2, so the key goes in at 2. The
// position is clamped to the range 0 to the list size.
void NotifyIcon::pin(std::int32_t position) {
    const auto owner = area();
    if (!owner) return;
    if (is_pinned_ && position == pin_order_) return;
    std::vector<std::string> keys = owner->pinned_keys();
    std::int64_t target = position;
    if (is_pinned_) {
        std::erase_if(keys, [&](const std::string& k) { return matches_pin_key(k); });
        if (position > 0 && pin_order_ < position) --target;
    }
    target = std::clamp<std::int64_t>(target, 0, static_cast<std::int64_t>(keys.size()));
    // The current key (GUID text, or path:uID:tip) is inserted, replacing any older form of key
    // that matched.
    keys.insert(keys.begin() + target, key());
    owner->set_pinned_keys(std::move(keys));
    raise_property_changed("IsPinned");
    // The owner re-reads the list for all icons, which sets this icon's flag and order and shifts
    // those of the others.
    owner->refresh_pin_states();
}

// Every matching key is removed, including keys stored under an older uID or tip.
void NotifyIcon::unpin() {
    const auto owner = area();
    if (!is_pinned_ || !owner) return;
    std::vector<std::string> keys = owner->pinned_keys();
    std::erase_if(keys, [&](const std::string& k) { return matches_pin_key(k); });
    owner->set_pinned_keys(std::move(keys));
    is_pinned_ = false;
    pin_order_ = 0;
    raise_property_changed("PinOrder");
    raise_property_changed("IsPinned");
    owner->refresh_pin_states();
}
