#pragma once
// The settings record: the user's 61 settings with their ids and defaults,
// the typed value of one setting and the edit that changes settings.
// The per-thread store is in store.h, the file in settings_file.h.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "base/version.h"

namespace zq_settings {

// A setting's position in the record: its index in the name table, its place
// in the settings file and the change code subscribers receive.
enum class SettingId : std::uint8_t {
    Language = 0,
    Theme = 1,
    ShowInputLanguage = 2,
    ShowClock = 3,
    OverrideClockFormat = 4,
    ClockFormat = 5,
    OverrideAMPMDesignators = 6,
    AMDesignator = 7,
    PMDesignator = 8,
    ShowDesktopButton = 9,
    PeekAtDesktop = 10,
    ShowMultiMon = 11,
    ShowQuickLaunch = 12,
    QuickLaunchPath = 13,
    CollapseNotifyIcons = 14,
    InvertNotifyIcons = 15,
    NotifyIconBehaviors = 16,
    NotifyIconOrder = 17,
    AllowFontSmoothing = 18,
    AllowFontSmoothingMenu = 19,
    UseSoftwareRendering = 20,
    Edge = 21,
    RowCount = 22,
    RowLimit = 23,
    TaskbarWidth = 24,
    TaskbarWidthLimit = 25,
    QuickLaunchOrder = 26,
    ShowTaskThumbnails = 27,
    MultiMonMode = 28,
    TaskbarScale = 29,
    DebugLogging = 30,
    AutoHide = 31,
    LockTaskbar = 32,
    InvertIconsMode = 33,
    ShowTaskBadges = 34,
    TaskMiddleClickAction = 35,
    TaskWheelAction = 36,
    ClockClickAction = 37,
    CheckForUpdates = 38,
    ShowExitMenuItem = 39,
    ShowEndTaskButton = 40,
    ShowStartButtonMultiMon = 41,
    AutoHideTransparent = 42,
    SlideTaskbarButtons = 43,
    ShowClockSeconds = 44,
    WinNumHotkeysAction = 45,
    AllowBlurBehind = 46,
    AllowAlternateMaximizedAppearance = 47,
    TaskButtonGrouping = 48,
    ShowTaskIconsOnly = 49,
    SaveCrashReports = 50,
    IconOnlyPrograms = 51,
    EnableVirtualDesktops = 52,
    VirtualDesktopCount = 53,
    RememberDesktopLayout = 54,
    DesktopRules = 55,
    SearchWindowsHotkey = 56,
    PropertiesLastTab = 57,
    ClockTimeZone1 = 58,
    ClockTimeZone2 = 59,
    FolderToolbarPath = 60,
    // No setting: the answer of setting_id_from_name for a name that is no key.
    None = 255,
};

inline constexpr std::size_t setting_count = 61;

// The id of the setting at a position 0 to 60.
constexpr SettingId setting_id(std::size_t index) {
    return static_cast<SettingId>(index);
}
constexpr std::size_t setting_index(SettingId id) {
    return static_cast<std::size_t>(id);
}
// Whether the id names a setting: None and every other number above 60 do
// not, and the functions that take an id from outside answer nothing for them.
constexpr bool is_setting(SettingId id) {
    return setting_index(id) < setting_count;
}

// The key name of a setting 0 to 60 (its settings-file key); empty for an id
// that names no setting.
std::string_view setting_name(SettingId id);
// The setting whose key equals the name byte for byte, else SettingId::None.
SettingId setting_id_from_name(std::string_view name);

// The enumerations of the settings, each held as its member index.
enum class AppBarEdge : std::uint32_t { Left = 0, Top = 1, Right = 2, Bottom = 3 };
enum class MultiMonOption : std::uint32_t { AllTaskbars = 0, SameAsWindow = 1, SameAsWindowAndPrimary = 2 };
enum class InvertIconsOption : std::uint32_t { WhenNeededByTheme = 0, Always = 1, Never = 2 };
enum class TaskMiddleClickOption : std::uint32_t { DoNothing = 0, OpenNewInstance = 1, CloseTask = 2 };
enum class TaskWheelActionOption : std::uint32_t { DoNothing = 0, MinimizeRestore = 1 };
enum class ClockClickOption : std::uint32_t {
    DoNothing = 0,
    AeroCalendar = 1,
    ModernCalendar = 2,
    NotificationCenter = 3,
    Calendar = 4,
};
enum class WinNumHotkeysOption : std::uint32_t { WindowsDefault = 0, SwitchTasks = 1, OpenQuickLaunchItem = 2 };
enum class TaskButtonGroupingOption : std::uint32_t { Never = 0, WhenFull = 1, Always = 2 };
enum class SearchWindowsShortcut : std::uint32_t { None = 0, WinAltSpace = 1, CtrlAltSpace = 2, CtrlAltW = 3 };
enum class NotifyIconBehavior : std::int32_t { HideWhenInactive = 0, AlwaysHide = 1, AlwaysShow = 2, Remove = 3 };

// One entry of NotifyIconBehaviors. The behaviour is kept as read, member of
// NotifyIconBehavior or not.
struct NotifyIconBehaviorSetting {
    std::optional<std::string> identifier;
    std::int32_t behavior = 0;

