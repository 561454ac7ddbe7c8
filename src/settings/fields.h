#pragma once
// The table of the settings (key, type name, accepted range) and the visit of
// one field of the record by id, shared by the store, the reader and the
// writer of the settings file.

#include <array>
#include <cstddef>
#include <string_view>

#include "settings/record.h"
#include "base/fatal.h"
#include "base/text.h"

namespace zq_settings::fields {

struct Info {
    std::string_view key;
    // The type's name in the reader's messages.
    std::string_view type_name;
    // The accepted numbers of integers and the float, and the member indexes
    // of enumerations; unused for the other kinds.
    double min = 0;
    double max = 0;
    // The longest text a text setting takes, in UTF-16 units (Windows'
    // measure); unused for the other kinds.
    std::size_t max_length = 0;
};

// The longest texts, after Windows' own limits.
namespace lengths {
// A dictionary's name: its file name, with ".xaml", has at most 255 units.
inline constexpr std::size_t dictionary_name = 255 - 5;
// Windows keeps its own date and time formats in at most 79 units each; a
// clock's format may join both with text of its own.
inline constexpr std::size_t clock_format = 255;
// Windows keeps the AM and PM designators in at most 14 units.
inline constexpr std::size_t designator = 14;
// The longest path Windows opens, environment variables unexpanded.
inline constexpr std::size_t path = 32767;
// A time zone's key name: 127 units (Windows' TimeZoneKeyName holds 128
// with its NUL).
inline constexpr std::size_t time_zone = 127;
}  // namespace lengths

// A text's length in UTF-16 units (a malformed sequence counts as the one
// U+FFFD it becomes).
inline std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = tlx::decode_utf8(text, i);
        units += c != tlx::invalid_code_point && c > 0xFFFF ? 2 : 1;
    }
    return units;
}

// Whether a text fits the text setting `info` describes.
inline bool text_fits(const Info& info, std::string_view text) {
    // A unit takes one to three bytes: most texts are decided unread.
    if (text.size() <= info.max_length) return true;
    if (text.size() > 3 * info.max_length) return false;
    return utf16_length(text) <= info.max_length;
}

namespace names {
inline constexpr std::string_view string = "System.String";
inline constexpr std::string_view boolean = "System.Boolean";
inline constexpr std::string_view int32 = "System.Int32";
inline constexpr std::string_view real = "System.Double";
inline constexpr std::string_view string_list = "System.Collections.Generic.List`1[System.String]";
inline constexpr std::string_view behaviors =
    "System.Collections.Generic.List`1[Tallowin.Utilities.NotifyIconBehaviorSetting]";
}  // namespace names

constexpr Info text(std::string_view key, std::size_t max_length) {
    return {key, names::string, 0, 0, max_length};
}
constexpr Info flag(std::string_view key) {
    return {key, names::boolean};
}
constexpr Info integer(std::string_view key, int min, int max) {
    return {key, names::int32, double(min), double(max)};
}
constexpr Info enumeration(std::string_view key, std::string_view type_name, int members) {
    return {key, type_name, 0, double(members - 1)};
}

