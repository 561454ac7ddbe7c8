/*
 * Keeps a system-wide shortcut that opens the window search in step with its setting, one per UI
 * thread. A per-thread slot holds the hidden window that receives WM_HOTKEY, a weak link to the
 * services, the registration state and the settings token. `install_hotkey` fills the slot and
 * registers without a message box. A change of the setting posts `reapply_hotkey`, which runs
 * `apply_hotkey_setting` with messages on. `remove_hotkey` empties the slot before it releases
 * anything. Every system call goes through the thread's `HotkeySystem`, so a test can replace
 * registration or what a press opens.
 */
#include "app/search/search_hotkey.h"

#include <windows.h>

#include <utility>

#include <fmt/format.h>

#include "app/core/app_records.h"
#include "app/presentation/message_box.h"
#include "app/search/search_window.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/resources.h"

namespace search_window {

namespace {

constexpr wchar_t window_class[] = L"Tallowin_SearchHotkey";
constexpr unsigned no_repeat = 0x4000;

// Starts empty on each thread; `hotkey_system` fills it with the real calls on first use.
HotkeySystem& thread_system() {
    static tlx::PerThread<HotkeySystem> systems;
    return systems.get_or_leaked();
}

HotkeySystem real_system() {
    HotkeySystem s;
    s.register_hotkey = [](HWND window, int id, unsigned modifiers, unsigned key) {
        return RegisterHotKey(window, id, modifiers, key) != FALSE;
    };
    s.unregister_hotkey = [](HWND window, int id) { UnregisterHotKey(window, id); };
    s.show_search = [](const std::shared_ptr<AppServices>& services) { show(services); };
    return s;
}

// The UI thread's shortcut.
struct HotkeySlot {
    // Weak, so the slot does not keep the services alive; a press after they are gone opens
    // nothing.
    std::weak_ptr<AppServices> services;
    HWND window = nullptr;
    bool installed = false;
    std::optional<std::uint64_t> token;
    std::shared_ptr<SearchHotkey> hotkey;
};
HotkeySlot& hotkey_slot() {
    static tlx::PerThread<HotkeySlot> slots;
    return slots.get_or_leaked();
}

// The setting's enum as the number that `shortcut_for` and `SearchHotkey::registered` use.
std::uint32_t current_setting() {
    return static_cast<std::uint32_t>(
        zq_settings::with([](const zq_settings::Settings& s) { return s.search_windows_hotkey; }));
}

std::string hotkey_text(std::string_view key, std::string_view fallback) {
    return resources::find_string(key).value_or(std::string(fallback));
}

// Writing the setting raises another change, and `apply_hotkey_setting` then returns early because
// `registered` already equals the value put back.
void revert_hotkey_setting(std::int32_t value) {
    if (static_cast<std::uint32_t>(value) == current_setting()) return;
    zq_settings::SettingsEdit edit;
    edit.set_search_windows_hotkey(static_cast<zq_settings::SearchWindowsShortcut>(value));
    zq_settings::update(std::move(edit));
}

// Does nothing before `install_hotkey` or after `remove_hotkey` has reset the slot, so posted work
// that runs late is harmless.
void reapply_hotkey() {
    HotkeySlot& s = hotkey_slot();
    if (!s.installed || !s.hotkey) return;
    apply_hotkey_setting(*s.hotkey, s.window, true);
}

void on_settings_changed(zq_settings::SettingId code) {
    if (code != zq_settings::SettingId::SearchWindowsHotkey) return;
    dispatcher::post(&reapply_hotkey);
}

void send_release_guard() {
    // A key no one uses, pressed and released: Windows then lets the
    // program bring its window forward.
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = 0xE8;
    inputs[1] = inputs[0];
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// Both ids are accepted because, after alternating registrations, the live shortcut may sit under
// either.
LRESULT CALLBACK hotkey_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_HOTKEY || (wparam != hotkey_id_a && wparam != hotkey_id_b))
        return DefWindowProcW(window, message, wparam, lparam);
    logging::log(logging::debug, "SearchWindow: Shortcut pressed");
    send_release_guard();
    if (const auto services = hotkey_slot().services.lock()) hotkey_system().show_search(services);
    return 0;
}

}  // namespace

// Each shortcut adds `no_repeat` to its modifiers; 0 and any other value mean no shortcut.
std::optional<Shortcut> shortcut_for(std::uint32_t value) {
    switch (value) {
    case 1: return Shortcut{"Win+Alt+Space", MOD_WIN | MOD_ALT | no_repeat, VK_SPACE};
    case 2: return Shortcut{"Ctrl+Alt+Space", MOD_CONTROL | MOD_ALT | no_repeat, VK_SPACE};
    case 3: return Shortcut{"Ctrl+Alt+W", MOD_CONTROL | MOD_ALT | no_repeat, 0x57};
    default: return std::nullopt;
    }
}