    bool operator==(const NotifyIconBehaviorSetting&) const = default;
};

class SettingValue;

// The user's whole configuration, plain data. Fields are in SettingId order.
struct Settings {
    std::string language;
    std::string theme;
    bool show_input_language = false;
    bool show_clock = false;
    bool override_clock_format = false;
    std::string clock_format;
    bool override_ampm_designators = false;
    std::string am_designator;
    std::string pm_designator;
    bool show_desktop_button = false;
    bool peek_at_desktop = false;
    bool show_multi_mon = false;
    bool show_quick_launch = false;
    std::string quick_launch_path;
    bool collapse_notify_icons = false;
    std::vector<std::string> invert_notify_icons;
    std::vector<NotifyIconBehaviorSetting> notify_icon_behaviors;
    std::vector<std::string> notify_icon_order;
    bool allow_font_smoothing = false;
    bool allow_font_smoothing_menu = false;
    bool use_software_rendering = false;
    AppBarEdge edge = AppBarEdge::Left;
    std::int32_t row_count = 0;
    std::int32_t row_limit = 0;
    std::int32_t taskbar_width = 0;
    std::int32_t taskbar_width_limit = 0;
    std::vector<std::string> quick_launch_order;
    bool show_task_thumbnails = false;
    MultiMonOption multi_mon_mode = MultiMonOption::AllTaskbars;
    double taskbar_scale = 0.0;
    bool debug_logging = false;
    bool auto_hide = false;
    bool lock_taskbar = false;
    InvertIconsOption invert_icons_mode = InvertIconsOption::WhenNeededByTheme;
    bool show_task_badges = false;
    TaskMiddleClickOption task_middle_click_action = TaskMiddleClickOption::DoNothing;
    TaskWheelActionOption task_wheel_action = TaskWheelActionOption::DoNothing;
    ClockClickOption clock_click_action = ClockClickOption::DoNothing;
    bool check_for_updates = false;
    bool show_exit_menu_item = false;
    bool show_end_task_button = false;
    bool show_start_button_multi_mon = false;
    bool auto_hide_transparent = false;
    bool slide_taskbar_buttons = false;
    bool show_clock_seconds = false;
    WinNumHotkeysOption win_num_hotkeys_action = WinNumHotkeysOption::WindowsDefault;
    bool allow_blur_behind = false;
    bool allow_alternate_maximized_appearance = false;
    TaskButtonGroupingOption task_button_grouping = TaskButtonGroupingOption::Never;
    bool show_task_icons_only = false;
    bool save_crash_reports = false;
    std::vector<std::string> icon_only_programs;
    bool enable_virtual_desktops = false;
    std::int32_t virtual_desktop_count = 0;
    bool remember_desktop_layout = false;
    std::vector<std::string> desktop_rules;
    SearchWindowsShortcut search_windows_hotkey = SearchWindowsShortcut::None;
    std::int32_t properties_last_tab = 0;
    std::string clock_time_zone1;
    std::string clock_time_zone2;
    std::string folder_toolbar_path;

