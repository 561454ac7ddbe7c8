#pragma once
// The live element tree: `Element` records of registered XAML types, owned
// downwards (a parent holds its children; parent, templated-parent and
// logical-parent links are weak), with their layered property store, change
// subscribers, names, event handlers, typed attachments and layout record.
//
// Everything here belongs to the UI thread that made the elements. Fields
// are lent out under borrow checks; operations copy what they walk and end
// every borrow before they call out, so callbacks may change the tree and
// the store.
//
// Strong links never form a cycle, so dropping a root frees its whole tree.
// An element is owned by its parent's children list, or through a value by
// its logical parent or by the element whose store took it while it was
// free (its value owner). Links up the tree never form a cycle: an insertion
// or owner assignment that would make an element its own ancestor through
// these links is refused. A property store keeps an element value as a
// strong link only when it owns that element; any other element (itself,
// an ancestor, an element owned elsewhere) is kept as a weak reference,
// whose `Value::as_element` is empty once the element is gone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "xaml/tree/borrow.h"
#include "xaml/tree/event_args.h"
#include "xaml/types/matrix.h"
#include "xaml/types/primitives.h"
#include "xaml/tree/rc.h"
#include "xaml/types/resource_key.h"
#include "xaml/types/schema.h"
#include "xaml/tree/stored_value.h"
#include "xaml/types/value.h"

namespace xaml {

class Element;
class EventConnector;
class ResourceDictionary;
class TriggerSet;
struct XamlNode;
struct MarkupSource;
using ElementPtr = Rc<Element>;
using ElementWeak = WeakRc<Element>;
using ElementList = std::vector<ElementPtr>;

// The id that tells all-property subscribers that any property may have
// changed (after the element got a new parent or owner).
inline constexpr PropertyId any_property = 0xFFFFFFFF;

// A box in a window's root coordinates with single-precision edges: empty
// (nothing) when right <= left or bottom <= top; edges may be infinite (a
// paint that cannot be bounded).
struct PaintBox {
    float left = 0, top = 0, right = 0, bottom = 0;

    bool empty() const { return !(left < right) || !(top < bottom); }
    bool operator==(const PaintBox&) const = default;
};

// The layout pass's record of an element. A new element has everything
// zero, none or false.
struct LayoutState {
    std::optional<Size> last_available;  // the available size of the last computed measure
    std::optional<Rect> layout_clip;     // in the element's own coordinates
    Size desired_size;
    Rect final_rect;     // the last arrange rectangle, in the parent's coordinates
    Rect layout_bounds;  // x, y: the layout offset in the parent; width, height: the render size
    Size render_size;
    bool measure_valid = false;
    bool arrange_valid = false;
    // Where the element and its subtree may paint in their window (the clips
    // and effects above them taken into account): a box that holds all of
    // it, kept by drawing (render/damage.h) and read when the element's
    // painting changes or it leaves the tree.
    PaintBox painted;

    // Where the element sits in its parent's coordinates.
    Point visual_offset() const { return {layout_bounds.x, layout_bounds.y}; }
};

using PropertyCallback = std::function<void(const ElementPtr& element, PropertyId changed)>;
using EventHandler = std::function<void(const ElementPtr& element, EventArgs& args)>;
using ElementVisitor = std::function<void(const ElementPtr& element)>;
using ElementPredicate = std::function<bool(const ElementPtr& element)>;
using Action = std::function<void()>;

// Which changes a property subscriber hears of: every property, or one.
struct SubscriptionFilter {
    bool all = true;
    PropertyId property = 0;
    // With `all`: the callback also hears (as a change of every property)
    // that an ancestor of the element moved, for what it finds by walking up
    // from the element. Any other subscriber to every property hears only
    // that the element itself moved.
    bool moves = false;

