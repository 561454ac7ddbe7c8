#pragma once
// The combo-box and menu-click scenarios ("TALLOWIN_TEST_COMBO",
// "TALLOWIN_TEST_MENUCLICK"): a click on the properties window's language
// list and on its second entry, and a right click on the bar with a click
// on its menu's Lock item, each with the settings before and after and
// whether a popup stayed open, in "<name>-combo.txt" and
// "<name>-menuclick.txt". The entry points (`scenario_combo`,
// `scenario_menuclick` in scenarios.h) check the data-folder guard and find
// the windows; the runs below are what they start, for tests to drive with
// their own timers.

#include <optional>
#include <string>
#include <string_view>

#include "xaml/tree/tree.h"

namespace host {
class HostWindow;
using HostWindowPtr = xaml::Rc<HostWindow>;
}  // namespace host

namespace group_test {

// How the menu-click scenario gives its input: posted window messages, or
// real input ("real"), or real input with the system's screen snip over
// the open menu instead of the click ("snip").
enum class MenuClickInput { posted, real, snip };
// The value of "TALLOWIN_TEST_MENUCLICK": exactly "real" or "snip", else
// posted messages.
MenuClickInput menu_click_input(const std::optional<std::wstring>& value);

// The combo-box run over the properties window's root: real clicks when
// `real_input`, else the same clicks posted to the windows. Puts the
// `Language` setting back when it ends.
void run_combo(const std::string& name, const xaml::ElementPtr& properties_root, bool real_input);

// The menu-click run over the bar's window. Puts the `LockTaskbar` setting
// back when it ends.
void run_menu_click(const std::string& name, const host::HostWindowPtr& bar_window, MenuClickInput input);

}  // namespace group_test
