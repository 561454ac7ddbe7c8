#pragma once
// Selection in items controls. A Selector (ComboBox, ListBox, ListView,
// TabControl) keeps at most one selected item, shown three ways
// (SelectedIndex, SelectedItem, SelectedValue through SelectedValuePath),
// by the IsSelected state of its item containers and by what a combo box
// or tab control presents. `update_selection` is the one routine that
// makes all of them agree and raises the bubbling "SelectionChanged"; it
// runs after one of the three properties changed, after the containers
// were generated anew, and from `Selector::select_index`.
//
// The selection follows its item when the items change (the previous item
// is found again), and a SelectedIndex set before its items exist (say
// through a binding) waits as pending until enough items arrive. A run
// that starts while one is under way returns at once. A run set off by a
// "SelectionChanged" handler (which removed the selected item, say) raises
// its own event only after that handler returned, so handlers never nest
// however many runs they set off.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "xaml/tree/tree.h"

namespace controls {

// One "SelectionChanged" to raise: the item that left the selection and
// the one that came in.
struct SelectionChange {
    std::optional<xaml::Value> removed;
    std::optional<xaml::Value> added;
};

// Attachment of a selector.
struct SelectorState {
    std::optional<xaml::Value> previous;  // the item the last run selected, kept as the store keeps values
    bool pending = false;                 // a SelectedIndex beyond the items waits for them
    std::int64_t pending_index = 0;
    bool busy = false;  // a run is under way
    // A "SelectionChanged" is being raised: runs its handlers set off queue
    // their events, which the outermost raising delivers in order.
    bool raising = false;
    std::deque<SelectionChange> queued;
};

// The payload of "SelectionChanged": zero or one item each.
struct SelectionChangedItems {
    xaml::ValueList removed;
    xaml::ValueList added;
};

// Synchronises the selection, with the property that changed (SelectedIndex,
// SelectedItem or SelectedValue) as the cause when `from_property` is set;
// any other property, or none, re-derives it after the items changed.
void update_selection(const xaml::ElementPtr& selector, bool from_property, xaml::PropertyId property);

struct Selector {
    // An index as SelectedIndex gives it: an Int32 as it is; a Double
    // truncated toward zero, saturated, NaN giving 0; anything else -1.
    static std::int64_t index_of(const xaml::Value& value);
    // The value of an item for SelectedValue: the item itself without a
    // SelectedValuePath; with one, the effective value of the property of
    // that name on an element item (Unset when there is no such property),
    // Null for any other item.
    static xaml::Value item_value(const xaml::ElementPtr& selector, const xaml::Value& item);
    // What a ComboBox (SelectionBoxItem and its template) or a TabControl
    // (SelectedContent and its template) shows for the selected container
    // and item; nothing for other selectors.
    static void update_selected_content(const xaml::ElementPtr& selector, const xaml::ElementPtr& container,
                                        const std::optional<xaml::Value>& item);
    // Selects the index as a user would (a two-way binding of SelectedIndex
    // carries it) and synchronises the selection with SelectedIndex as the
    // cause.
    static void select_index(const xaml::ElementPtr& selector, std::int64_t index);
};

struct ItemsControl {
    // The containers, in item order; a combo box builds those it deferred.
    static xaml::ElementList item_containers(const xaml::ElementPtr& items_control);
    // The containers built so far, in item order (none of a combo box that
    // deferred them), building nothing.
    static xaml::ElementList built_containers(const xaml::ElementPtr& items_control);
    // The position of the first container that has the keyboard focus.
    static std::optional<std::size_t> focused_container_index(const xaml::ElementPtr& items_control);
};

// The reaction to a change of a container's IsSelected (ListBoxItem or
// TabItem): the container's owner selects it, or drops the selection when
// it was the selected one; nothing while the owner itself updates.
void container_selection_changed(const xaml::ElementPtr& container, xaml::PropertyId property);

}  // namespace controls
