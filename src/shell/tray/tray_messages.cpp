// Notify-icon messages: parsing Windows' layout and applying it to the
// notification area.

#include <windows.h>

#include <cstring>

#include <fmt/format.h>

#include "base/logging.h"
#include "shell/runtime/shell_mode.h"
#include "base/text.h"
#include "shell/tray/tray.h"
#include "shell/tray/tray_internal.h"
#include "shell/runtime/winhelpers.h"

namespace tray {

namespace {

using detail::read_at;

// Data offsets, counted from the start of the notify-icon data (byte 8 of
// the message).
constexpr std::size_t hwnd_at = 4, uid_at = 8, flags_at = 12, callback_at = 16, hicon_at = 20,
                      tip_at = 24, state_at = 280, state_mask_at = 284, info_at = 288,
                      timeout_at = 800, info_title_at = 804, info_flags_at = 932, guid_at = 936,
                      balloon_icon_at = 952;

// Accepts ASCII hex digits of either case.
bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The result is meaningful only for a character that is_hex_digit accepts.
unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// Compares the process that owns the window with this process.
bool is_own_window(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

// A system icon's GUID paired with the Explorer policy value that hides it.
struct SystemIcon {
    Guid guid;
    std::string_view policy;
};

// The GUIDs are parsed once, on first use.
const std::array<SystemIcon, 5>& system_icons() {
    // As a function-local static, the table is parsed on the first call, and the language makes
    // that initialization thread-safe.
    static const std::array<SystemIcon, 5> icons{{
        {parse_guid("7820ae73-23e3-4229-82c1-e41cb67d5b9c"), "HideSCAVolume"},
        {parse_guid("7820ae76-23e3-4229-82c1-e41cb67d5b9c"), "HideSCAHealth"},
        {parse_guid("7820ae83-23e3-4229-82c1-e41cb67d5b9c"), "HideSCAMeetNow"},
        {parse_guid("7820ae74-23e3-4229-82c1-e41cb67d5b9c"), "HideSCANetwork"},
        {parse_guid("7820ae75-23e3-4229-82c1-e41cb67d5b9c"), "HideSCAPower"},
    }};
    return icons;
}

}  // namespace

// Reads at most units UTF-16 code units and stops at the first zero. memcpy avoids unaligned
// reads, and a field that fills its length without a terminator is cut at that length.
std::string utf16_field(const std::uint8_t* bytes, std::size_t units) {
    std::wstring text;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint16_t unit;
        std::memcpy(&unit, bytes + i * 2, sizeof unit);
        if (unit == 0) break;
        text.push_back(static_cast<wchar_t>(unit));
    }
    return tlx::to_utf8(text);
}

// Fields are copied in host byte order in the binary GUID layout: data1, data2, data3, then eight
// bytes of data4.
Guid guid_from_bytes(const std::uint8_t* bytes) {
    Guid guid;
    std::memcpy(&guid.data1, bytes, 4);
    std::memcpy(&guid.data2, bytes + 4, 2);
    std::memcpy(&guid.data3, bytes + 6, 2);
    std::memcpy(guid.data4.data(), bytes + 8, 8);
    return guid;
}

// Handles arrive as 32-bit values and are widened to native handles. Each text length matches the
// gap between offsets: the tip's 128 units run from 24 to 280, info's 256 from 288 to 800, and the
// title's 64 from 804 to 932.
NotifyIconData parse_notify_icon_data(const std::array<std::uint8_t, notify_data_size>& bytes) {
    const std::uint8_t* b = bytes.data();
    NotifyIconData data;
    data.owner_window = winhelpers::widen_handle<HWND>(read_at<std::uint32_t>(b, hwnd_at));
    data.uid = read_at<std::uint32_t>(b, uid_at);
    data.flags = read_at<std::uint32_t>(b, flags_at);
    data.callback_message = read_at<std::uint32_t>(b, callback_at);
    data.icon = winhelpers::widen_handle<HICON>(read_at<std::uint32_t>(b, hicon_at));
    data.tip = utf16_field(b + tip_at, 128);
    data.state = read_at<std::uint32_t>(b, state_at);
    data.state_mask = read_at<std::uint32_t>(b, state_mask_at);
    data.info = utf16_field(b + info_at, 256);
    data.timeout_or_version = read_at<std::uint32_t>(b, timeout_at);
    data.info_title = utf16_field(b + info_title_at, 64);
    data.info_flags = read_at<std::uint32_t>(b, info_flags_at);
    data.guid = guid_from_bytes(b + guid_at);
    data.balloon_icon = winhelpers::widen_handle<HICON>(read_at<std::uint32_t>(b, balloon_icon_at));
    return data;
}

// Gathers up to 128 bits from the hex digits among the first 36 characters, skipping dashes and
// any other character. It returns a zero GUID when there are no digits or too many.
// "00000001-0002-0003-0405-060708090a0b" yields data1 1, data2 2, data3 3 and data4 04 through 0b,
// and fewer digits end up right-aligned.
Guid parse_guid(std::string_view text) {
    std::uint64_t high = 0, low = 0;
    bool any = false;
    for (char c : text.substr(0, 36)) {
        if (!is_hex_digit(c)) continue;
        if (high >> 60) return Guid{};  // more than 128 bits
        // The 128-bit value shifts left one nibble across both halves, with low's top nibble
        // moving into high.
        high = (high << 4) | (low >> 60);
        low = (low << 4) | hex_value(c);
        any = true;
    }
    if (!any) return Guid{};
    Guid guid;
    guid.data1 = static_cast<std::uint32_t>(high >> 32);
    guid.data2 = static_cast<std::uint16_t>(high >> 16);
    guid.data3 = static_cast<std::uint16_t>(high);
    for (int i = 0; i < 8; ++i) guid.data4[i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    return guid;
}

// Lower-case hex in 8-4-4-4-12 groups, the form in which GUID keys and identifiers are compared.
std::string guid_text(const Guid& g) {
    return fmt::format("{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", g.data1,
                       g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                       g.data4[5], g.data4[6], g.data4[7]);
}

}  // namespace tray

// The value is read on every call. A missing value, a non-DWORD value or any value other than 1
// leaves the icon shown.
bool NotificationArea::is_hidden_by_policy(std::string_view value_name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    const std::wstring name = tlx::to_wide(value_name);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer",
                     name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size);
    return status == ERROR_SUCCESS && value == 1;
}

