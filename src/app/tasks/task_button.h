#pragma once
// The task button: the control "Tallowin.Controls.TaskButton" that the task
// list makes for each of its entries, with the view
// "Controls/TaskButton.xaml". Its DataContext is a window item or a group
// item. It follows its window or group (style by state, the icon-only look,
// the group arrow, its rectangle for the minimise animation, the slide-in
// on a horizontal bar), and acts on its window: a click brings the window
// forward or minimises the active one (for a group it lists the windows,
// group_menu.h), a middle click and the wheel do what the settings say, a
// drag resting on it brings its window forward; its right-click menu is
// task_menu.h's.
//
// `TaskButton` is the code-behind record attached to the control's root
// element; the static members are the control's behaviour, taking the
// element. UI thread only; every callback holds the element weakly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "app/drag/drag_hover.h"
#include "app/tasks/task_items.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/tree/tree.h"

class TaskButton {
public:
    ApplicationWindowPtr window;
    std::optional<std::uint64_t> settings_token;
    std::shared_ptr<drag_drop::DragHoverState> drag_hover;
    std::shared_ptr<TaskButtonItem> group;
    xaml::ElementPtr group_menu;
    std::uint64_t state_token = 0;
    std::uint64_t rect_token = 0;
    std::uint64_t group_token = 0;
    std::int32_t state_at_press = -1;
    // For a group: the member that was active at the last left press (none:
    // no member was); unset without a press to go by. The bar itself may
    // take the activation on the press, before the click lists the windows.
    std::optional<std::weak_ptr<ApplicationWindow>> active_at_press;
    // When the group menu last closed (none yet: never closed).
    std::optional<std::uint32_t> menu_closed_tick;
    bool attached = false;
    bool menu_open = false;
    bool suppress_group_menu = false;
    // The binding found no taskbar yet (the button's Host resolves once it is
    // in its list): the slide-in waits for Loaded.
    bool slide_pending = false;
    // The button's window (a window of its group) was the active one when
    // last seen.
    bool active_seen = false;

    // The control's constructor (the type's initializer).
    static void construct(const xaml::ElementPtr& element);
    // The view's handlers by name; unknown names do nothing.
    static void run_handler(const xaml::ElementPtr& element, std::string_view handler, xaml::EventArgs& args);

    // Binds the button to its DataContext's window or group; nothing when it
    // is bound to exactly those already.
    static void update_layout(const xaml::ElementPtr& element);
    // Undoes the binding.
    static void detach(const xaml::ElementPtr& element);
    // The keyboard's activation (Enter or Space in the bar's keyboard mode):
    // the "AppButton" clicked as by the mouse, except that the window is
    // brought forward even while it is active, since the keys never took
    // the foreground from it; a group's button opens its list from the
    // keyboard (group_menu.h), which brings the bar forward.
    static void invoke_from_keyboard(const xaml::ElementPtr& element);
    // AppButton's Style: "TaskButtonActive" while a menu is open or the
    // window (a member of the group) is active, "TaskButtonFlashing" while it
    // flashes, else "TaskButton"; Null when the resource is missing.
    static void update_style(const xaml::ElementPtr& element);
    // The icon-only look for a program listed for it.
    static void update_icon_only(const xaml::ElementPtr& element);
    // Sets (or with a value of kind Unset clears) a property, by name, of a
    // named part of the view at the local layer; nothing when either is missing.
    static void set_part_property(const xaml::ElementPtr& element, std::string_view part, std::string_view property,
                                  const xaml::Value& value);
    // The button's rectangle on the screen, for the minimise animation of
    // its window; none when another bar's button answers for it.
    static std::optional<MinimizeRect> button_rect(const xaml::ElementPtr& element);
};

namespace task_controls {

// Registers the constructors of the task list, the task button and the
// thumbnail of its tooltip for their XAML types on the calling thread.
void register_types();

// A property of a control by name (found on its type or a base); none when
// the type has no such property.
std::optional<xaml::PropertyId> property_of(const xaml::ElementPtr& element, std::string_view name);

}  // namespace task_controls