    static SubscriptionFilter every() { return {true, 0, false}; }
    static SubscriptionFilter every_and_moves() { return {true, 0, true}; }
    static SubscriptionFilter one(PropertyId property) { return {false, property, false}; }
};

// Callbacks are shared single-thread records: lists are copied before they
// are called, so a copy must be cheap.
using SharedPropertyCallback = Rc<PropertyCallback>;
using SharedEventHandler = Rc<EventHandler>;

struct PropertySubscription {
    SubscriptionFilter filter;
    std::uint64_t token = 0;
    SharedPropertyCallback callback;
};

struct HandlerEntry {
    SharedText event;
    std::uint64_t token = 0;
    SharedEventHandler callback;
};

// One layer's pair of a property.
struct LayerValue {
    ValueLayer layer;
    StoredValue value;
};

// The layer pairs of one property, sorted by ascending layer, at most one
// per layer: empty, one pair kept inline, or a heap list of two or more
// pairs fitted to its length.
class LayerList {
public:
    LayerList() {}
    LayerList(const LayerList&) = delete;
    LayerList& operator=(const LayerList&) = delete;
    LayerList(LayerList&& other) noexcept;
    LayerList& operator=(LayerList&& other) noexcept;
    ~LayerList() { destroy(); }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const LayerValue* begin() const { return count_ <= 1 ? &s_.one : s_.many.data(); }
    const LayerValue* end() const { return begin() + count_; }
    const LayerValue* find(ValueLayer layer) const;

    // Stores the value at its layer; returns what the layer held before.
    std::optional<StoredValue> set(ValueLayer layer, StoredValue value);
    // Removes the layer's pair; returns what it held.
    std::optional<StoredValue> remove(ValueLayer layer);

private:
    void destroy() noexcept;
    void move_from(LayerList& other) noexcept;

    union Storage {
        Storage() {}
        ~Storage() {}
        LayerValue one;
        std::vector<LayerValue> many;
    } s_;
    std::uint8_t count_ = 0;
};

// An element's record of one property: the cached effective value and the
// layer pairs.
struct PropertyEntry {
    PropertyId property = 0;
    bool cache_valid = false;
    // The cached value came from a layer (not from what the element
    // inherits, nor from the default).
    bool from_layers = false;
    LayerList layers;
    Value cached;
};

// Code-behind connection: applying a view calls `connect` for every event
// attribute, in markup order.
class EventConnector {
public:
    virtual ~EventConnector() = default;
    virtual void connect(const ElementPtr& element, std::string_view event, std::string_view handler) = 0;
};

// The items of an application collection shown by an items control.
class CollectionSource : public virtual DynamicObject {
public:
    virtual ValueList items() = 0;
    // The callback is called after each change of the collection.
    virtual std::uint64_t subscribe(std::function<void()> callback) = 0;
    virtual void unsubscribe(std::uint64_t token) = 0;
};

namespace detail {

template <class T>
struct AttachmentKey {
    static inline const char key = 0;
};

struct AttachmentEntry {
    const void* key;
    std::shared_ptr<void> record;
};

struct ElementExtras;

}  // namespace detail

// Attachment records that need a fix-up whenever they are fetched with
// `attachment_or_default` declare `void on_fetched()`.
template <class T>
concept FixedOnFetch = requires(T& record) { record.on_fetched(); };

class Element {
public:
    explicit Element(TypeId type);
    // Bindings still stored stop watching their sources and TemplateBinding
    // subscriptions are cancelled at the templated parent, then the fields
    // go in their declared order. The elements this releases (children,
    // elements held in values) are destroyed after it, one after another,
    // so a tree of any depth goes without deep calls.
    ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    static constexpr bool destroyed_in_turn = true;

    // ---- creation ----

    // A new detached element of the type: no links, empty stores, zero layout.
    static ElementPtr create(TypeId type);
    // `create` for the registered type of that full name; an unknown name is
    // fatal ("unknown type {}").
    static ElementPtr create_by_type_name(std::string_view name);

    TypeId type_id() const { return type_; }
    // How many elements of the calling thread are alive.
    static std::size_t live_count();
    // Set when a ContentPresenter takes the element as its content; never cleared.
    bool hosted() const { return hosted_; }
    void mark_hosted() { hosted_ = true; }

    // Where the markup the element was last built from stands (applying a
    // node records it), so that messages about the element can name the
    // file and line; elements made in code have none (line 0).
    struct Origin {
        const MarkupSource* source = nullptr;
        std::uint32_t line = 0;
    };
    static void set_origin(const ElementPtr& element, std::shared_ptr<const MarkupSource> source, std::uint32_t line);
    static Origin origin(const ElementPtr& element);

    // ---- children ----

