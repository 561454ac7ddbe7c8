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

namespace tray_bar_tests {

// The work area the bar (as the shell) last set, recorded instead of set.
inline std::optional<tlx::PixelRect> work_area;
inline std::optional<tlx::PixelRect> read_work_area(HMONITOR) {
    return work_area;
}
inline tlx::Result<void> write_work_area(const tlx::PixelRect& rect) {
    work_area = rect;
    return {};
}

// A callback message an owner noted.
struct Noted {
    std::uint32_t message = 0;
    std::uint64_t wparam = 0;
    std::uint64_t lparam = 0;
    std::uint32_t code(bool version4) const { return static_cast<std::uint32_t>(version4 ? lparam & 0xFFFF : lparam); }
};

// A program in another process that owns icons: a tray_client helper (or a
// copy of it under another name, which makes it another program) with its
// log of callback messages. Its icon of uID u has the callback message
// first_callback + u.
class Owner {
public:
    // Starts the helper from the test programs' folder, or the copy at
    // `copy` when one is given.
    bool start(const tests::TempDir& dir, const std::string& name, const std::string& copy = {}) {
        log_ = dir.file(name + ".txt");
        auto started = copy.empty() ? tests::HelperProcess::start_serving("tray_client", {"--log", log_})
                                    : tests::HelperProcess::start_program(copy, {"--log", log_});
        if (!started) {
            ADD_FAILURE() << started.error().message;
            return false;
        }
        process_.emplace(std::move(started).value());
        window_ = process_->window("hwnd");
        return window_ != nullptr;
    }

    HWND window() const { return window_; }
    const tests::HelperProcess& process() const { return *process_; }

    LRESULT request(std::uint32_t op, std::uint32_t kind = 0, const std::vector<std::uint8_t>& bytes = {}) const {
        return tray_tests::client_request(window_, op, kind, bytes);
    }
    // A notify-icon message, sent by the owner as programs send it.
    LRESULT send(const tray_tests::Message& m) const { return request(tray_client::send_copy_data, 1, m.bytes()); }

    tray_tests::Message icon_message(std::uint32_t code, std::uint32_t uid, std::u16string tip = u"") const {
        tray_tests::Message m;
        m.code = code;
        m.owner = tray_tests::handle32(window_);
        m.uid = uid;
        m.flags = tray::nif_message | tray::nif_tip;
        m.callback = tray_client::first_callback + uid;
        m.tip = std::move(tip);
        return m;
    }
    // A balloon of the icon: NIM_MODIFY with NIF_INFO (and NIF_REALTIME).
    LRESULT balloon(std::uint32_t uid, std::u16string title, std::uint32_t timeout_ms, bool realtime = false) const {
        tray_tests::Message m = icon_message(tray::nim_modify, uid);
        m.flags = tray::nif_info | (realtime ? tray::nif_realtime : 0);
        m.info = u"Text of " + title;
        m.info_title = std::move(title);
        m.timeout_or_version = timeout_ms;
        return send(m);
    }

    // The callback messages it noted, in order ("woke" lines left out).
    std::vector<Noted> noted() const {
        std::vector<Noted> out;
        std::istringstream in(tests::read_file(log_));
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            Noted n;
            fields >> std::hex >> n.message >> n.wparam >> n.lparam;
            if (fields) out.push_back(n);
        }
        return out;
    }
    std::vector<std::string> log_lines() const {
        std::vector<std::string> out;
        std::istringstream in(tests::read_file(log_));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // The codes noted for the icon of `uid`, in the form of its version.
    std::vector<std::uint32_t> codes(std::uint32_t uid, bool version4) const {
        std::vector<std::uint32_t> out;
        for (const Noted& n : noted())
            if (n.message == tray_client::first_callback + uid) out.push_back(n.code(version4));
        return out;
    }
    // Button and selection codes only (no hover, move or leave).
    std::vector<std::uint32_t> clicks(std::uint32_t uid, bool version4) const {
        std::vector<std::uint32_t> out;
        for (const std::uint32_t code : codes(uid, version4))
            if (code != WM_MOUSEMOVE && code != 0x2A1 && code != 0x2A3 && code != 0x406 && code != 0x407)
                out.push_back(code);
        return out;
    }
    // Everything sent to the owner so far has arrived: a marker sent now
    // (as the bar sends, SendNotifyMessageW) is noted after all of it.
    void settle() const {
        const std::uint64_t marker = ++markers_;
        SendNotifyMessageW(window_, tray_client::last_callback, 0, static_cast<LPARAM>(marker));
        tests::pump_until([&] {
            for (const Noted& n : noted())
                if (n.message == tray_client::last_callback && n.lparam == marker) return true;
            return false;
        }, 20000);
    }

    // Stops taking messages until `wake_up` (or the helper's limit).
    bool hang() const {
        HANDLE asleep = OpenEventW(SYNCHRONIZE, FALSE, tray_client::asleep_event(process_->pid()).c_str());
        if (!asleep) return false;
        PostMessageW(window_, tray_client::sleep, 0, 0);
        const bool sleeping = WaitForSingleObject(asleep, 20000) == WAIT_OBJECT_0;
        CloseHandle(asleep);
        return sleeping;
    }
    void wake_up() const {
        if (HANDLE wake = OpenEventW(EVENT_MODIFY_STATE, FALSE, tray_client::wake_event(process_->pid()).c_str())) {
            SetEvent(wake);
            CloseHandle(wake);
        }
    }

private:
    std::optional<tests::HelperProcess> process_;
    HWND window_ = nullptr;
    std::string log_;
    mutable std::uint64_t markers_ = 0;
};

class TrayOnTheBar : public testing::Test {
protected:
    static void SetUpTestSuite() { graphics_.emplace(); }
    static void TearDownTestSuite() { graphics_.reset(); }

