// Selection in items controls: the synchronisation of the selection
// properties, the containers and the presented content, and the events.

#include "xaml/controls/selection.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "xaml/controls/controls_internal.h"
#include "xaml/styling/item_containers.h"
#include "xaml/types/types.h"
#include "xaml/window/routed_events.h"

namespace controls {

using detail::ids;
using detail::Kind;
using detail::same_value;
using xaml::Element;
using xaml::ElementPtr;
using xaml::PropertyId;
using xaml::Value;

namespace {

// Which of the three selection properties set off a run. `none` covers a run with no such
// property, which re-derives the selection from what the selector already holds.
enum class Cause { none, index, item, value };

// Any property other than the three, even when `from_property` is set, gives `none`. The run then
// re-derives the selection as it does after the items changed.
Cause cause_of(bool from_property, PropertyId property) {
    if (!from_property) return Cause::none;
    if (property == ids().selector_selected_index) return Cause::index;
    if (property == ids().selector_selected_item) return Cause::item;
    if (property == ids().selector_selected_value) return Cause::value;
    return Cause::none;
}

// A linear search using `same_value`. When an item appears more than once, the first match wins,
// so a selection that follows its item lands on the earliest copy.
std::optional<std::size_t> find_item(const xaml::ValueList& items, const Value& wanted) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (same_value(items[i], wanted)) return i;
    return std::nullopt;
}

// The first item whose value for SelectedValue is the selector's SelectedValue.
std::optional<std::size_t> find_by_value(const ElementPtr& selector, const xaml::ValueList& items) {
    const Value wanted = Element::get_value(selector, ids().selector_selected_value);
    // An Unset or Null SelectedValue matches nothing. An item whose value is Null is therefore
    // never found by value.
    if (wanted.is_unset() || wanted.is_null()) return std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (same_value(Selector::item_value(selector, items[i]), wanted)) return i;
    return std::nullopt;
}

std::optional<std::size_t> in_range(std::int64_t index, std::size_t count) {
    // The negative test comes first, so the unsigned cast only ever sees non-negative indexes. For
    // example, index 5 with 3 items gives nothing, and index 2 gives 2.
    if (index < 0 || static_cast<std::uint64_t>(index) >= count) return std::nullopt;
    return static_cast<std::size_t>(index);
}

// The index the run selects, by its cause; keeps the pending index.
std::optional<std::size_t> choose(const ElementPtr& selector, SelectorState& state, Cause cause,
                                  const xaml::ValueList& items, std::optional<std::size_t> previous_index) {
    const std::size_t n = items.size();
    const auto selected_index = [&] {
        return Selector::index_of(Element::get_value(selector, ids().selector_selected_index));
    };
    std::optional<std::size_t> chosen;
    switch (cause) {
    case Cause::index: {
        const std::int64_t i = selected_index();
        chosen = in_range(i, n);
        state.pending = !chosen && i >= 0;
        if (state.pending) state.pending_index = i;
        return chosen;
    }
    case Cause::item: {
        const Value wanted = Element::get_value(selector, ids().selector_selected_item);
        // An Unset or Null SelectedItem selects nothing, without searching the items.
        if (!wanted.is_unset() && !wanted.is_null()) chosen = find_item(items, wanted);
        break;
    }
    case Cause::value: chosen = find_by_value(selector, items); break;
    // The order of preference: the previous item found again in the new items, then a pending
    // index now in range, then SelectedIndex, then SelectedValue.
    case Cause::none:
        chosen = previous_index;
        if (!chosen && state.pending) chosen = in_range(state.pending_index, n);
        if (!chosen) chosen = in_range(selected_index(), n);
        if (!chosen) chosen = find_by_value(selector, items);
        break;
    }
    // Any selection found cancels a pending index. A run that finds nothing leaves the pending
    // index waiting for more items.
    if (chosen) state.pending = false;
    return chosen;
}

// Writes the value as a user change would, unless the property holds it.
void write_if_different(const ElementPtr& element, PropertyId property, Value target) {
    if (same_value(Element::get_value(element, property), target)) return;
    Element::set_current_value(element, property, std::move(target));
}

void store_local(const ElementPtr& element, PropertyId property, const Value& value) {
    // Unset clears the local layer rather than storing Unset there, so any lower layer shows
    // through again.
    if (value.is_unset())
        Element::clear_value(element, property, xaml::layer::local);
    else
        Element::set_value(element, property, xaml::layer::local, value);
}

// The container's ContentTemplate when it holds a template, else the fallback.
Value template_of(const ElementPtr& container, const Value& fallback) {
    Value own = Element::get_value(container, ids().content_control_content_template);
    // A container's own ContentTemplate wins only when it holds a template; any other value of the
    // property falls back.
    return own.is(xaml::ValueKind::FrameworkTemplate) ? own : fallback;
}

void raise_selection_changed(const ElementPtr& selector, const SelectionChange& change) {
    // The payload holds at most one removed and one added item. A missing side of the change
    // leaves that list empty.
    auto items = std::make_shared<SelectionChangedItems>();
    if (change.removed) items->removed.push_back(*change.removed);
    if (change.added) items->added.push_back(*change.added);
    xaml::EventArgs args;
    args.name = xaml::make_text("SelectionChanged");
    args.source = selector;
    args.payload = Value::from_object(std::move(items));
    host::bubble(args);
}

// Raises the queued events in order, unless an outer raising of the
// selector is under way and will.
void raise_queued(const ElementPtr& selector, const std::shared_ptr<SelectorState>& state) {
    // `std::exchange` marks raising and returns the earlier flag. A run started from inside a
    // handler only queues its change; the loop below, already running, delivers it after the
    // current handler returns.
    if (std::exchange(state->raising, true)) return;
    while (!state->queued.empty()) {
        // The change is taken off the queue before it is raised. Changes that a handler queues
        // meanwhile are then appended behind it and kept in order.
        const SelectionChange change = std::move(state->queued.front());
        state->queued.pop_front();
        raise_selection_changed(selector, change);
    }
    // The flag is cleared only after the queue is empty, so a later run raises its own events
    // again.
    state->raising = false;
}

}  // namespace

