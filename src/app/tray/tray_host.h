#pragma once
// What the notification area's controls need of the taskbar that shows
// them. The taskbar installs the finder when it comes; until then (and in
// the tests' own windows) a control finds no bar, or the one a test gives.

#include <functional>
#include <memory>

#include "xaml/tree/tree.h"

namespace tray_host {

class Host {
public:
    virtual ~Host() = default;
    // Whether the bar lies on the primary screen: only there are balloons
    // shown and the icons' published rectangles taken.
    virtual bool on_primary_screen() const = 0;
    // The bar's rectangle and edge into the tray service, so that programs
    // that ask where the tray is find this bar.
    virtual void sync_tray_window_rect() = 0;
    // A menu of the bar opened or closed: the bar's open-popups count and
    // its auto-hide follow.
    virtual void popup_opened() = 0;
    virtual void popup_closed() = 0;
    // "Customize Notifications…": the properties window, then the
    // notification properties window over it.
    virtual void open_notification_properties() = 0;
};

using Finder = std::function<std::shared_ptr<Host>(const xaml::ElementPtr& element)>;

// Replaces the calling thread's finder (null: no element has a bar).
void set_finder(Finder finder);
// The bar that shows the element; null when there is none.
std::shared_ptr<Host> host_of(const xaml::ElementPtr& element);

}  // namespace tray_host
