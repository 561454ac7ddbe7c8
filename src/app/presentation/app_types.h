#pragma once
// The program's XAML vocabulary on the UI thread, and its views.
//
// `register_all` prepares the calling thread's XAML engine before any view
// is parsed: the engine put together with its own look (the built-in
// defaults and control styles), the program's own types and properties
// (process-wide), the task button's menu kept as markup, the 24 converters,
// the statics ("Tallowin.Utilities.Settings.Instance" and the
// NotifyIconBehavior members), the date-and-time formatter hook and the
// default font (the system's message font). It includes `engine::install`:
// start-up calls nothing else to put the engine together.
//
// `load_view` gives the parsed markup of one of the program's views by its
// file name ("Taskbar.xaml", "Controls/TaskButton.xaml", ...), parsed once
// per thread and shared by every control of that class on the thread.
//
// The controls register their constructors themselves, as they come
// (`apply::register_type_initializer` with the control's type name).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "xaml/markup/node.h"
#include "xaml/styling/asset_store.h"
#include "xaml/tree/tree.h"

namespace app_types {

// Once per UI thread, after the settings store and the log exist and before
// any view is built. A built-in dictionary text that does not parse is a
// fatal internal error.
void register_all();

// One view of the catalogue.
struct ViewEntry {
    std::string_view name;        // "Controls/Clock.xaml"
    std::string_view root;        // the root element, "UserControl"
    std::string_view class_name;  // its x:Class, "Tallowin.Controls.Clock"
};
// The catalogue: every view of the program, embedded or not yet written.
std::span<const ViewEntry> view_catalogue();
// The catalogue's entry of exactly that name; null for any other.
const ViewEntry* find_view(std::string_view name);

// The views the executable carries: the files of assets/Views, named as in
// the catalogue ("Controls/Clock.xaml").
std::span<const assets::EmbeddedFile> embedded_views();

// The parsed root of the view (cached per thread, parsed on first request).
// An unknown name (letter case counts, "/" separates), a view the
// executable does not carry and a view that does not parse are fatal
// internal errors; parse diagnostics are logged at Debug on the first load.
xaml::NodePtr load_view(std::string_view name);

// A new element of the type as markup makes one: with its type initializer,
// theme style, style and template. Code that builds a menu makes its menu
// and entries so; a bare element has no template, lays nothing out and
// shows nothing. An unknown type is a fatal internal error.
xaml::ElementPtr make_element(std::string_view type);

// A name (a file's, a document's) as a menu entry's header: every "_"
// doubled, so the name shows as it is and marks no access key.
std::string literal_menu_header(std::string_view name);

// Replaces the calling thread's views with another table and forgets the
// views it parsed (tests and tools).
void set_view_table(std::span<const assets::EmbeddedFile> table);
// How many views the calling thread has parsed.
std::uint64_t view_parses();

}  // namespace app_types
