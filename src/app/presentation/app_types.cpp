// The program's XAML vocabulary on the UI thread, and its views.

#include "app/presentation/app_types.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

#include "app/presentation/clock_format.h"
#include "app/presentation/converters.h"
#include "app/presentation/settings_bridge.h"
#include "base/fatal.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "xaml/engine.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/composite_format.h"
#include "xaml/tree/tree.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/statics.h"
#include "xaml/types/types.h"

namespace app_types {

namespace {

using xaml::PropertyType;

// ---- the program's own types ----

struct PropertyRow {
    // The property's full name as markup spells it on an element of the row's type.
    std::string_view name;
    PropertyType type;
    // The default in text form, as markup would write it; the rows use "" where they give no
    // value.
    std::string_view default_text;
    // Sets both affects_measure and affects_render in register_program_types; only the TaskList's
    // four layout numbers (ButtonWidth, ButtonsPerRow, ExtraWidthCount, IconButtonWidth) turn it
    // on.
    bool measure_and_render = false;
};

struct TypeRow {
    std::string_view name;
    // The base type's full name; the table keeps each derived type after its base, so AppBarWindow
    // comes before Taskbar, which derives from it.
    std::string_view base;
    // Element for the visual types and Application; Custom only for App, Settings and
    // NotifyIconBehavior.
    xaml::TypeKind kind;
    std::vector<PropertyRow> properties;
};

// Short names for the table below: the enum property types of orientation, app-bar edge and
// app-bar mode, and the two type kinds.
constexpr PropertyType orientation = xaml::enum_property_type(xaml::EnumType::Orientation);
constexpr PropertyType edge = xaml::enum_property_type(xaml::EnumType::AppBarEdge);
constexpr PropertyType mode = xaml::enum_property_type(xaml::EnumType::AppBarMode);
constexpr auto element = xaml::TypeKind::Element;
constexpr auto custom = xaml::TypeKind::Custom;

// In registration order: a base comes before the types derived from it.
const std::vector<TypeRow>& type_rows() {
    // A function-local static: built on the first call, the initialisation is thread-safe under
    // C++11, and the same vector is returned for the rest of the process.
    static const std::vector<TypeRow> rows = {
        {"Orlinder.AppBar.AppBarWindow", "Window", element,
         {{"Orientation", orientation, "Horizontal"},
          {"AppBarEdge", edge, "Bottom"},
          {"AppBarMode", mode, "Normal"},
          {"DpiScale", PropertyType::Double, "1"},
          {"AllowAutoHide", PropertyType::Bool, "False"},
          {"AutoHideElement", PropertyType::Element, ""}}},
        {"Tallowin.Taskbar", "Orlinder.AppBar.AppBarWindow", element,
         {{"HasMaximizedWindow", PropertyType::Bool, "False"},
          {"IsLocked", PropertyType::Bool, "False"},
          {"IsScaled", PropertyType::Bool, "False"},
          {"Rows", PropertyType::Int, "1"},
          {"DesiredRowHeight", PropertyType::Double, "0"}}},
        {"Tallowin.PropertiesWindow", "Window", element,
         {{"Orientation", orientation, "Horizontal"},
          {"AppBarEdge", edge, "Bottom"},
          {"AppBarMode", mode, "Normal"},
          {"IsLocked", PropertyType::Bool, "True"},
          {"IsScaled", PropertyType::Bool, "False"},
          {"Rows", PropertyType::Int, "1"}}},
        {"Tallowin.NotificationPropertiesWindow", "Window", element, {}},
        {"Tallowin.SearchWindow", "Window", element, {}},
        {"Tallowin.Controls.FloatingStartButton", "Window", element, {}},
        {"Tallowin.Controls.Clock", "UserControl", element,
         {{"Now", PropertyType::Object, ""}, {"TipText", PropertyType::Str, ""}}},
        {"Tallowin.Controls.InputLanguage", "UserControl", element,
         {{"LocaleIdentifier", PropertyType::Object, ""}, {"Host", PropertyType::Object, ""}}},
        {"Tallowin.Controls.InputLanguageMenuItem", "UserControl", element, {}},
        {"Tallowin.Controls.JapaneseIme", "UserControl", element,
         {{"JapaneseImeEnabled", PropertyType::Bool, "False"},
          {"JapaneseImeTip", PropertyType::Str, ""},
          {"JapaneseImeStatus", PropertyType::Str, ""}}},
        {"Tallowin.Controls.NotifyBalloon", "UserControl", element, {}},
        {"Tallowin.Controls.NotifyIcon", "UserControl", element, {{"Host", PropertyType::Object, ""}}},
        {"Tallowin.Controls.NotifyIconList", "UserControl", element, {{"NotificationArea", PropertyType::Object, ""}}},
        {"Tallowin.Controls.ShowDesktopButton", "UserControl", element, {{"TasksService", PropertyType::Object, ""}}},
        {"Tallowin.Controls.StartButton", "UserControl", element,
         {{"Host", PropertyType::Object, ""}, {"StartMenuMonitor", PropertyType::Object, ""}}},
        {"Tallowin.Controls.TaskButton", "UserControl", element, {{"Host", PropertyType::Object, ""}}},
        {"Tallowin.Controls.TaskList", "UserControl", element,
         {{"ButtonWidth", PropertyType::Double, "0", true},
          {"ButtonsPerRow", PropertyType::Int, "1", true},
          {"ExtraWidthCount", PropertyType::Int, "0", true},
          {"IconButtonWidth", PropertyType::Double, "0", true},
          {"Tasks", PropertyType::Object, ""},
          {"Host", PropertyType::Object, ""}}},
        {"Tallowin.Controls.TaskThumbnail", "UserControl", element,
         {{"SourceWindowHandle", PropertyType::Object, ""}, {"Title", PropertyType::Str, ""}}},
        {"Tallowin.Controls.Toolbar", "UserControl", element,
         {{"Path", PropertyType::Str, ""}, {"Folder", PropertyType::Object, ""}, {"Host", PropertyType::Object, ""}}},
        {"Tallowin.Controls.ToolbarButton", "UserControl", element, {}},
        {"Tallowin.App", "Object", custom, {}},
        {"Application", "Object", element, {}},
        {"Tallowin.Utilities.Settings", "Object", custom, {}},
        {"Tallowin.Utilities.NotifyIconBehavior", "Object", custom, {}},
    };
    return rows;
}

void register_program_types() {
    // One pass in table order: each row becomes a type, then its properties are registered against
    // the id that registration returned.
    for (const TypeRow& row : type_rows()) {
        xaml::TypeDef def;
        def.full_name = row.name;
        def.base = std::string(row.base);
        def.kind = row.kind;
        // The id returned here is what ties the row's properties to this type; a row with an empty
        // property list registers the type alone.
        const xaml::TypeId type = types::register_type(def);
        for (const PropertyRow& property : row.properties) {
            xaml::PropertyDef p;
            p.name = property.name;
            p.default_text = property.default_text;
            p.value_type = property.type;
            // One row flag drives both layout flags, so a property that changes measuring also
            // invalidates rendering.
            p.flags.affects_measure = property.measure_and_render;
            p.flags.affects_render = property.measure_and_render;
            types::register_property(type, p);
        }
    }
}

// NotifyIconBehavior's members, by number.
constexpr std::string_view icon_behaviors[] = {"HideWhenInactive", "AlwaysHide", "AlwaysShow", "Remove"};

void register_statics() {
    // The lambda calls settings_bridge::instance() each time the static is read, so it does not
    // hold a copy taken at registration.
    statics::register_static("Tallowin.Utilities.Settings.Instance", [] { return settings_bridge::instance(); });
    // Each member becomes "Tallowin.Utilities.NotifyIconBehavior.<name>" with its index in
    // icon_behaviors as an int32: "AlwaysShow" gives 2, "Remove" gives 3; the lambda captures the
    // index by value so each static keeps its own number.
    for (std::size_t member = 0; member < std::size(icon_behaviors); ++member)
        statics::register_static(fmt::format("Tallowin.Utilities.NotifyIconBehavior.{}", icon_behaviors[member]),
                                 [member] { return xaml::Value::int32(static_cast<std::int64_t>(member)); });
}

// The system's message font as the thread's default font; the schema's
// defaults stay when the system gives none.
void use_message_font() {
    // When the system font cannot be read, the function returns at once and neither the family nor
    // the size default is changed.
    const tlx::Result<statics::SystemFont> font = statics::system_font("Message");
    if (!font) return;
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    // The family and the size are overridden together, both from the same message font.
    tree::set_default_override(ids.text_element_font_family, xaml::Value::font_family(font->family));
    tree::set_default_override(ids.text_element_font_size, xaml::Value::number(font->size));
}

// ---- the views ----

constexpr ViewEntry catalogue[] = {
    {"Taskbar.xaml", "appbar:AppBarWindow", "Tallowin.Taskbar"},
    {"PropertiesWindow.xaml", "Window", "Tallowin.PropertiesWindow"},
    {"NotificationPropertiesWindow.xaml", "Window", "Tallowin.NotificationPropertiesWindow"},
    {"SearchWindow.xaml", "Window", "Tallowin.SearchWindow"},
    {"Controls/Clock.xaml", "UserControl", "Tallowin.Controls.Clock"},
    {"Controls/FloatingStartButton.xaml", "Window", "Tallowin.Controls.FloatingStartButton"},
    {"Controls/InputLanguage.xaml", "UserControl", "Tallowin.Controls.InputLanguage"},
    {"Controls/InputLanguageMenuItem.xaml", "UserControl", "Tallowin.Controls.InputLanguageMenuItem"},
    {"Controls/JapaneseIme.xaml", "UserControl", "Tallowin.Controls.JapaneseIme"},
    {"Controls/NotifyBalloon.xaml", "UserControl", "Tallowin.Controls.NotifyBalloon"},
    {"Controls/NotifyIcon.xaml", "UserControl", "Tallowin.Controls.NotifyIcon"},
    {"Controls/NotifyIconList.xaml", "UserControl", "Tallowin.Controls.NotifyIconList"},
    {"Controls/ShowDesktopButton.xaml", "UserControl", "Tallowin.Controls.ShowDesktopButton"},
    {"Controls/StartButton.xaml", "UserControl", "Tallowin.Controls.StartButton"},
    {"Controls/TaskButton.xaml", "UserControl", "Tallowin.Controls.TaskButton"},
    {"Controls/TaskList.xaml", "UserControl", "Tallowin.Controls.TaskList"},
    {"Controls/TaskThumbnail.xaml", "UserControl", "Tallowin.Controls.TaskThumbnail"},
    {"Controls/Toolbar.xaml", "UserControl", "Tallowin.Controls.Toolbar"},
    {"Controls/ToolbarButton.xaml", "UserControl", "Tallowin.Controls.ToolbarButton"},
};

// Kept per thread, so each UI thread parses and holds its own trees and may point at its own view
// table.
struct ViewThreadRecord {
    // Replaces the executable's views (tests and tools).
    std::optional<std::span<const assets::EmbeddedFile>> table;
    // Parsed views by name; the tree is kept for the thread's life.
    std::map<std::string, xaml::NodePtr, std::less<>> parsed;
    // Counts cache misses that reached the parser; set_view_table does not reset it.
    std::uint64_t parses = 0;
};

// Each calling thread gets its own record from the PerThread store.
ViewThreadRecord& view_record() {
    static tlx::PerThread<ViewThreadRecord> records;
    return records.get_or_leaked();
}

// A linear search by exact name; nullopt when no file has that name.
std::optional<std::string_view> view_text(std::span<const assets::EmbeddedFile> table, std::string_view name) {
    for (const assets::EmbeddedFile& file : table) {
        if (file.name != name) continue;
        // The view points into the table's bytes without copying, so it is valid only as long as
        // the table's storage is.
        std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
        // A leading UTF-8 byte-order mark is dropped so the parser starts at the markup's first
        // character.
        if (text.starts_with(tlx::utf8_bom)) text.remove_prefix(tlx::utf8_bom.size());
        return text;
    }
    return std::nullopt;
}

}  // namespace

// engine::install runs first: the rows of type_rows name bases such as Window, UserControl and
// Object that they do not register themselves.
void register_all() {
    // The engine's hooks, its converters and its own look (the built-in
    // defaults and control styles) as the thread's theme dictionary.
    engine::install();
    register_program_types();
    // The task button's menu is built from its markup when it first opens.
    apply::keep_context_menu_markup("AppButton");
    converters::register_all();
    register_statics();
    // Bound DateTime values are formatted by clock_format's hook in the user's date and time
    // format.
    binding::set_formatter_hook(clock_format::formatter_hook());
    // Last step: a failure to read the system font leaves the defaults set up by the steps above.
    use_message_font();
}

std::span<const ViewEntry> view_catalogue() { return catalogue; }

// Exact, case-sensitive comparison over the catalogue in its order; "controls/clock.xaml" or
// "Controls\Clock.xaml" finds nothing.
const ViewEntry* find_view(std::string_view name) {
    for (const ViewEntry& entry : catalogue)
        if (entry.name == name) return &entry;
    return nullptr;
}

xaml::NodePtr load_view(std::string_view name) {
    ViewThreadRecord& record = view_record();
    // A cache hit returns the same shared root for every caller on this thread, without checking
    // the catalogue or the assets again.
    if (const auto cached = record.parsed.find(name); cached != record.parsed.end()) return cached->second;
    // The name is checked against the catalogue before any asset work, so an unknown name stops
    // the program before anything is installed or parsed.
    if (!find_view(name)) fatal::fatal_error(fmt::format("unknown view {}", name));

    // The returned directory is both the base passed to the parser and the root of the view's
    // source path.
    const std::string& base = assets::ensure_installed();
    // The table given by set_view_table wins; otherwise the executable's embedded views are
    // searched.
    const std::optional<std::string_view> text = view_text(record.table.value_or(embedded_views()), name);
    if (!text) fatal::fatal_error(fmt::format("view {}: not in the executable", name));
    std::string relative(name);
    // The source path uses backslashes: "Controls/Clock.xaml" becomes
    // "<base>\Controls\Clock.xaml", joined onto the installed base.
    std::replace(relative.begin(), relative.end(), '/', '\\');
    const std::string source = paths::join(base, relative);
    tlx::Result<xaml::ParsedXaml> parsed = node::parse_xaml(*text, source, base);
    // Counted before the result is checked; a failed parse is fatal right after.
    ++record.parses;
    if (!parsed) fatal::fatal_error(fmt::format("view {}: {}", name, parsed.error().message));
    // Diagnostics of a successful parse are logged at debug level only, on this first load; later
    // cached loads log nothing.
    for (const xaml::Diagnostic& d : parsed->diagnostics)
        logging::log(logging::debug, fmt::format("view {}: {}", name, d.display()));
    // Parsing may have loaded another view on this thread: look the slot up afresh.
    xaml::NodePtr root = parsed->root;
    view_record().parsed.emplace(std::string(name), root);
    return root;
}

// The parsed trees are forgotten so none built from the old table is returned; the parse count
// keeps running.
void set_view_table(std::span<const assets::EmbeddedFile> table) {
    ViewThreadRecord& record = view_record();
    record.table = table;
    record.parsed.clear();
}

std::uint64_t view_parses() { return view_record().parses; }

xaml::ElementPtr make_element(std::string_view type) { return tree::create_element(types::required_type(type)); }

// Every underscore is doubled, character by character: "my_file.txt" becomes "my__file.txt" and
// "__" becomes "____"; a name without underscores comes back unchanged.
std::string literal_menu_header(std::string_view name) {
    std::string out;
    for (const char c : name) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

}  // namespace app_types
