#pragma once
// The window-search shortcut: a hidden window of the class
// "Tallowin_SearchHotkey" holds the shortcut `SearchWindowsHotkey` chooses
// (RegisterHotKey under the ids 21335 and 21336, taken in turn), follows
// changes of the setting and opens the window search when it is pressed.
// A new shortcut is registered while the old one still is, and the old one
// is released only once the new one is had: a shortcut another program
// holds leaves the previous one working, says so in a message box and puts
// the setting back. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

struct AppServices;
typedef struct HWND__* HWND;

namespace search_window {

inline constexpr int hotkey_id_a = 21335;
inline constexpr int hotkey_id_b = 21336;

struct Shortcut {
    std::string_view name;
    unsigned modifiers;
    unsigned key;
};
// The shortcut of a `SearchWindowsHotkey` value; none for 0 and unknown
// values.
std::optional<Shortcut> shortcut_for(std::uint32_t value);

struct SearchHotkey {
    std::int32_t registered = -1;  // the setting's value registered now, -1: none
    std::int32_t id = 0;           // its hotkey id
};

// What the shortcut takes from the system; tests replace parts for their
// thread, parts left empty keep the system's.
struct HotkeySystem {
    std::function<bool(HWND, int id, unsigned modifiers, unsigned key)> register_hotkey;
    std::function<void(HWND, int id)> unregister_hotkey;
    // What a pressed shortcut opens.
    std::function<void(const std::shared_ptr<AppServices>&)> show_search;
};
const HotkeySystem& hotkey_system();
void set_hotkey_system_for_thread(HotkeySystem replacement);

// Start-up: the hidden window, the registration (no message box) and the
// settings listener.
void install_hotkey(const std::shared_ptr<AppServices>& services);
// Makes the registration follow the setting.
void apply_hotkey_setting(SearchHotkey& hotkey, HWND window, bool show_message);
// Shutdown: the listener, both ids and the window.
void remove_hotkey();

// The installed shortcut's state and window (tests); none when not
// installed.
std::optional<SearchHotkey> installed_hotkey();
HWND hotkey_window();

}  // namespace search_window
