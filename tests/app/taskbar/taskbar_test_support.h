#pragma once
// What the taskbar's tests share: the fixture view, the theme's sizes in
// the application dictionary, the services a bar needs, a clock the tests
// move by hand, and the work area the bar sets as the shell, recorded
// instead of set.

#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/app_records.h"
#include "app/core/window_manager.h"
#include "app/presentation/app_types.h"
#include "app/start/start_menu_monitor.h"
#include "app/taskbar/taskbar.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/appbars/appbar.h"
#include "shell/appbars/fullscreen.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tasks/tasks.h"
#include "shell/tray/tray.h"
#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "xaml/markup/node.h"
#include "xaml/render/device.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "../../shell/settings_scope.h"

namespace taskbar_tests {

// The theme's sizes the tests use.
inline constexpr double theme_height = 30;
inline constexpr double theme_width = 62;
inline constexpr double theme_row_height = 22;
inline constexpr double theme_unlocked = 6;

// The clock of the auto-hide slide.
inline taskbar::TimePoint now{};
inline taskbar::TimePoint test_now() {
    return now;
}
inline void advance_ms(double ms) {
    now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

// The work area as the bar (as the shell) last set it.
inline std::optional<tlx::PixelRect> work_area_set;
inline std::optional<tlx::PixelRect> read_work_area(HMONITOR) {
    return work_area_set;
}
inline tlx::Result<void> write_work_area(const tlx::PixelRect& rect) {
    work_area_set = rect;
    return {};
}

// A control that needs its taskbar ("Host"), as the program's controls do.
inline void register_test_types() {
    if (types::find_type("Tests.HostedControl")) return;
    xaml::TypeDef def;
    def.full_name = "Tests.HostedControl";
    def.base = "UserControl";
    def.kind = xaml::TypeKind::Element;
    const xaml::TypeId type = types::register_type(def);
    xaml::PropertyDef host;
    host.name = "Host";
    host.value_type = xaml::PropertyType::Object;
    types::register_property(type, host);
}

inline std::string fixture_text() {
    const auto text = files::read_all(paths::join(TALLOWIX_SOURCE_DIR, "tests\\app\\taskbar\\fixture\\Taskbar.xaml"));
    EXPECT_TRUE(text) << text.error().message;
    return text ? *text : std::string();
}

// The fixture view with the program's controls in place of stand-ins: the
// "controls" namespace declared, then each (from, to) replacing the first
// `from`.
inline std::string fixture_with(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::string text = fixture_text();
    std::vector<std::pair<std::string, std::string>> all{
        {R"(xmlns:tests="clr-namespace:Tests")",
         R"(xmlns:tests="clr-namespace:Tests" xmlns:controls="clr-namespace:Tallowin.Controls")"}};
    all.insert(all.end(), changes.begin(), changes.end());
    for (const auto& [from, to] : all) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
}

inline xaml::NodePtr parse_view(const std::string& text) {
    auto parsed = node::parse_xaml(text);
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().message);
    if (!parsed) return nullptr;
    for (const auto& d : parsed->diagnostics) ADD_FAILURE() << d.display();
    return parsed->root;
}

inline xaml::Value number(double v) {
    return xaml::Value::number(v);
}

// A screen record of the one real monitor, or a made-up one.
inline screens::Screen screen_at(const char* name, tlx::PixelRect bounds, bool primary) {
    screens::Screen s;
    s.device_name = name;
    s.bounds = bounds;
    s.work_area = bounds;
    s.monitor = primary ? screens::primary_screen().monitor : reinterpret_cast<HMONITOR>(0x7777);
    s.is_primary = primary;
    return s;
}

// A second screen that exists only in the records, right of the real one.
inline screens::Screen made_up_screen() {
    return screen_at("\\\\.\\DISPLAY9", {5000, 0, 6000, 700}, false);
}

// A window's class name.
inline std::string class_of(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return tlx::to_utf8(name);
}

// Bars of the test's thread on the real screen, as the shell (the work
// area recorded), with the fixture view and the test clock.
class BarTest : public testing::Test {
protected:
    // The bars are shown on the shared screen; a fixture that needs more
    // of the desktop names every part it needs.
    explicit BarTest(std::initializer_list<tests::DesktopLock::Part> parts = {tests::DesktopLock::foreground_and_input})
        : locks_(parts) {}

    static void SetUpTestSuite() { graphics_.emplace(); }
    static void TearDownTestSuite() { graphics_.reset(); }