std::int64_t Selector::index_of(const Value& value) {
    if (value.is(xaml::ValueKind::Int32)) return *value.as_int();
    if (!value.is(xaml::ValueKind::Double)) return -1;
    const double d = *value.as_double();
    // NaN counts as index 0. Other doubles are truncated toward zero, so 2.9 gives 2 and -2.9
    // gives -2.
    if (std::isnan(d)) return 0;
    // 2^63 is exactly representable as a double. Any value at or beyond ±2^63 saturates here,
    // because converting it to int64 would be undefined. For example, 1e20 gives the int64
    // maximum.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (d >= limit) return std::numeric_limits<std::int64_t>::max();
    if (d <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(d));
}

Value Selector::item_value(const ElementPtr& selector, const Value& item) {
    const std::string* path = Element::get_value(selector, ids().selector_selected_value_path).as_string();
    // A missing or empty SelectedValuePath makes the item its own value.
    if (!path || path->empty()) return item;
    const ElementPtr element = item.as_element();
    if (!element) return Value::null();
    const auto member = types::find_member(element->type_id(), *path);
    // A path that names no property of the element's type gives a default Value, which is Unset,
    // unlike the Null given for a non-element item.
    if (!member || !member->is_property()) return Value();
    return Element::get_value(element, member->property);
}

