/*
 * Gives the settings record its defaults, the mapping between setting names and ids, the reading
 * of one field as a SettingValue, the conversions between value kinds, and edits. Reads and writes
 * by id go through fields::visit, which hands a lambda a reference to the matching member, so each
 * branch picks its handling by the member's C++ type. A SettingsEdit changes its own settings_,
 * filled from get(); its setters and set_value all pass through put or put_list, which check
 * ranges and lengths from the field table and append the id of each accepted change to changes_.
 * ClockClickAction is adjusted for the Windows version only when read.
 */
#include "settings/record.h"

#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

#include "base/fatal.h"
#include "settings/fields.h"
#include "settings/store.h"

namespace zq_settings {

namespace {

// True only for std::vector types; set_value's static_assert uses it to keep non-list field types
// out of its last branch.
template <class T>
inline constexpr bool is_list = false;
template <class T>
inline constexpr bool is_list<std::vector<T>> = true;

// Each prefix with one fixed suffix appended, in the given order.
std::vector<std::string> system_icon_ids(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const char* prefix : prefixes) out.push_back(std::string(prefix) + "-23e3-4229-82c1-e41cb67d5b9c");
    return out;
}

}  // namespace

// ---- Names ----

std::string_view setting_name(SettingId id) {
    // Ids outside the settings, such as None, give an empty view.
    return is_setting(id) ? fields::info(id).key : std::string_view();
}

SettingId setting_id_from_name(std::string_view name) {
    for (std::size_t i = 0; i < setting_count; ++i) {
        const std::string_view key = fields::table[i].key;
        // Exact, case-sensitive comparison over the table in order; a name that is no key gives
        // None.
        if (key.size() == name.size() && key == name) return setting_id(i);
    }
    return SettingId::None;
}

// ---- The record ----

Settings Settings::defaults() {
    return defaults(winhelpers::windows_version());
}

Settings Settings::defaults(const winhelpers::WindowsVersion& version) {
    // Only the major number matters here: 10 and above pick the Windows 10 defaults of
    // InvertIconsMode and ClockClickAction.
    const bool windows_10 = version.major >= 10;
    // Fields not assigned below keep Settings' own initial values, among them NotifyIconOrder,
    // QuickLaunchOrder, IconOnlyPrograms, DesktopRules, both clock time zones and
    // FolderToolbarPath.
    Settings s;
    s.language = "System";
    s.theme = "Windows 95-98";
    s.show_input_language = false;
    s.show_clock = true;
    s.override_clock_format = false;
    s.clock_format = "ddd MMM d  h:mm:ss tt";
    s.override_ampm_designators = false;
    s.am_designator = "a.m.";
    s.pm_designator = "p.m.";
    s.show_desktop_button = false;
    s.peek_at_desktop = false;
    s.show_multi_mon = false;
    s.show_quick_launch = true;
    s.quick_launch_path = "%appdata%\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";
    s.collapse_notify_icons = false;
    s.invert_notify_icons = system_icon_ids(
        {"7820ae78", "7820ae81", "7820ae82", "7820ae77", "7820ae83", "7820ae74", "7820ae75", "7820ae73"});
    // Appended to the list s starts with; each entry gets an identifier and the AlwaysShow
    // behavior stored as its number.
    for (auto& id : system_icon_ids({"7820ae76", "7820ae75", "7820ae74", "7820ae73"}))
        s.notify_icon_behaviors.push_back({std::move(id), static_cast<std::int32_t>(NotifyIconBehavior::AlwaysShow)});
    s.allow_font_smoothing = false;
    s.allow_font_smoothing_menu = true;
    s.use_software_rendering = true;
    s.edge = AppBarEdge::Bottom;
    s.row_count = 1;
    s.row_limit = 5;
    s.taskbar_width = 1;
    s.taskbar_width_limit = 7;
    s.show_task_thumbnails = false;
    s.multi_mon_mode = MultiMonOption::AllTaskbars;
    s.taskbar_scale = 1.0;
    s.debug_logging = false;
    s.auto_hide = false;
    s.lock_taskbar = false;
    s.invert_icons_mode = windows_10 ? InvertIconsOption::WhenNeededByTheme : InvertIconsOption::Never;
    s.show_task_badges = true;
    s.task_middle_click_action = TaskMiddleClickOption::OpenNewInstance;
    s.task_wheel_action = TaskWheelActionOption::DoNothing;
    s.clock_click_action = windows_10 ? ClockClickOption::NotificationCenter : ClockClickOption::DoNothing;
    s.check_for_updates = true;
    s.show_exit_menu_item = true;
    s.show_end_task_button = false;
    s.show_start_button_multi_mon = false;
    s.auto_hide_transparent = false;
    s.slide_taskbar_buttons = false;
    s.show_clock_seconds = false;
    s.win_num_hotkeys_action = WinNumHotkeysOption::WindowsDefault;
    s.allow_blur_behind = true;
    s.allow_alternate_maximized_appearance = true;
    s.task_button_grouping = TaskButtonGroupingOption::Never;
    s.show_task_icons_only = false;
    s.save_crash_reports = true;
    s.enable_virtual_desktops = false;
    s.virtual_desktop_count = 4;
    s.remember_desktop_layout = true;
    s.search_windows_hotkey = SearchWindowsShortcut::None;
    s.properties_last_tab = 0;
    // save_at_once has no SettingId, so visit never reaches it: get_value, set_value and to_json
    // leave it out.
    s.save_at_once = false;
    return s;
}

