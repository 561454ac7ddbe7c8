#pragma once
// What the volume, network and power icons show, worked out without
// Windows: one reading of the machine's state (`SystemStatus`), the rules
// that turn it into each icon's tip and picture (`icon_states`), the
// dictionary texts with their arguments, the tip's length limit, the
// labels of the icons' Win32 menus and the reader's rule for when a reading
// is worth handing over.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/sysicons/glyphs.h"
#include "base/version.h"

namespace system_icons {

// The icons, by kind; the uID each is registered with is kind + 1.
enum class IconKind : std::uint8_t { volume = 0, network = 1, power = 2 };
inline constexpr std::size_t icon_kinds = 3;

// Battery modes in a reading's power word.
inline constexpr std::uint8_t not_charging = 0;
inline constexpr std::uint8_t charging = 1;
inline constexpr std::uint8_t no_battery = 2;

// One reading of the reader thread; it moves to the UI thread whole.
struct SystemStatus {
    std::string network_name;  // the network's name or the Wi-Fi SSID; empty when not connected
    std::uint32_t wireless = 0;  // 1: connected through a connected wireless interface
    std::uint32_t signal = 0;    // 0..100, meaningful when wireless
    bool connected = false;
    bool internet = false;
    bool has_wireless_interface = false;
    // Absent: no default output device (or its volume cannot be read);
    // empty: its name cannot be read.
    std::optional<std::string> audio_device;
    std::uint32_t volume = 0;  // 0..100
    bool muted = false;
    // Bits 0-7 battery percent, bits 32-39 AC line online, bits 40-47 the
    // battery mode.
    std::uint64_t power = std::uint64_t{no_battery} << 40;

    bool operator==(const SystemStatus&) const = default;
};

std::uint64_t pack_power(std::uint8_t percent, bool ac_online, std::uint8_t mode);
inline std::uint8_t power_percent(std::uint64_t power) { return static_cast<std::uint8_t>(power & 0xFF); }
inline bool power_on_ac(std::uint64_t power) { return ((power >> 32) & 0xFF) != 0; }
inline std::uint8_t power_mode(std::uint64_t power) { return static_cast<std::uint8_t>((power >> 40) & 0xFF); }

// What one icon shows.
struct SystemIconState {
    std::string tip;
    Glyph glyph = Glyph::speaker;
    // speaker: 0-3 volume steps, 4 muted, 5 no device; wireless: lit bars
    // 0-3; wired: 0 internet, 1 no internet, 2 disconnected; battery: 0
    // normal, 1 low, 3 on AC power.
    std::uint8_t level = 0;
    // speaker: the icon's resource id in the system's volume library;
    // wireless: low byte the badge, high byte 1 when every bar is dimmed.
    std::uint16_t detail = 0;
    std::uint32_t percent = 0;  // battery only
};

// Whether two states show the same: the same glyph and tip, and what the
// glyph draws from (the speaker's level and resource, the wireless bars,
// badge and dimming, the monitor's badge, the battery's badge and fill).
bool same_look(const SystemIconState& a, const SystemIconState& b);

// The dictionary's text for a key, or none when it has none.
using TextLookup = std::function<std::optional<std::string>(std::string_view key)>;

// "{0}", "{1}", ... replaced by the arguments in one pass over the format:
// text that an argument brings in is never read for placeholders again. A
// placeholder without its argument stays as it is.
std::string substitute(std::string_view format, std::initializer_list<std::string_view> arguments);

// The key's text (backslash and "n" made line feeds), or the fallback
// unchanged when the dictionary has none, with the arguments substituted.
std::string localized(const TextLookup& lookup, std::string_view key, std::string_view fallback,
                      std::initializer_list<std::string_view> arguments = {});

// The longest tip the tray keeps is 127 UTF-16 units: a longer text is cut
// after the last whole character within 126 units (a surrogate pair is
// never split) and ends with "…".
inline constexpr std::size_t max_tip_units = 127;
std::string fit_tip(std::string_view text);

// Lit wireless bars for a signal quality: 0 for 0-25, 1 for 26-51, 2 for
// 52-77, 3 for 78-100 and above.
std::uint8_t wireless_bars(std::uint32_t signal);
// The signal quality of an RSSI in dBm: -50 and above give 100, -100 and
// below 0, linear between.
std::uint32_t rssi_signal(std::int32_t rssi);

// The state of each icon (volume, network, power) for a reading; the
// power icon has none without a battery.
std::array<std::optional<SystemIconState>, icon_kinds> icon_states(const SystemStatus& status,
                                                                    const TextLookup& lookup);

// Whether the reader hands `next` over after `last`: the network name
// (byte for byte), connectivity, the wireless interface and connection
// (the signal only while wireless both times), the audio device's presence
// (its volume, mute and name only while present both times) and the power
// (no battery both times is no change).
bool reading_differs(const SystemStatus& last, const SystemStatus& next);

// A dictionary text with access keys ("_x") as a Win32 menu label ("&x"):
// "__" gives one "_", a "_" at the end gives "&", and every "&" of the text
// is doubled so that it shows as itself.
std::string menu_label(std::string_view text);

// One item of an icon's menu. A `system_program` file is a program of the
// system folder and is started by its full path.
struct MenuEntry {
    std::string_view key;
    std::string_view fallback;
    std::string_view file;
    std::string_view arguments;
    bool system_program = false;
};
// The items of the icon's menu, in order (the volume menu has a separator
// after its first item).
std::span<const MenuEntry> menu_entries(IconKind kind);

// The volume slider's argument at the cursor: "-f " and the unsigned value
// (y << 16) | (x & 0xFFFF).
std::string volume_slider_arguments(std::int32_t x, std::int32_t y);

// What a left click on an icon does: on Windows 11 the Quick Settings
// flyout (Win+A), except for the volume icon from build 22621 on, which
// does nothing; before it the volume slider at the cursor, the list of
// available networks or the battery settings.
struct ClickAction {
    enum class Kind : std::uint8_t { nothing, quick_settings, open };
    Kind kind = Kind::nothing;
    std::string_view file;
    std::string arguments;
    bool system_program = false;
};
ClickAction left_click_action(IconKind kind, const winhelpers::WindowsVersion& version, std::int32_t x,
                              std::int32_t y);

// TrackPopupMenu's flags for a menu at the cursor: returning the command
// without notifications, laid out right to left for such languages, and
// opening upwards when the cursor lies below the middle of its screen.
std::uint32_t menu_flags(bool right_to_left, std::int32_t cursor_y, std::int32_t monitor_top,
                         std::int32_t monitor_bottom);

}  // namespace system_icons
