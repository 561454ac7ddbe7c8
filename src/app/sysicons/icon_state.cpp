/*
 * Turns a `SystemStatus` reading into the tooltip, glyph, level and detail of the volume, network
 * and power icons, and answers the questions the icons' menus and clicks ask. `icon_states` builds
 * each text through `localized` (looked-up format or fallback, then `{n}` substitution) and, for
 * most tips, `fit_tip`. It encodes badges and dimming in the form `glyph_shapes` decodes.
 * `reading_differs` compares two readings but skips fields that neither reading shows, and
 * `same_look` compares two states on the fields that their glyph uses.
 */
#include "app/sysicons/icon_state.h"

#include <algorithm>

#include "app/clock/clock_text.h"
#include "base/text.h"

namespace system_icons {

namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // U+2026

// Speaker states always carry detail 0 and percent 0.
SystemIconState speaker(std::string tip, std::uint8_t level, std::uint16_t resource) {
    return SystemIconState{std::move(tip), Glyph::speaker, level, resource, 0};
}

// The low byte holds the badge and bit 8 holds the dimming. Cross plus dimmed gives 2 | 0x100 =
// 0x102.
std::uint16_t wireless_detail(Badge badge, bool dimmed) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(badge) | (dimmed ? 0x100 : 0));
}

// Labels mark access keys with '_', which `menu_label` turns into '&'.
constexpr MenuEntry volume_menu[] = {
    {"open_volume_mixer", "Open Volume _mixer", "SndVol.exe", "", true},
    {"open_sound_settings", "Open _Sound settings", "ms-settings:sound", "", false},
    {"sounds", "S_ounds", "control.exe", "mmsys.cpl,,2", true},
};
constexpr MenuEntry network_menu[] = {
    {"open_network_settings", "Open _Network & Internet settings", "ms-settings:network", "", false},
    {"network_connections", "Network _Connections", "control.exe", "ncpa.cpl", true},
};
constexpr MenuEntry power_menu[] = {
    {"power_options", "_Power Options", "control.exe", "powercfg.cpl", true},
    {"battery_settings", "_Battery settings", "ms-settings:batterysaver", "", false},
};

}  // namespace

// Percent takes bits 0-7, AC bit 32, and mode bits 40-47. For example, pack_power(80, true, 2) =
// 80 + 2^32 + 2 * 2^40.
std::uint64_t pack_power(std::uint8_t percent, bool ac_online, std::uint8_t mode) {
    return std::uint64_t{percent} | (std::uint64_t{ac_online ? 1u : 0u} << 32) | (std::uint64_t{mode} << 40);
}

// Wired states ignore detail and percent; only the battery compares percent.
bool same_look(const SystemIconState& a, const SystemIconState& b) {
    if (a.glyph != b.glyph || a.tip != b.tip) return false;
    switch (a.glyph) {
        case Glyph::speaker:
            return a.level == b.level && a.detail == b.detail;
        case Glyph::wireless:
            return a.level == b.level && a.detail == b.detail;
        case Glyph::wired:
            return a.level == b.level;
        case Glyph::battery:
            return a.level == b.level && a.percent == b.percent;
    }
    return false;
}

std::string substitute(std::string_view format, std::initializer_list<std::string_view> arguments) {
    std::string out;
    out.reserve(format.size());
    std::size_t i = 0;
    // Copies the format, replacing "{n}" with argument n. "{0}: {1}%" with ("Speakers", "40")
    // gives "Speakers: 40%". "{}", "{5}" with two arguments, or an unclosed brace are copied
    // unchanged.
    while (i < format.size()) {
        if (format[i] == '{') {
            std::size_t j = i + 1;
            std::size_t index = 0;
            // Reads at most four digits, since j runs from i + 1 to i + 4. A fifth digit leaves
            // format[j] not '}', so the text stays literal.
            while (j < format.size() && format[j] >= '0' && format[j] <= '9' && j - i <= 4) {
                index = index * 10 + static_cast<std::size_t>(format[j] - '0');
                ++j;
            }
            if (j > i + 1 && j < format.size() && format[j] == '}' && index < arguments.size()) {
                out += arguments.begin()[index];
                i = j + 1;
                continue;
            }
        }
        // When a placeholder fails, only the '{' is copied; its digits are copied on later passes
        // as plain characters.
        out += format[i++];
    }
    return out;
}

std::string localized(const TextLookup& lookup, std::string_view key, std::string_view fallback,
                      std::initializer_list<std::string_view> arguments) {
    // An empty lookup function and a missing key both fall back. Only looked-up text goes through
    // `unescape_newlines`.
    const std::optional<std::string> text = lookup ? lookup(key) : std::nullopt;
    const std::string format = text ? tray_clock::unescape_newlines(*text) : std::string(fallback);
    return substitute(format, arguments);
}

