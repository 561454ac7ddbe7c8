#pragma once
// What the start-button tests share: the taskbar tests' bar with the real
// start and show-desktop buttons in the fixture view, the start menu's
// system with the keys it presses recorded and the launcher and version
// chosen, and windows of the classes the start-menu monitor looks for.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "../taskbar/taskbar_test_support.h"
#include "app/drag/drag_hover.h"
#include "app/start/floating_start_button.h"
#include "app/start/show_desktop_button.h"
#include "app/start/start_button.h"
#include "app/start/start_controls.h"
#include "app/start/start_menu_monitor.h"

namespace start_tests {

inline constexpr std::uint16_t key_win = VK_LWIN;

// The bounding box of a window's region, in its own pixels; none when the
// window has no region.
inline std::optional<RECT> region_box(HWND window) {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    const bool has = GetWindowRgn(window, region) != ERROR;
    RECT box{};
    if (has) GetRgnBox(region, &box);
    DeleteObject(region);
    if (!has) return std::nullopt;
    return box;
}

// A window of the test thread with the class of another program's menu,
// visible or not.
class ClassWindow {
public:
    ClassWindow(const wchar_t* class_name, RECT rect, bool visible) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = class_name;
        RegisterClassExW(&wc);
        hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, class_name, L"menu", WS_POPUP, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, wc.hInstance,
                                nullptr);
        if (visible) ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    }
    ~ClassWindow() { DestroyWindow(hwnd_); }
    ClassWindow(const ClassWindow&) = delete;
    ClassWindow& operator=(const ClassWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    void show(bool visible) { ShowWindow(hwnd_, visible ? SW_SHOWNOACTIVATE : SW_HIDE); }
    RECT rect() const {
        RECT r{};
        GetWindowRect(hwnd_, &r);
        return r;
    }

private:
    HWND hwnd_ = nullptr;
};

// The fixture view with the program's start button and show-desktop
// button in place of its stand-ins.
inline std::string view_with_buttons() {
    return taskbar_tests::fixture_with({
        // The looks the buttons need to have a size: a label and an icon.
        {"<Window.Resources>",
         R"(<Window.Resources>
        <Style x:Key="StartLabel" TargetType="TextBlock"><Setter Property="Text" Value="Start"/></Style>
        <Style x:Key="ShowDesktopIcon" TargetType="Image"><Setter Property="Width" Value="16"/><Setter Property="Height" Value="16"/></Style>)"},
        {R"(<Button x:Name="StartButton" DockPanel.Dock="Left" Content="Start"/>)",
         R"(<controls:StartButton x:Name="StartButton" DockPanel.Dock="Left" Host="{Binding RelativeSource={RelativeSource FindAncestor, AncestorType=Window}}"/>)"},
        {R"(<Button x:Name="ShowDesktopButtonTray" DockPanel.Dock="Right" Visibility="Collapsed"/>)",
         R"(<controls:ShowDesktopButton x:Name="ShowDesktopButtonTray" DockPanel.Dock="Right" Visibility="Collapsed" TasksService="{Binding TasksService}"/>)"},
    });
}

// Bars with the real buttons; the start menu's keys are recorded, the
// launcher is closed and Windows is 10 unless a test says otherwise.
class StartTest : public taskbar_tests::BarTest {
protected:
    using BarTest::BarTest;

    void SetUp() override {
        BarTest::SetUp();
        start_controls::register_all();
        set_system();
    }

    void TearDown() override {
        BarTest::TearDown();
        start_menu::set_system_for_thread({});
        show_desktop::set_system_for_thread({});
    }

    std::string view_text() override { return view_with_buttons(); }

    void set_system(winhelpers::WindowsVersion version = {10, 0, 19045}) {
        start_menu::System system;
        system.version = [version] { return version; };
        system.launcher_visible = [this] { return launcher_visible; };
        system.send_key_chord = [this](const std::vector<std::uint16_t>& keys) { chords.push_back(keys); };
        system.open_launcher = [this](HWND window) {
            launcher_requests.push_back(window);
            return launcher_opens;
        };
        system.now = [this] { return clock; };
        start_menu::set_system_for_thread(std::move(system));
    }

    static xaml::ElementPtr start_button(const std::shared_ptr<taskbar::Taskbar>& bar) {
        return xaml::Element::lookup_name(bar->root(), "StartButton");
    }
    static xaml::ElementPtr toggle(const std::shared_ptr<taskbar::Taskbar>& bar) {
        return start_button::start_toggle(start_button(bar));
    }
    static bool pressed(const std::shared_ptr<taskbar::Taskbar>& bar) {
        return xaml::Element::get_bool(toggle(bar), xaml::PropertyIds::get().toggle_button_is_checked);
    }
    static std::shared_ptr<start_button::StartButtonState> state(const std::shared_ptr<taskbar::Taskbar>& bar) {
        return xaml::Element::attachment<start_button::StartButtonState>(start_button(bar));
    }
    // A click as the toggle hears it: the tunnelling press, its own
    // toggling, then Click.
    static void click(const std::shared_ptr<taskbar::Taskbar>& bar) {
        const xaml::ElementPtr t = toggle(bar);
        xaml::EventArgs press;
        press.name = xaml::make_text("PreviewMouseLeftButtonDown");
        press.button = 0;
        press.source = t;
        xaml::Element::raise_event(t, press);
        xaml::Element::set_current_value(t, xaml::PropertyIds::get().toggle_button_is_checked,
                                         xaml::Value::boolean(!pressed(bar)));
        xaml::Element::raise_event(t, "Click");
    }

    std::size_t windows_key_presses() const {
        return static_cast<std::size_t>(std::count(chords.begin(), chords.end(), std::vector<std::uint16_t>{key_win}));
    }

    bool launcher_visible = false;
    bool launcher_opens = false;
    std::vector<std::vector<std::uint16_t>> chords;
    std::vector<HWND> launcher_requests;
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
};

}  // namespace start_tests
