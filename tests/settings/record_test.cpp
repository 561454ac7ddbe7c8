// The settings record: ids and names, defaults, typed values and edits.

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "settings/store.h"
#include "windows_versions.h"

namespace {

using namespace zq_settings;
using namespace settings_test;

// Checks the settings record without any store: ids and names map to each other, unknown ids are
// refused, two defaults depend on the Windows version, get_value reports each setting as a typed
// SettingValue, and SettingValue converts numbers only when they fit. The edit tests share one
// pattern: build a SettingsEdit over Settings::defaults, act on it, then compare changes() with
// the expected ids in order and settings() with a copy of the base changed by a lambda. An
// out-of-range or ill-fitting value leaves both untouched, while a list setter records its id on
// every call.
TEST(SettingIds, NamesAndIdsAnswerEachOther) {
    std::set<std::string_view> names;
    // Every index below setting_count must give a name that looks up to the same id; the set then
    // catches two ids sharing a name, which would leave names.size() below setting_count.
    for (std::size_t i = 0; i < setting_count; ++i) {
        const std::string_view name = setting_name(setting_id(i));
        EXPECT_EQ(setting_id_from_name(name), setting_id(i)) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), setting_count);
    EXPECT_EQ(setting_name(SettingId::TaskbarScale), "TaskbarScale");
    // Pins TaskbarScale at index 29, so inserting or reordering ids before it makes this fail.
    EXPECT_EQ(setting_index(SettingId::TaskbarScale), 29u);
}

