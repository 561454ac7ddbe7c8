#pragma once
// What the element tree's sources share: access to the element's fields,
// the rarely used fields, the per-thread state and the ids of the types and
// properties the tree itself reads.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xaml/tree/tree.h"
#include "xaml/types/keyed_hash.h"

namespace xaml {

namespace detail {

struct NameEntry {
    SharedText name;
    ElementWeak element;
};

// Names come from markup: the table's hash is keyed.
using NameScope = std::unordered_map<std::string_view, NameEntry, KeyedTextHash>;

struct TemplateSubscription {
    PropertyId property;
    ValueLayer layer;
    ElementWeak source;
    std::uint64_t token;
};

struct ElementExtras {
    std::shared_ptr<ResourceDictionary> resources;
    // Content whose logical parent this element is, in the order it got it.
    BorrowCell<std::vector<ElementWeak>> owned;
    // The element whose property store took this one as a value while it
    // was free (see `keep_in_store`); it may have let go of it since.
    ElementWeak value_owner;
    NameScope name_scope;  // keys view the entries' names
    std::shared_ptr<const Style> applied_style;
    std::shared_ptr<const FrameworkTemplate> applied_template;
    std::vector<Action> disconnect_actions;
    std::vector<TemplateSubscription> template_subscriptions;
    BorrowFlag name_scope_flag;
    BorrowFlag disconnect_flag;
    BorrowFlag template_subscriptions_flag;
};

// The calling thread's cached facts of one property.
struct PropertySlot {
    Value default_value;  // Unset until converted
    PropertyType type = PropertyType::Object;
    PropertyFlags flags;
    bool loaded = false;
    bool has_override = false;
    Value override_value;  // the default set for this thread, when has_override
};

struct ThreadState {
    std::vector<PropertySlot> properties;  // indexed by PropertyId
    std::uint64_t next_token = 1;
    std::vector<ElementWeak> roots;
    BorrowFlag roots_flag;
};

ThreadState& thread_state();
// The slot of a property with its type and flags loaded; an id the registry
// never issued is fatal.
PropertySlot& property_slot(PropertyId property);
// The calling thread's default of the property whose slot that is.
Value default_of(PropertyId property, PropertySlot& slot);
// The next subscription or handler token of the calling thread.
std::uint64_t next_token();
// Whether the element itself is marked loaded.
bool is_loaded(const ElementPtr& element);

// What a property store keeps in place of an element that it does not own:
// a weak link, and the identity of the value it was made from, so that the
// same value kept again gives the same reference.
struct ElementRef {
    ElementWeak element;
    const void* origin = nullptr;
};

// How the holder's property store keeps a value: an element that the holder
// owns through its values stays a strong link, and so does a free element,
// which the holder then owns (its value owner); any other element (the
// holder itself, its ancestors, elements owned elsewhere) becomes an
// `ElementRef`, also inside arrays. `previous` is what the slot held: its
// reference is kept for the same value. Calls nothing outside the tree.
Value keep_in_store(const Element& holder, Value value, const Value* previous);
// The owned content of the element that inherits through it (no parent of
// its own), alive, in the order it was owned.
ElementList owned_content(const Element& owner);
// Every binding stored at any layer of any property of the store.
std::vector<std::shared_ptr<BindingExpression>> stored_bindings(const std::vector<PropertyEntry>& store);

// A short list kept without a heap allocation while it holds at most N
// items (the rest go to a vector).
template <class T, std::size_t N>
class SmallList {
public:
    void push_back(T item) {
        if (count_ < N) local_[count_++] = std::move(item);
        else more_.push_back(std::move(item));
    }
    bool empty() const { return count_ == 0; }
    // The last item pushed and not yet popped.
    T& back() { return more_.empty() ? local_[count_ - 1] : more_.back(); }
    void pop_back() {
        if (!more_.empty()) more_.pop_back();
        else local_[--count_] = T{};
    }
    bool contains(const T& item) const {
        return std::find(local_, local_ + count_, item) != local_ + count_ ||
               std::find(more_.begin(), more_.end(), item) != more_.end();
    }
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t i = 0; i < count_; ++i) f(local_[i]);
        for (const T& item : more_) f(item);
    }

private:
    T local_[N];
    std::size_t count_ = 0;
    std::vector<T> more_;
};

// Removes the entry with the token (tokens are never given twice) from a
// borrowed list, keeping the order of the others; the removed entry is
// returned so that the caller releases it after the borrow ended.
template <class Entry>
std::optional<Entry> take_token(std::vector<Entry>& list, std::uint64_t token) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.token == token; });
    if (it == list.end()) return std::nullopt;
    std::optional<Entry> removed(std::move(*it));
    list.erase(it);
    return removed;
}

