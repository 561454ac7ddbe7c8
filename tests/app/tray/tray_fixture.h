#pragma once
// What the notification area's tests share: a settings store of their own,
// the UI thread's XAML set-up with the tray controls, a tray service record,
// owner windows of this thread that note every callback message they get,
// icons added as other programs add them, and a stand-in for the bar.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/presentation/app_types.h"
#include "app/tray/notify_icon.h"
#include "app/tray/tray_controls.h"
#include "app/tray/tray_host.h"
#include "app/tray/tray_items.h"
#include "settings/store.h"
#include "shell/settings_scope.h"
#include "shell/tray/tray.h"
#include "shell/tray/tray_test_support.h"
#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "xaml/render/device.h"
#include "xaml/tree/tree.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace tray_app_tests {

// A callback message an owner window received.
struct OwnerMessage {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

// An owner window of this thread that notes its callback messages
// (SendNotifyMessageW to a window of the same thread is a direct call).
class RecordingOwner {
public:
    RecordingOwner() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &RecordingOwner::proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TallowixTrayRecordingOwner";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~RecordingOwner() { destroy(); }
    RecordingOwner(const RecordingOwner&) = delete;
    RecordingOwner& operator=(const RecordingOwner&) = delete;

    HWND hwnd() const { return hwnd_; }
    void destroy() {
        if (hwnd_) DestroyWindow(hwnd_);
        hwnd_ = nullptr;
    }
    // The messages (low word of the callback's code) in arrival order.
    std::vector<OwnerMessage> messages;
    std::vector<UINT> codes(bool version4) const {
        std::vector<UINT> out;
        for (const auto& m : messages) out.push_back(version4 ? static_cast<UINT>(m.lparam & 0xFFFF) : static_cast<UINT>(m.lparam));
        return out;
    }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message >= 0x8100 && message <= 0x81FF) {
            if (auto* self = reinterpret_cast<RecordingOwner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
                self->messages.push_back({message, wparam, lparam});
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    HWND hwnd_ = nullptr;
};

// The bar as the controls see it.
class FakeBar final : public tray_host::Host {
public:
    bool primary = true;
    int syncs = 0;
    int open_popups = 0;
    int popup_changes = 0;
    int customize = 0;
    bool on_primary_screen() const override { return primary; }
    void sync_tray_window_rect() override { ++syncs; }
    void popup_opened() override {
        ++open_popups;
        ++popup_changes;
    }
    void popup_closed() override {
        --open_popups;
        ++popup_changes;
    }
    void open_notification_properties() override { ++customize; }
};

// What every test of the notification area's controls needs of its thread:
// graphics, the XAML types with the tray controls, a settings store and a
// folder of its own, which holds the file of icons seen together.
class TrayThreadTest : public testing::Test {
protected:
    static void SetUpTestSuite() { graphics_.emplace(); }
    static void TearDownTestSuite() { graphics_.reset(); }

    void SetUp() override {
        app_types::register_all();
        tray_controls::register_all();
        tray::set_seen_together_path_for_thread(dir.file("tray-icons-seen-together"));
    }
    void TearDown() override { tray::set_seen_together_path_for_thread({}); }

    tests::SettingsScope settings_scope;
    tests::TempDir dir;

private:
    static inline std::optional<render::ThreadGraphics> graphics_;
};

class TrayTest : public TrayThreadTest {
protected:
    void SetUp() override {
        TrayThreadTest::SetUp();
        area = NotificationArea::create({});
        bar = std::make_shared<FakeBar>();
        tray_host::set_finder([bar = bar](const xaml::ElementPtr&) { return bar; });
    }
    void TearDown() override {
        tray_host::set_finder(nullptr);
        tests::pump_pending();
        area.reset();
        TrayThreadTest::TearDown();
    }

    // An icon of `owner` as a program adds it (NIM_ADD), with its version.
    std::shared_ptr<NotifyIcon> add_icon(std::uint32_t uid, std::uint32_t version = 0, const char* guid = nullptr,
                                         const std::u16string& tip = u"", HWND owner_window = nullptr) {
        tray_tests::Message m;
        m.owner = tray_tests::handle32(owner_window ? owner_window : owner.hwnd());
        m.uid = uid;
        m.flags = tray::nif_message | tray::nif_tip | (guid ? tray::nif_guid : 0);
        m.callback = 0x8100 + uid % 0x100;
        m.tip = tip;
        if (guid) m.guid = tray::parse_guid(guid);
        EXPECT_TRUE(tray_tests::apply_message(*area, m));
        const auto icon = area->snapshot_icons().back();
        icon->set_version(version);
        return icon;
    }
    void set_tip(const std::shared_ptr<NotifyIcon>& icon, const std::u16string& tip) {
        tray_tests::Message m;
        m.code = tray::nim_modify;
        m.owner = tray_tests::handle32(icon->owner_window());
        m.uid = icon->uid();
        m.flags = tray::nif_tip;
        m.tip = tip;
        EXPECT_TRUE(tray_tests::apply_message(*area, m));
    }

    static zq_settings::Settings settings() { return zq_settings::get(); }
    static void set_behaviors(std::vector<zq_settings::NotifyIconBehaviorSetting> entries) {
        zq_settings::SettingsEdit edit;
        edit.set_notify_icon_behaviors(std::move(entries));
        zq_settings::update(std::move(edit));
    }
    static xaml::ElementPtr make(std::string_view type) { return tree::create_element(types::required_type(type)); }

    RecordingOwner owner;
    std::shared_ptr<NotificationArea> area;
    std::shared_ptr<FakeBar> bar;
};

}  // namespace tray_app_tests

#include "xaml/window/host_window.h"

namespace tray_app_tests {

// Tray-icon controls shown in a window of the test's own.
class ControlTest : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        root = make("StackPanel");
    }
    void TearDown() override {
        if (window) host::HostWindow::destroy(window);
        window = nullptr;
        TrayTest::TearDown();
    }

