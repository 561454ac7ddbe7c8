#pragma once
// What the clock's control tests share: a settings store of their own, the
// UI thread's XAML set-up with the clock control, a system whose time,
// timers and tick count the test sets (the locale's formats and the time
// zones come from the test too), and a clock in a window of the test's own
// with a template like the theme's, shown while the test holds the screen.

#include <windows.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/clock/calendar.h"
#include "app/clock/calendar_page.h"
#include "app/clock/clock.h"
#include "app/presentation/app_types.h"
#include "app/presentation/clock_format.h"
#include "app/presentation/datetime_info.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/immersive/immersive.h"
#include "shell/runtime/mouse_hook.h"
#include "shell/settings_scope.h"
#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "xaml/markup/node.h"
#include "xaml/popup/tooltip.h"
#include "xaml/render/device.h"
#include "xaml/tree/tree.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"
#include "xaml/window/routed_events.h"

namespace clock_tests {

using datetime::DateTime;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// The system as the test sets it.
struct FakeSystem {
    struct Timer {
        std::uint64_t id = 0;
        std::uint32_t interval = 0;
        std::function<void()> callback;
    };
    DateTime now;
    std::vector<Timer> timers;  // armed and not yet fired or killed
    std::uint64_t next_timer = 0;
    std::uint32_t ticks = 100'000;
    int format_reads = 0;
    // Laid over the locale's record on each read ("intl" tests change it).
    std::optional<std::string> short_time;
    std::optional<std::string> year_month;
    // A registry key under HKEY_CURRENT_USER whose "sShortTime" is laid over
    // the locale's on each read: Windows' user override of the short time,
    // which Wine reads once per process.
    std::optional<std::wstring> short_time_key;
    int zone_list_reads = 0;
    std::vector<datetime::TimeZoneEntry> zones;
    std::map<std::string, DateTime, std::less<>> zone_times;
    int zone_time_reads = 0;
    int control_panels = 0;
    int clicks = 0;

    tray_clock::ClockSystem make() {
        tray_clock::ClockSystem s;
        s.now = [this] { return now; };
        s.set_timer = [this](std::uint32_t interval, std::function<void()> callback) {
            timers.push_back({++next_timer, interval, std::move(callback)});
            return next_timer;
        };
        s.kill_timer = [this](std::uint64_t id) { std::erase_if(timers, [id](const Timer& t) { return t.id == id; }); };
        s.tick_count = [this] { return ticks; };
        s.read_format = [this](const std::string& locale) {
            ++format_reads;
            datetime::DateTimeFormat f = datetime::DateTimeFormat::from_locale(locale);
            if (short_time) f.short_time_pattern = *short_time;
            if (short_time_key) {
                wchar_t value[80] = {};
                DWORD size = sizeof value;
                if (RegGetValueW(HKEY_CURRENT_USER, short_time_key->c_str(), L"sShortTime", RRF_RT_REG_SZ, nullptr,
                                 value, &size) == ERROR_SUCCESS)
                    f.short_time_pattern = tlx::to_utf8_until_nul(value, 80);
            }
            if (year_month) f.year_month_pattern = *year_month;
            return f;
        };
        s.zone_list = [this] {
            ++zone_list_reads;
            return zones;
        };
        s.zone_time = [this](std::string_view key) -> std::optional<DateTime> {
            ++zone_time_reads;
            const auto found = zone_times.find(key);
            if (found == zone_times.end()) return std::nullopt;
            return found->second;
        };
        s.open_date_time_settings = [this] { ++control_panels; };
        s.click = [this](immersive::ClockContext& clock, bool& handled) {
            ++clicks;
            immersive::show_clock_flyout_or_action_center(clock, handled);
        };
        return s;
    }

    // Fires the only armed timer (as the dispatcher does with a one-shot
    // timer, it is gone before its callback runs).
    void fire() {
        ASSERT_EQ(timers.size(), 1u);
        const Timer timer = timers.front();
        timers.clear();
        timer.callback();
    }
};

inline DateTime at(int year, int month, int day, int hour, int minute, int second, int millisecond = 0) {
    DateTime d;
    d.year = year, d.month = month, d.day = day, d.hour = hour, d.minute = minute, d.second = second;
    d.fraction = millisecond * 10'000;
    d.day_of_week = [&] {
        static constexpr int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
        const int y = year - (month < 3);
        return (y + y / 4 - y / 100 + y / 400 + t[month - 1] + day) % 7;
    }();
    return d;
}

// The theme's part of the clock: the time as the short time pattern.
inline constexpr std::string_view clock_scene = R"(<StackPanel
    xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
    xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml"
    xmlns:controls="clr-namespace:Tallowin.Controls">
  <StackPanel.Resources>
    <ControlTemplate x:Key="ClockTemplateKey" TargetType="UserControl">
      <TextBlock x:Name="ClockText" Margin="5,0"
                 Text="{Binding Now, RelativeSource={RelativeSource TemplatedParent}, StringFormat=t}"/>
    </ControlTemplate>
  </StackPanel.Resources>
  <controls:Clock x:Name="Clock" VerticalAlignment="Center"/>
</StackPanel>)";

