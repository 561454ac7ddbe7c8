// The update of a task list's entries: filtering, group keys, the choice of
// the programs shown as groups, and the publication of a changed sequence of
// buttons. Also the icon size of the tasks service.

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "app/tasks/task_items.h"
#include "base/logging.h"
#include "settings/store.h"
#include "xaml/styling/resources.h"
#include "xaml/types/lexical.h"
#include "xaml/types/unicode_lower.h"

namespace shell_bridge {

namespace {

struct Candidate {
    std::string key;
    std::size_t count = 0;
    std::size_t icon_only = 0;    // how many of its windows show only their icon
    bool group_icon_only = false;  // whether its group button would
};

std::int64_t update_handle_number(const void* handle) {
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(handle));
}

// Step 6 for "when full": the largest programs are grouped until the buttons
// fit. The room gives the number that fits for the icon-only buttons there
// would be, so the choice depends on the windows alone and the layout that
// follows it finds the same room again.
std::set<std::string, std::less<>> choose_when_full(std::vector<Candidate> candidates,
                                                    const std::vector<bool>& icon_only, const ButtonRoom& room) {
    std::set<std::string, std::less<>> grouped;
    if (!room.limited()) return grouped;
    std::uint64_t buttons = icon_only.size();
    std::uint64_t icon_buttons = static_cast<std::uint64_t>(std::count(icon_only.begin(), icon_only.end(), true));
    while (buttons > room.capacity(icon_buttons) && !candidates.empty()) {
        auto largest = candidates.begin();
        for (auto it = candidates.begin(); it != candidates.end(); ++it)
            if (it->count > largest->count) largest = it;
        grouped.insert(largest->key);
        buttons = buttons - largest->count + 1;
        icon_buttons = icon_buttons - largest->icon_only + (largest->group_icon_only ? 1 : 0);
        candidates.erase(largest);
    }
    return grouped;
}

// "TaskList: 3 buttons: window 0x1a2, group of 2, window 0x3c4".
void log_buttons(const std::vector<TaskListEntry>& entries) {
    std::string text = fmt::format("TaskList: {} button{}:", entries.size(), entries.size() == 1 ? "" : "s");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        text += i == 0 ? " " : ", ";
        if (entries[i].is_group())
            text += fmt::format("group of {}", entries[i].group->windows().size());
        else
            text += fmt::format("window {:#x}", static_cast<std::uint64_t>(update_handle_number(entries[i].window->handle())));
    }
    logging::log(logging::debug, text);
}

}  // namespace

void update_once(TaskListItems& list);

std::optional<std::string> group_key_from(bool frame_host, std::string_view app_id, std::string_view process_path) {
    if (frame_host) return key_from_text(app_id);
    const std::string_view id = xaml::lex::trim(app_id);
    if (!id.empty()) return "appid:" + unicode::to_lower(id);
    return key_from_text(process_path);
}

std::optional<std::string> group_key(ApplicationWindow& window) {
    const bool frame_host = window.is_frame_host();
    return group_key_from(frame_host, window.app_user_model_id(), frame_host ? std::string() : window.process_path());
}

void update_task_items(TaskListItems& list) {
    // A change announced while the list updates (the service announces the
    // first evaluation of a window's task state, which the filter asks for;
    // a subscriber may change the windows) updates it again afterwards,
    // never inside the update that is running.
    if (list.updating_) {
        list.update_again_ = true;
        return;
    }
    list.updating_ = true;
    do {
        list.update_again_ = false;
        update_once(list);
    } while (list.update_again_);
    list.updating_ = false;
}

