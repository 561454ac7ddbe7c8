#pragma once
// The program's XAML vocabulary on the UI thread, and its views.
//
// `register_all` prepares the calling thread's XAML engine before any view
// is parsed: the engine put together with its own look (the built-in
// defaults and control styles), the program's own types and properties
// (process-wide), the control constructors, the 24 converters, the statics
// ("Tallowin.Utilities.Settings.Instance" and the NotifyIconBehavior
// members), the date-and-time formatter hook and the default font (the
// system's message font).
//
// `load_view` gives the parsed markup of one of the program's views by its
// file name ("Taskbar.xaml", "Controls/TaskButton.xaml", ...), parsed once
// per thread and shared by every control of that class on the thread.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "xaml/markup/node.h"
#include "xaml/tree/tree.h"

namespace app_types {

// Once per UI thread, after the settings store and the log exist and before
// any view is built. A built-in dictionary text that does not parse is a
// fatal internal error.
void register_all();

// The names of the controls whose constructors the later parts of the
// program supply, in registration order ("Tallowin.Controls.JapaneseIme",
// "Tallowin.Controls.TaskList", ...).
std::span<const std::string_view> control_type_names();

// A control's constructor: run by the engine for each new element of that
// type (or of a type derived from it) on this thread. Replaces an earlier
// one; the controls register theirs as they come.
using ControlConstructor = std::function<void(const xaml::ElementPtr& element)>;
void register_control(std::string_view type_name, ControlConstructor constructor);

// One view of the catalogue.
struct ViewEntry {
    std::string_view name;        // "Controls/Clock.xaml"
    std::string_view root;        // the root element, "UserControl"
    std::string_view class_name;  // its x:Class, "Tallowin.Controls.Clock"
};
// The catalogue: every view of the program, embedded or not yet written.
std::span<const ViewEntry> view_catalogue();

// The parsed root of the view (cached per thread, parsed on first request).
// An unknown name (letter case counts, "/" separates), a view the
// executable does not carry and a view that does not parse are fatal
// internal errors; parse diagnostics are logged at Debug on the first load.
xaml::NodePtr load_view(std::string_view name);

}  // namespace app_types
