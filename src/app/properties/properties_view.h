#pragma once
// The properties window's tree as its code sees it: the one tab control (the
// first TabControl of the view, depth first), its pages (each TabItem's
// content, or what the TabItem's ScrollViewer holds) and switching tabs the
// way the user does (SelectedIndex as a current value, then the selection
// brought up to date, which raises "SelectionChanged").

#include <cstdint>
#include <optional>
#include <vector>

#include "xaml/tree/tree.h"

namespace properties_window {

// The first TabControl under the root (the root included), depth first;
// null when there is none.
xaml::ElementPtr tab_control(const xaml::ElementPtr& root);

// The tab control's pages in tab order.
std::vector<xaml::ElementPtr> tab_pages(const xaml::ElementPtr& tab_control);

// Selects the tab as user input does.
void select_tab(const xaml::ElementPtr& tab_control, int index);

// Sets the property's local value.
void set_local(const xaml::ElementPtr& element, xaml::PropertyId property, xaml::Value value);

// A selector's SelectedIndex as an integer: an Int32 as it is, a Double
// truncated and saturated (NaN as 0); none for any other kind.
std::optional<std::int32_t> index_value(const xaml::Value& value);

}  // namespace properties_window