    // A tray-icon control for the icon, in the test's window.
    xaml::ElementPtr show(const std::shared_ptr<NotifyIcon>& icon) {
        const xaml::ElementPtr control = make("Tallowin.Controls.NotifyIcon");
        xaml::Element::set_value(control, xaml::PropertyIds::get().framework_element_data_context, xaml::layer::local,
                                 tray_bridge::item_value(icon));
        xaml::Element::add_child(root, control);
        if (!window) {
            auto made = host::HostWindow::create(
                root, {nullptr, "Tray test", "TallowixTrayTest", WS_POPUP, WS_EX_TOOLWINDOW}, false);
            EXPECT_TRUE(made.ok());
            if (made.ok()) window = *made;
        }
        if (window) {
            SetWindowPos(window->hwnd(), nullptr, 100, 100, 200, 60, SWP_NOZORDER | SWP_NOACTIVATE);
            host::HostWindow::update(window);
        }
        return control;
    }

    // Raises a mouse event on the control's border as the window would.
    static void mouse(const xaml::ElementPtr& control, std::string_view event, std::uint8_t button, bool shift = false,
                      std::int32_t wheel = 0) {
        const xaml::ElementPtr border = xaml::Element::lookup_name(control, "NotifyIconBorder");
        ASSERT_TRUE(border);
        xaml::EventArgs args;
        args.name = xaml::make_text(event);
        args.source = border;
        args.button = button;
        args.shift = shift;
        args.wheel_delta = wheel;
        xaml::Element::raise_event(border, args);
    }

    // Menus and popups of these tests may take the foreground; some of the
    // tests use the taskbar windows too.
    tests::DesktopLocks locks{tests::DesktopLock::taskbar_windows, tests::DesktopLock::foreground_and_input};
    xaml::ElementPtr root;
    host::HostWindowPtr window;
};

}  // namespace tray_app_tests
