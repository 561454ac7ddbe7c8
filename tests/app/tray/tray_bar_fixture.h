#pragma once
// The notification area on a real bar of the test's thread, as a new user
// meets it: the program's own view "Taskbar.xaml" in the System theme and
// English, the tray service's windows that other programs find, and an
// owner in another process (tests/helpers/tray_client) that adds its icons
// with Windows' WM_COPYDATA messages and notes every callback message it
// gets. Real input goes through the screen (SendInput after SetCursorPos).

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/app_records.h"
#include "app/start/start_menu_monitor.h"
#include "app/presentation/app_types.h"
#include "app/presentation/converters.h"
#include "app/presentation/dictionary.h"
#include "app/taskbar/taskbar.h"
#include "app/tray/notify_icon.h"
#include "app/tray/notify_icon_list.h"
#include "app/tray/tray_controls.h"
#include "app/tray/tray_items.h"
#include "helpers/tray_client.h"
#include "settings/store.h"
#include "shell/appbars/appbar.h"
#include "shell/appbars/fullscreen.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tasks/tasks.h"
#include "shell/tray/tray.h"
#include "support/desktop_lock.h"
#include "support/helper_process.h"
#include "support/message_loop.h"
#include "support/screen_input.h"
#include "support/temp_dir.h"
#include "xaml/render/device.h"
#include "xaml/styling/resources.h"
#include "xaml/tree/tree.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/resource_key.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"
#include "../../shell/settings_scope.h"
#include "../../shell/tray/tray_test_support.h"
#include "../taskbar/taskbar_test_support.h"
#include "tray_fixture.h"
#include "tray_owner.h"
#include "tray_screen.h"

namespace tray_bar_tests {

class TrayOnTheBar : public tray_app_tests::TrayThreadTest {
protected:
    void SetUp() override {
        TrayThreadTest::SetUp();
        application_ = xaml::ResourceDictionary::create();
        tree::set_application_resources(application_);
        if (auto converter = converters::create("Tallowin.Converters.BoolToTextRenderingModeConverter"))
            xaml::ResourceDictionary::insert(application_, xaml::ResourceKey::from_name("menuTextRenderingModeConverter"),
                                             std::move(*converter));
        zq_settings::SettingsEdit look;
        look.set_theme("System");
        look.set_language("English");
        zq_settings::update(std::move(look));

        app::set_running_as_shell(true);
        taskbar_tests::work_area_set.reset();
        appbar::set_work_area_functions_for_thread(&taskbar_tests::read_work_area, &taskbar_tests::write_work_area);
        appbar::reset_work_area_state_for_tests();
        taskbar::Environment environment;
        environment.view = [] { return app_types::load_view("Taskbar.xaml"); };
        taskbar::set_environment_for_thread(std::move(environment));

        services = std::make_shared<AppServices>();
        services->dictionaries = dictionary::Dictionary::create(application_);
        services->dictionaries->load_language();
        services->dictionaries->apply_theme();
        services->appbars = AppBarManager::create(nullptr);
        services->tasks = TasksService::create();
        services->full_screen = FullScreenHelper::create(services->tasks);
        services->start_menu = std::make_shared<StartMenuMonitor>();
        services->tray = NotificationArea::create({});
        area = services->tray;
        area->start_tray_service();
        ASSERT_TRUE(area->tray_window());

        ASSERT_TRUE(owner.start(dir, "owner"));
        ASSERT_EQ(reinterpret_cast<HWND>(owner.request(tray_client::find_tray)), area->tray_window());
    }

    void TearDown() override {
        close_bars();
        if (area) area->stop_tray_service();
        if (services && services->full_screen) services->full_screen->stop();
        services.reset();
        area.reset();
        taskbar::set_environment_for_thread({});
        appbar::set_work_area_functions_for_thread(nullptr, nullptr);
        appbar::reset_work_area_state_for_tests();
        app::set_running_as_shell(false);
        tests::pump_pending();
        tree::set_application_resources(nullptr);
        TrayThreadTest::TearDown();
    }

    // The bar on the primary screen's bottom edge.
    std::shared_ptr<taskbar::Taskbar> open_bar() {
        auto opened = taskbar::Taskbar::create(services, {}, screens::primary_screen(), taskbar::Edge::Bottom, false);
        EXPECT_TRUE(opened);
        if (opened) bars.push_back(opened);
        settle();
        return opened;
    }
    void close_bars() {
        for (const auto& b : bars) b->close();
        bars.clear();
    }

    // Dispatches what is waiting and lays the bars out and draws them.
    void settle() {
        tests::pump_pending();
        for (const auto& b : bars)
            if (const auto window = b->host_if_any()) host::HostWindow::update(*window);
        tests::pump_pending();
    }

    // ---- the owners ----