std::optional<SettingValue> Settings::get_value(SettingId id) const {
    return get_value(id, winhelpers::windows_version());
}

std::optional<SettingValue> Settings::get_value(SettingId id, const winhelpers::WindowsVersion& version) const {
    if (!is_setting(id)) return std::nullopt;
    // Read through effective_clock_click_action: with version 6.1, a stored NotificationCenter
    // answers DoNothing while the field keeps NotificationCenter.
    if (id == SettingId::ClockClickAction) {
        return SettingValue::from_enum(
            static_cast<std::uint32_t>(fields::effective_clock_click_action(clock_click_action, version)));
    }
    // Every other id: the member's C++ type picks the SettingValue kind, with enumerations as
    // their number.
    return fields::visit(*this, id, [](const auto& field) {
        using Field = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, std::string>) return SettingValue::from_string(field);
        else if constexpr (std::is_same_v<Field, bool>) return SettingValue::from_bool(field);
        else if constexpr (std::is_same_v<Field, std::int32_t>) return SettingValue::from_int(field);
        else if constexpr (std::is_same_v<Field, double>) return SettingValue::from_double(field);
        else if constexpr (std::is_enum_v<Field>) return SettingValue::from_enum(static_cast<std::uint32_t>(field));
        else if constexpr (std::is_same_v<Field, std::vector<std::string>>) return SettingValue::from_string_list(field);
        else return SettingValue::from_icon_behaviors(field);
    });
}

// ---- Values ----

std::optional<std::int32_t> SettingValue::as_i32() const {
    switch (kind()) {
        case Kind::Int: return std::get<std::int32_t>(payload_);
        case Kind::Enum: return static_cast<std::int32_t>(std::get<std::uint32_t>(payload_));
        case Kind::Double: {
            const double d = std::get<double>(payload_);
            // A Double counts only when finite and whole: 3.0 gives 3, while 3.5 and NaN give
            // none.
            if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
            // Whole numbers beyond the int32 range clamp: 3e9 gives 2147483647 and -1e10 gives
            // -2147483648.
            if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
            if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
            return static_cast<std::int32_t>(d);
        }
        default: return std::nullopt;
    }
}

// Only Double and Int convert; an Int widens exactly, and Enum gives none.
std::optional<double> SettingValue::as_f64() const {
    switch (kind()) {
        case Kind::Double: return std::get<double>(payload_);
        case Kind::Int: return static_cast<double>(std::get<std::int32_t>(payload_));
        default: return std::nullopt;
    }
}

std::optional<std::uint32_t> SettingValue::as_enum_below(std::uint32_t count) const {
    std::uint32_t number;
    // A negative Int wraps to a large number and fails the check below: -1 becomes 4294967295.
    if (kind() == Kind::Int) number = static_cast<std::uint32_t>(std::get<std::int32_t>(payload_));
    else if (kind() == Kind::Enum) number = std::get<std::uint32_t>(payload_);
    else return std::nullopt;
    // count is the number of members, so with 4 the indexes 0 to 3 pass and 4 fails.
    if (number >= count) return std::nullopt;
    return number;
}

// ---- Edits ----

SettingsEdit::SettingsEdit() : settings_(get()) {}

