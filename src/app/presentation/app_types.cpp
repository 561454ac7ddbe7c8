// The program's XAML vocabulary on the UI thread.

#include "app/presentation/app_types.h"

#include <vector>

#include "app/presentation/converters.h"
#include "app/presentation/settings_bridge.h"
#include "base/fatal.h"
#include "xaml/engine.h"
#include "xaml/styling/apply.h"
#include "xaml/types/statics.h"
#include "xaml/types/types.h"

namespace app_types {

namespace {

constexpr std::string_view control_types[] = {
    "Tallowin.Controls.JapaneseIme",   "Tallowin.Controls.TaskList",         "Tallowin.Controls.TaskButton",
    "Tallowin.Controls.TaskThumbnail", "Tallowin.Controls.StartButton",      "Tallowin.Controls.Clock",
    "Tallowin.Controls.ShowDesktopButton", "Tallowin.Controls.InputLanguage", "Tallowin.Controls.InputLanguageMenuItem",
    "Tallowin.Controls.NotifyIcon",    "Tallowin.Controls.NotifyBalloon",    "Tallowin.Controls.NotifyIconList",
    "Tallowin.Controls.Toolbar",       "Tallowin.Controls.ToolbarButton",
};

constexpr ViewEntry catalogue[] = {
    {"Taskbar.xaml", "appbar:AppBarWindow", "Tallowin.Taskbar"},
};

using xaml::PropertyType;

struct PropertyRow {
    std::string_view name;
    PropertyType type;
    std::string_view default_text;
};

struct TypeRow {
    std::string_view name;
    std::string_view base;
    std::vector<PropertyRow> properties;
};

constexpr PropertyType orientation = xaml::enum_property_type(xaml::EnumType::Orientation);
constexpr PropertyType edge = xaml::enum_property_type(xaml::EnumType::AppBarEdge);
constexpr PropertyType mode = xaml::enum_property_type(xaml::EnumType::AppBarMode);

// The program's own element types, a base before the types derived from it.
// The themes style the taskbar through these properties.
const std::vector<TypeRow>& type_rows() {
    static const std::vector<TypeRow> rows = {
        {"Orlinder.AppBar.AppBarWindow", "Window",
         {{"Orientation", orientation, "Horizontal"},
          {"AppBarEdge", edge, "Bottom"},
          {"AppBarMode", mode, "Normal"},
          {"DpiScale", PropertyType::Double, "1"},
          {"AllowAutoHide", PropertyType::Bool, "False"},
          {"AutoHideElement", PropertyType::Element, ""}}},
        {"Tallowin.Taskbar", "Orlinder.AppBar.AppBarWindow",
         {{"HasMaximizedWindow", PropertyType::Bool, "False"},
          {"IsLocked", PropertyType::Bool, "False"},
          {"IsScaled", PropertyType::Bool, "False"},
          {"Rows", PropertyType::Int, "1"},
          {"DesiredRowHeight", PropertyType::Double, "0"}}},
    };
    return rows;
}

void register_program_types() {
    for (const TypeRow& row : type_rows()) {
        xaml::TypeDef def;
        def.full_name = row.name;
        def.base = std::string(row.base);
        def.kind = xaml::TypeKind::Element;
        const xaml::TypeId type = types::register_type(def);
        for (const PropertyRow& property : row.properties) {
            xaml::PropertyDef p;
            p.name = property.name;
            p.default_text = property.default_text;
            p.value_type = property.type;
            types::register_property(type, p);
        }
    }
}

}  // namespace

void register_all() {
    engine::install();
    register_program_types();
    converters::register_all();
    statics::register_static("Tallowin.Utilities.Settings.Instance", [] { return settings_bridge::instance(); });
}

std::span<const std::string_view> control_type_names() { return control_types; }

void register_control(std::string_view type_name, ControlConstructor constructor) {
    apply::register_type_initializer(std::string(type_name), std::move(constructor));
}

std::span<const ViewEntry> view_catalogue() { return catalogue; }

xaml::NodePtr load_view(std::string_view name) { fatal::fatal_error(std::string("unknown view ") + std::string(name)); }

}  // namespace app_types