    // NIM_ADD of an owner's icon, then NIM_SETVERSION when a version is
    // given; with a colour the owner gives the icon a 16 x 16 image of it.
    static void send_add(const Owner& by, std::uint32_t uid, std::u16string tip, std::uint32_t version = 0,
                         std::optional<std::uint32_t> colour = {}) {
        tray_tests::Message add = by.icon_message(tray::nim_add, uid, std::move(tip));
        if (colour) {
            add.flags |= tray::nif_icon;
            add.icon = static_cast<std::uint32_t>(by.request(tray_client::make_icon, *colour));
            EXPECT_NE(add.icon, 0u);
        }
        EXPECT_EQ(by.send(add), 1);
        if (version) {
            tray_tests::Message v = by.icon_message(tray::nim_setversion, uid);
            v.flags = 0;
            v.timeout_or_version = version;
            EXPECT_EQ(by.send(v), 1);
        }
    }
    // The same, then the bar drawn; the icon as the tray service keeps it.
    std::shared_ptr<NotifyIcon> add_icon(const Owner& by, std::uint32_t uid, std::u16string tip,
                                         std::uint32_t version = 0, std::optional<std::uint32_t> colour = {}) {
        send_add(by, uid, std::move(tip), version, colour);
        settle();
        return icon_of(by, uid);
    }
    std::shared_ptr<NotifyIcon> add_icon(std::uint32_t uid, std::u16string tip, std::uint32_t version = 0) {
        return add_icon(owner, uid, std::move(tip), version);
    }
    void remove_icon(const Owner& by, std::uint32_t uid) {
        tray_tests::Message m = by.icon_message(tray::nim_delete, uid);
        m.flags = 0;
        EXPECT_EQ(by.send(m), 1);
        settle();
    }
    std::shared_ptr<NotifyIcon> icon_of(const Owner& by, std::uint32_t uid) const {
        for (const auto& icon : area->snapshot_icons())
            if (icon->uid() == uid && icon->owner_window() == by.window()) return icon;
        return nullptr;
    }

    // ---- the bar ----

    xaml::ElementPtr list_of(const std::shared_ptr<taskbar::Taskbar>& b) const {
        return xaml::Element::lookup_name(b->root(), "NotifyIconList");
    }
    // The tray-icon controls the bar shows, in order.
    std::vector<xaml::ElementPtr> icon_controls(const std::shared_ptr<taskbar::Taskbar>& b) const {
        std::vector<xaml::ElementPtr> out;
        const xaml::ElementPtr list = list_of(b);
        if (!list) return out;
        xaml::Element::visit_subtree(list, [&](const xaml::ElementPtr& e) {
            if (types::type_name(e->type_id()) == "Tallowin.Controls.NotifyIcon") out.push_back(e);
        });
        return out;
    }
    xaml::ElementPtr control_of(const std::shared_ptr<taskbar::Taskbar>& b, const std::shared_ptr<NotifyIcon>& icon) {
        for (const auto& control : icon_controls(b))
            if (notify_icon::icon_of(control) == icon) return control;
        return nullptr;
    }
    // The centre of the icon's image on the screen.
    static POINT centre_of(const xaml::ElementPtr& control) {
        const auto image = xaml::Element::lookup_name(control, "NotifyIconImage");
        const auto rect = image ? notify_icon::screen_rect_of(image) : std::nullopt;
        EXPECT_TRUE(rect);
        if (!rect) return {};
        return {(rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2};
    }

    // ---- the screen ----

    static RECT rect_of(const xaml::ElementPtr& element) {
        const auto r = element ? notify_icon::screen_rect_of(element) : std::nullopt;
        EXPECT_TRUE(r);
        return r ? RECT{r->left, r->top, r->right, r->bottom} : RECT{};
    }

    // ---- real input ----

    void click_at(POINT at, std::uint32_t down, std::uint32_t up) {
        SetCursorPos(at.x, at.y);
        tests::send_click(at.x, at.y, down, up);
        settle();
    }
    // Presses a button over the icon and waits until the bar took the press
    // (each press records where the icon was last used).
    void press(const std::shared_ptr<NotifyIcon>& icon, POINT at, std::uint32_t down) {
        const auto before = icon->interaction() ? icon->interaction()->taken : tray::TimePoint{};
        SetCursorPos(at.x, at.y);
        tests::send_mouse(at.x, at.y, down);
        EXPECT_TRUE(tests::pump_until([&] { return icon->interaction() && icon->interaction()->taken != before; },
                                      20000));
        settle();
    }
    void release(POINT at, std::uint32_t up) {
        SetCursorPos(at.x, at.y);
        tests::send_mouse(at.x, at.y, up);
        settle();
    }
    // Shift held with SendInput while it lives, for clicks at `at`; `seen`
    // once this thread, which reads the key's state with each click, sees
    // it down (see `tests::hold_key_for_clicks_at`).
    struct ShiftHeld {
        explicit ShiftHeld(POINT at) {
            seen = tests::hold_key_for_clicks_at(VK_SHIFT, at.x, at.y) &&
                   tests::pump_until([] { return GetKeyState(VK_SHIFT) < 0; }, 60000);
        }
        ~ShiftHeld() {
            tests::release_key(VK_SHIFT);
            tests::pump_until([] { return GetKeyState(VK_SHIFT) >= 0; }, 60000);
        }
        ShiftHeld(const ShiftHeld&) = delete;
        ShiftHeld& operator=(const ShiftHeld&) = delete;
        bool seen = false;
    };
    void move_to(POINT at) {
        SetCursorPos(at.x, at.y);
        tests::send_mouse(at.x, at.y, 0);
        settle();
    }

    tests::DesktopLocks locks{tests::DesktopLock::taskbar_windows, tests::DesktopLock::foreground_and_input};
    tray_tests::WineTrayAside wine_tray;
    std::shared_ptr<AppServices> services;
    std::shared_ptr<NotificationArea> area;
    std::vector<std::shared_ptr<taskbar::Taskbar>> bars;
    Owner owner;

private:
    xaml::DictionaryPtr application_;
};

}  // namespace tray_bar_tests