    // Inserts the child at the index (clamped to the end), taking it from a
    // former parent first (the index then counts without it). Returns false,
    // changing nothing, when the child is the parent or one of its ancestors.
    static bool insert_child(const ElementPtr& parent, std::size_t index, const ElementPtr& child);
    static bool add_child(const ElementPtr& parent, const ElementPtr& child);
    // Removes every occurrence; nothing happens when the child is not there.
    static void remove_child(const ElementPtr& parent, const ElementPtr& child);
    // A copy of the children list.
    static ElementList children(const ElementPtr& element);
    // The live list under a shared borrow: changing the children while it is
    // held is fatal.
    static Shared<ElementList> borrow_children(const ElementPtr& element);
    static std::size_t child_count(const ElementPtr& element);
    // Tears the element and its subtree down for good.
    static void disconnect_subtree(const ElementPtr& element);

    // ---- links and walks ----

    static ElementPtr parent(const ElementPtr& element);
    static ElementPtr logical_parent(const ElementPtr& element);
    static ElementPtr templated_parent(const ElementPtr& element);
    // Whether `candidate` is the element itself or one of its owners (its
    // parent, logical parent or value owner, theirs and so on): making it a
    // child of the element would make it its own ancestor.
    static bool is_owner_or_self(const ElementPtr& candidate, const ElementPtr& element);
    // Makes `owner` (none clears) the logical parent, recorded among the
    // owner's owned content, and refreshes the element's values. Returns
    // false, changing nothing, when the element is the owner or one of its
    // ancestors.
    static bool set_logical_parent(const ElementPtr& element, const ElementPtr& owner);
    // Set by template instantiation on every element it builds.
    static void set_templated_parent(const ElementPtr& element, const ElementPtr& templated_parent);
    // The top of the parent-else-logical-parent chain.
    static ElementPtr root(const ElementPtr& element);
    // The top of the parent chain.
    static ElementPtr visual_root(const ElementPtr& element);
    // The element, then every descendant depth first in pre-order. Each
    // children list is copied before it is walked.
    static void visit_subtree(const ElementPtr& element, const ElementVisitor& callback);
    // The first descendant (the element excluded) in pre-order for which the
    // predicate holds.
    static ElementPtr find_descendant(const ElementPtr& element, const ElementPredicate& predicate);

    // ---- layout ----

    static Shared<LayoutState> layout(const ElementPtr& element);
    static Exclusive<LayoutState> layout_mut(const ElementPtr& element);
    static void invalidate_measure(const ElementPtr& element);
    static void invalidate_arrange(const ElementPtr& element);

    // ---- other tree operations ----

    // Recomputes the DynamicResource values, re-applies a recorded style,
    // then does the same for each child and each owned element that
    // inherits through this one.
    static void refresh_resource_references(const ElementPtr& element);
    // The same for the resources whose keys `may_differ` names alone: the
    // DynamicResource values of those keys, and a recorded style when the
    // key of the element's type (its implicit style's) is one of them.
    using ResourceKeyFilter = std::function<bool(const ResourceKey& key)>;
    static void refresh_resource_references(const ElementPtr& element, const ResourceKeyFilter& may_differ);
    // The items an items control shows.
    static ValueList items(const ElementPtr& element);
    // The ItemsControl an item container belongs to.
    static ElementPtr items_owner(const ElementPtr& container);
    // Sets the property of that name (on the type or a base) at the local
    // layer; a name that is no property is fatal ("no property {} on {}").
    static void set_property_by_name(const ElementPtr& element, std::string_view name, Value value);
    // Runs once, in the order added, when the element is torn down.
    static void add_disconnect_action(const ElementPtr& element, Action action);
    // For a view whose root element code created: registers the element as
    // a root, then applies the markup to it at the local layer with the
    // element as name-scope owner and the connector's code-behind.
    static void apply_markup(const ElementPtr& element, const std::shared_ptr<const XamlNode>& node,
                             std::shared_ptr<EventConnector> connector);

    static std::shared_ptr<ResourceDictionary> resources(const ElementPtr& element);
    static void set_resources(const ElementPtr& element, std::shared_ptr<ResourceDictionary> resources);
    static std::shared_ptr<const Style> applied_style(const ElementPtr& element);
    static void set_applied_style(const ElementPtr& element, std::shared_ptr<const Style> style);
    static std::shared_ptr<const FrameworkTemplate> applied_template(const ElementPtr& element);
    static void set_applied_template(const ElementPtr& element, std::shared_ptr<const FrameworkTemplate> templ);