// An empty `register_hotkey` marks a thread not yet set up; a replacement never leaves it empty,
// so it is never overwritten here.
const HotkeySystem& hotkey_system() {
    HotkeySystem& s = thread_system();
    if (!s.register_hotkey) s = real_system();
    return s;
}

// Parts left empty keep the real calls: replacing only `show_search` still registers through
// RegisterHotKey.
void set_hotkey_system_for_thread(HotkeySystem replacement) {
    HotkeySystem real = real_system();
    if (replacement.register_hotkey) real.register_hotkey = std::move(replacement.register_hotkey);
    if (replacement.unregister_hotkey) real.unregister_hotkey = std::move(replacement.unregister_hotkey);
    if (replacement.show_search) real.show_search = std::move(replacement.show_search);
    thread_system() = std::move(real);
}

void apply_hotkey_setting(SearchHotkey& hotkey, HWND window, bool show_message) {
    const std::uint32_t value = current_setting();
    // A value already registered needs nothing; -1 never matches, because a setting value is never
    // negative.
    if (hotkey.registered >= 0 && static_cast<std::uint32_t>(hotkey.registered) == value) return;
    const std::optional<Shortcut> shortcut = shortcut_for(value);
    // Setting 0 or an unknown value releases whatever is held.
    if (!shortcut) {
        if (hotkey.registered >= 0) hotkey_system().unregister_hotkey(window, hotkey.id);
        hotkey.registered = -1;
        return;
    }
    // Uses the id the current shortcut does not hold, so both can be registered at once. Example:
    // value 1 is held under 21335 and the setting becomes 2; value 2 is registered under 21336,
    // then 21335 is released.
    const int new_id = hotkey.registered >= 0 && hotkey.id == hotkey_id_a ? hotkey_id_b : hotkey_id_a;
    if (hotkey_system().register_hotkey(window, new_id, shortcut->modifiers, shortcut->key)) {
        // The old shortcut goes only now that the new one is had.
        if (hotkey.registered >= 0) hotkey_system().unregister_hotkey(window, hotkey.id);
        hotkey.registered = static_cast<std::int32_t>(value);
        hotkey.id = new_id;
        logging::log(logging::info, fmt::format("SearchWindow: Shortcut {} registered", shortcut->name));
        return;
    }
    logging::log(logging::warning, fmt::format("SearchWindow: {} is in use by another program", shortcut->name));
    // At start-up the failure is only logged; `registered` stays -1, and the setting is left
    // alone.
    if (!show_message) return;
    // The value to put back: the one still registered, or 0 (no shortcut) when none is.
    const std::int32_t working = hotkey.registered < 0 ? 0 : hotkey.registered;
    // Posted so that the write happens after this call returns. The change it raises finds
    // `registered` equal to `working`; with 0 and -1, `shortcut_for(0)` is empty and nothing is
    // released.
    dispatcher::post([working] { revert_hotkey_setting(working); });
    const std::string message =
        binding::format_composite(hotkey_text("search_windows_hotkey_taken",
                                    "{0} is already used by another program. Choose another shortcut for searching windows."),
                               {xaml::Value::string(std::string(shortcut->name))});
    // Owned by no window; the texts fall back to English when the resources lack them, and {0}
    // becomes the shortcut's name.
    message_box::show(nullptr, message, hotkey_text("search_windows_title", "Search Windows"), MB_ICONWARNING);
}

void install_hotkey(const std::shared_ptr<AppServices>& services) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &hotkey_window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = window_class;
    RegisterClassW(&wc);
    HotkeySlot& s = hotkey_slot();
    // A zero-sized window with no parent and no visible style, never shown; it only receives the
    // hotkey messages.
    s.window = CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    s.services = services;
    s.hotkey = std::make_shared<SearchHotkey>();
    apply_hotkey_setting(*s.hotkey, s.window, false);
    s.token = zq_settings::subscribe(&on_settings_changed);
    // Set last; `reapply_hotkey` and `installed_hotkey` look at this flag.
    s.installed = true;
}

void remove_hotkey() {
    // The slot is emptied first, so a reapply still posted finds it not installed.
    HotkeySlot taken = std::exchange(hotkey_slot(), HotkeySlot{});
    if (!taken.installed) {
        close_open();
        return;
    }
    if (taken.token) zq_settings::unsubscribe(*taken.token);
    // Both ids are released, whichever one the shortcut holds.
    hotkey_system().unregister_hotkey(taken.window, hotkey_id_a);
    hotkey_system().unregister_hotkey(taken.window, hotkey_id_b);
    if (taken.window) DestroyWindow(taken.window);
    close_open();
}

std::optional<SearchHotkey> installed_hotkey() {
    const HotkeySlot& s = hotkey_slot();
    if (!s.installed || !s.hotkey) return std::nullopt;
    return *s.hotkey;
}

HWND hotkey_window() {
    return hotkey_slot().window;
}

}  // namespace search_window