std::string fit_tip(std::string_view text) {
    std::size_t units = 0;
    std::size_t cut = 0;  // bytes of the whole characters within 126 units
    std::size_t i = 0;
    while (i < text.size()) {
        // `decode_utf8` advances i past the character. Code points at or above 0x10000 count as
        // two UTF-16 units; all others, including invalid ones, count as one.
        const char32_t code_point = tlx::decode_utf8(text, i);
        units += (code_point != tlx::invalid_code_point && code_point >= 0x10000) ? 2 : 1;
        // The cut is kept one unit short of the limit, leaving room for the ellipsis, which is one
        // unit.
        if (units <= max_tip_units - 1) cut = i;
    }
    if (units <= max_tip_units) return std::string(text);
    std::string out(text.substr(0, cut));
    out += ellipsis;
    return out;
}

std::uint8_t wireless_bars(std::uint32_t signal) {
    // Signal is capped at 100, then multiplied by 79/2048. That gives 0-25 → 0 bars, 26-51 → 1,
    // 52-77 → 2, and 78-100 → 3; for example, 52 * 79 = 4108 → 2.
    return static_cast<std::uint8_t>((std::min<std::uint32_t>(signal, 100) * 79) >> 11);
}

std::uint32_t rssi_signal(std::int32_t rssi) {
    // 2·rssi + 200 is clamped to 0..100: -100 → 0, -70 → 60, -50 → 100. The 64-bit arithmetic
    // keeps extreme inputs from overflowing.
    const std::int64_t quality = 2 * std::int64_t{rssi} + 200;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(quality, 0, 100));
}

std::array<std::optional<SystemIconState>, icon_kinds> icon_states(const SystemStatus& status,
                                                                    const TextLookup& lookup) {
    std::array<std::optional<SystemIconState>, icon_kinds> states;

    // Volume.
    if (!status.audio_device) {
        // Level 5 draws the cross. This tip is not passed through `fit_tip`.
        states[0] = speaker(localized(lookup, "volume_no_device", "No audio output device is installed"), 5, 125);
    } else {
        const std::string name =
            status.audio_device->empty() ? localized(lookup, "volume", "Volume") : *status.audio_device;
        if (status.muted) {
            states[0] = speaker(fit_tip(localized(lookup, "volume_muted_tip", "{0}: Muted", {name})), 4, 120);
        } else {
            const std::uint32_t volume = std::min<std::uint32_t>(status.volume, 100);
            // 0 → 0; 1-33 → 1; 34-66 → 2; 67-100 → 3. For volume 50, the level is 2 and the
            // resource is 123.
            const std::uint8_t level = volume == 0 ? 0 : volume <= 33 ? 1 : volume <= 66 ? 2 : 3;
            states[0] = speaker(fit_tip(localized(lookup, "volume_tip", "{0}: {1}%", {name, std::to_string(volume)})),
                                level, static_cast<std::uint16_t>(121 + level));
        }
    }

    // Network.
    if (!status.connected) {
        // With no connection, a wireless glyph shows no bars lit, dimmed, with the cross badge. A
        // wired glyph takes level 2, which is its cross badge, and ignores the detail.
        const bool wifi = status.has_wireless_interface;
        states[1] = SystemIconState{localized(lookup, "network_disconnected", "Not connected"),
                                    wifi ? Glyph::wireless : Glyph::wired, static_cast<std::uint8_t>(wifi ? 0 : 2),
                                    wireless_detail(Badge::cross, true), 0};
    } else {
        const std::string name =
            status.network_name.empty() ? localized(lookup, "network", "Network") : status.network_name;
        const std::string tip =
            status.internet ? localized(lookup, "network_internet_tip", "{0}\nInternet access", {name})
                            : localized(lookup, "network_no_internet_tip", "{0}\nNo Internet access", {name});
        const bool wireless = status.wireless != 0;
        // Wired level 1 is the warning badge, shown when there is no Internet access.
        const std::uint8_t level =
            wireless ? wireless_bars(status.signal) : static_cast<std::uint8_t>(status.internet ? 0 : 1);
        states[1] = SystemIconState{fit_tip(tip), wireless ? Glyph::wireless : Glyph::wired, level,
                                    wireless_detail(status.internet ? Badge::none : Badge::warning, false), 0};
    }

    // Power.
    if (power_mode(status.power) != no_battery) {
        const std::uint32_t percent = std::min<std::uint32_t>(power_percent(status.power), 100);
        const std::string p = std::to_string(percent);
        const bool on_ac = power_on_ac(status.power);
        std::string tip;
        if (on_ac && power_mode(status.power) == charging)
            tip = localized(lookup, "battery_charging_tip", "{0}% available (plugged in, charging)", {p});
        else if (on_ac)
            tip = localized(lookup, "battery_plugged_tip", "{0}% available (plugged in)", {p});
        else
            tip = localized(lookup, "battery_tip", "{0}% remaining", {p});
        // On AC, the level is always 3 (the bolt), even when not charging. On battery, 10% gives
        // the warning badge and 11% gives none.
        const std::uint8_t level = on_ac ? 3 : percent < 11 ? 1 : 0;
        states[2] = SystemIconState{std::move(tip), Glyph::battery, level, 0, percent};
    }
    return states;
}

