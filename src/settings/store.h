#pragma once
// The per-thread settings store: each thread that reads settings owns one
// record, changed only through `update`, which saves the file and then tells
// the change subscribers.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "settings/record.h"

namespace files {
struct BusyFileWait;
}

namespace zq_settings {

using Subscriber = std::function<void(SettingId)>;
using SaveErrorHandler = std::function<void(const std::string& message)>;

using BusyFileWait = files::BusyFileWait;

// Creates this thread's store from "settings.json" in the data folder (or the
// given settings file, waiting for another program that holds it as `wait`
// says, at the load and at every save) unless the thread has one already.
void init();
void init(const std::string& settings_path);
void init(const std::string& settings_path, const BusyFileWait& wait);

namespace detail {
const Settings& begin_read();
void end_read();
// Hands a failed save's message to the thread's save-error handler, if any.
void report_save_error(const std::string& message);
}  // namespace detail

// Runs the reader on the current settings in place and answers its result
// (a copy). The reader must not update, subscribe or unsubscribe.
template <class Reader>
auto with(Reader&& reader) {
    const Settings& settings = detail::begin_read();
    struct Release {
        ~Release() { detail::end_read(); }
    } release;
    return std::forward<Reader>(reader)(settings);
}

// A copy of the current settings.
Settings get();

AppBarEdge read_edge();
WinNumHotkeysOption read_win_num_hotkeys_action();
TaskMiddleClickOption read_task_middle_click_action();
TaskButtonGroupingOption read_task_button_grouping();
bool read_show_exit_menu_item();
std::int32_t read_virtual_desktop_count();
// Whether Theme begins with "System" (case matters).
bool theme_is_system();

// Commits an edit: the store takes the new settings, the file is saved (a
// file another program has open for a moment is replaced once it lets go),
// then every subscriber is called once per change code in order. An edit
// without changes does nothing.
void update(SettingsEdit edit);

// Registers a change subscriber; tokens count 1, 2, 3... per thread.
std::uint64_t subscribe(Subscriber callback);
// Removes every subscriber of the token; an unknown token or a thread without
// a store changes nothing.
void unsubscribe(std::uint64_t token);

// Puts the handler told about failed saves into this thread's slot.
void set_save_error_handler(SaveErrorHandler handler);

// The path of the settings file of this thread's store.
std::string settings_path();
// Later saves of this thread's store go to this file (the data folder moved
// while the program runs); nothing is written now.
void set_settings_path(const std::string& path);

// Test support: drops this thread's store and save-error handler.
void reset_for_tests();

}  // namespace zq_settings