    // Not a setting: set by the reader when the file held a legacy key, so
    // that the start-up load rewrites the file at once. Never written.
    bool save_at_once = false;

    bool operator==(const Settings&) const = default;

    // The defaults; two of them depend on the Windows version.
    static Settings defaults();
    static Settings defaults(const winhelpers::WindowsVersion& version);

    // A copy of one setting in its kind (see SettingValue); none for an id
    // that names no setting. ClockClickAction 2 and 3 read as 0 before
    // Windows 10.
    std::optional<SettingValue> get_value(SettingId id) const;
    std::optional<SettingValue> get_value(SettingId id, const winhelpers::WindowsVersion& version) const;

    // The text of the settings file for this record.
    std::string to_json() const;
    std::string to_json(const winhelpers::WindowsVersion& version) const;

    // The strict parse: any fault rejects the text with its message.
    static tlx::Result<Settings> from_json_text(std::string_view text);

    struct LenientRead;
    // The lenient parse: a bad setting is skipped and its message listed; an
    // error only when the text is no JSON object.
    static tlx::Result<LenientRead> from_json_text_lenient(std::string_view text);

    // Applies one member of the file's object. Changes the record only when
    // it answers no message.
    std::optional<std::string> apply_json_key(std::string_view key, const nlohmann::ordered_json& value);
};

struct Settings::LenientRead {
    Settings settings;
    std::vector<std::string> messages;  // of the skipped settings, in file order
};

// The typed value of one setting, for access by id.
class SettingValue {
public:
    // The kinds, in tag order.
    enum class Kind : std::uint8_t { String = 0, Bool = 1, Int = 2, Double = 3, Enum = 4, StringList = 5, IconBehaviors = 6 };
    using Payload = std::variant<std::string, bool, std::int32_t, double, std::uint32_t, std::vector<std::string>,
                                 std::vector<NotifyIconBehaviorSetting>>;

    static SettingValue from_string(std::string value) { return SettingValue(Payload(std::in_place_index<0>, std::move(value))); }
    static SettingValue from_bool(bool value) { return SettingValue(Payload(std::in_place_index<1>, value)); }
    static SettingValue from_int(std::int32_t value) { return SettingValue(Payload(std::in_place_index<2>, value)); }
    static SettingValue from_double(double value) { return SettingValue(Payload(std::in_place_index<3>, value)); }
    static SettingValue from_enum(std::uint32_t index) { return SettingValue(Payload(std::in_place_index<4>, index)); }
    static SettingValue from_string_list(std::vector<std::string> value) {
        return SettingValue(Payload(std::in_place_index<5>, std::move(value)));
    }
    static SettingValue from_icon_behaviors(std::vector<NotifyIconBehaviorSetting> value) {
        return SettingValue(Payload(std::in_place_index<6>, std::move(value)));
    }

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    const Payload& payload() const { return payload_; }
    Payload& payload() { return payload_; }

    // Int or Enum: the number; Double without fraction: saturated to the
    // 32-bit range; anything else: none.
    std::optional<std::int32_t> as_i32() const;
    // Double: its value; Int: as a float; anything else: none.
    std::optional<double> as_f64() const;
    // Int or Enum below 2, 3, 4 or 5 (compared as unsigned); else none.
    std::optional<std::uint32_t> as_enum2() const { return as_enum_below(2); }
    std::optional<std::uint32_t> as_enum3() const { return as_enum_below(3); }
    std::optional<std::uint32_t> as_enum4() const { return as_enum_below(4); }
    std::optional<std::uint32_t> as_enum5() const { return as_enum_below(5); }
    std::optional<std::uint32_t> as_enum_below(std::uint32_t count) const;

    bool operator==(const SettingValue&) const = default;

private:
    explicit SettingValue(Payload payload) : payload_(std::move(payload)) {}

