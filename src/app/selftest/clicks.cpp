// The combo-box and menu-click scenarios: a click that must reach a
// drop-down's entry or a menu's item in a popup window, and whether the
// popup then went away.

#include "app/selftest/clicks.h"

#include <windows.h>

#include <fmt/format.h>

#include "app/core/window_manager.h"
#include "app/properties/properties_view.h"
#include "app/properties/properties_window.h"
#include "app/selftest/harness.h"
#include "app/selftest/scenarios.h"
#include "app/taskbar/later_controls.h"
#include "app/taskbar/taskbar.h"
#include "base/paths.h"
#include "base/pixel_rect.h"
#include "settings/store.h"
#include "xaml/controls/scrolling.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/popup_element.h"
#include "xaml/types/lexical.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/host_window.h"

namespace group_test {

namespace {

// A point in screen pixels.
struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The centre of the element (half its rendered size) in screen pixels, as
// the window shows it.
ScreenPoint centre_on_screen(const host::HostWindowPtr& window, const xaml::ElementPtr& element) {
    const xaml::Size size = xaml::Element::layout(element)->render_size;
    const xaml::Point at = host::HostWindow::to_screen(window, element, {size.width / 2, size.height / 2});
    return {tlx::truncate_to_pixel(at.x), tlx::truncate_to_pixel(at.y)};
}

// The window's rectangle; all zero when it cannot be read.
RECT window_rect(HWND window) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) rect = RECT{};
    return rect;
}

// A move, a left press and its release posted at a point of the window
// (window pixels).
void post_left_click(HWND window, std::int32_t x, std::int32_t y) {
    const std::intptr_t at = point_lparam(x, y);
    PostMessageW(window, WM_MOUSEMOVE, 0, at);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
}

// The element's centre clicked: with the real mouse, or posted to the
// window that shows it. Nothing for an element in no window.
void click_centre(const xaml::ElementPtr& element, bool real_input) {
    const auto window = host::host_window_of(element);
    if (!window) return;
    const ScreenPoint at = centre_on_screen(*window, element);
    if (real_input) {
        real_click(at.x, at.y);
        return;
    }
    // Mouse messages take client pixels: the properties window has a frame.
    POINT client{at.x, at.y};
    ScreenToClient((*window)->hwnd(), &client);
    post_left_click((*window)->hwnd(), client.x, client.y);
}

std::string language() {
    return zq_settings::with([](const zq_settings::Settings& s) { return s.language; });
}

bool lock_taskbar() {
    return zq_settings::with([](const zq_settings::Settings& s) { return s.lock_taskbar; });
}

void put_language_back(const std::string& before) {
    if (language() == before) return;
    zq_settings::SettingsEdit edit;
    edit.set_language(before);
    zq_settings::update(std::move(edit));
}

void put_lock_back(bool before) {
    if (lock_taskbar() == before) return;
    zq_settings::SettingsEdit edit;
    edit.set_lock_taskbar(before);
    zq_settings::update(std::move(edit));
}

// The language list sits on a tab of its own: when the element is on a tab
// page that is not shown, that tab is selected and the window laid out, so
// that the element has a place on the screen to click. The tab shown
// before; none when nothing was switched.
std::optional<int> show_page_of(const xaml::ElementPtr& root, const xaml::ElementPtr& element) {
    if (host::host_window_of(element)) return std::nullopt;
    const xaml::ElementPtr tabs = properties_window::tab_control(root);
    if (!tabs) return std::nullopt;
    const auto pages = properties_window::tab_pages(tabs);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!find_first(pages[i], [&](const xaml::ElementPtr& e) { return e == element; })) continue;
        const int shown = properties_window::index_value(
                              xaml::Element::get_value(tabs, xaml::PropertyIds::get().selector_selected_index))
                              .value_or(0);
        properties_window::select_tab(tabs, static_cast<int>(i));
        if (const auto window = host::host_window_of(root)) host::HostWindow::update(*window);
        return shown;
    }
    return std::nullopt;
}

// The tab shown before the run, and the remembered tab as it was.
void put_tab_back(const xaml::ElementPtr& root, std::optional<int> shown, std::int32_t remembered) {
    if (shown && root)
        if (const xaml::ElementPtr tabs = properties_window::tab_control(root)) properties_window::select_tab(tabs, *shown);
    if (zq_settings::with([](const zq_settings::Settings& s) { return s.properties_last_tab; }) == remembered) return;
    zq_settings::SettingsEdit edit;
    edit.set_properties_last_tab(remembered);
    zq_settings::update(std::move(edit));
}

// Step 2 of the combo run: the drop-down's second entry clicked.
void click_second_entry(const ScenarioLog& log, bool real_input) {
    const auto popups = popup::open_popups();
    log->push_back(fmt::format("open popups: {}", popups.size()));
    for (const auto& [content, window] : popups) {
        const auto items = find_all(content, is_combo_box_item);
        if (items.size() < 2) continue;
        const auto shown_in = host::host_window_of(items[1]);
        if (!shown_in) break;
        // The list opens scrolled to the selected entry: with a language far
        // down, the second entry lies out of sight and a click at its place
        // would land outside the list. It is scrolled into view first, as a
        // user would.
        controls::bring_into_view(items[1]);
        host::HostWindow::update(*shown_in);
        click_centre(items[1], real_input);
        return;
    }
    log->push_back("no second item");
}

