#pragma once
// The conversion functions that converters.cpp registers but other files
// define: the folder toolbar's converter and the multi-value converters.

#include <optional>
#include <string>

#include "app/presentation/converters.h"

namespace converters {

xaml::Value folder_toolbar(const xaml::Value& value, const xaml::Value& parameter);

xaml::Value double_to_percent(const xaml::ValueList& values, const xaml::Value& parameter);
xaml::Value icon_list_orientation(const xaml::ValueList& values, const xaml::Value& parameter);
xaml::Value text_formatting_mode(const xaml::ValueList& values, const xaml::Value& parameter);
xaml::Value task_button_style(const xaml::ValueList& values, const xaml::Value& parameter);
xaml::Value task_button_width(const xaml::ValueList& values, const xaml::Value& parameter);
xaml::Value task_label(const xaml::ValueList& values, const xaml::Value& parameter);
xaml::Value tool_tip_horizontal_offset(const xaml::ValueList& values, const xaml::Value& parameter);
xaml::Value tool_tip_vertical_offset(const xaml::ValueList& values, const xaml::Value& parameter);
xaml::Value tool_tip_placement(const xaml::ValueList& values, const xaml::Value& parameter);

// The known folder through the thread's reader, else from the system.
std::optional<std::string> known_folder(KnownFolder folder);
// The known folder from the system (`toolbar::known_folder_path`).
std::optional<std::string> read_known_folder(KnownFolder folder);

}  // namespace converters
