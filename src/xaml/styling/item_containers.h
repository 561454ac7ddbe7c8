#pragma once
// Item containers. An items control shows its items (ItemsSource, else
// Items) in an items host panel, one container element per item: an item
// that is a suitable element is its own container, any other gets a
// generated container of the control's container type (ListBoxItem,
// TabItem, MenuItem ...) with the item as content and data context.
// Containers are reused while their items stay equal, so a refresh keeps
// the existing container elements with all their values; only what the
// control's ItemTemplate, ItemContainerStyle and DisplayMemberPath gave a
// reused container follows a change of those. The host comes
// from the presenters of the control's template (templates.h) or sits
// directly in the control; containers are regenerated when the items, the
// item template or the container style change, and when a watched
// collection reports a change. A combo box whose items are all shown in
// generated containers inside its closed drop-down builds none until they
// are asked for (`build_deferred_containers`: its drop-down opens, the keys
// or a caller want them); from then on it keeps them like any other items
// control. Everything here belongs to the UI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "xaml/styling/style.h"
#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"

namespace xaml {

// The subscription of an items control to the collection it shows; it
// ends when the record goes (the control's items source changed, or the
// control was torn down).
class ItemsSourceWatch {
public:
    ItemsSourceWatch(std::shared_ptr<CollectionSource> source, std::uint64_t token)
        : source_(std::move(source)), token_(token) {}
    ~ItemsSourceWatch() { source_->unsubscribe(token_); }
    ItemsSourceWatch(const ItemsSourceWatch&) = delete;
    ItemsSourceWatch& operator=(const ItemsSourceWatch&) = delete;

    const std::shared_ptr<CollectionSource>& source() const { return source_; }

private:
    std::shared_ptr<CollectionSource> source_;
    std::uint64_t token_;
};

// One change of a collection: one item inserted at an index or removed
// from it; anything else is a reset, after which all items are read again.
struct CollectionChange {
    enum class Kind : std::uint8_t { Reset, Insert, Remove };
    Kind kind = Kind::Reset;
    std::size_t index = 0;
    Value item;  // the item inserted or removed
};

// A watched collection that says what its change was: while its callbacks
// run, the change they are told of.
class ChangeReportingCollection {
public:
    virtual ~ChangeReportingCollection() = default;
    virtual CollectionChange current_change() const = 0;
};

struct GeneratedContainer {
    Value item;
    ElementPtr container;
    bool own = false;  // the item is its own container
    // What the control gave the container, so that a reused container
    // follows later changes of the control's settings: the
    // ItemContainerStyle written at the template layer, and for a
    // generated container the ItemTemplate its content template is and the
    // DisplayMemberPath its content binds to (none: none).
    std::shared_ptr<const Style> container_style;
    std::shared_ptr<const FrameworkTemplate> item_template;
    SharedText display_path;
};

// Attachment of an items control.
struct GeneratedItems {
    BorrowCell<std::vector<GeneratedContainer>> containers;  // in item order
    BorrowCell<std::shared_ptr<ItemsSourceWatch>> source;
    BorrowCell<ElementPtr> host;  // the panel whose first children are the containers
    bool deferred = false;        // containers were due but not built (none are in the host)
    bool wanted = false;          // the containers were asked for: none are deferred any more
};

}  // namespace xaml

namespace apply {

using xaml::ElementPtr;

// The full type name of the control's containers: ComboBoxItem,
// ListViewItem, ListBoxItem, TabItem, MenuItem (menus and menu items),
// else ContentPresenter.
std::string_view container_type_name(const ElementPtr& control);
// Sets HasItems at the local layer to whether the control has items,
// unless it already is that.
void update_has_items(const ElementPtr& control);
// A new items host (from ItemsPanel, else a StackPanel) as the last child
// of `parent` (the control's ItemsPresenter, or the control itself), the
// former one torn down, and the containers generated into it.
void create_items_host(const ElementPtr& control, const ElementPtr& parent);
// Brings the containers in line with the items; nothing until a host exists.
void generate_items(const ElementPtr& control);
// Builds the containers a combo box deferred, and every later generation
// builds them at once.
void build_deferred_containers(const ElementPtr& control);
// Whether the item can be its own container.
bool is_item_container(const ElementPtr& control, const xaml::Value& item);
// Gives the container the control's ItemContainerStyle at layer 4 unless
// the container has a Style of its own at the local layer; returns the
// style written (none when none was).
std::shared_ptr<const xaml::Style> apply_container_style(const ElementPtr& control, const ElementPtr& container);
// The callback a watched collection calls after each change: while the
// control lives, a change of one item inserts or removes that item's
// container alone (the others are not looked at) when the control is no
// selector, counts no alternation and holds generated containers in step
// with the collection; any other change regenerates the containers.
std::function<void()> on_items_source_changed(const ElementPtr& control);

// Work the calling thread's items controls did; tests read it.
struct ItemCounters {
    std::uint64_t items_checked = 0;  // items and former containers brought in line
};
ItemCounters& item_counters();

}  // namespace apply