    Payload payload_;
};

// A working copy of the settings and the ids its setters changed, in order.
// Nothing reaches the store until update().
class SettingsEdit {
public:
    // A copy of the thread's current settings (get()) and no changes.
    SettingsEdit();
    // An edit of the given settings.
    explicit SettingsEdit(Settings base) : settings_(std::move(base)) {}

    const Settings& settings() const { return settings_; }
    const std::vector<SettingId>& changes() const { return changes_; }

    // Sets one setting by id through its typed setter. False (and nothing
    // changed) when the id names no setting or the value's kind does not fit
    // the setting; true when it fits, also when the setter then ignored it.
    bool set_value(SettingId id, SettingValue value);

    // Texts, bools, numbers and enumerations record their id only when the
    // value differs; numbers outside the setting's range and texts longer
    // than the setting's longest (fields.h) change nothing.
    // Lists always replace the list and record their id.
    void set_language(std::string value);
    void set_theme(std::string value);
    void set_show_input_language(bool value);
    void set_show_clock(bool value);
    void set_override_clock_format(bool value);
    void set_clock_format(std::string value);
    void set_override_ampm_designators(bool value);
    void set_am_designator(std::string value);
    void set_pm_designator(std::string value);
    void set_show_desktop_button(bool value);
    void set_peek_at_desktop(bool value);
    void set_show_multi_mon(bool value);
    void set_show_quick_launch(bool value);
    void set_quick_launch_path(std::string value);
    void set_collapse_notify_icons(bool value);
    void set_invert_notify_icons(std::vector<std::string> value);
    void set_notify_icon_behaviors(std::vector<NotifyIconBehaviorSetting> value);
    void set_notify_icon_order(std::vector<std::string> value);
    void set_allow_font_smoothing(bool value);
    void set_allow_font_smoothing_menu(bool value);
    void set_use_software_rendering(bool value);
    void set_edge(AppBarEdge value);
    void set_row_count(std::int32_t value);
    void set_row_limit(std::int32_t value);
    void set_taskbar_width(std::int32_t value);
    void set_taskbar_width_limit(std::int32_t value);
    void set_quick_launch_order(std::vector<std::string> value);
    void set_show_task_thumbnails(bool value);
    void set_multi_mon_mode(MultiMonOption value);
    void set_taskbar_scale(double value);
    void set_debug_logging(bool value);
    void set_auto_hide(bool value);
    void set_lock_taskbar(bool value);
    void set_invert_icons_mode(InvertIconsOption value);
    void set_show_task_badges(bool value);
    void set_task_middle_click_action(TaskMiddleClickOption value);
    void set_task_wheel_action(TaskWheelActionOption value);
    void set_clock_click_action(ClockClickOption value);
    void set_check_for_updates(bool value);
    void set_show_exit_menu_item(bool value);
    void set_show_end_task_button(bool value);
    void set_show_start_button_multi_mon(bool value);
    void set_auto_hide_transparent(bool value);
    void set_slide_taskbar_buttons(bool value);
    void set_show_clock_seconds(bool value);
    void set_win_num_hotkeys_action(WinNumHotkeysOption value);
    void set_allow_blur_behind(bool value);
    void set_allow_alternate_maximized_appearance(bool value);
    void set_task_button_grouping(TaskButtonGroupingOption value);
    void set_show_task_icons_only(bool value);
    void set_save_crash_reports(bool value);
    void set_icon_only_programs(std::vector<std::string> value);
    void set_enable_virtual_desktops(bool value);
    void set_virtual_desktop_count(std::int32_t value);
    void set_remember_desktop_layout(bool value);
    void set_desktop_rules(std::vector<std::string> value);
    void set_search_windows_hotkey(SearchWindowsShortcut value);
    void set_properties_last_tab(std::int32_t value);
    void set_clock_time_zone1(std::string value);
    void set_clock_time_zone2(std::string value);
    void set_folder_toolbar_path(std::string value);

private:
    template <class T>
    void put(SettingId id, T& field, T value);
    template <class T>
    void put_list(SettingId id, std::vector<T>& field, std::vector<T> value);

    Settings settings_;
    std::vector<SettingId> changes_;
};

}  // namespace zq_settings
