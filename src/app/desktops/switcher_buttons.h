#pragma once
// The desktop switcher: one small button per virtual desktop in a bar's
// "DesktopSwitcherPanel", numbered, the current desktop's in the active
// task-button style, with a tooltip that counts the desktop's windows. A
// click switches to the button's desktop; the wheel over any button steps
// through the desktops and wraps around.

#include <memory>
#include <string>
#include <string_view>

#include "xaml/tree/tree.h"

namespace virtual_desktops {

class VirtualDesktops;

// The markup of one button, parsed once per UI thread.
inline constexpr std::string_view switcher_button_markup =
    R"(<Button xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" Click="DesktopButton_OnClick" )"
    R"(MouseWheel="DesktopButton_OnMouseWheel" Padding="0"><TextBlock Style="{DynamicResource TaskLabel}" )"
    R"(HorizontalAlignment="Center" VerticalAlignment="Center" Margin="0"/></Button>)";

inline constexpr std::string_view default_desktop_tip = "Desktop {0} ({1} windows)";

// Fills or refreshes the panel: shown only while the feature is on; one
// button per desktop (rebuilt only when the number changes), each restyled,
// sized, numbered and given its tooltip. Nothing happens once either link
// is gone.
void build_desktop_buttons(const std::weak_ptr<VirtualDesktops>& desktops, const xaml::ElementWeak& panel);

// Sets a bar's panel up: its buttons are built now and again after every
// change of the desktops and of `Language`, `Theme`, `EnableVirtualDesktops`
// and `VirtualDesktopCount` (until the panel is disconnected), and its
// context menu gathers every window on the current desktop.
void attach_desktop_switcher(const xaml::ElementPtr& panel, const std::shared_ptr<VirtualDesktops>& desktops);

inline constexpr std::string_view default_gather_text = "_Show All Windows on This Desktop";

// The buttons' two handlers by name; other names do nothing.
void run_button_handler(const std::shared_ptr<VirtualDesktops>& desktops, std::string_view handler,
                        const xaml::ElementPtr& button, xaml::EventArgs& args);

// The desktop index a button's Tag names: a number (Int32 or Double); a
// negative, non-numeric or missing Tag is 0, one beyond the range the
// largest index.
std::size_t tag_index(const xaml::Value& tag);

}  // namespace virtual_desktops