    // ---- property store ----

    // The effective value: the highest layer that yields one, else the
    // inherited value (inheriting properties), else the default.
    static Value get_value(const ElementPtr& element, PropertyId property);
    static bool get_bool(const ElementPtr& element, PropertyId property);
    // A Double as it is, an Int32 converted, NaN for anything else.
    static double get_f64(const ElementPtr& element, PropertyId property);
    // A copy of exactly what the layer holds.
    static std::optional<StoredValue> layer_value(const ElementPtr& element, PropertyId property, ValueLayer layer);
    // Whether the element stores a value for the property at some layer.
    static bool has_own_value(const ElementPtr& element, PropertyId property);
    // The calling thread's default of the property.
    static Value default_value(PropertyId property);
    // The effective value computed from the layers, leaving the cache alone;
    // `from_layers` tells whether a layer gave it.
    static Value compute_value(const ElementPtr& element, PropertyId property, bool* from_layers = nullptr);
    // Stores the value at the layer (none clears it), then recomputes.
    static void set_value(const ElementPtr& element, PropertyId property, ValueLayer layer,
                          std::optional<StoredValue> value);
    static void set_value(const ElementPtr& element, PropertyId property, ValueLayer layer, Value value) {
        set_value(element, property, layer, std::optional<StoredValue>(StoredValue(std::move(value))));
    }
    static void clear_value(const ElementPtr& element, PropertyId property, ValueLayer layer) {
        set_value(element, property, layer, std::optional<StoredValue>());
    }
    // Recomputes the effective value and reacts when it changed.
    static void update_value(const ElementPtr& element, PropertyId property);
    // Sets a property the way a control or user input does, honouring a
    // binding at the local or template layer.
    static void set_current_value(const ElementPtr& element, PropertyId property, Value value);
    // What follows a change of the effective value: the children and owned
    // content that inherit it, layout invalidation, the built-in control
    // reactions, the subscribers.
    static void on_property_changed(const ElementPtr& element, PropertyId property);

    static std::uint64_t subscribe(const ElementPtr& element, SubscriptionFilter filter, PropertyCallback callback);
    // Removes every subscription with the token.
    static void unsubscribe(const ElementPtr& element, std::uint64_t token);
    // How many subscriptions the element holds.
    static std::size_t subscription_count(const ElementPtr& element);

    // After the element got a new parent or logical parent: recomputes its
    // values, then those of its children and owned content.
    static void refresh_values_after_reparent(const ElementPtr& element);
    // Tells every binding stored on the element that its source changed.
    static void refresh_bindings(const ElementPtr& element);
    // The resource found from the element upwards; none when not found.
    static std::optional<Value> find_resource(const ElementPtr& element, const ResourceKey& key);

    // ---- names and events ----

    static SharedText name(const ElementPtr& element);
    static void set_name(const ElementPtr& element, SharedText name);
    // Registers `named` under the name in the owner's scope, replacing an
    // earlier registration of the name.
    static void register_name(const ElementPtr& owner, std::string_view name, const ElementPtr& named);
    // The element registered under exactly that name in this element's own scope.
    static ElementPtr lookup_name(const ElementPtr& element, std::string_view name);
    // The name-scope walk used by ElementName bindings and application code.
    static ElementPtr find_name(const ElementPtr& element, std::string_view name);
    // A probe for tests: the table nodes that looking up every name of the
    // element's own scope once visits (see `lookup_probes`).
    static std::uint64_t name_scope_probes(const ElementPtr& owner);

    static std::uint64_t add_handler(const ElementPtr& element, std::string_view event, EventHandler handler);
    // Removes every handler with the token.
    static void remove_handler(const ElementPtr& element, std::uint64_t token);
    // Copies of the callbacks for exactly that event name, in registration order.
    static std::vector<SharedEventHandler> handlers_for(const ElementPtr& element, std::string_view event);
    // Raises a direct event on the element alone and returns the arguments
    // as the handlers left them.
    static EventArgs raise_event(const ElementPtr& element, std::string_view event);
    // Runs the element's handlers for `args.name` with the caller's arguments.
    static void raise_event(const ElementPtr& element, EventArgs& args);
    // The type name, then "#" and the name when the element has one (a name
    // longer than 100 bytes shortened, `lex::shortened`).
    static std::string fmt_display(const ElementPtr& element);

