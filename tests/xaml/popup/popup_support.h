#pragma once
// What the popup tests share: a fixture with the popups plugged into the
// host windows and the change reactions and a clock whose timers the test
// fires by hand (put back afterwards, every menu, tooltip and Popup closed);
// menus made of MenuItems with a face to hit and submenus in a PART_Popup;
// a scene of one button with a context menu in a window; and a guard that
// makes the thread's popup windows fail to be created.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "../engine_support.h"
#include "../styling/apply_support.h"
#include "../window/window_support.h"
#include "shell/runtime/mouse_hook.h"
#include "support/desktop_lock.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/hooks.h"
#include "xaml/popup/menu.h"
#include "xaml/popup/popup_element.h"
#include "xaml/popup/popup_window.h"
#include "xaml/popup/timer.h"
#include "xaml/popup/tooltip.h"
#include "xaml/styling/change_reactions.h"

namespace xaml::test {

// Timers that fire only when the test says so, and a time that moves only
// when the test moves it. Firing a timer removes it first, as the
// dispatcher does with a one-shot timer.
struct FakeClock {
    struct Entry {
        dispatcher::TimerId id = 0;
        std::uint32_t interval = 0;
        std::function<void()> callback;
        bool live = true;
    };
    static inline std::vector<Entry> timers;
    static inline dispatcher::TimerId next_id = 0;
    static inline popup::TimePoint time;

    // Each test starts an hour after the last one, so that what earlier
    // tests recorded lies far in the past.
    static void reset() {
        timers.clear();
        time = std::max(time, std::chrono::steady_clock::now()) + std::chrono::hours(1);
    }

    static popup::Clock clock() {
        popup::Clock c;
        c.set_timer = [](std::uint32_t interval, std::function<void()> callback) {
            timers.push_back({++next_id, interval, std::move(callback), true});
            return next_id;
        };
        c.kill_timer = [](dispatcher::TimerId id) {
            for (Entry& e : timers)
                if (e.id == id) e.live = false;
        };
        c.now = [] { return time; };
        return c;
    }

    static std::vector<std::uint32_t> pending() {
        std::vector<std::uint32_t> intervals;
        for (const Entry& e : timers)
            if (e.live) intervals.push_back(e.interval);
        return intervals;
    }

    // Fires the oldest live timer of that interval; false when there is none.
    static bool fire(std::uint32_t interval) {
        for (Entry& e : timers) {
            if (!e.live || e.interval != interval) continue;
            e.live = false;
            const std::function<void()> callback = std::move(e.callback);
            callback();
            return true;
        }
        return false;
    }

    // Fires the newest live timer of that interval.
    static bool fire_newest(std::uint32_t interval) {
        for (auto it = timers.rbegin(); it != timers.rend(); ++it) {
            if (!it->live || it->interval != interval) continue;
            it->live = false;
            const std::function<void()> callback = std::move(it->callback);
            callback();
            return true;
        }
        return false;
    }

    static void advance(std::chrono::milliseconds by) { time += by; }
};

// Window creation of "Tallowin_Popup" windows on this thread fails while it
// lives (a CBT hook refuses them), as when the desktop heap runs out.
class RefusePopupWindows {
public:
    RefusePopupWindows() : hook_(SetWindowsHookExW(WH_CBT, &refuse, nullptr, GetCurrentThreadId())) {
        EXPECT_NE(hook_, nullptr);
        refused = 0;
    }
    ~RefusePopupWindows() {
        if (hook_) UnhookWindowsHookEx(hook_);
    }
    RefusePopupWindows(const RefusePopupWindows&) = delete;
    RefusePopupWindows& operator=(const RefusePopupWindows&) = delete;

    static inline int refused = 0;

private:
    static LRESULT CALLBACK refuse(int code, WPARAM wparam, LPARAM lparam) {
        if (code == HCBT_CREATEWND) {
            wchar_t name[64] = {};
            GetClassNameW(reinterpret_cast<HWND>(wparam), name, 64);
            if (std::wstring_view(name) == L"Tallowin_Popup") {
                ++refused;
                return 1;
            }
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }
    HHOOK hook_ = nullptr;
};

// A request to show the content against the target.
inline popup::OpenRequest request(const ElementPtr& content, const ElementPtr& target, popup::PopupKind kind,
                                  std::uint8_t mode, const ElementPtr& anchor = nullptr) {
    popup::OpenRequest r;
    r.content = content;
    r.placement_target = target;
    r.kind = kind;
    r.mode = mode;
    r.anchor = anchor;
    return r;
}

// The system's menu show delay, as the menus read it.
inline std::uint32_t menu_show_delay() {
    DWORD delay = 400;
    if (!SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0)) delay = 400;
    return std::max<DWORD>(delay, 1);
}

inline std::wstring class_of(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

inline RECT window_rect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// A MenuItem with a text header whose face is a green Border of 100 x 20.
inline ElementPtr menu_item(std::string_view name, std::string_view header = "") {
    const ElementPtr item = named("MenuItem", name);
    if (!header.empty()) set(item, "HeaderedItemsControl", "Header", Value::string(header));
    const ElementPtr face = make("Border");
    set_size(face, 100, 20);
    set(face, "Border", "Background", solid(green_colour));
    Element::add_child(item, face);
    return item;
}

// The items stacked in a StackPanel.
inline ElementPtr stack_of(const ElementList& items) { return with_children("StackPanel", items); }

// A ContextMenu showing the items in a StackPanel.
inline ElementPtr context_menu(const ElementList& items, std::string_view name = "menu") {
    const ElementPtr menu = named("ContextMenu", name);
    Element::add_child(menu, stack_of(items));
    return menu;
}

// Gives the item a submenu of these items: a Popup named "PART_Popup" in
// the item's scope holding them in a StackPanel (as its child, or as its
// Child value), and HasItems.
inline ElementPtr give_submenu(const ElementPtr& item, const ElementList& items, bool as_child_value = false) {
    const ElementPtr part = make("Popup");
    Element::register_name(item, "PART_Popup", part);
    const ElementPtr panel = stack_of(items);
    if (as_child_value)
        set(part, "Popup", "Child", Value::from_element(panel));
    else
        Element::add_child(part, panel);
    Element::add_child(item, part);
    set(item, "ItemsControl", "HasItems", Value::boolean(true));
    return part;
}

inline bool highlighted(const ElementPtr& item) {
    return Element::get_bool(item, PropertyIds::get().menu_item_is_highlighted);
}

class PopupTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        saved_hooks_.emplace();
        reactions::set_hooks({});
        reactions::install();
        popup::install();
        FakeClock::reset();
        popup::set_clock(FakeClock::clock());
    }
    void TearDown() override {
        popup::close_context_menus();
        tooltip::cancel();
        for (const ElementPtr& p : popup_elements_) popup::close_popup(p);
        popup_elements_.clear();
        tests::pump_pending();
        FakeClock::timers.clear();
        popup::set_clock(popup::dispatcher_clock());
        saved_hooks_.reset();
        WindowTest::TearDown();
    }