inline constexpr std::array<Info, setting_count> table = {{
    text("Language", lengths::dictionary_name),
    text("Theme", lengths::dictionary_name),
    flag("ShowInputLanguage"),
    flag("ShowClock"),
    flag("OverrideClockFormat"),
    text("ClockFormat", lengths::clock_format),
    flag("OverrideAMPMDesignators"),
    text("AMDesignator", lengths::designator),
    text("PMDesignator", lengths::designator),
    flag("ShowDesktopButton"),
    flag("PeekAtDesktop"),
    flag("ShowMultiMon"),
    flag("ShowQuickLaunch"),
    text("QuickLaunchPath", lengths::path),
    flag("CollapseNotifyIcons"),
    {"InvertNotifyIcons", names::string_list},
    {"NotifyIconBehaviors", names::behaviors},
    {"NotifyIconOrder", names::string_list},
    flag("AllowFontSmoothing"),
    flag("AllowFontSmoothingMenu"),
    flag("UseSoftwareRendering"),
    enumeration("Edge", "Tallowin.Utilities.AppBarEdge", 4),
    integer("RowCount", 1, 20),
    integer("RowLimit", 1, 20),
    integer("TaskbarWidth", 1, 20),
    integer("TaskbarWidthLimit", 1, 20),
    {"QuickLaunchOrder", names::string_list},
    flag("ShowTaskThumbnails"),
    enumeration("MultiMonMode", "Tallowin.Utilities.MultiMonOption", 3),
    {"TaskbarScale", names::real, 0.5, 4.0},
    flag("DebugLogging"),
    flag("AutoHide"),
    flag("LockTaskbar"),
    enumeration("InvertIconsMode", "Tallowin.Utilities.InvertIconsOption", 3),
    flag("ShowTaskBadges"),
    enumeration("TaskMiddleClickAction", "Tallowin.Utilities.TaskMiddleClickOption", 3),
    enumeration("TaskWheelAction", "Tallowin.Utilities.TaskWheelActionOption", 2),
    enumeration("ClockClickAction", "Tallowin.Utilities.ClockClickOption", 5),
    flag("CheckForUpdates"),
    flag("ShowExitMenuItem"),
    flag("ShowEndTaskButton"),
    flag("ShowStartButtonMultiMon"),
    flag("AutoHideTransparent"),
    flag("SlideTaskbarButtons"),
    flag("ShowClockSeconds"),
    enumeration("WinNumHotkeysAction", "Tallowin.Utilities.WinNumHotkeysOption", 3),
    flag("AllowBlurBehind"),
    flag("AllowAlternateMaximizedAppearance"),
    enumeration("TaskButtonGrouping", "Tallowin.Utilities.TaskButtonGroupingOption", 3),
    flag("ShowTaskIconsOnly"),
    flag("SaveCrashReports"),
    {"IconOnlyPrograms", names::string_list},
    flag("EnableVirtualDesktops"),
    integer("VirtualDesktopCount", 1, 9),
    flag("RememberDesktopLayout"),
    {"DesktopRules", names::string_list},
    enumeration("SearchWindowsHotkey", "Tallowin.Utilities.SearchWindowsShortcut", 4),
    integer("PropertiesLastTab", 0, 9),
    text("ClockTimeZone1", lengths::time_zone),
    text("ClockTimeZone2", lengths::time_zone),
    text("FolderToolbarPath", lengths::path),
}};

inline const Info& info(SettingId id) {
    return table[setting_index(id)];
}

