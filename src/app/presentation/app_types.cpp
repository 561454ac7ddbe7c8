// The program's XAML vocabulary on the UI thread.

#include "app/presentation/app_types.h"

#include "app/presentation/converters.h"
#include "app/presentation/settings_bridge.h"
#include "base/fatal.h"
#include "xaml/engine.h"
#include "xaml/styling/apply.h"
#include "xaml/types/statics.h"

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

}  // namespace

void register_all() {
    engine::install();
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