// The first icon in list order whose pixels equal the picture's supplies the returned image;
// otherwise the argument comes back unchanged.
icons::IconBitmap NotificationArea::shared_picture(icons::IconBitmap picture) const {
    // Any program may name one large icon in as many messages as it likes:
    // an icon already showing the same pixels lends them, so that they are
    // held once.
    for (const auto& icon : icons_)
        if (icon->image() && tray::detail::same_image(icon->image(), picture)) return *icon->image();
    return picture;
}

// When the message flags a nonzero GUID, icons are matched by GUID; otherwise they are matched by
// owner window and uID together. The first match in list order wins.
std::shared_ptr<NotifyIcon> NotificationArea::find_icon(const tray::NotifyIconData& data) const {
    const bool by_owner = !(data.flags & tray::nif_guid) || data.guid.is_zero();
    for (const auto& icon : icons_) {
        if (by_owner ? (icon->owner_window() == data.owner_window && icon->uid() == data.uid)
                     : icon->guid() == data.guid)
            return icon;
    }
    return nullptr;
}

// Refused and Ignored both report false.
bool NotificationArea::handle_notify_icon_message(std::uint32_t code, const tray::NotifyIconData& data) {
    return apply_notify_icon_message(code, data) == MessageResult::Applied;
}

// A new icon is admitted while its process is under the per-process limit and the tray is under
// its total. A refusal is logged once per process until that process is admitted again. The set of
// logged processes is emptied when it reaches the total limit, which keeps it bounded.
bool NotificationArea::add_fits(HWND owner_window, std::uint32_t process) {
    const std::size_t own = process_icon_count(process);
    // Admission clears the process from the logged set, so a later refusal is logged afresh.
    if (own < bounds_.per_process && icons_.size() < bounds_.in_all) {
        refusals_logged_.erase(process);
        return true;
    }
    if (refusals_logged_.size() >= bounds_.in_all) refusals_logged_.clear();
    if (refusals_logged_.insert(process).second) {
        const std::string program = tray::window_program_path(owner_window);
        logging::log(logging::warning,
                     own >= bounds_.per_process
                         ? fmt::format("NotificationArea: Refused icons of {} (process {}): it has {}, at most {} "
                                       "per process",
                                       program, process, own, bounds_.per_process)
                         : fmt::format("NotificationArea: Refused icons of {} (process {}): the tray holds {}, at "
                                       "most {}",
                                       program, process, icons_.size(), bounds_.in_all));
    }
    return false;
}