    void SetUp() override {
        app_types::register_all();
        tray_controls::register_all();
        tray::set_seen_together_path_for_thread(dir.file("tray-icons-seen-together"));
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
        work_area.reset();
        appbar::set_work_area_functions_for_thread(&read_work_area, &write_work_area);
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
        tray::set_seen_together_path_for_thread({});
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
    // given; the icon as the tray service keeps it.
    // With a colour the owner gives the icon a 16 x 16 image of it.
    std::shared_ptr<NotifyIcon> add_icon(const Owner& by, std::uint32_t uid, std::u16string tip,
                                         std::uint32_t version = 0, std::optional<std::uint32_t> colour = {}) {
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

    // What the display shows in a rectangle of the screen.
    struct Capture {
        RECT rect{};
        std::vector<COLORREF> pixels;  // rows top to bottom
        COLORREF at(LONG x, LONG y) const {
            return pixels[static_cast<std::size_t>(y - rect.top) * (rect.right - rect.left) + (x - rect.left)];
        }
        bool operator==(const Capture& other) const { return pixels == other.pixels; }
        // gtest's picture of it: the rectangle and each row's colours.
        friend void PrintTo(const Capture& c, std::ostream* out) {
            *out << "(" << c.rect.left << "," << c.rect.top << ")-(" << c.rect.right << "," << c.rect.bottom << ")";
            const LONG width = c.rect.right - c.rect.left;
            for (std::size_t i = 0; i < c.pixels.size(); ++i) {
                if (width && i % static_cast<std::size_t>(width) == 0) *out << "\n ";
                char hex[8];
                std::snprintf(hex, sizeof hex, "%06lx ", static_cast<unsigned long>(c.pixels[i]));
                *out << hex;
            }
        }
    };
    static Capture capture(const RECT& rect) {
        Capture out;
        out.rect = rect;
        const int width = rect.right - rect.left, height = rect.bottom - rect.top;
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        GdiFlush();
        const auto* p = static_cast<const std::uint32_t*>(bits);
        for (int i = 0; i < width * height; ++i) out.pixels.push_back(RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF));
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return out;
    }
    // The part of a capture inside a rectangle within it.
    static Capture capture_of(const Capture& whole, const RECT& rect) {
        Capture out;
        out.rect = rect;
        for (LONG y = rect.top; y < rect.bottom; ++y)
            for (LONG x = rect.left; x < rect.right; ++x) out.pixels.push_back(whole.at(x, y));
        return out;
    }
    static RECT rect_of(const xaml::ElementPtr& element) {
        const auto r = element ? notify_icon::screen_rect_of(element) : std::nullopt;
        EXPECT_TRUE(r);
        return r ? RECT{r->left, r->top, r->right, r->bottom} : RECT{};
    }
    static bool inside(const RECT& inner, const RECT& outer) {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
               inner.bottom <= outer.bottom;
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
    // Shift held with SendInput while it lives.
    struct ShiftHeld {
        ShiftHeld() { key(0); }
        ~ShiftHeld() { key(KEYEVENTF_KEYUP); }
        static void key(DWORD flags) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = VK_SHIFT;
            input.ki.dwFlags = flags;
            SendInput(1, &input, sizeof input);
        }
    };
    void move_to(POINT at) {
        SetCursorPos(at.x, at.y);
        tests::send_mouse(at.x, at.y, 0);
        settle();
    }

    tests::DesktopLocks locks{tests::DesktopLock::taskbar_windows, tests::DesktopLock::foreground_and_input};
    tests::SettingsScope settings_scope;
    tests::TempDir dir;
    tray_tests::WineTrayAside wine_tray;
    std::shared_ptr<AppServices> services;
    std::shared_ptr<NotificationArea> area;
    std::vector<std::shared_ptr<taskbar::Taskbar>> bars;
    Owner owner;

private:
    xaml::DictionaryPtr application_;
    static inline std::optional<render::ThreadGraphics> graphics_;
};

}  // namespace tray_bar_tests