class ClockTest : public testing::Test {
protected:
    static void SetUpTestSuite() { graphics_.emplace(); }
    static void TearDownTestSuite() { graphics_.reset(); }

    void SetUp() override {
        app_types::register_all();
        tray_clock::register_type();
        fake.now = at(2024, 3, 5, 14, 7, 9, 250);
        // Each test's ticks start far from those of the tests before it on
        // this thread: the calendar keeps when a press last closed it.
        static std::uint32_t origin = 0;
        fake.ticks = origin += 1'000'000;
        tray_clock::set_thread_system(fake.make());
        set([](zq_settings::SettingsEdit& e) {
            e.set_show_clock(true);
            e.set_clock_click_action(zq_settings::ClockClickOption::Calendar);
        });
    }
    void TearDown() override {
        calendar::close(false);
        // A tooltip the pointer opened keeps its timer to hide it for
        // seconds after its window has gone: the tests after this one count
        // the thread's timers.
        tooltip::cancel();
        if (window) host::HostWindow::destroy(window);
        window = nullptr;
        root = nullptr;
        clock = nullptr;
        tests::pump_pending();
        tray_clock::set_thread_system(std::nullopt);
        clock_format::set_thread_format(datetime::DateTimeFormat::from_locale(clock_format::user_locale_name()));
    }

    static void set(const std::function<void(zq_settings::SettingsEdit&)>& change) {
        zq_settings::SettingsEdit edit;
        change(edit);
        zq_settings::update(std::move(edit));
    }

    // The scene, built; `shown` puts it in a window of its own and shows it
    // (the clock loads).
    void build(bool shown = true) {
        auto parsed = node::parse_xaml(clock_scene);
        ASSERT_TRUE(parsed) << parsed.error().message;
        root = Element::create(parsed->root->type);
        Element::apply_markup(root, parsed->root, nullptr);
        clock = Element::find_name(root, "Clock");
        ASSERT_TRUE(clock);
        if (!shown) return;
        auto made = host::HostWindow::create(
            root, {nullptr, "Clock test", "TallowixClockTest", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST}, false);
        ASSERT_TRUE(made.ok());
        window = *made;
        SetWindowPos(window->hwnd(), HWND_TOPMOST, 200, 300, 120, 30, SWP_NOACTIVATE);
        host::HostWindow::show_no_activate(window);
        host::HostWindow::update(window);
    }

    ElementPtr clock_text() const { return Element::find_descendant(clock, tree::name_equals("ClockText")); }
    std::string shown_text() const {
        const ElementPtr text = clock_text();
        if (!text) return "(no ClockText)";
        const Value v = Element::get_value(text, xaml::PropertyIds::get().text_block_text);
        return v.as_string() ? *v.as_string() : "(" + v.display() + ")";
    }
    std::string tip() const {
        const Value v = Element::get_value(clock, property("TipText"));
        return v.as_string() ? *v.as_string() : "(" + v.display() + ")";
    }
    std::string tip_shown() const {
        const ElementPtr tip = Element::get_value(clock, xaml::PropertyIds::get().framework_element_tool_tip).as_element();
        if (!tip) return "(no ToolTip element)";
        const Value v = Element::get_value(tip, xaml::PropertyIds::get().text_block_text);
        return v.as_string() ? *v.as_string() : "(" + v.display() + ")";
    }
    bool collapsed() const {
        return Element::get_value(clock, xaml::PropertyIds::get().ui_element_visibility) ==
               Value::enumeration(xaml::EnumType::Visibility, 2);
    }
    xaml::PropertyId property(std::string_view name) const {
        return types::find_member(clock->type_id(), name)->property;
    }
    std::vector<std::uint32_t> armed() const {
        std::vector<std::uint32_t> intervals;
        for (const auto& t : fake.timers) intervals.push_back(t.interval);
        return intervals;
    }

    // The clock's window is shown topmost, where it may cover other tests'
    // windows and take their input.
    tests::DesktopLock input_lock{tests::DesktopLock::foreground_and_input};
    tests::SettingsScope settings;
    FakeSystem fake;
    ElementPtr root;
    ElementPtr clock;
    host::HostWindowPtr window;

private:
    static inline std::optional<render::ThreadGraphics> graphics_;
};

}  // namespace clock_tests
