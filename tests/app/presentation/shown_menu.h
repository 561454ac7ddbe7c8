#pragma once
// What a menu the program built shows once its window is open: each entry
// laid out inside the window, top to bottom, each text row tall enough to
// read with its header drawn. A menu or entry made without its template
// opens with nothing of this.

#include <windows.h>

#include <string>
#include <vector>

#include "xaml/tree/tree.h"

namespace tests {

// The entries of a menu or submenu (its ItemsControl.Items) in order.
std::vector<xaml::ElementPtr> menu_entries(const xaml::ElementPtr& menu);
// Their headers as given, "<separator>" for a Separator.
std::vector<std::string> menu_headers(const std::vector<xaml::ElementPtr>& entries);
// Expects every entry shown inside `window` (screen pixels), below the one
// before it; a text row at least 16 pixels tall, with an AccessText or
// TextBlock that shows its header drawn in it.
void expect_entries_shown(const std::vector<xaml::ElementPtr>& entries, const RECT& window);

}  // namespace tests
