#pragma once
// What the task list and its buttons need of the taskbar that shows them:
// its screen, its edge, its root element (whose "Rows" the sizing reads),
// the services of the run, the window manager's screens and the virtual
// desktop a window is on. A control finds it through its "Host" property,
// which holds the taskbar's root element (`find_task_host`).
//
// The taskbar answers through `taskbar::taskbar_host`; tests of the
// controls in a window of their own put a finder of their own in its place
// for their thread.

#include <functional>
#include <memory>
#include <optional>

#include "settings/record.h"
#include "shell/runtime/screens.h"
#include "xaml/tree/tree.h"

struct AppServices;
typedef struct HWND__* HWND;
typedef struct HMONITOR__* HMONITOR;

class TaskHost {
public:
    virtual ~TaskHost() = default;
    // False once the taskbar is gone or closed; the other answers are then
    // empty.
    virtual bool alive() const = 0;
    virtual screens::Screen screen() const = 0;
    virtual zq_settings::AppBarEdge edge() const = 0;
    virtual xaml::ElementPtr root() const = 0;
    virtual std::shared_ptr<AppServices> services() const = 0;
    // Whether the window manager has a taskbar on the monitor; none when the
    // window manager is gone.
    virtual std::optional<bool> has_screen(HMONITOR monitor) const = 0;
    // Whether the window is shown on the current virtual desktop (always
    // while the program's virtual desktops are off).
    virtual bool on_current_desktop(HWND window) const = 0;
};

namespace task_host {

// The taskbar whose root element the element's "Host" property holds;
// none without one.
std::shared_ptr<TaskHost> find(const xaml::ElementPtr& element);

using Finder = std::function<std::shared_ptr<TaskHost>(const xaml::ElementPtr& element)>;
// Replaces the calling thread's finder; an empty one restores the taskbar's.
void set_finder_for_thread(Finder finder);

// The element held by the element's own property "Host"; none when the
// type has no such property or it holds no element.
xaml::ElementPtr host_element(const xaml::ElementPtr& element);

}  // namespace task_host