    // ---- typed attachments ----

    template <class T>
    static std::shared_ptr<T> attachment(const ElementPtr& element);
    template <class T>
    static std::shared_ptr<T> attachment_or_default(const ElementPtr& element);
    template <class T>
    static void set_attachment(const ElementPtr& element, std::shared_ptr<T> record);

    // ---- geometry and state ----

    // The topmost element under (x, y), a point in the coordinates in which
    // `transform` places the element.
    static ElementPtr hit_test(const ElementPtr& element, double x, double y, const Matrix& transform);
    // From the element's coordinates to its visual root's.
    static Matrix transform_to_root(const ElementPtr& element);
    // The element's position in the ancestor's coordinates (layout offsets
    // only); none when the ancestor is not on the parent chain.
    static std::optional<Point> offset_in_ancestor(const ElementPtr& element, const ElementPtr& ancestor);
    static bool is_rendered(const ElementPtr& element);
    static bool is_enabled_and_visible(const ElementPtr& element);
    static bool shows_focus_cues(const ElementPtr& element);

private:
    friend struct ElementCore;

    // The refresh after the element got a new parent or logical parent,
    // `former_up` being what it inherited from before (none: nothing).
    static void refresh_after_move(const ElementPtr& element, const Element* former_up);
    // The element's own upkeep (`values`: its stored values and all its
    // subscribers to every property; else only those that hear moves of
    // ancestors), then that of its children and owned content: all of them
    // (`below`), else only those with such subscribers below them.
    static void refresh_subtree(const ElementPtr& element, bool values, bool below);
    // The tear-down of one element whose children were torn down or removed.
    static void disconnect_element(const ElementPtr& element);
    // Records that the element has a subscriber that hears moves of its
    // ancestors, on it and on each element above it.
    static void mark_watched(Element* element);

    std::shared_ptr<void> find_attachment(const void* key) const;
    void store_attachment(const void* key, std::shared_ptr<void> record);

    // Owning fields, released in this order when the element goes.
    ElementWeak parent_;
    ElementWeak templated_parent_;
    ElementWeak logical_parent_;
    ElementList children_;
    std::vector<PropertyEntry> properties_;  // sorted by property id
    std::unique_ptr<detail::ElementExtras> extras_;  // the fields few elements use
    std::vector<PropertySubscription> subscribers_;
    std::vector<HandlerEntry> handlers_;
    std::vector<detail::AttachmentEntry> attachments_;
    SharedText name_;
    std::shared_ptr<const MarkupSource> origin_source_;
    LayoutState layout_;
    TypeId type_;
    std::uint32_t origin_line_ = 0;
    mutable BorrowFlag children_flag_;
    mutable BorrowFlag properties_flag_;
    mutable BorrowFlag subscribers_flag_;
    mutable BorrowFlag handlers_flag_;
    mutable BorrowFlag attachments_flag_;
    mutable BorrowFlag layout_flag_;
    bool hosted_ = false;
    // This element or one below it (a child, owned content, theirs...) has,
    // or had, a subscriber that hears moves of its ancestors: the refresh
    // after a move must reach it even when what the subtree inherits did
    // not change.
    bool watched_below_ = false;
};

// Iterates an element and its ancestors: the element, then each time its
// parent, else its logical parent.
class Ancestors {
public:
    explicit Ancestors(ElementPtr start) : next_(std::move(start)) {}
    ElementPtr next();

private:
    ElementPtr next_;
};

// A connector of a control's view to its code-behind: each event attribute
// becomes a handler that calls `routine` with the control, the handler name
// the markup gave, the element and the arguments, as long as the control
// lives. `Weak` is the weak link type to the control (std::weak_ptr<T> or
// WeakRc<T>); routines ignore handler names they do not know.
template <class Weak>
class CodeBehindConnector final : public EventConnector {
public:
    using Owner = decltype(std::declval<const Weak&>().lock());
    using Routine = void (*)(const Owner& owner, std::string_view handler, const ElementPtr& element,
                             EventArgs& args);

    CodeBehindConnector(Weak owner, Routine routine) : owner_(std::move(owner)), routine_(routine) {}