// Deletes and version changes act on an icon that is found. Adds and modifies pass the system-icon
// checks, then create or update an icon field by field as the flags allow.
NotificationArea::MessageResult NotificationArea::apply_notify_icon_message(std::uint32_t code,
                                                                           const tray::NotifyIconData& data) {
    using namespace tray;
    constexpr auto applied = MessageResult::Applied, ignored = MessageResult::Ignored;
    // Without an owner window, adds are dropped. When the GUID's first three fields are not all
    // zero, codes other than modify, delete and set-version are reported applied with no effect.
    if (!data.owner_window) {
        const Guid& g = data.guid;
        if (g.data1 == 0 && g.data2 == 0 && g.data3 == 0) {
            if (code == nim_add || g.is_zero()) return ignored;
        } else {
            if (code == nim_add) return ignored;
            if (code != nim_modify && code != nim_delete && code != nim_setversion) return applied;
        }
    }

    if (code == nim_delete) {
        const auto icon = find_icon(data);
        if (!icon) return ignored;
        remove_icon(icon);
        logging::log(logging::debug, fmt::format("NotificationArea: Removed: {}", icon->tip()));
        return applied;
    }
    if (code == nim_setversion) {
        // Versions above 4 are rejected.
        if (data.timeout_or_version > 4) return ignored;
        const auto icon = find_icon(data);
        if (!icon) return ignored;
        icon->set_version(data.timeout_or_version);
        icon->raise_property_changed("ToolTip");
        logging::log(logging::debug, fmt::format("NotificationArea: Modified version to {} on: {}",
                                                 data.timeout_or_version, icon->tip()));
        return applied;
    }
    // Any other code is reported applied without changing anything.
    if (code != nim_add && code != nim_modify) return applied;

    // Windows' own system icons: as the shell the application shows its own
    // volume icon, and the user's policies may hide any of them.
    if (app::running_as_shell() && windows_version_.major > 9 && !from_system_icons() &&
        data.guid == tray::detail::parsed_volume_guid())
        return ignored;
    // The policy is read only when a message carries one of the listed GUIDs.
    for (const auto& row : system_icons()) {
        if (data.guid == row.guid && is_hidden_by_policy(row.policy)) return ignored;
    }

    auto icon = find_icon(data);
    const bool is_new = !icon;
    std::uint32_t new_process = 0;
    if (is_new) {
        // A modify for an unknown icon is dropped; only an add creates one, once add_fits accepts
        // the owner's process.
        if (code == nim_modify) return ignored;
        new_process = owner_process(data.owner_window);
        if (!add_fits(data.owner_window, new_process)) return MessageResult::Refused;
        icon = std::make_shared<NotifyIcon>(weak_from_this(), data.owner_window, data.uid);
    } else if (data.owner_window && data.owner_window != icon->owner_window() && !icon->guid().is_zero()) {
        // Found by its GUID for a window of another: as Windows ties a GUID
        // to its binary, only a window of the same program may take it
        // (this program's own icons give way to another program's), and
        // the icon is then that program's.
        std::string program = window_program_path(data.owner_window);
        // An icon owned by this process yields to any program; otherwise the lower-cased program
        // paths must be equal.
        if (!is_own_window(icon->owner_window()) && to_lower(program) != to_lower(icon->program_path())) {
            logging::log(logging::debug,
                         fmt::format("NotificationArea: Refused {} of {} for a window of {}: {}", icon->guid_text(),
                                     icon->program_path(), program, icon->tip()));
            return ignored;
        }
        icon->set_program_path(std::move(program));
    }

    // The hidden flag changes only when the state flag and the mask's hidden bit are both set.
    if ((data.flags & nif_state) && (data.state_mask & nis_hidden)) {
        const bool hidden = (data.state & nis_hidden) != 0;
        if (hidden != icon->is_hidden()) {
            icon->set_hidden(hidden);
            icon->raise_property_changed("IsHidden");
        }
    }
    bool tip_changed = false;
    if ((data.flags & nif_tip) && data.tip != icon->tip()) {
        icon->set_tip(data.tip);
        icon->raise_property_changed("Title");
        icon->raise_property_changed("ToolTip");
        tip_changed = true;
    }
    // The show-tip flag is read on every message, so a message without it turns show-tip off.
    const bool show_tip = (data.flags & nif_showtip) != 0;
    if (show_tip != icon->show_tip()) {
        icon->set_show_tip(show_tip);
        icon->raise_property_changed("ToolTip");
    }
    if (data.flags & nif_icon) {
        // A null handle clears the picture. A failed conversion keeps any current picture and
        // marks the icon missing only when it has no picture.
        if (!data.icon) {
            icon->set_image(std::nullopt, false);
        } else if (auto converted = icons::icon_to_bgra(data.icon)) {
            icon->set_image(shared_picture(std::move(*converted)), false);
        } else if (!icon->image() && !icon->missing_image()) {
            icon->set_image(std::nullopt, true);
        }
    }
    // A new icon was already created for this window, so only an existing icon that moved needs
    // recounting.
    if (data.owner_window && data.owner_window != icon->owner_window() && !is_new) {
        // Moved to another window: counted for its process from now on.
        uncount_owner(*icon);
        icon->set_owner(data.owner_window, data.uid);
        count_owner(*icon);
    } else if (data.owner_window) {
        icon->set_owner(data.owner_window, data.uid);
    }
    if (data.flags & nif_guid) icon->set_guid(data.guid);
    if (data.timeout_or_version >= 1 && data.timeout_or_version <= 4) icon->set_version(data.timeout_or_version);
    if (data.flags & nif_message) icon->set_callback_message(data.callback_message);

    if (is_new) {
        if (!icon->owner_window()) return ignored;
        // The placeholder sits near the screen's top right: on a screen 1920 pixels wide it spans
        // x 1720 to 1743 and y 0 to 23.
        const int width = GetSystemMetrics(SM_CXSCREEN);
        icon->set_placeholder_rect({width - 200, 0, width - 177, 23});
        // The icon's owner is the message's window, whose process was looked up.
        icon->set_program_path(new_icon_program_path(new_process));
        // Pin state is set before the icon is pushed and announced, so listeners see it from the
        // start.
        icon->refresh_pin_state();
        // A new icon left with no picture, and not yet marked missing, is marked missing.
        if (!icon->image() && !icon->missing_image()) icon->set_image(std::nullopt, true);
        push_icon(icon, new_process);
        announce_icons_changed({IconListChange::Kind::Added, icon});
        // For a new icon, the balloon is shown only after the icon is in the list.
        if (data.flags & nif_info) show_balloon(data, icon);
        logging::log(logging::debug,
                     fmt::format("NotificationArea: Added: {} Path: {} Hidden: {} GUID: {} UID: {} Version: {}",
                                 icon->tip(), icon->program_path(), icon->is_hidden() ? "true" : "false",
                                 icon->guid_text(), icon->uid(), icon->version()));
        return applied;
    }
    if (data.flags & nif_info) show_balloon(data, icon);
    // Only GUID-less icons are keyed by tip, so a new tip can make an unpinned icon match a stored
    // pin key.
    if (tip_changed && icon->guid().is_zero() && !icon->is_pinned()) icon->refresh_pin_state();
    logging::log(logging::debug, fmt::format("NotificationArea: Modified: {}", icon->tip()));
    return applied;
}