// Stores a value only when it passes its field's check from the table and differs from the current
// one; otherwise the call changes nothing, records nothing and reports nothing. Booleans and
// enumerations get no range check here.
template <class T>
void SettingsEdit::put(SettingId id, T& field, T value) {
    const fields::Info& info = fields::info(id);
    if constexpr (std::is_same_v<T, std::int32_t>) {
        // The bounds come from the table's doubles, and the 64-bit subtraction cannot overflow for
        // any int32 value. For RowCount (1 to 20), 0 gives -1, read as 18446744073709551615, which
        // is above 19 and dropped; 21 gives 20, dropped; 20 gives 19 and is kept.
        const auto min = static_cast<std::int64_t>(info.min);
        const auto max = static_cast<std::int64_t>(info.max);
        // Compared as unsigned after taking the lower bound off: numbers below
        // it wrap around and fail too.
        if (static_cast<std::uint64_t>(std::int64_t{value} - min) > static_cast<std::uint64_t>(max - min)) return;
    } else if constexpr (std::is_same_v<T, double>) {
        // NaN and infinities are refused; TaskbarScale (0.5 to 4.0) takes 4.0 but not 0.25.
        if (!std::isfinite(value) || value < info.min || value > info.max) return;
    } else if constexpr (std::is_same_v<T, std::string>) {
        // The length is in UTF-16 units through text_fits: for AMDesignator (14 units), 14 bytes
        // pass unread, 43 bytes fail unread, and 20 bytes are decoded and counted.
        if (!fields::text_fits(info, value)) return;
    }
    // An equal value records no change, so changes_ lists only real changes; an id changed twice
    // appears twice.
    if (field == value) return;
    field = std::move(value);
    changes_.push_back(id);
}

// Lists get no length or content check and no equality test: every call replaces the list and
// records the id.
template <class T>
void SettingsEdit::put_list(SettingId id, std::vector<T>& field, std::vector<T> value) {
    field = std::move(value);
    changes_.push_back(id);
}

// Sets a field from a tagged value. False when id is no setting or the value's kind does not fit
// the field; true once it fits, even when put then drops the value for its range or length.
bool SettingsEdit::set_value(SettingId id, SettingValue value) {
    if (!is_setting(id)) return false;
    // A reference into the by-value parameter, so the matching alternative can be moved into the
    // field.
    auto& payload = value.payload();
    return fields::visit(settings_, id, [&](auto& field) -> bool {
        using Field = std::remove_cvref_t<decltype(field)>;
        // Strings and flags need exactly that alternative: an Int 1 does not set a flag.
        if constexpr (std::is_same_v<Field, std::string> || std::is_same_v<Field, bool>) {
            auto* given = std::get_if<Field>(&payload);
            if (!given) return false;
            put(id, field, std::move(*given));
        } else if constexpr (std::is_same_v<Field, std::int32_t>) {
            // Integer fields also take Enum numbers and whole Doubles, clamped by as_i32: Double
            // 3.0 sets 3, and Double 3.5 gives false.
            const auto number = value.as_i32();
            if (!number) return false;
            put(id, field, *number);
        } else if constexpr (std::is_same_v<Field, double>) {
            // Float fields also take Int: Int 2 sets 2.0.
            const auto number = value.as_f64();
            if (!number) return false;
            put(id, field, *number);
        } else if constexpr (std::is_enum_v<Field>) {
            // The table stores the last member index as max: Edge has max 3, so 4 members and
            // indexes 0 to 3.
            const auto members = static_cast<std::uint32_t>(fields::info(id).max) + 1;
            const auto index = value.as_enum_below(members);
            if (!index) return false;
            put(id, field, static_cast<Field>(*index));
        } else {
            static_assert(is_list<Field>);
            auto* given = std::get_if<Field>(&payload);
            if (!given) return false;
            put_list(id, field, std::move(*given));
        }
        return true;
    });
}