// Step 1 of the menu-click run: the menu's Lock item clicked (or, with the
// snip, the pointer put on it and the snip started over the menu).
void click_lock_item(const ScenarioLog& log, MenuClickInput input) {
    const auto popups = popup::open_popups();
    log->push_back(fmt::format("open popups: {}", popups.size()));
    if (popups.empty()) return;
    const auto& [content, window] = popups.front();
    const auto item = find_first(content, is_lock_menu_item);
    if (!item) {
        log->push_back("no Lock item");
        return;
    }
    const ScreenPoint at = centre_on_screen(window, item);
    const RECT rect = window_rect(window->hwnd());
    log->push_back(fmt::format("menu window ({}, {}, {}, {}), item at {},{}", rect.left, rect.top, rect.right,
                               rect.bottom, at.x - rect.left, at.y - rect.top));
    switch (input) {
    case MenuClickInput::snip:
        SetCursorPos(at.x, at.y);
        arm_timer(300, [] { press_snip_chord(); });
        // Esc ends the snip, so the menu is left as it was.
        arm_timer(2300, [] { press_escape(); });
        break;
    case MenuClickInput::real:
        SetCursorPos(at.x, at.y);
        arm_timer(200, [at] { real_click(at.x, at.y); });
        break;
    case MenuClickInput::posted: post_left_click(window->hwnd(), at.x - rect.left, at.y - rect.top); break;
    }
}

}  // namespace

MenuClickInput menu_click_input(const std::optional<std::wstring>& value) {
    if (!is_real_input_value(value)) return MenuClickInput::posted;
    return *value == L"snip" ? MenuClickInput::snip : MenuClickInput::real;
}

void run_combo(const std::string& name, const xaml::ElementPtr& properties_root, bool real_input) {
    struct Run {
        ScenarioLog log;
        std::string language;
        std::int32_t remembered_tab = 0;
        std::optional<int> shown_tab;
    };
    const auto run = std::make_shared<Run>();
    run->log = make_log();
    run->language = language();
    run->remembered_tab = zq_settings::with([](const zq_settings::Settings& s) { return s.properties_last_tab; });
    run->log->push_back("Language before: " + xaml::lex::quote(run->language));
    schedule_step(make_queue({
        {800,
         [run, properties_root, real_input] {
             const auto combo =
                 properties_root ? xaml::Element::lookup_name(properties_root, "cboLanguageSelect") : nullptr;
             if (!combo) {
                 run->log->push_back("no combo");
                 return;
             }
             run->shown_tab = show_page_of(properties_root, combo);
             click_centre(combo, real_input);
         }},
        {600, [run, real_input] { click_second_entry(run->log, real_input); },
         [] { return !popup::open_popups().empty(); }},
        // Once the drop-down has closed after the pick.
        {700,
         [run, name, properties_root] {
             run->log->push_back("Language after: " + xaml::lex::quote(language()));
             run->log->push_back(fmt::format("drop-down still open: {}", !popup::open_popups().empty()));
             write_text(name + "-combo.txt", joined(*run->log));
             // The user's own language and tab come back.
             put_language_back(run->language);
             put_tab_back(properties_root, run->shown_tab, run->remembered_tab);
         },
         [] { return popup::open_popups().empty(); }},
    }));
}

void run_menu_click(const std::string& name, const host::HostWindowPtr& bar_window, MenuClickInput input) {
    if (!bar_window) return;
    const ScenarioLog log = make_log();
    const bool before = lock_taskbar();
    log->push_back(fmt::format("LockTaskbar before: {}", before));
    const HWND bar = bar_window->hwnd();
    const RECT rect = window_rect(bar);
    if (input != MenuClickInput::posted) {
        const std::int32_t x = rect.left + static_cast<std::int32_t>((rect.right - rect.left) * 0.6);
        const std::int32_t y = (rect.top + rect.bottom) / 2;
        log->push_back(fmt::format("real input: right-click at {},{}", x, y));
        real_button_click(x, y, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    } else {
        const std::intptr_t at =
            point_lparam(static_cast<std::int32_t>((rect.right - rect.left) * 0.6), (rect.bottom - rect.top) / 2);
        PostMessageW(bar, WM_RBUTTONDOWN, MK_RBUTTON, at);
        PostMessageW(bar, WM_RBUTTONUP, 0, at);
    }
    schedule_step(make_queue({
        // Once the menu is open.
        {500, [log, input] { click_lock_item(log, input); }, [] { return !popup::open_popups().empty(); }},
        {input == MenuClickInput::snip ? 3500u : 500u,
         [log, name, before] {
             log->push_back("still running");
             log->push_back(fmt::format("LockTaskbar after: {}", lock_taskbar()));
             log->push_back(fmt::format("menus still open: {}", !popup::open_context_menus().empty()));
             popup::close_context_menus();
             write_text(name + "-menuclick.txt", joined(*log));
             // The user's own setting comes back.
             put_lock_back(before);
         },
         // A click on the item closes the menu; the snip leaves it open.
         input == MenuClickInput::snip ? Ready() : Ready([] { return popup::open_context_menus().empty(); })},
    }));
}

void scenario_combo(const std::string& name, const std::shared_ptr<WindowManager>& window_manager) {
    const auto bar = primary_bar(window_manager.get());
    if (!bar || !may_change_settings()) return;
    (void)taskbar::later::open_properties_window(*bar);
    const auto window = properties_window::open_window();
    run_combo(name, window ? window->root : nullptr, real_input_mode());
}

void scenario_menuclick(const std::string& name, const std::shared_ptr<WindowManager>& window_manager) {
    const auto bar = primary_bar(window_manager.get());
    if (!bar || !may_change_settings()) return;
    const auto window = bar->host_if_any();
    if (!window) return;
    run_menu_click(name, *window, menu_click_input(paths::environment_variable(L"TALLOWIN_TEST_MENUCLICK")));
}

}  // namespace group_test
