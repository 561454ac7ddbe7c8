// Finding the taskbar of a task control.

#include "app/tasks/task_host.h"

#include "base/per_thread.h"
#include "xaml/types/types.h"

namespace task_host {

namespace {

struct FinderRecord {
    Finder finder;
};

FinderRecord& finder_record() {
    static tlx::PerThread<FinderRecord> records;
    return records.get_or_leaked();
}

// The taskbar's own answer comes with the taskbar.
std::shared_ptr<TaskHost> taskbar_of(const xaml::ElementPtr&) { return nullptr; }

}  // namespace

std::shared_ptr<TaskHost> find(const xaml::ElementPtr& element) {
    if (!element) return nullptr;
    const Finder& finder = finder_record().finder;
    return finder ? finder(element) : taskbar_of(element);
}

void set_finder_for_thread(Finder finder) { finder_record().finder = std::move(finder); }

xaml::ElementPtr host_element(const xaml::ElementPtr& element) {
    if (!element) return nullptr;
    const std::optional<xaml::Member> member = types::find_member(element->type_id(), "Host");
    if (!member || !member->is_property()) return nullptr;
    return xaml::Element::get_value(element, member->property).as_element();
}

}  // namespace task_host