bool reading_differs(const SystemStatus& last, const SystemStatus& next) {
    if (last.network_name != next.network_name || last.connected != next.connected ||
        last.internet != next.internet || last.has_wireless_interface != next.has_wireless_interface ||
        last.wireless != next.wireless)
        return true;
    // Signal counts only while both readings are wireless, and volume or mute only while both have
    // a device.
    if (last.wireless && next.wireless && last.signal != next.signal) return true;
    if (last.audio_device.has_value() != next.audio_device.has_value()) return true;
    if (last.audio_device && next.audio_device &&
        (last.volume != next.volume || last.muted != next.muted || *last.audio_device != *next.audio_device))
        return true;
    const bool last_none = power_mode(last.power) == no_battery;
    const bool next_none = power_mode(next.power) == no_battery;
    // Power details count only if at least one reading has a battery.
    if (last_none && next_none) return false;
    if (last_none != next_none) return true;
    return power_percent(last.power) != power_percent(next.power) ||
           power_on_ac(last.power) != power_on_ac(next.power) || power_mode(last.power) != power_mode(next.power);
}

// Converts '_' access-key markup to '&' markup: "&" becomes "&&", "__" becomes "_", and "_x"
// becomes "&x". "Open _Network & Internet settings" gives "Open &Network && Internet settings".
std::string menu_label(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            out += "&&";
        } else if (c != '_') {
            out += c;
        } else if (i + 1 == text.size()) {
            out += '&';
        } else if (text[i + 1] == '_') {
            out += '_';
            ++i;
        } else if (text[i + 1] == '&') {
            // An ampersand cannot be an access key: it shows as itself.
            out += "&&";
            ++i;
        } else {
            out += '&';
            out += text[i + 1];
            ++i;
        }
    }
    return out;
}

std::span<const MenuEntry> menu_entries(IconKind kind) {
    switch (kind) {
        case IconKind::volume:
            return volume_menu;
        case IconKind::network:
            return network_menu;
        case IconKind::power:
            return power_menu;
    }
    // Any value outside the three kinds gets an empty span.
    return {};
}

std::string volume_slider_arguments(std::int32_t x, std::int32_t y) {
    // Y goes in the high 16 bits and x in the low 16. For x 100 and y 50, that is 50 * 65536 +
    // 100, giving "-f 3276900".
    const std::uint32_t packed = (static_cast<std::uint32_t>(y) << 16) | (static_cast<std::uint32_t>(x) & 0xFFFF);
    return "-f " + std::to_string(packed);
}

ClickAction left_click_action(IconKind kind, const winhelpers::WindowsVersion& version, std::int32_t x,
                              std::int32_t y) {
    ClickAction action;
    // On build 22000 and later, a click opens quick settings. Volume on 22621 and later returns
    // the action with its default kind.
    if (version.major >= 10 && version.build >= 22000) {
        if (kind == IconKind::volume && version.build >= 22621) return action;
        action.kind = ClickAction::Kind::quick_settings;
        return action;
    }
    action.kind = ClickAction::Kind::open;
    switch (kind) {
        case IconKind::volume:
            action.file = "SndVol.exe";
            action.arguments = volume_slider_arguments(x, y);
            action.system_program = true;
            break;
        case IconKind::network:
            action.file = "ms-availablenetworks:";
            break;
        case IconKind::power:
            action.file = "ms-settings:batterysaver";
            break;
    }
    return action;
}

std::uint32_t menu_flags(bool right_to_left, std::int32_t cursor_y, std::int32_t monitor_top,
                         std::int32_t monitor_bottom) {
    constexpr std::uint32_t right_button = 0x2, no_notify = 0x80, return_command = 0x100, right_align = 0x8,
                            layout_rtl = 0x8000, bottom_align = 0x20;
    // These flags are set in every case; right-to-left adds the right-align and layout flags.
    std::uint32_t flags = right_button | no_notify | return_command;
    if (right_to_left) flags |= right_align | layout_rtl;
    // The midpoint is computed in 64 bits to avoid overflow. With top 0 and bottom 1080, the
    // middle is 540, so a cursor at 1060 makes the menu bottom-aligned.
    const std::int64_t middle = (std::int64_t{monitor_top} + monitor_bottom) / 2;
    if (middle < cursor_y) flags |= bottom_align;
    return flags;
}

}  // namespace system_icons
