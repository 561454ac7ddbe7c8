#pragma once
// "Customize notifications": the window of class
// "Tallowin_NotificationPropertiesWindow" (view
// "NotificationPropertiesWindow.xaml") that lists every tray icon its owner
// does not hide, with its behaviour and whether it is drawn inverted. The
// choices go to `NotifyIconBehaviors` and `InvertNotifyIcons`; a change of
// either (from here or elsewhere) rebuilds the rows once per burst.
//
// UI thread only; at most one per thread: opening it again brings the open
// one forward.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "settings/record.h"
#include "xaml/tree/tree.h"
#include "xaml/window/top_level_window.h"

typedef struct HWND__* HWND;
class NotificationArea;
class NotifyIconItems;

namespace notification_properties {

class NotificationPropertiesWindow {
public:
    host::TopLevelWindowPtr window;
    xaml::ElementPtr root;
    std::shared_ptr<NotifyIconItems> items;
    std::optional<std::uint64_t> settings_token;
    bool refresh_pending = false;
};

// Where the window opens: 10 units right of and below the corner of the
// window it opens over, or centred on the screen of a bar.
struct Placement {
    HWND over = nullptr;
    HWND bar = nullptr;
};

// Opens the window over the area's icons, or brings the open one to the
// foreground. False when it could not be made (logged).
bool open(const std::shared_ptr<NotificationArea>& area, const Placement& placement);
// The thread's open window; null when none is open.
std::shared_ptr<NotificationPropertiesWindow> current();

// The last step of the properties window's snapshot run: posts the capture
// of the open window as "<name>-notify.png" and "<name>-notify.txt"; when
// the posted work runs with no window open, nothing is written. `hold` is
// kept until that posted work has run.
void post_snapshot(const std::string& name, std::shared_ptr<const void> hold = nullptr);

// The code-behind of the view, by handler name; the names the view does
// not use, "Window_Closing" among them, do nothing.
void run_handler(const xaml::ElementPtr& root, std::string_view handler, const xaml::ElementPtr& sender,
                 xaml::EventArgs& args);

// The key list after ticking (add at the end unless present) or unticking
// (every equal entry removed) the key; exact, case-sensitive comparison.
std::vector<std::string> toggled_keys(std::vector<std::string> keys, const std::string& key, bool present);
// A combo box item's Tag as a behaviour: an Int32 or a Double (saturated,
// NaN as 0) from 0 to 3; none for anything else.
std::optional<zq_settings::NotifyIconBehavior> behavior_of_tag(const xaml::Value& tag);

}  // namespace notification_properties