TEST(SettingIds, OnlyExactKeysAreFound) {
    // Lookup is exact and case-sensitive: a changed case, a space on either side, a trailing
    // character or the empty string all give 255, which this test treats as not found.
    // MiddleMouseToClose, which the file loader still reads, and PinnedNotifyIcons are not setting
    // names; Language is id 0 and FolderToolbarPath id 60, the last index.
    const std::pair<std::string_view, unsigned> cases[] = {
        {"Edge", 21},       {"edge", 255},          {"Edge ", 255},           {" Edge", 255},
        {"Language", 0},    {"FolderToolbarPath", 60}, {"PinnedNotifyIcons", 255}, {"MiddleMouseToClose", 255},
        {"", 255},          {"EdgeX", 255},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(static_cast<unsigned>(setting_id_from_name(name)), id) << "'" << name << "'";
}

TEST(SettingIds, AnIdThatNamesNoSettingIsRefusedQuietly) {
    const Settings base = Settings::defaults(windows_10);
    const SettingId unknown_key = setting_id_from_name("NoSuchKey");
    // Four ways to hold a bad id: SettingId::None, the id an unknown name maps to, the first index
    // past the table, and a large cast value; each must read as no setting at all.
    for (const SettingId id : {SettingId::None, unknown_key, setting_id(setting_count), static_cast<SettingId>(200)}) {
        SCOPED_TRACE(static_cast<int>(id));
        EXPECT_EQ(setting_name(id), "");
        // Both get_value overloads, with and without a version, give nullopt rather than the value
        // of some other setting.
        EXPECT_EQ(base.get_value(id), std::nullopt);
        EXPECT_EQ(base.get_value(id, windows_7), std::nullopt);
        for (const auto& value : {SettingValue::from_bool(false), SettingValue::from_string("x"), SettingValue::from_int(2),
                                  SettingValue::from_string_list({"a"})}) {
            SettingsEdit edit(base);
            // set_value refuses every value kind for such an id and records nothing, so the edit
            // still equals its base.
            EXPECT_FALSE(edit.set_value(id, value));
            EXPECT_TRUE(edit.changes().empty());
            EXPECT_EQ(edit.settings(), base);
        }
    }
}

TEST(SettingsDefaults, TwoDefaultsFollowTheWindowsVersion) {
    struct Case {
        winhelpers::WindowsVersion version;
        InvertIconsOption invert;
        ClockClickOption clock;
    };
    // The 6.3 version takes the same defaults as windows_7, while windows_10 and windows_11 take
    // WhenNeededByTheme and NotificationCenter.
    const Case cases[] = {
        {windows_7, InvertIconsOption::Never, ClockClickOption::DoNothing},
        {{6, 3, 9600}, InvertIconsOption::Never, ClockClickOption::DoNothing},
        {windows_10, InvertIconsOption::WhenNeededByTheme, ClockClickOption::NotificationCenter},
        {windows_11, InvertIconsOption::WhenNeededByTheme, ClockClickOption::NotificationCenter},
    };
    for (const auto& c : cases) {
        const Settings s = Settings::defaults(c.version);
        EXPECT_EQ(s.invert_icons_mode, c.invert) << c.version.major;
        EXPECT_EQ(s.clock_click_action, c.clock) << c.version.major;
        // save_at_once starts false whatever the version.
        EXPECT_FALSE(s.save_at_once);
    }
}

TEST(SettingsGetValue, EverySettingHasItsKind) {
    const Settings s = Settings::defaults(windows_10);
    std::map<SettingValue::Kind, int> counts;
    // Reads every setting with a version given; the dereference assumes each index below
    // setting_count yields a value. The seven counts add up to 61, so adding a setting or changing
    // its kind must change one of them.
    for (std::size_t i = 0; i < setting_count; ++i) ++counts[s.get_value(setting_id(i), windows_10)->kind()];
    using K = SettingValue::Kind;
    EXPECT_EQ(counts[K::String], 9);
    EXPECT_EQ(counts[K::Bool], 30);
    EXPECT_EQ(counts[K::Int], 6);
    EXPECT_EQ(counts[K::Double], 1);
    EXPECT_EQ(counts[K::Enum], 9);
    EXPECT_EQ(counts[K::StringList], 5);
    EXPECT_EQ(counts[K::IconBehaviors], 1);

    EXPECT_EQ(s.get_value(SettingId::RowLimit), SettingValue::from_int(5));
    EXPECT_EQ(s.get_value(SettingId::TaskbarScale), SettingValue::from_double(1.0));
    // Edge is an enumeration reported as its number: 3 is the default, which the same-edge setter
    // case shows to be AppBarEdge::Bottom.
    EXPECT_EQ(s.get_value(SettingId::Edge), SettingValue::from_enum(3));
    EXPECT_EQ(s.get_value(SettingId::ShowClock), SettingValue::from_bool(true));
    EXPECT_EQ(s.get_value(SettingId::AMDesignator), SettingValue::from_string("a.m."));
    // The icon behaviours come back as their own kind wrapping the record's field, not as a string
    // list.
    EXPECT_EQ(s.get_value(SettingId::NotifyIconBehaviors), SettingValue::from_icon_behaviors(s.notify_icon_behaviors));
}

TEST(SettingsGetValue, ClockClickActionOfWindows10ReadsAsNothingBeforeIt) {
    struct Case {
        ClockClickOption held;
        winhelpers::WindowsVersion version;
        std::uint32_t reported;
    };
    // NotificationCenter reads as 3 on windows_10 but 0 on windows_7, ModernCalendar reads as 0 on
    // windows_7 and 2 on windows_11, and Calendar and AeroCalendar report 4 and 1 even on
    // windows_7.
    const Case cases[] = {
        {ClockClickOption::NotificationCenter, windows_10, 3}, {ClockClickOption::NotificationCenter, windows_7, 0},
        {ClockClickOption::ModernCalendar, windows_7, 0},      {ClockClickOption::ModernCalendar, windows_11, 2},
        {ClockClickOption::Calendar, windows_7, 4},            {ClockClickOption::AeroCalendar, windows_7, 1},
    };
    for (const auto& c : cases) {
        Settings s = Settings::defaults(windows_10);
        s.clock_click_action = c.held;
        EXPECT_EQ(s.get_value(SettingId::ClockClickAction, c.version), SettingValue::from_enum(c.reported))
            << static_cast<int>(c.held) << " on " << c.version.major;
        // The version only shapes what is reported; the stored field keeps the held choice.
        EXPECT_EQ(s.clock_click_action, c.held);
    }
}

TEST(SettingValueConversions, NumbersConvertOnlyWhenTheyFit) {
    using V = SettingValue;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct I32 {
        V value;
        std::optional<std::int32_t> expected;
    };
    // as_i32 takes int and enum values as they are and a double only when it is whole: 3.5, NaN
    // and infinity give nullopt, -0.0 gives 0, and 1e12 and -1e12 clamp to the int32 limits. Bool
    // and string values never convert, not even the string "3".
    const I32 i32_cases[] = {
        {V::from_double(3.0), 3},
        {V::from_double(3.5), std::nullopt},
        {V::from_double(1e12), 2147483647},
        {V::from_double(-1e12), -2147483647 - 1},
        {V::from_double(nan), std::nullopt},
        {V::from_double(inf), std::nullopt},
        {V::from_double(-0.0), 0},
        {V::from_bool(true), std::nullopt},
        {V::from_string("3"), std::nullopt},
        {V::from_int(-5), -5},
        {V::from_enum(7), 7},
    };
    for (const auto& c : i32_cases) EXPECT_EQ(c.value.as_i32(), c.expected) << static_cast<int>(c.value.kind());

    struct F64 {
        V value;
        std::optional<double> expected;
    };
    // as_f64 widens an int, returns a double as it is, and refuses enum, string and bool values.
    const F64 f64_cases[] = {
        {V::from_enum(1), std::nullopt},
        {V::from_int(2), 2.0},
        {V::from_double(0.5), 0.5},
        {V::from_string("1"), std::nullopt},
        {V::from_bool(false), std::nullopt},
    };
    for (const auto& c : f64_cases) EXPECT_EQ(c.value.as_f64(), c.expected) << static_cast<int>(c.value.kind());

    struct Enum {
        V value;
        int below;
        std::optional<std::uint32_t> expected;
    };
    // as_enumN accepts an int or enum value from 0 to N-1 and nothing else: from_int(2) fails
    // as_enum2, from_int(4) passes as_enum5 while from_enum(5) fails it, and a whole double such
    // as 1.0 is still refused.
    const Enum enum_cases[] = {
        {V::from_int(-1), 4, std::nullopt}, {V::from_enum(1), 2, 1u},           {V::from_int(2), 2, std::nullopt},
        {V::from_int(4), 5, 4u},            {V::from_enum(5), 5, std::nullopt}, {V::from_double(1.0), 3, std::nullopt},
        {V::from_int(3), 4, 3u},            {V::from_bool(true), 2, std::nullopt},
    };
    for (const auto& c : enum_cases) {
        std::optional<std::uint32_t> got;
        // The below field picks the as_enumN to call; any value other than 2, 3 or 4 goes to
        // as_enum5.
        switch (c.below) {
            case 2: got = c.value.as_enum2(); break;
            case 3: got = c.value.as_enum3(); break;
            case 4: got = c.value.as_enum4(); break;
            default: got = c.value.as_enum5(); break;
        }
        EXPECT_EQ(got, c.expected) << "below " << c.below;
    }
}

// One setter case: the action runs on an edit over the defaults, changes lists the ids it must
// record in order, and expect turns a copy of the base into the record the edit must hold.
struct SetterCase {
    const char* name;
    std::function<void(SettingsEdit&)> action;
    std::vector<SettingId> changes;
    std::function<void(Settings&)> expect;  // applied to the base record
};

TEST(SettingsEditSetters, RangesAndEqualValuesDecideWhatChanges) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // Out-of-range values are dropped silently: row count refuses 0, 21 and INT_MIN and takes 20,
    // the last tab refuses -1, desktops refuse 10, and the scale refuses NaN, 0.49 and 4.01 but
    // takes 0.5 and 4, recording each accepted call. A value equal to the current one, such as row
    // count 1 or the default theme, records nothing, except in list setters, which record every
    // call. Enumeration setters do not check the value, so 7 is stored.
    const SetterCase cases[] = {
        {"row count 0", [](auto& e) { e.set_row_count(0); }, {}, [](auto&) {}},
        {"row count 21", [](auto& e) { e.set_row_count(21); }, {}, [](auto&) {}},
        {"row count 20", [](auto& e) { e.set_row_count(20); }, {SettingId::RowCount}, [](auto& s) { s.row_count = 20; }},
        {"row count as it is", [](auto& e) { e.set_row_count(1); }, {}, [](auto&) {}},
        {"row count min int", [](auto& e) { e.set_row_count(-2147483647 - 1); }, {}, [](auto&) {}},
        {"last tab -1", [](auto& e) { e.set_properties_last_tab(-1); }, {}, [](auto&) {}},
        {"last tab 9", [](auto& e) { e.set_properties_last_tab(9); }, {SettingId::PropertiesLastTab},
         [](auto& s) { s.properties_last_tab = 9; }},
        {"desktops 10", [](auto& e) { e.set_virtual_desktop_count(10); }, {}, [](auto&) {}},
        {"scale NaN", [=](auto& e) { e.set_taskbar_scale(nan); }, {}, [](auto&) {}},
        {"scale 0.49", [](auto& e) { e.set_taskbar_scale(0.49); }, {}, [](auto&) {}},
        {"scale 4.01", [](auto& e) { e.set_taskbar_scale(4.01); }, {}, [](auto&) {}},
        {"scale 0.5 then 4", [](auto& e) { e.set_taskbar_scale(0.5); e.set_taskbar_scale(4); },
         {SettingId::TaskbarScale, SettingId::TaskbarScale}, [](auto& s) { s.taskbar_scale = 4; }},
        {"same theme", [](auto& e) { e.set_theme("Windows 95-98"); }, {}, [](auto&) {}},
        {"theme then clock", [](auto& e) { e.set_theme("System"); e.set_show_clock(false); },
         {SettingId::Theme, SettingId::ShowClock}, [](auto& s) { s.theme = "System"; s.show_clock = false; }},
        {"same edge", [](auto& e) { e.set_edge(AppBarEdge::Bottom); }, {}, [](auto&) {}},
        {"enumeration unchecked", [](auto& e) { e.set_task_wheel_action(static_cast<TaskWheelActionOption>(7)); },
         {SettingId::TaskWheelAction}, [](auto& s) { s.task_wheel_action = static_cast<TaskWheelActionOption>(7); }},
        {"same list twice", [](auto& e) { e.set_notify_icon_order({}); e.set_notify_icon_order({}); },
         {SettingId::NotifyIconOrder, SettingId::NotifyIconOrder}, [](auto&) {}},
        {"behaviours", [](auto& e) { e.set_notify_icon_behaviors({{std::nullopt, 1}}); }, {SettingId::NotifyIconBehaviors},
         [](auto& s) { s.notify_icon_behaviors = {{std::nullopt, 1}}; }},
    };
    // A fresh base and edit for each case keep one case's actions out of the next one's
    // expectations.
    for (const auto& c : cases) {
        const Settings base = Settings::defaults(windows_10);
        SettingsEdit edit(base);
        c.action(edit);
        Settings expected = base;
        c.expect(expected);
        EXPECT_EQ(edit.changes(), c.changes) << c.name;
        EXPECT_EQ(edit.settings(), expected) << c.name;
    }
}

