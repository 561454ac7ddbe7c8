// Finding the taskbar of a task control.

#include "app/tasks/task_host.h"

#include "settings/store.h"

#include "app/core/window_manager.h"
#include "app/taskbar/later_controls.h"
#include "app/taskbar/taskbar.h"
#include "base/per_thread.h"
#include "xaml/types/types.h"

namespace task_host {

namespace {

// Holds the calling thread's replacement finder; while it is empty, `find` falls back to the
// taskbar lookup.
struct FinderRecord {
    Finder finder;
};

// Each thread gets its own record, so a finder set on one thread never changes lookups made on
// another.
FinderRecord& finder_record() {
    static tlx::PerThread<FinderRecord> records;
    return records.get_or_leaked();
}

// A taskbar, as its task controls see it.
class TaskbarHost final : public TaskHost {
public:
    // The taskbar is held weakly so that a host kept by a control does not keep a closed bar
    // alive; every answer locks it and gives an empty or default value once it is gone.
    explicit TaskbarHost(std::weak_ptr<taskbar::Taskbar> bar) : bar_(std::move(bar)) {}

    bool alive() const override {
        const auto bar = bar_.lock();
        return bar && !bar->closed();
    }
    screens::Screen screen() const override {
        const auto bar = bar_.lock();
        return bar ? bar->screen() : screens::Screen{};
    }
    zq_settings::AppBarEdge edge() const override {
        const auto bar = bar_.lock();
        // Without an app bar object the edge comes from the settings store rather than from the
        // bar.
        return bar && bar->appbar() ? bar->appbar()->edge() : zq_settings::read_edge();
    }
    xaml::ElementPtr root() const override {
        const auto bar = bar_.lock();
        return bar ? bar->root() : nullptr;
    }
    std::shared_ptr<AppServices> services() const override {
        const auto bar = bar_.lock();
        return bar ? bar->services() : nullptr;
    }
    std::optional<bool> has_screen(HMONITOR monitor) const override {
        const auto bar = bar_.lock();
        const std::shared_ptr<WindowManager> manager = bar ? bar->manager() : nullptr;
        // A missing bar and a bar whose window manager is gone both answer none, not false.
        if (!manager) return std::nullopt;
        return manager->has_screen(monitor);
    }
    bool on_current_desktop(HWND window) const override { return taskbar::later::on_current_desktop(window); }

private:
    std::weak_ptr<taskbar::Taskbar> bar_;
};

std::shared_ptr<TaskHost> taskbar_of(const xaml::ElementPtr& element) {
    const std::shared_ptr<taskbar::Taskbar> bar = taskbar::taskbar_host(element);
    if (!bar) return nullptr;
    // Each lookup makes a new host object; nothing is cached, so a later lookup follows a changed
    // "Host" value.
    return std::make_shared<TaskbarHost>(bar);
}

}  // namespace

std::shared_ptr<TaskHost> find(const xaml::ElementPtr& element) {
    if (!element) return nullptr;
    const Finder& finder = finder_record().finder;
    // A finder set for this thread takes the place of the taskbar lookup entirely, including for
    // elements that have a taskbar.
    return finder ? finder(element) : taskbar_of(element);
}

void set_finder_for_thread(Finder finder) { finder_record().finder = std::move(finder); }

xaml::ElementPtr host_element(const xaml::ElementPtr& element) {
    if (!element) return nullptr;
    const std::optional<xaml::Member> member = types::find_member(element->type_id(), "Host");
    // A "Host" member that is not a property (for example an event) counts as no host.
    if (!member || !member->is_property()) return nullptr;
    return xaml::Element::get_value(element, member->property).as_element();
}

}  // namespace task_host
