#pragma once
// The input-language indicator ("Tallowin.Controls.InputLanguage", view
// "Controls/InputLanguage.xaml") near the notification area, shown while
// `ShowInputLanguage` is on: the two-letter code of the language the user
// types with (its English name as the tooltip), refreshed every 200 ms; a
// click opens the menu of installed layouts (code, language, layout name,
// the current one checked) and "Language preferences..."; choosing a
// layout switches the last window of another program to it. The same tick
// adds and removes the Japanese IME indicator (japanese_ime.h).
//
// The control follows the program's control pattern (app/controls): its
// state is the `InputLanguageState` attachment of its root. UI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "xaml/tree/tree.h"

typedef struct HWND__* HWND;
typedef struct HKEY__* HKEY;

namespace input_language {

struct InputLanguageState {
    std::optional<std::uint64_t> refresh_timer;
    std::optional<std::uint64_t> settings_token;
    bool loaded = false;
};

// The refresh interval (the dispatcher stretches it under power saving).
inline constexpr std::uint32_t refresh_interval_ms = 200;

// What the indicator takes from the system; tests replace parts for their
// thread, parts left empty keep the system's.
struct System {
    // The installed layouts (GetKeyboardLayoutList), in list order.
    std::function<std::vector<std::uintptr_t>()> layouts;
    // The layout of the window the user types in.
    std::function<std::uintptr_t()> foreground_layout;
    std::function<winhelpers::WindowsVersion()> version;
    // Opens a file through the shell; false on failure (logged).
    std::function<bool(const std::string& file, const std::string& arguments)> shell_execute;
};
const System& system();
void set_system_for_thread(System replacement);

void register_type();      // InputLanguage
void register_item_type();  // InputLanguageMenuItem

void run_handler(const xaml::ElementPtr& control, std::string_view handler, const xaml::ElementPtr& sender,
                 xaml::EventArgs& args);

// Shown and ticking, or collapsed and idle.
void start(const xaml::ElementPtr& control);
void stop(const xaml::ElementPtr& control);
void on_unloaded(const xaml::ElementPtr& control);
// Sets LocaleIdentifier from the foreground layout's language; nothing is
// written when the language did not change.
void refresh(const xaml::ElementPtr& control);

// The layout menu (one checkable item per installed layout with a known
// language, a separator, "Language preferences..."), built for the
// control; `show_layout_menu` opens it at the button.
xaml::ElementPtr build_layout_menu(const xaml::ElementPtr& control);
void show_layout_menu(const xaml::ElementPtr& control);

// The menu's commands.
void activate_layout(bool target_known, HWND target, std::uintptr_t layout);
void open_language_preferences();
// What `open_language_preferences` starts on that version: (file,
// arguments). Before Windows 10 the control panel by its full path.
std::pair<std::string, std::string> language_preferences_command(winhelpers::WindowsVersion version);

// The readable name of a layout handle: after the "Keyboard Layouts" key
// named by its high word (its low word when the high one is 0), or, for
// handles from 0xF0000000 up, after the key whose "Layout Id" equals the
// low 12 bits of the high word; "<Unknown>" when there is none.
std::string layout_name(std::uintptr_t layout);
// The same under another "Keyboard Layouts" key.
std::string layout_name_in(HKEY layouts, std::uintptr_t layout);

// A file of the system folder by its full path (the bare name when the
// folder cannot be read).
std::string system_folder_file(std::string_view name);

}  // namespace input_language