// Calls `f` with the field of `id` (a reference into `s`, const when `s` is)
// and answers its result.
template <class S, class F>
decltype(auto) visit(S& s, SettingId id, F&& f) {
    switch (id) {
        case SettingId::Language: return f(s.language);
        case SettingId::Theme: return f(s.theme);
        case SettingId::ShowInputLanguage: return f(s.show_input_language);
        case SettingId::ShowClock: return f(s.show_clock);
        case SettingId::OverrideClockFormat: return f(s.override_clock_format);
        case SettingId::ClockFormat: return f(s.clock_format);
        case SettingId::OverrideAMPMDesignators: return f(s.override_ampm_designators);
        case SettingId::AMDesignator: return f(s.am_designator);
        case SettingId::PMDesignator: return f(s.pm_designator);
        case SettingId::ShowDesktopButton: return f(s.show_desktop_button);
        case SettingId::PeekAtDesktop: return f(s.peek_at_desktop);
        case SettingId::ShowMultiMon: return f(s.show_multi_mon);
        case SettingId::ShowQuickLaunch: return f(s.show_quick_launch);
        case SettingId::QuickLaunchPath: return f(s.quick_launch_path);
        case SettingId::CollapseNotifyIcons: return f(s.collapse_notify_icons);
        case SettingId::InvertNotifyIcons: return f(s.invert_notify_icons);
        case SettingId::NotifyIconBehaviors: return f(s.notify_icon_behaviors);
        case SettingId::NotifyIconOrder: return f(s.notify_icon_order);
        case SettingId::AllowFontSmoothing: return f(s.allow_font_smoothing);
        case SettingId::AllowFontSmoothingMenu: return f(s.allow_font_smoothing_menu);
        case SettingId::UseSoftwareRendering: return f(s.use_software_rendering);
        case SettingId::Edge: return f(s.edge);
        case SettingId::RowCount: return f(s.row_count);
        case SettingId::RowLimit: return f(s.row_limit);
        case SettingId::TaskbarWidth: return f(s.taskbar_width);
        case SettingId::TaskbarWidthLimit: return f(s.taskbar_width_limit);
        case SettingId::QuickLaunchOrder: return f(s.quick_launch_order);
        case SettingId::ShowTaskThumbnails: return f(s.show_task_thumbnails);
        case SettingId::MultiMonMode: return f(s.multi_mon_mode);
        case SettingId::TaskbarScale: return f(s.taskbar_scale);
        case SettingId::DebugLogging: return f(s.debug_logging);
        case SettingId::AutoHide: return f(s.auto_hide);
        case SettingId::LockTaskbar: return f(s.lock_taskbar);
        case SettingId::InvertIconsMode: return f(s.invert_icons_mode);
        case SettingId::ShowTaskBadges: return f(s.show_task_badges);
        case SettingId::TaskMiddleClickAction: return f(s.task_middle_click_action);
        case SettingId::TaskWheelAction: return f(s.task_wheel_action);
        case SettingId::ClockClickAction: return f(s.clock_click_action);
        case SettingId::CheckForUpdates: return f(s.check_for_updates);
        case SettingId::ShowExitMenuItem: return f(s.show_exit_menu_item);
        case SettingId::ShowEndTaskButton: return f(s.show_end_task_button);
        case SettingId::ShowStartButtonMultiMon: return f(s.show_start_button_multi_mon);
        case SettingId::AutoHideTransparent: return f(s.auto_hide_transparent);
        case SettingId::SlideTaskbarButtons: return f(s.slide_taskbar_buttons);
        case SettingId::ShowClockSeconds: return f(s.show_clock_seconds);
        case SettingId::WinNumHotkeysAction: return f(s.win_num_hotkeys_action);
        case SettingId::AllowBlurBehind: return f(s.allow_blur_behind);
        case SettingId::AllowAlternateMaximizedAppearance: return f(s.allow_alternate_maximized_appearance);
        case SettingId::TaskButtonGrouping: return f(s.task_button_grouping);
        case SettingId::ShowTaskIconsOnly: return f(s.show_task_icons_only);
        case SettingId::SaveCrashReports: return f(s.save_crash_reports);
        case SettingId::IconOnlyPrograms: return f(s.icon_only_programs);
        case SettingId::EnableVirtualDesktops: return f(s.enable_virtual_desktops);
        case SettingId::VirtualDesktopCount: return f(s.virtual_desktop_count);
        case SettingId::RememberDesktopLayout: return f(s.remember_desktop_layout);
        case SettingId::DesktopRules: return f(s.desktop_rules);
        case SettingId::SearchWindowsHotkey: return f(s.search_windows_hotkey);
        case SettingId::PropertiesLastTab: return f(s.properties_last_tab);
        case SettingId::ClockTimeZone1: return f(s.clock_time_zone1);
        case SettingId::ClockTimeZone2: return f(s.clock_time_zone2);
        case SettingId::FolderToolbarPath: return f(s.folder_toolbar_path);
        case SettingId::None: break;
    }
    fatal::fatal_error("zq_settings: no setting has this id");
}

// ClockClickAction 2 and 3 (the calendars of Windows 10) count as 0 before it.
inline ClockClickOption effective_clock_click_action(ClockClickOption value,
                                                      const winhelpers::WindowsVersion& version) {
    const bool needs_windows_10 =
        value == ClockClickOption::ModernCalendar || value == ClockClickOption::NotificationCenter;
    return needs_windows_10 && version.major < 10 ? ClockClickOption::DoNothing : value;
}

}  // namespace zq_settings::fields