    // A Popup element the fixture closes at the end.
    ElementPtr popup_element(std::string_view name = "popup") {
        ElementPtr p = named("Popup", name);
        popup_elements_.push_back(p);
        return p;
    }

    // A window over the root at (x, y) with that size, laid out.
    HostWindowPtr window_over(const ElementPtr& root, int x = 0, int y = 0, int w = 200, int h = 100) {
        const HostWindowPtr window = open(root);
        place_window(window, x, y, w, h);
        ShowWindow(window->hwnd(), SW_SHOWNOACTIVATE);
        settle(window);
        return window;
    }

private:
    std::optional<SavedEngineHooks> saved_hooks_;
    ElementList popup_elements_;
};

// Menus opened by the mouse open at the cursor, which other tests may have
// left anywhere (in a corner, where a menu flips): tests that hold the input
// lock rest it clear of their windows, with room for menus and submenus to
// its right and below.
inline void rest_cursor_clear_of_the_windows() { SetCursorPos(400, 300); }

// root (Canvas) > owner (a Button at 10, 10, 60 x 20 with a green face)
// whose ContextMenu holds the items one, two and three. Open menus put a
// low-level mouse hook in, which every program's input passes through:
// the scene holds the input lock.
class MenuScene : public PopupTest {
protected:
    void SetUp() override {
        input_lock_.emplace(tests::DesktopLock::foreground_and_input);
        rest_cursor_clear_of_the_windows();
        PopupTest::SetUp();
        root = named("Canvas", "root");
        owner = button_on(root, 10, 10, 60, 20);
        Element::set_name(owner, make_text("owner"));
        one = menu_item("one", "_One");
        two = menu_item("two", "_Two");
        three = menu_item("three", "T_hree");
        menu = context_menu({one, two, three});
        set(owner, "FrameworkElement", "ContextMenu", Value::from_element(menu));
    }

    HostWindowPtr show_scene() {
        window = window_over(root);
        return window;
    }

    // A right click on the owner.
    void right_click_owner() { mouse(window, WM_RBUTTONUP, 40, 20); }

    // The owner's menu, opened as from the keyboard: below the owner, at
    // (10, 30) on the screen.
    popup::PopupWindowPtr open_menu() {
        if (!window) show_scene();
        EXPECT_TRUE(host::open_context_menu_for(owner));
        return the_menu();
    }

    // The open context menu, when exactly one menu is open.
    static popup::PopupWindowPtr the_menu() {
        const auto menus = popup::open_context_menus();
        EXPECT_EQ(menus.size(), 1u);
        return menus.empty() ? nullptr : menus.front();
    }

    // A key pressed in the owner's window.
    void key(WPARAM virtual_key) { send(window, WM_KEYDOWN, virtual_key, 1); }

    // From now on the keys that reach the window's own key handling are
    // recorded in `window_keys`.
    static void record_window_keys() {
        window_keys.clear();
        change_hooks([](host::Hooks& h) {
            h.handle_key_input = [](const ElementPtr&, std::uint32_t virtual_key, bool down, bool) {
                if (down) window_keys.push_back(virtual_key);
                return false;
            };
        });
    }
    static inline std::vector<std::uint32_t> window_keys;

    void TearDown() override {
        PopupTest::TearDown();
        input_lock_.reset();
    }

    // A mouse message as the low-level hook sees it, at a screen point.
    static void hook_sees(UINT message, POINT at) {
        MSLLHOOKSTRUCT info{};
        info.pt = at;
        mouse_hook::hook_proc(HC_ACTION, message, reinterpret_cast<std::intptr_t>(&info));
    }

    ElementPtr root, owner, menu, one, two, three;
    HostWindowPtr window;
    // Outlives the menus the fixture closes at the end.
    EventLog log;

private:
    std::optional<tests::DesktopLock> input_lock_;
};

}  // namespace xaml::test