    void SetUp() override {
        app_types::register_all();
        register_test_types();
        resources_ = xaml::ResourceDictionary::create();
        set_theme_resource("TaskbarHeight", number(theme_height));
        set_theme_resource("TaskbarWidth", number(theme_width));
        set_theme_resource("TaskbarRowHeight", number(theme_row_height));
        set_theme_resource("TaskbarUnlockedSize", number(theme_unlocked));
        tree::set_application_resources(resources_);

        app::set_running_as_shell(true);
        work_area_set.reset();
        appbar::set_work_area_functions_for_thread(&read_work_area, &write_work_area);
        appbar::reset_work_area_state_for_tests();

        now = taskbar::TimePoint{} + std::chrono::hours(1);
        view_ = parse_view(view_text());
        taskbar::Environment environment;
        const xaml::NodePtr view = view_;
        environment.view = [view] { return view; };
        environment.now = &test_now;
        environment.shift_down = [this] { return shift_down; };
        environment.start_process = [this](const std::string& application, const std::wstring& line) {
            started.emplace_back(application, line);
            return start_error;
        };
        environment.shell_execute = [this](std::string_view file, std::string_view arguments) {
            executed.push_back(std::string(file) + "|" + std::string(arguments));
            return true;
        };
        environment.date_time_text = [] { return std::string("Tuesday, March 5, 2024 2:07:09 PM"); };
        taskbar::set_environment_for_thread(std::move(environment));

        services = std::make_shared<AppServices>();
        services->appbars = AppBarManager::create(nullptr);
        services->tasks = TasksService::create();
        services->full_screen = FullScreenHelper::create(services->tasks);
        services->tray = NotificationArea::create({});
        services->start_menu = std::make_shared<StartMenuMonitor>();
    }

    void TearDown() override {
        for (const auto& bar : bars) bar->close();
        bars.clear();
        if (services->full_screen) services->full_screen->stop();
        taskbar::set_environment_for_thread({});
        appbar::set_work_area_functions_for_thread(nullptr, nullptr);
        appbar::reset_work_area_state_for_tests();
        app::set_running_as_shell(false);
        tests::pump_pending();
    }

    virtual std::string view_text() { return fixture_text(); }

    // Lays the bar out and runs what the dispatcher has queued (Loaded).
    static void settle(const std::shared_ptr<taskbar::Taskbar>& bar) {
        host::HostWindow::update(bar->host());
        tests::pump_pending();
        host::HostWindow::update(bar->host());
    }

    void set_theme_resource(std::string_view key, xaml::Value value) {
        xaml::ResourceDictionary::insert(resources_, xaml::ResourceKey::from_name(key), std::move(value));
    }

    static void edit(const std::function<void(zq_settings::SettingsEdit&)>& change) {
        zq_settings::SettingsEdit e;
        change(e);
        zq_settings::update(std::move(e));
    }

    // A window manager over the made-up screen and the real one (in this
    // order) with a bar on each (`ShowMultiMon` on).
    std::shared_ptr<WindowManager> two_screen_manager() {
        edit([](auto& e) { e.set_show_multi_mon(true); });
        WindowManager::Environment environment;
        environment.all_screens = [] { return std::vector<screens::Screen>{made_up_screen(), screens::primary_screen()}; };
        environment.primary_screen = [] { return screens::primary_screen(); };
        const auto manager = WindowManager::create(services, environment);
        manager->open_taskbars();
        return manager;
    }

    std::shared_ptr<taskbar::Taskbar> open(taskbar::Edge edge = taskbar::Edge::Bottom, bool auto_hide = false,
                                           std::optional<screens::Screen> screen = std::nullopt) {
        auto bar = taskbar::Taskbar::create(services, {}, screen.value_or(screens::primary_screen()), edge, auto_hide);
        EXPECT_TRUE(bar);
        if (bar) bars.push_back(bar);
        return bar;
    }

    static RECT window_rect(HWND window) {
        RECT r{};
        GetWindowRect(window, &r);
        return r;
    }

    static xaml::Value root_value(const std::shared_ptr<taskbar::Taskbar>& bar, std::string_view name) {
        const auto member = types::find_member(bar->root()->type_id(), name);
        EXPECT_TRUE(member && member->is_property()) << name;
        return member ? xaml::Element::get_value(bar->root(), member->property) : xaml::Value();
    }

    static bool visible(const std::shared_ptr<taskbar::Taskbar>& bar, std::string_view name) {
        const auto element = xaml::Element::lookup_name(bar->root(), name);
        EXPECT_TRUE(element) << name;
        if (!element) return false;
        return xaml::Element::get_value(element, xaml::PropertyIds::get().ui_element_visibility)
                   .enum_member(xaml::EnumType::Visibility) == 0;
    }

    tests::DesktopLocks locks_;
    tests::SettingsScope settings;
    std::shared_ptr<AppServices> services;
    std::vector<std::shared_ptr<taskbar::Taskbar>> bars;
    bool shift_down = false;
    std::uint32_t start_error = 0;
    std::vector<std::pair<std::string, std::wstring>> started;
    std::vector<std::string> executed;

private:
    xaml::DictionaryPtr resources_;
    xaml::NodePtr view_;
    static inline std::optional<render::ThreadGraphics> graphics_;
};

}  // namespace taskbar_tests