void Selector::update_selected_content(const ElementPtr& selector, const ElementPtr& container,
                                       const std::optional<Value>& item) {
    if (detail::is(selector, Kind::ComboBox)) {
        const Value item_template = Element::get_value(selector, ids().items_control_item_template);
        Value box = Value::null(), box_template = item_template;
        // When the item is itself its container, the box shows that container's Content with the
        // container's own template, not the container element.
        if (container && item && item->as_element() == container) {
            box = Element::get_value(container, ids().content_control_content);
            box_template = template_of(container, item_template);
        } else if (item) {
            box = *item;
        }
        store_local(selector, ids().combo_box_selection_box_item, box);
        store_local(selector, ids().combo_box_selection_box_item_template, box_template);
    } else if (detail::is(selector, Kind::TabControl)) {
        const Value content_template = Element::get_value(selector, ids().tab_control_content_template);
        Value content = Value::null(), shown_template = content_template;
        // A TabControl always presents the container's Content, whatever the item. Without a
        // container, SelectedContent becomes Null and its template falls back to ContentTemplate.
        if (container) {
            content = Element::get_value(container, ids().content_control_content);
            shown_template = template_of(container, content_template);
        }
        store_local(selector, ids().tab_control_selected_content, content);
        store_local(selector, ids().tab_control_selected_content_template, shown_template);
    }
}

void Selector::select_index(const ElementPtr& selector, std::int64_t index) {
    // SelectedIndex is written first, so the run below finds the new index when it reads the
    // property as its cause.
    Element::set_current_value(selector, ids().selector_selected_index, Value::int32(index));
    update_selection(selector, true, ids().selector_selected_index);
}

void update_selection(const ElementPtr& selector, bool from_property, PropertyId property) {
    const auto state = Element::attachment_or_default<SelectorState>(selector);
    // The property writes below notify back into this routine, and the containers' IsSelected
    // writes notify `container_selection_changed`. Both see `busy` and return, so only the outer
    // run decides the selection.
    if (state->busy) return;
    state->busy = true;
    const xaml::ValueList items = Element::items(selector);
    // The previous selection is copied because `state->previous` is overwritten further down,
    // while the event still needs the old item.
    const std::optional<Value> previous = state->previous;
    // The previous item is searched for again in the current items, so the selection follows its
    // item when items move. It becomes nothing when the item was removed.
    const std::optional<std::size_t> previous_index = previous ? find_item(items, *previous) : std::nullopt;
    const Cause cause = cause_of(from_property, property);

    std::optional<std::size_t> selected = choose(selector, *state, cause, items, previous_index);
    // A TabControl with items falls back to its first item whenever nothing else was chosen.
    if (!selected && !items.empty() && detail::is(selector, Kind::TabControl)) selected = 0;
    // When nothing is selected now or before, only the presented content is reset. No property is
    // written, no event is raised, and a pending index stays pending.
    if (!selected && !previous) {
        Selector::update_selected_content(selector, nullptr, std::nullopt);
        state->busy = false;
        return;
    }

    const std::optional<Value> now = selected ? std::optional<Value>(items[*selected]) : std::nullopt;
    // This is only reached when at least one side is present, so a change from nothing to an item,
    // or from an item to nothing, always counts.
    const bool changed = !previous || !now || !same_value(*previous, *now);

    const Value index = Value::int32(selected ? static_cast<std::int64_t>(*selected) : -1);
    // SelectedIndex becomes -1 when nothing is selected. A pending index set by the user is not
    // overwritten with -1, so it keeps waiting for its items.
    if (!same_value(Element::get_value(selector, ids().selector_selected_index), index) &&
        !(cause == Cause::index && state->pending))
        Element::set_current_value(selector, ids().selector_selected_index, index);
    write_if_different(selector, ids().selector_selected_item, now.value_or(Value::null()));
    // A SelectedValue that matched no item is left as requested, not replaced by Null.
    if (!(cause == Cause::value && !now))
        write_if_different(selector, ids().selector_selected_value,
                           now ? Selector::item_value(selector, *now) : Value::null());
    state->previous = now ? std::optional<Value>(tree::keep_value(selector, *now)) : std::nullopt;

    // Only containers already built are visited. A combo box that deferred its containers gets no
    // IsSelected writes, and `shown` below stays null.
    const xaml::ElementList containers = ItemsControl::built_containers(selector);
    for (std::size_t k = 0; k < containers.size(); ++k) {
        const ElementPtr& container = containers[k];
        PropertyId is_selected;
        // Only TabItem and ListBoxItem containers carry IsSelected. Position k is taken as the
        // item index, relying on the containers being in item order.
        if (detail::is(container, Kind::TabItem))
            is_selected = ids().tab_item_is_selected;
        else if (detail::is(container, Kind::ListBoxItem))
            is_selected = ids().list_box_item_is_selected;
        else
            continue;
        const bool should = selected && k == *selected;
        // The value is written only when it differs, which keeps needless change notifications
        // away.
        if (Element::get_value(container, is_selected).is_true() != should)
            Element::set_current_value(container, is_selected, Value::boolean(should));
    }
    // For example, with item 3 selected but only 2 built containers, no container is shown and the
    // item alone is presented.
    const ElementPtr shown = selected && *selected < containers.size() ? containers[*selected] : nullptr;
    Selector::update_selected_content(selector, shown, now);
    // `busy` is cleared before any event is raised, so a handler may start a new run.
    state->busy = false;
    if (!changed) return;
    // The change is queued rather than raised directly, so an outer raising already under way
    // delivers it in order.
    state->queued.push_back({previous, now});
    raise_queued(selector, state);
}