TEST(SettingsEditSetValue, TheValueMustFitTheSettingsKind) {
    using V = SettingValue;
    struct Case {
        SettingId id;
        V value;
        bool fits;
        std::vector<SettingId> changes;
        std::function<void(Settings&)> expect;
    };
    // The returned bool tells only whether the value's kind fits: RowCount takes 50 and returns
    // true yet records nothing, since 50 is out of range, and VirtualDesktopCount does the same
    // with 1e12. A numeric setting also accepts a whole double or an enum value; an enumeration
    // takes int or enum values below its count, so Edge refuses 4 and TaskWheelAction 2, while
    // ClockClickAction takes 4 as Calendar. TaskbarScale widens an int but refuses an enum; the
    // other kinds take only themselves.
    const Case cases[] = {
        {SettingId::RowCount, V::from_int(50), true, {}, [](auto&) {}},
        {SettingId::RowCount, V::from_string("3"), false, {}, [](auto&) {}},
        {SettingId::RowCount, V::from_double(3.0), true, {SettingId::RowCount}, [](auto& s) { s.row_count = 3; }},
        {SettingId::RowCount, V::from_enum(2), true, {SettingId::RowCount}, [](auto& s) { s.row_count = 2; }},
        {SettingId::VirtualDesktopCount, V::from_double(1e12), true, {}, [](auto&) {}},
        {SettingId::Edge, V::from_int(4), false, {}, [](auto&) {}},
        {SettingId::Edge, V::from_enum(1), true, {SettingId::Edge}, [](auto& s) { s.edge = AppBarEdge::Top; }},
        {SettingId::Edge, V::from_double(1.0), false, {}, [](auto&) {}},
        {SettingId::ClockClickAction, V::from_int(4), true, {SettingId::ClockClickAction},
         [](auto& s) { s.clock_click_action = ClockClickOption::Calendar; }},
        {SettingId::TaskWheelAction, V::from_int(2), false, {}, [](auto&) {}},
        {SettingId::TaskbarScale, V::from_int(2), true, {SettingId::TaskbarScale}, [](auto& s) { s.taskbar_scale = 2.0; }},
        {SettingId::TaskbarScale, V::from_enum(2), false, {}, [](auto&) {}},
        {SettingId::ShowClock, V::from_int(0), false, {}, [](auto&) {}},
        {SettingId::ShowClock, V::from_bool(false), true, {SettingId::ShowClock}, [](auto& s) { s.show_clock = false; }},
        {SettingId::Language, V::from_string("de-DE"), true, {SettingId::Language}, [](auto& s) { s.language = "de-DE"; }},
        {SettingId::NotifyIconOrder, V::from_string_list({"a"}), true, {SettingId::NotifyIconOrder},
         [](auto& s) { s.notify_icon_order = {"a"}; }},
        {SettingId::NotifyIconBehaviors, V::from_string_list({"a"}), false, {}, [](auto&) {}},
        {SettingId::InvertNotifyIcons, V::from_icon_behaviors({}), false, {}, [](auto&) {}},
    };
    for (const auto& c : cases) {
        const Settings base = Settings::defaults(windows_10);
        SettingsEdit edit(base);
        EXPECT_EQ(edit.set_value(c.id, c.value), c.fits) << setting_name(c.id);
        Settings expected = base;
        c.expect(expected);
        EXPECT_EQ(edit.changes(), c.changes) << setting_name(c.id);
        EXPECT_EQ(edit.settings(), expected) << setting_name(c.id);
    }
}

// Setting each setting back to its own default value must always be accepted; only the two list
// kinds record a change, since their setters record every call, and the record stays equal to its
// base.
TEST(SettingsEditSetValue, EverySettingTakesItsOwnValueBack) {
    const Settings base = Settings::defaults();
    for (std::size_t i = 0; i < setting_count; ++i) {
        const SettingId id = setting_id(i);
        SettingsEdit edit(base);
        // value() throws if an index has no value, which fails the test with an exception rather
        // than an expectation.
        const SettingValue value = base.get_value(id).value();
        const bool is_list = value.kind() == SettingValue::Kind::StringList ||
                             value.kind() == SettingValue::Kind::IconBehaviors;
        EXPECT_TRUE(edit.set_value(id, value)) << setting_name(id);
        EXPECT_EQ(edit.changes(), is_list ? std::vector<SettingId>{id} : std::vector<SettingId>{}) << setting_name(id);
        EXPECT_EQ(edit.settings(), base) << setting_name(id);
    }
}

}  // namespace
