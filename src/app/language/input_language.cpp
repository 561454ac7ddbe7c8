/*
 * Implements the input-language indicator control: built from its view, started and stopped on
 * load and whenever the ShowInputLanguage setting changes, showing the foreground layout's
 * language, and offering the layout menu and its commands. Everything taken from the system goes
 * through a per-thread System, filled from real_system where empty, so tests can replace single
 * functions. on_unloaded runs both from the Unloaded handler and on disconnect; it stops the
 * timer, removes any Japanese IME indicator and drops the settings subscription. Layout names come
 * from the registry's Keyboard Layouts key.
 */
#include "app/language/input_language.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "app/controls/control.h"
#include "app/language/japanese_ime.h"
#include "app/presentation/app_types.h"
#include "app/presentation/culture.h"
#include "app/taskbar/taskbar.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/keyboard.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/popup/context_menu.h"
#include "xaml/styling/property_bag.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"

namespace input_language {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

constexpr wchar_t layouts_key[] = L"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts";

// Each thread gets its own System, so a replacement made by set_system_for_thread on one thread is
// not seen by others.
System& thread_system() {
    static tlx::PerThread<System> systems;
    return systems.get_or_leaked();
}

// Asks for the count first, then fills a buffer of that size; at most the smaller of the two
// counts is copied. A failed call or an empty list gives an empty vector.
std::vector<std::uintptr_t> installed_layouts() {
    const int wanted = GetKeyboardLayoutList(0, nullptr);
    if (wanted < 1) return {};
    std::vector<HKL> list(static_cast<std::size_t>(wanted));
    const int got = GetKeyboardLayoutList(wanted, list.data());
    if (got < 1) return {};
    std::vector<std::uintptr_t> layouts;
    for (int i = 0; i < std::min(wanted, got); ++i) layouts.push_back(reinterpret_cast<std::uintptr_t>(list[i]));
    return layouts;
}

System real_system() {
    System s;
    s.layouts = &installed_layouts;
    s.foreground_layout = [] { return reinterpret_cast<std::uintptr_t>(keyboard::foreground_keyboard_layout()); };
    s.version = [] { return winhelpers::windows_version(); };
    s.shell_execute = [](const std::string& file, const std::string& arguments) {
        return ShellHelper::shell_execute(file, arguments);
    };
    return s;
}

std::shared_ptr<InputLanguageState> state_of(const ElementPtr& control) {
    return controls::state_of<InputLanguageState>(control);
}

bool setting_on() {
    return zq_settings::with([](const zq_settings::Settings& s) { return s.show_input_language; });
}

void set_visibility(const ElementPtr& control, bool shown) {
    Element::set_value(control, xaml::PropertyIds::get().ui_element_visibility, xaml::layer::local,
                       Value::enumeration(xaml::EnumType::Visibility, shown ? 0 : 2));
}

std::string upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool is_foreign(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process != GetCurrentProcessId();
}

// Loads the view with run_handler as its event handler and makes the control its own data context;
// on_unloaded is also hooked to disconnect.
void construct(const ElementPtr& control) {
    controls::load_view_onto(control, "Controls/InputLanguage.xaml", &run_handler);
    // The view's bindings read the control's own LocaleIdentifier.
    Element::set_value(control, xaml::PropertyIds::get().framework_element_data_context, xaml::layer::local,
                       Value::from_element(control));
    controls::on_disconnect(control, &on_unloaded);
}

void construct_item(const ElementPtr& item) {
    controls::load_view_onto(item, "Controls/InputLanguageMenuItem.xaml",
                             +[](const ElementPtr&, std::string_view, const ElementPtr&, xaml::EventArgs&) {});
}

// The loaded flag keeps repeated Loaded events from starting or subscribing twice. The settings
// callback ignores every setting but ShowInputLanguage and starts or stops by its current value.
void on_loaded(const ElementPtr& control) {
    const auto state = state_of(control);
    if (state->loaded) return;
    state->loaded = true;
    if (setting_on())
        start(control);
    else
        set_visibility(control, false);
    state->settings_token = zq_settings::subscribe(controls::weakly(control, [](const ElementPtr& live, zq_settings::SettingId code) {
        if (code != zq_settings::SettingId::ShowInputLanguage) return;
        if (setting_on())
            start(live);
        else
            stop(live);
    }));
}

// The first subkey of the layouts key whose "Layout Id" is `id`.
std::optional<std::string> subkey_with_layout_id(HKEY layouts, std::uint32_t id) {
    // Enumerates subkeys by index until RegEnumKeyExW fails, which ends the search with nullopt;
    // subkeys that cannot be opened or lack the value are skipped.
    for (DWORD index = 0;; ++index) {
        wchar_t name[65];
        DWORD length = 65;
        if (RegEnumKeyExW(layouts, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return std::nullopt;
        HKEY subkey = nullptr;
        if (RegOpenKeyExW(layouts, name, 0, KEY_READ, &subkey) != ERROR_SUCCESS) continue;
        const std::optional<std::string> value = keyboard::read_layout_value(subkey, "Layout Id");
        RegCloseKey(subkey);
        if (!value) continue;
        // Parses the value as hexadecimal after trimming blanks and one leading '+', at most eight
        // digits so it fits 32 bits; e.g. "00C0" gives 0xC0, while "0x1" is skipped because 'x' is
        // no hex digit.
        std::string_view text = tlx::trim_blanks(*value);
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        if (text.empty() || text.size() > 8) continue;
        std::uint32_t number = 0;
        bool valid = true;
        for (const char c : text) {
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) {
                valid = false;
                break;
            }
            number = number * 16 + static_cast<std::uint32_t>(digit);
        }
        if (valid && number == id) return tlx::to_utf8(std::wstring_view(name, length));
    }
}

}  // namespace

// An empty layouts part marks an untouched thread, which gets the real system; a thread set up by
// set_system_for_thread keeps its replacement.
const System& system() {
    System& s = thread_system();
    if (!s.layouts) s = real_system();
    return s;
}

// Starts from the real system and overrides only the parts the replacement sets, so a test may
// stub just foreground_layout while the rest stays real.
void set_system_for_thread(System replacement) {
    System real = real_system();
    if (replacement.layouts) real.layouts = std::move(replacement.layouts);
    if (replacement.foreground_layout) real.foreground_layout = std::move(replacement.foreground_layout);
    if (replacement.version) real.version = std::move(replacement.version);
    if (replacement.shell_execute) real.shell_execute = std::move(replacement.shell_execute);
    thread_system() = std::move(real);
}

void register_type() {
    controls::register_factory("Tallowin.Controls.InputLanguage", &construct);
}

void register_item_type() {
    controls::register_factory("Tallowin.Controls.InputLanguageMenuItem", &construct_item);
}

void run_handler(const ElementPtr& control, std::string_view handler, const ElementPtr&, xaml::EventArgs&) {
    if (handler == "UserControl_Loaded") return on_loaded(control);
    if (handler == "UserControl_Unloaded") return on_unloaded(control);
    if (handler == "InputLanguageButton_Click") return show_layout_menu(control);
}

// Refreshes at once so the text is right before the first tick. The timer is created only when
// none exists, so a second start adds none; each tick runs japanese_ime::sync_with_layout, which
// also refreshes this control.
void start(const ElementPtr& control) {
    refresh(control);
    const auto state = state_of(control);
    if (!state->refresh_timer)
        state->refresh_timer = dispatcher::set_timer(refresh_interval_ms, true, controls::weakly(control, [](const ElementPtr& live) {
            japanese_ime::sync_with_layout(live);
        }));
    set_visibility(control, true);
}

// Kills the timer if set, removes every Japanese IME indicator from the dock panel, then collapses
// the control; the children are iterated from a copied list while removals change the panel.
void stop(const ElementPtr& control) {
    const auto state = state_of(control);
    if (const auto timer = std::exchange(state->refresh_timer, std::nullopt)) dispatcher::kill_timer(*timer);
    if (const ElementPtr panel = controls::part(control, "InputLanguageDockPanel")) {
        const std::vector<ElementPtr> children = Element::children(panel);
        for (const ElementPtr& child : children)
            if (japanese_ime::is_indicator(child)) japanese_ime::remove(child);
    }
    set_visibility(control, false);
}

// Returns when the control has no InputLanguageState or is not loaded; exchanging loaded to false
// makes a second call, from Unloaded or from disconnect, do nothing.
void on_unloaded(const ElementPtr& control) {
    const auto state = Element::attachment<InputLanguageState>(control);
    if (!state || !std::exchange(state->loaded, false)) return;
    stop(control);
    if (const auto token = std::exchange(state->settings_token, std::nullopt)) zq_settings::unsubscribe(*token);
}

// The low word of the layout handle is taken as the locale identifier, e.g. 0x04090409 gives
// 0x0409. When no culture matches, the error is logged and the current value stays.
void refresh(const ElementPtr& control) {
    const std::uintptr_t layout = system().foreground_layout();
    const std::optional<culture::CultureInfo> culture = culture::culture_from_lcid(layout & 0xFFFF);
    if (!culture) {
        logging::log(logging::error, "InputLanguage: Error getting locale identifier");
        return;
    }
    const xaml::PropertyId property = controls::property(control, "LocaleIdentifier");
    const auto current = Element::get_value(control, property).downcast_object<culture::CultureInfo>();
    if (current && current->Name == culture->Name) return;
    Element::set_value(control, property, xaml::layer::local,
                       Value::from_object(std::make_shared<culture::CultureInfo>(*culture)));
}

// The target is the foreground window when it belongs to another process, else the last foreign
// window recorded by sync_with_layout if it still exists. With neither, GetKeyboardLayout(0) reads
// this thread's layout for the check mark.
ElementPtr build_layout_menu(const ElementPtr&) {
    const std::vector<std::uintptr_t> layouts = system().layouts();
    HWND target = nullptr;
    bool known = false;
    const HWND foreground = GetForegroundWindow();
    if (foreground && is_foreign(foreground)) {
        target = foreground;
        known = true;
    } else if (const HWND last = keyboard::last_foreign_window(); last && IsWindow(last)) {
        target = last;
        known = true;
    }
    const std::uintptr_t current =
        reinterpret_cast<std::uintptr_t>(GetKeyboardLayout(known ? GetWindowThreadProcessId(target, nullptr) : 0));

    const ElementPtr menu = app_types::make_element("ContextMenu");
    xaml::ValueList items;
    // Layouts whose low word gives no culture are left out. Each item captures its own layout and
    // the target chosen above, so a later click acts on that window.
    for (const std::uintptr_t layout : layouts) {
        const std::optional<culture::CultureInfo> culture = culture::culture_from_lcid(layout & 0xFFFF);
        if (!culture) continue;
        const auto bag = xaml::PropertyBag::create();
        bag->set("Code", Value::string(upper_ascii(culture->TwoLetterIsoLanguageName)));
        bag->set("DisplayName", Value::string(culture->DisplayName));
        bag->set("Layout", Value::string(layout_name(layout)));
        const ElementPtr header = app_types::make_element("Tallowin.Controls.InputLanguageMenuItem");
        Element::set_value(header, xaml::PropertyIds::get().framework_element_data_context, xaml::layer::local,
                           Value::from_object(bag));
        const ElementPtr item = app_types::make_element("MenuItem");
        Element::set_property_by_name(item, "Header", Value::from_element(header));
        Element::set_property_by_name(item, "IsCheckable", Value::boolean(true));
        Element::set_property_by_name(item, "IsChecked", Value::boolean(layout == current));
        Element::add_handler(item, "Click", [known, target, layout](const ElementPtr&, xaml::EventArgs&) {
            activate_layout(known, target, layout);
        });
        items.push_back(Value::from_element(item));
    }
    items.push_back(Value::from_element(app_types::make_element("Separator")));
    const ElementPtr preferences = app_types::make_element("MenuItem");
    Element::set_property_by_name(
        preferences, "Header",
        Value::string(resources::find_string("language_preferences").value_or("_Language preferences...")));
    Element::add_handler(preferences, "Click", [](const ElementPtr&, xaml::EventArgs&) { open_language_preferences(); });
    items.push_back(Value::from_element(preferences));
    Element::set_value(menu, xaml::PropertyIds::get().items_control_items, xaml::layer::local, Value::array(items));
    return menu;
}

// The Closed handler holds the taskbar only weakly. popup_opened is called only once the button is
// found, right before the menu opens, so a missing button leaves the taskbar's count untouched.
void show_layout_menu(const ElementPtr& control) {
    const ElementPtr menu = build_layout_menu(control);
    const std::shared_ptr<taskbar::Taskbar> bar = taskbar::taskbar_host(control);
    const std::weak_ptr<taskbar::Taskbar> weak_bar = bar;
    Element::add_handler(menu, "Closed", [weak_bar](const ElementPtr&, xaml::EventArgs&) {
        if (const auto live = weak_bar.lock()) live->popup_closed();
    });
    const ElementPtr button = controls::part(control, "InputLanguageButton");
    if (!button) return;
    if (bar) bar->popup_opened();
    popup::open_context_menu(button, menu);
}

// A known target is brought to the foreground and asked by WM_INPUTLANGCHANGEREQUEST to switch; in
// every case the layout is also activated for this thread.
void activate_layout(bool target_known, HWND target, std::uintptr_t layout) {
    const HKL handle = reinterpret_cast<HKL>(layout);
    if (target_known) {
        SetForegroundWindow(target);
        PostMessageW(target, WM_INPUTLANGCHANGEREQUEST, 0, reinterpret_cast<LPARAM>(handle));
    }
    ActivateKeyboardLayout(handle, 0);
}

std::pair<std::string, std::string> language_preferences_command(winhelpers::WindowsVersion version) {
    if (version.major >= 10) return {"ms-settings:regionlanguage", ""};
    return {system_folder_file("control.exe"), "input.dll"};
}

void open_language_preferences() {
    const auto [file, arguments] = language_preferences_command(system().version());
    system().shell_execute(file, arguments);
}

// Up to 0xEFFFFFFF the subkey is the chosen word in eight hex digits, e.g. 0x04090409 gives
// "00000409". Higher handles search by Layout Id, e.g. 0xF0C00409 gives (0xF0C0 & 0x0FFF) = 0x0C0.
std::string layout_name_in(HKEY layouts, std::uintptr_t layout) {
    const std::uint32_t value = static_cast<std::uint32_t>(layout);
    std::optional<std::string> name;
    if (value <= 0xEFFFFFFFu) {
        std::uint32_t id = value >> 16;
        if (id == 0) id = value & 0xFFFF;
        name = keyboard::layout_display_name_in(layouts, fmt::format("{:08x}", id));
    } else if (const auto subkey = subkey_with_layout_id(layouts, (value >> 16) & 0x0FFF)) {
        name = keyboard::layout_display_name_in(layouts, *subkey);
    }
    return name.value_or("<Unknown>");
}

std::string layout_name(std::uintptr_t layout) {
    HKEY layouts = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, layouts_key, 0, KEY_READ, &layouts) != ERROR_SUCCESS) return "<Unknown>";
    std::string name = layout_name_in(layouts, layout);
    RegCloseKey(layouts);
    return name;
}

// A length of zero means failure, and MAX_PATH or more means the buffer was too small; both fall
// back to the bare name.
std::string system_folder_file(std::string_view name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string(name);
    return tlx::to_utf8(std::wstring(folder, length)) + "\\" + std::string(name);
}

}  // namespace input_language