// Each typed setter feeds its field to put or put_list with its id, so it gets the same checks and
// change recording as set_value.
void SettingsEdit::set_language(std::string v) { put(SettingId::Language, settings_.language, std::move(v)); }
void SettingsEdit::set_theme(std::string v) { put(SettingId::Theme, settings_.theme, std::move(v)); }
void SettingsEdit::set_show_input_language(bool v) { put(SettingId::ShowInputLanguage, settings_.show_input_language, v); }
void SettingsEdit::set_show_clock(bool v) { put(SettingId::ShowClock, settings_.show_clock, v); }
void SettingsEdit::set_override_clock_format(bool v) { put(SettingId::OverrideClockFormat, settings_.override_clock_format, v); }
void SettingsEdit::set_clock_format(std::string v) { put(SettingId::ClockFormat, settings_.clock_format, std::move(v)); }
void SettingsEdit::set_override_ampm_designators(bool v) {
    put(SettingId::OverrideAMPMDesignators, settings_.override_ampm_designators, v);
}
void SettingsEdit::set_am_designator(std::string v) { put(SettingId::AMDesignator, settings_.am_designator, std::move(v)); }
void SettingsEdit::set_pm_designator(std::string v) { put(SettingId::PMDesignator, settings_.pm_designator, std::move(v)); }
void SettingsEdit::set_show_desktop_button(bool v) { put(SettingId::ShowDesktopButton, settings_.show_desktop_button, v); }
void SettingsEdit::set_peek_at_desktop(bool v) { put(SettingId::PeekAtDesktop, settings_.peek_at_desktop, v); }
void SettingsEdit::set_show_multi_mon(bool v) { put(SettingId::ShowMultiMon, settings_.show_multi_mon, v); }
void SettingsEdit::set_show_quick_launch(bool v) { put(SettingId::ShowQuickLaunch, settings_.show_quick_launch, v); }
// A path longer than 32767 UTF-16 units is dropped by put; environment variables such as %appdata%
// are stored unexpanded.
void SettingsEdit::set_quick_launch_path(std::string v) {
    put(SettingId::QuickLaunchPath, settings_.quick_launch_path, std::move(v));
}
void SettingsEdit::set_collapse_notify_icons(bool v) { put(SettingId::CollapseNotifyIcons, settings_.collapse_notify_icons, v); }
// Like every list setter, this records a change even for a list equal to the current one.
void SettingsEdit::set_invert_notify_icons(std::vector<std::string> v) {
    put_list(SettingId::InvertNotifyIcons, settings_.invert_notify_icons, std::move(v));
}
void SettingsEdit::set_notify_icon_behaviors(std::vector<NotifyIconBehaviorSetting> v) {
    put_list(SettingId::NotifyIconBehaviors, settings_.notify_icon_behaviors, std::move(v));
}
void SettingsEdit::set_notify_icon_order(std::vector<std::string> v) {
    put_list(SettingId::NotifyIconOrder, settings_.notify_icon_order, std::move(v));
}
void SettingsEdit::set_allow_font_smoothing(bool v) { put(SettingId::AllowFontSmoothing, settings_.allow_font_smoothing, v); }
void SettingsEdit::set_allow_font_smoothing_menu(bool v) {
    put(SettingId::AllowFontSmoothingMenu, settings_.allow_font_smoothing_menu, v);
}
void SettingsEdit::set_use_software_rendering(bool v) { put(SettingId::UseSoftwareRendering, settings_.use_software_rendering, v); }
void SettingsEdit::set_edge(AppBarEdge v) { put(SettingId::Edge, settings_.edge, v); }
// Kept only from 1 to 20, as are RowLimit, TaskbarWidth and TaskbarWidthLimit.
void SettingsEdit::set_row_count(std::int32_t v) { put(SettingId::RowCount, settings_.row_count, v); }
void SettingsEdit::set_row_limit(std::int32_t v) { put(SettingId::RowLimit, settings_.row_limit, v); }
void SettingsEdit::set_taskbar_width(std::int32_t v) { put(SettingId::TaskbarWidth, settings_.taskbar_width, v); }
void SettingsEdit::set_taskbar_width_limit(std::int32_t v) { put(SettingId::TaskbarWidthLimit, settings_.taskbar_width_limit, v); }
void SettingsEdit::set_quick_launch_order(std::vector<std::string> v) {
    put_list(SettingId::QuickLaunchOrder, settings_.quick_launch_order, std::move(v));
}
void SettingsEdit::set_show_task_thumbnails(bool v) { put(SettingId::ShowTaskThumbnails, settings_.show_task_thumbnails, v); }
void SettingsEdit::set_multi_mon_mode(MultiMonOption v) { put(SettingId::MultiMonMode, settings_.multi_mon_mode, v); }
// A scale outside 0.5 to 4.0, NaN or an infinity is dropped.
void SettingsEdit::set_taskbar_scale(double v) { put(SettingId::TaskbarScale, settings_.taskbar_scale, v); }
void SettingsEdit::set_debug_logging(bool v) { put(SettingId::DebugLogging, settings_.debug_logging, v); }
void SettingsEdit::set_auto_hide(bool v) { put(SettingId::AutoHide, settings_.auto_hide, v); }
void SettingsEdit::set_lock_taskbar(bool v) { put(SettingId::LockTaskbar, settings_.lock_taskbar, v); }
void SettingsEdit::set_invert_icons_mode(InvertIconsOption v) { put(SettingId::InvertIconsMode, settings_.invert_icons_mode, v); }
void SettingsEdit::set_show_task_badges(bool v) { put(SettingId::ShowTaskBadges, settings_.show_task_badges, v); }
void SettingsEdit::set_task_middle_click_action(TaskMiddleClickOption v) {
    put(SettingId::TaskMiddleClickAction, settings_.task_middle_click_action, v);
}
void SettingsEdit::set_task_wheel_action(TaskWheelActionOption v) {
    put(SettingId::TaskWheelAction, settings_.task_wheel_action, v);
}
// Stored as given even on Windows older than 10; only get_value and to_json lower ModernCalendar
// and NotificationCenter to DoNothing.
void SettingsEdit::set_clock_click_action(ClockClickOption v) {
    put(SettingId::ClockClickAction, settings_.clock_click_action, v);
}
void SettingsEdit::set_check_for_updates(bool v) { put(SettingId::CheckForUpdates, settings_.check_for_updates, v); }
void SettingsEdit::set_show_exit_menu_item(bool v) { put(SettingId::ShowExitMenuItem, settings_.show_exit_menu_item, v); }
void SettingsEdit::set_show_end_task_button(bool v) { put(SettingId::ShowEndTaskButton, settings_.show_end_task_button, v); }
void SettingsEdit::set_show_start_button_multi_mon(bool v) {
    put(SettingId::ShowStartButtonMultiMon, settings_.show_start_button_multi_mon, v);
}
void SettingsEdit::set_auto_hide_transparent(bool v) { put(SettingId::AutoHideTransparent, settings_.auto_hide_transparent, v); }
void SettingsEdit::set_slide_taskbar_buttons(bool v) { put(SettingId::SlideTaskbarButtons, settings_.slide_taskbar_buttons, v); }
void SettingsEdit::set_show_clock_seconds(bool v) { put(SettingId::ShowClockSeconds, settings_.show_clock_seconds, v); }
void SettingsEdit::set_win_num_hotkeys_action(WinNumHotkeysOption v) {
    put(SettingId::WinNumHotkeysAction, settings_.win_num_hotkeys_action, v);
}
void SettingsEdit::set_allow_blur_behind(bool v) { put(SettingId::AllowBlurBehind, settings_.allow_blur_behind, v); }
void SettingsEdit::set_allow_alternate_maximized_appearance(bool v) {
    put(SettingId::AllowAlternateMaximizedAppearance, settings_.allow_alternate_maximized_appearance, v);
}
void SettingsEdit::set_task_button_grouping(TaskButtonGroupingOption v) {
    put(SettingId::TaskButtonGrouping, settings_.task_button_grouping, v);
}
void SettingsEdit::set_show_task_icons_only(bool v) { put(SettingId::ShowTaskIconsOnly, settings_.show_task_icons_only, v); }
void SettingsEdit::set_save_crash_reports(bool v) { put(SettingId::SaveCrashReports, settings_.save_crash_reports, v); }
void SettingsEdit::set_icon_only_programs(std::vector<std::string> v) {
    put_list(SettingId::IconOnlyPrograms, settings_.icon_only_programs, std::move(v));
}
void SettingsEdit::set_enable_virtual_desktops(bool v) {
    put(SettingId::EnableVirtualDesktops, settings_.enable_virtual_desktops, v);
}
// Kept only from 1 to 9.
void SettingsEdit::set_virtual_desktop_count(std::int32_t v) {
    put(SettingId::VirtualDesktopCount, settings_.virtual_desktop_count, v);
}
void SettingsEdit::set_remember_desktop_layout(bool v) {
    put(SettingId::RememberDesktopLayout, settings_.remember_desktop_layout, v);
}
void SettingsEdit::set_desktop_rules(std::vector<std::string> v) {
    put_list(SettingId::DesktopRules, settings_.desktop_rules, std::move(v));
}
void SettingsEdit::set_search_windows_hotkey(SearchWindowsShortcut v) {
    put(SettingId::SearchWindowsHotkey, settings_.search_windows_hotkey, v);
}
// Kept only from 0 to 9.
void SettingsEdit::set_properties_last_tab(std::int32_t v) { put(SettingId::PropertiesLastTab, settings_.properties_last_tab, v); }
// A time zone key name longer than 127 UTF-16 units is dropped.
void SettingsEdit::set_clock_time_zone1(std::string v) { put(SettingId::ClockTimeZone1, settings_.clock_time_zone1, std::move(v)); }
void SettingsEdit::set_clock_time_zone2(std::string v) { put(SettingId::ClockTimeZone2, settings_.clock_time_zone2, std::move(v)); }
// Shares QuickLaunchPath's limit of 32767 units.
void SettingsEdit::set_folder_toolbar_path(std::string v) {
    put(SettingId::FolderToolbarPath, settings_.folder_toolbar_path, std::move(v));
}

}  // namespace zq_settings