    void connect(const ElementPtr& element, std::string_view event, std::string_view handler) override {
        Element::add_handler(element, event,
                             [owner = owner_, routine = routine_, name = make_text(handler)](
                                 const ElementPtr& target, EventArgs& args) {
                                 if (const Owner strong = owner.lock()) routine(strong, *name, target, args);
                             });
    }

private:
    Weak owner_;
    Routine routine_;
};

// The connector of markup whose handlers need no control (they get the
// handler name, the element and the arguments).
class FreeCodeBehindConnector final : public EventConnector {
public:
    using Routine = void (*)(std::string_view handler, const ElementPtr& element, EventArgs& args);
    explicit FreeCodeBehindConnector(Routine routine) : routine_(routine) {}
    void connect(const ElementPtr& element, std::string_view event, std::string_view handler) override;

private:
    Routine routine_;
};

// ---- attachment templates ----

template <class T>
std::shared_ptr<T> Element::attachment(const ElementPtr& element) {
    return std::static_pointer_cast<T>(element->find_attachment(&detail::AttachmentKey<T>::key));
}

template <class T>
std::shared_ptr<T> Element::attachment_or_default(const ElementPtr& element) {
    std::shared_ptr<T> record = attachment<T>(element);
    if (!record) {
        record = std::make_shared<T>();
        element->store_attachment(&detail::AttachmentKey<T>::key, record);
    }
    if constexpr (FixedOnFetch<T>) record->on_fetched();
    return record;
}

template <class T>
void Element::set_attachment(const ElementPtr& element, std::shared_ptr<T> record) {
    element->store_attachment(&detail::AttachmentKey<T>::key, std::move(record));
}

}  // namespace xaml

namespace tree {

using xaml::ElementPtr;
using xaml::PropertyId;

// What higher areas of the engine plug into the tree, set once at start-up
// before any element exists. A hook left empty does nothing.
struct Hooks {
    // The built-in control reactions to a property change, run after the
    // layout invalidation and before the subscribers.
    void (*control_reactions)(const ElementPtr& element, PropertyId property) = nullptr;
};
void set_hooks(const Hooks& hooks);
const Hooks& hooks();

// A new element of the type, added to the parent when one is given, then
// given its type initializer, theme style, style, control template and
// presenter.
ElementPtr create_element(xaml::TypeId type, const ElementPtr& parent = nullptr);

template <class T>
void set_attachment(const ElementPtr& element, std::shared_ptr<T> record) {
    xaml::Element::set_attachment<T>(element, std::move(record));
}

// How many values the calling thread's `Element::set_value` stored or
// cleared at a layer (a clear of an empty layer does not count). Tests and
// benchmarks read and reset it.
std::uint64_t& value_writes();
// How many elements the calling thread's refreshes after re-parenting
// visited, and how many property changes `Element::on_property_changed`
// announced. Tests and benchmarks read and reset them.
std::uint64_t& refresh_visits();
std::uint64_t& change_notifications();

// Replaces the calling thread's default of a property (caches of existing
// elements are not touched).
void set_default_override(PropertyId property, xaml::Value value);

// The value as the holder's property store keeps it (see the top of this
// file): elements the holder does not own become weak references, also
// inside arrays, and a free element becomes the holder's own. `previous`,
// what was kept before, keeps its reference for the same value. For
// records of an element that keep values, such as a binding's last result.
xaml::Value keep_value(const ElementPtr& holder, xaml::Value value, const xaml::Value* previous = nullptr);

// The reaction to a change of a binding's source.
void on_binding_source_changed(const std::shared_ptr<xaml::BindingExpression>& expression);
// The all-property subscriber callback of a binding that reads an element's
// DataContext: recomputes the binding when DataContext (or, after a
// re-parenting, any property) changed and the expression still lives.
xaml::PropertyCallback binding_source_watch(std::weak_ptr<xaml::BindingExpression> expression);

// A predicate: the element's name equals the text exactly.
xaml::ElementPredicate name_equals(std::string_view name);

// Loaded and Unloaded, per element (callbacks of `Element::visit_subtree`).
void raise_loaded(const ElementPtr& element);
void raise_unloaded(const ElementPtr& element);
// The work that insertion into, and removal from, a loaded tree post.
void post_loaded_for_inserted(const xaml::ElementWeak& child);
void post_unloaded_for_removed(const ElementPtr& child);

// The calling thread's registered roots.
void register_root(const ElementPtr& element);
void for_each_root(const xaml::ElementVisitor& callback);

}  // namespace tree