xaml::ElementList ItemsControl::item_containers(const ElementPtr& items_control) {
    // Deferred containers are built first, so every item has its container. `built_containers`
    // alone would miss a combo box's deferred ones.
    apply::build_deferred_containers(items_control);
    return built_containers(items_control);
}

xaml::ElementList ItemsControl::built_containers(const ElementPtr& items_control) {
    xaml::ElementList out;
    const auto generated = Element::attachment<xaml::GeneratedItems>(items_control);
    // An items control with no generated containers yields an empty list.
    if (!generated) return out;
    for (const xaml::GeneratedContainer& entry : generated->containers.get("an items control's containers"))
        out.push_back(entry.container);
    return out;
}

std::optional<std::size_t> ItemsControl::focused_container_index(const ElementPtr& items_control) {
    const xaml::ElementList containers = built_containers(items_control);
    // Only the first focused container is reported. Nothing is returned when no built container
    // has the keyboard focus.
    for (std::size_t k = 0; k < containers.size(); ++k)
        if (Element::get_value(containers[k], ids().ui_element_is_keyboard_focused).is_true()) return k;
    return std::nullopt;
}

void container_selection_changed(const ElementPtr& container, PropertyId property) {
    const ElementPtr owner = Element::items_owner(container);
    // Only a container owned by a Selector changes a selection. Containers in any other items
    // control are ignored.
    if (!owner || !detail::is(owner, Kind::Selector)) return;
    // While the owner's own run is writing IsSelected, the change is its own doing and must not
    // feed back.
    if (const auto state = Element::attachment<SelectorState>(owner); state && state->busy) return;
    const xaml::ElementList containers = ItemsControl::built_containers(owner);
    std::optional<std::int64_t> k;
    for (std::size_t i = 0; i < containers.size(); ++i)
        if (containers[i] == container) {
            k = static_cast<std::int64_t>(i);
            break;
        }
    // A container that is not among the built containers changes nothing.
    if (!k) return;
    const std::int64_t current = Selector::index_of(Element::get_value(owner, ids().selector_selected_index));
    const bool selected = Element::get_value(container, property).is_true();
    // Selecting a container that is not the current one selects it. Deselecting the current one
    // clears the selection to -1. Selecting the current one, or deselecting another, does nothing.
    if (selected && *k != current)
        Selector::select_index(owner, *k);
    else if (!selected && *k == current)
        Selector::select_index(owner, -1);
}

}  // namespace controls