void update_once(TaskListItems& list) {
    ++list.updates_;
    // 1. Window items of windows the service no longer lists go.
    if (list.service_) {
        std::set<std::int64_t> listed;
        for (const ApplicationWindowPtr& window : list.service_->windows()) listed.insert(update_handle_number(window->handle()));
        prune_window_items(listed);
    }

    // 2., 3. The windows and their keys.
    const std::vector<ApplicationWindowPtr> windows = list.filtered_windows();
    std::vector<std::optional<std::string>> keys;
    keys.reserve(windows.size());
    for (const ApplicationWindowPtr& window : windows) keys.push_back(group_key(*window));

    // 4. The setting and the room.
    const zq_settings::TaskButtonGroupingOption grouping = zq_settings::read_task_button_grouping();

    // 5. The keys of two windows or more, in the order they first occur.
    std::vector<Candidate> candidates;
    std::vector<std::size_t> first_window;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i]) continue;
        const auto found = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const Candidate& c) { return c.key == *keys[i]; });
        if (found != candidates.end()) {
            ++found->count;
        } else {
            candidates.push_back({*keys[i], 1});
            first_window.push_back(i);
        }
    }

    // 6. The grouped keys.
    std::set<std::string, std::less<>> grouped;
    if (grouping == zq_settings::TaskButtonGroupingOption::Always) {
        for (const Candidate& candidate : candidates)
            if (candidate.count > 1) grouped.insert(candidate.key);
    } else if (grouping == zq_settings::TaskButtonGroupingOption::WhenFull && list.room_.limited()) {
        std::vector<bool> icon_only(windows.size(), false);
        if (!list.room_.icons_only)
            for (std::size_t i = 0; i < windows.size(); ++i) icon_only[i] = is_icon_only(program_key(*windows[i]));
        std::vector<Candidate> multiple;
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            if (candidates[c].count < 2) continue;
            Candidate candidate = candidates[c];
            for (std::size_t i = 0; i < windows.size(); ++i)
                if (keys[i] == candidate.key && icon_only[i]) ++candidate.icon_only;
            const std::size_t first = first_window[c];
            std::optional<std::string> first_key = program_key(*windows[first]);
            candidate.group_icon_only = icon_only[first] || (!first_key && is_icon_only(candidate.key));
            multiple.push_back(std::move(candidate));
        }
        grouped = choose_when_full(std::move(multiple), icon_only, list.room_);
    }

    // 7. The members of each grouped key.
    std::map<std::string, std::vector<ApplicationWindowPtr>, std::less<>> members;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (keys[i] && grouped.count(*keys[i])) members[*keys[i]].push_back(windows[i]);

    // 8. The new entries.
    std::vector<TaskListEntry> entries;
    std::vector<std::pair<std::shared_ptr<TaskButtonItem>, std::vector<ApplicationWindowPtr>>> placed;
    std::set<std::string, std::less<>> emitted;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (!keys[i] || !grouped.count(*keys[i])) {
            entries.push_back({windows[i], nullptr, {}});
            continue;
        }
        if (!emitted.insert(*keys[i]).second) continue;
        auto found = list.groups_.find(*keys[i]);
        if (found == list.groups_.end()) {
            std::shared_ptr<TaskButtonItem> group = TaskButtonItem::create(*keys[i]);
            xaml::Value value = xaml::Value::from_binding_source(group);
            found = list.groups_.emplace(*keys[i], std::make_pair(std::move(group), std::move(value))).first;
        }
        entries.push_back({nullptr, found->second.first, found->second.second});
        placed.emplace_back(found->second.first, std::move(members[*keys[i]]));
    }

    // 9. Groups no longer shown are retired.
    std::vector<std::shared_ptr<TaskButtonItem>> retired;
    for (auto it = list.groups_.begin(); it != list.groups_.end();) {
        if (emitted.count(it->first)) {
            ++it;
            continue;
        }
        retired.push_back(it->second.first);
        it = list.groups_.erase(it);
    }
    for (const std::shared_ptr<TaskButtonItem>& group : retired) group->detach();

    // 11 (first half). The entries and the signature.
    std::vector<std::pair<std::uint8_t, std::uint64_t>> signature;
    signature.reserve(entries.size());
    for (const TaskListEntry& entry : entries)
        signature.emplace_back(entry.is_group() ? 1 : 0, entry.is_group() ? entry.group->group_id()
                                                                          : static_cast<std::uint64_t>(update_handle_number(entry.window->handle())));
    list.entries_ = std::move(entries);
    const bool changed = signature != list.signature_;
    if (changed) list.signature_ = std::move(signature);

    // 10. The groups' members, with their changes raised. The buttons are
    // logged (at the debug level) when their sequence or a group's size
    // changed.
    bool resized = false;
    for (auto& [group, group_members] : placed) {
        resized = resized || group->windows().size() != group_members.size();
        group->set_members(std::move(group_members));
    }

    // 11. The subscribers hear of a changed sequence only.
    if (changed) {
        ++list.notifications_;
        list.subscribers_.call();
    }
    if ((changed || resized) && logging::enabled(logging::debug)) log_buttons(list.entries_);
}

void apply_icon_size(TasksService& service) {
    bool large = zq_settings::with([](const zq_settings::Settings& s) { return s.taskbar_scale > 1.0; });
    if (!large) {
        const std::optional<xaml::Value> resource = resources::find_resource("UseLargeIcons");
        large = resource && resource->is_true();
    }
    const std::uint8_t index = large ? 0 : 1;
    if (service.icon_size_index() == index) return;
    service.set_icon_size_index(index);
    if (!service.started()) return;
    for (const ApplicationWindowPtr& window : service.windows()) {
        if (!shows_in_taskbar(*window)) continue;
        window->update_title();
        window->request_icon();
    }
}

}  // namespace shell_bridge