// The types and properties the tree reads, looked up once per process.
struct KnownIds {
    TypeId border, panel, text_block, access_text, image, shape, popup, viewbox, items_control, text_inline;
    PropertyId visibility, is_hit_test_visible, clip_to_bounds, is_enabled, render_transform,
        render_transform_origin, flow_direction, layout_transform, data_context, items, items_source,
        border_background, border_brush, border_thickness, panel_background, z_index, shape_fill, shape_stroke;
};
const KnownIds& known();

// Visibility members.
inline constexpr std::uint8_t visible = 0;

}  // namespace detail

struct ElementCore {
    static detail::ElementExtras& extras(Element& e) {
        if (!e.extras_) e.extras_ = std::make_unique<detail::ElementExtras>();
        return *e.extras_;
    }
    static detail::ElementExtras* extras_if_any(const Element& e) { return e.extras_.get(); }

    static ElementWeak& parent(Element& e) { return e.parent_; }
    static ElementWeak& templated_parent(Element& e) { return e.templated_parent_; }
    static ElementWeak& logical_parent(Element& e) { return e.logical_parent_; }
    // The parent, else the logical parent, without taking a link.
    static Element* up(const Element& e) {
        if (Element* p = e.parent_.peek()) return p;
        return e.logical_parent_.peek();
    }

    static Shared<ElementList> children(const Element& e) {
        return Shared<ElementList>(e.children_, e.children_flag_, "the element's children");
    }
    static Exclusive<ElementList> children_mut(Element& e) {
        return Exclusive<ElementList>(e.children_, e.children_flag_, "the element's children");
    }
    static Shared<std::vector<PropertyEntry>> properties(const Element& e) {
        return Shared<std::vector<PropertyEntry>>(e.properties_, e.properties_flag_, "the element's properties");
    }
    // A read that ends before anything else runs: it only has to find no
    // writer at work.
    static const std::vector<PropertyEntry>& properties_now(const Element& e) {
        if (e.properties_flag_.writing()) borrow_conflict("the element's properties");
        return e.properties_;
    }
    static Exclusive<std::vector<PropertyEntry>> properties_mut(Element& e) {
        return Exclusive<std::vector<PropertyEntry>>(e.properties_, e.properties_flag_, "the element's properties");
    }
    static Shared<std::vector<PropertySubscription>> subscribers(const Element& e) {
        return Shared<std::vector<PropertySubscription>>(e.subscribers_, e.subscribers_flag_,
                                                         "the element's property subscribers");
    }
    static Exclusive<std::vector<PropertySubscription>> subscribers_mut(Element& e) {
        return Exclusive<std::vector<PropertySubscription>>(e.subscribers_, e.subscribers_flag_,
                                                            "the element's property subscribers");
    }
    static Shared<std::vector<HandlerEntry>> handlers(const Element& e) {
        return Shared<std::vector<HandlerEntry>>(e.handlers_, e.handlers_flag_, "the element's handlers");
    }
    static Exclusive<std::vector<HandlerEntry>> handlers_mut(Element& e) {
        return Exclusive<std::vector<HandlerEntry>>(e.handlers_, e.handlers_flag_, "the element's handlers");
    }
    static Exclusive<std::vector<detail::AttachmentEntry>> attachments_mut(Element& e) {
        return Exclusive<std::vector<detail::AttachmentEntry>>(e.attachments_, e.attachments_flag_,
                                                               "the element's attachments");
    }
    static Shared<LayoutState> layout(const Element& e) {
        return Shared<LayoutState>(e.layout_, e.layout_flag_, "the element's layout state");
    }
    static Exclusive<LayoutState> layout_mut(Element& e) {
        return Exclusive<LayoutState>(e.layout_, e.layout_flag_, "the element's layout state");
    }
    static Exclusive<detail::NameScope> name_scope_mut(
        detail::ElementExtras& x) {
        return {x.name_scope, x.name_scope_flag, "the element's name scope"};
    }
    static Exclusive<std::vector<Action>> disconnect_actions_mut(detail::ElementExtras& x) {
        return {x.disconnect_actions, x.disconnect_flag, "the element's disconnect actions"};
    }
    static Exclusive<std::vector<detail::TemplateSubscription>> template_subscriptions_mut(
        detail::ElementExtras& x) {
        return {x.template_subscriptions, x.template_subscriptions_flag, "the element's template subscriptions"};
    }
    static SharedText& name(Element& e) { return e.name_; }

    // The entry of the property in a store sorted by id, or null.
    static const PropertyEntry* find_entry(const std::vector<PropertyEntry>& store, PropertyId property);
    static PropertyEntry* find_entry(std::vector<PropertyEntry>& store, PropertyId property) {
        return const_cast<PropertyEntry*>(find_entry(std::as_const(store), property));
    }
    // The entry of the property, inserted (empty, cache not valid) when missing.
    static PropertyEntry& entry_for(std::vector<PropertyEntry>& store, PropertyId property);
    static void erase_entry(std::vector<PropertyEntry>& store, PropertyId property);
};

}  // namespace xaml
