// The element record and the tree operations: creation, children, tear-down,
// links and walks, layout invalidation, resource refresh and items.

#include "xaml/tree/tree.h"

#include <fmt/format.h>

#include <algorithm>

#include "shell/runtime/dispatcher.h"
#include "base/fatal.h"
#include "base/logging.h"
#include "xaml/tree/attachments.h"
#include "xaml/layout/layout.h"
#include "xaml/styling/apply.h"
#include "xaml/tree/tree_internal.h"
#include "xaml/types/types.h"

namespace xaml {

namespace {

using detail::known;

// Whether the value holds `x` as a strong element link, itself or inside arrays.
bool value_holds(const Value& value, const Element* x) {
    if (value.kind() == ValueKind::Object) return value.downcast_object<Element>().get() == x;
    if (const ValueList* list = value.as_array())
        for (const Value& item : *list)
            if (value_holds(item, x)) return true;
    return false;
}

// Whether the owner's store holds `x` so, at a layer or as a cached value.
bool store_holds(const Element& owner, const Element* x) {
    auto store = ElementCore::properties(owner);
    for (const PropertyEntry& entry : *store) {
        if (entry.cache_valid && value_holds(entry.cached, x)) return true;
        for (const LayerValue& pair : entry.layers)
            if (const Value* value = pair.value.value(); value && value_holds(*value, x)) return true;
    }
    return false;
}

// The element whose store last took this one as a free element, while it
// lives (it may have let go of it since).
Element* recorded_value_owner(const Element& e) {
    const auto* extras = ElementCore::extras_if_any(e);
    return extras ? extras->value_owner.peek() : nullptr;
}

// The element's value owner while it still holds the element (a scan of
// that owner's store).
Element* value_owner_of(const Element& e) {
    Element* owner = recorded_value_owner(e);
    return owner && store_holds(*owner, &e) ? owner : nullptr;
}

// The links by which an element is owned: its parent, its logical parent
// and its value owner, each once.
std::size_t owner_links(const Element& e, Element* (&links)[3]) {
    std::size_t count = 0;
    auto add = [&](Element* link) {
        if (link && std::find(links, links + count, link) == links + count) links[count++] = link;
    };
    auto& self = const_cast<Element&>(e);
    add(ElementCore::parent(self).peek());
    add(ElementCore::logical_parent(self).peek());
    add(value_owner_of(e));
    return count;
}

// Whether `target` is `from` or one of its owners, their owners and so on.
bool reaches(const Element* from, const Element* target) {
    detail::SmallList<const Element*, 16> pending;   // other branches still to walk
    detail::SmallList<const Element*, 16> branched;  // elements whose other links were taken
    const Element* e = from;
    for (;;) {
        while (e) {
            if (e == target) return true;
            Element* links[3];
            const std::size_t count = owner_links(*e, links);
            if (count > 1) {
                if (branched.contains(e)) break;
                branched.push_back(e);
                for (std::size_t i = 1; i < count; ++i) pending.push_back(links[i]);
            }
            e = count ? links[0] : nullptr;
        }
        if (pending.empty()) return false;
        e = pending.back();
        pending.pop_back();
    }
}

// Whether the holder's store may keep `x` as a strong link, making the
// holder its value owner when `x` is free.
bool may_own(const Element& holder, Element& x) {
    if (&x == &holder) return false;
    if (Element* owner = ElementCore::logical_parent(x).peek()) return owner == &holder;
    // The owner through a value keeps the element, even after it joined a
    // parent, unless the element became one of its owners meanwhile.
    // (The holder taking it again needs no scan of its own store.)
    Element* recorded = recorded_value_owner(x);
    if (recorded == &holder) return !reaches(&holder, &x);
    if (recorded && store_holds(*recorded, &x)) return false;
    if (ElementCore::parent(x).peek() || reaches(&holder, &x)) return false;
    ElementCore::extras(x).value_owner = ElementWeak(ElementPtr::from_raw(&holder));
    return true;
}

bool refuse_cycle(const ElementPtr& element, const Element* new_ancestor, std::string_view link) {
    if (!new_ancestor || !reaches(new_ancestor, element.get())) return false;
    logging::log(logging::warning,
                 fmt::format("Element: refused to make {} the {} of {}, which would make it its own ancestor",
                             Element::fmt_display(ElementPtr::from_raw(new_ancestor)), link,
                             Element::fmt_display(element)));
    return true;
}

// Pre-order, with a list of the siblings still to visit rather than a call
// per level. An element's children are copied before the callback runs for
// it, so a callback that removes them still sees each visited once.
void visit(const ElementPtr& element, const ElementVisitor& callback) {
    ElementList pending{element};  // the last is visited next
    while (!pending.empty()) {
        const ElementPtr e = std::move(pending.back());
        pending.pop_back();
        const ElementList children = Element::children(e);
        callback(e);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

ElementPtr find_below(const ElementPtr& element, const ElementPredicate& predicate) {
    ElementList pending = Element::children(element);
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const ElementPtr e = std::move(pending.back());
        pending.pop_back();
        if (predicate(e)) return e;
        const ElementList children = Element::children(e);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return nullptr;
}

// Takes the trigger record out of an attachment that has one.
template <class State>
std::shared_ptr<TriggerSet> take_triggers(const ElementPtr& element) {
    const auto state = Element::attachment<State>(element);
    return state ? state->triggers.take("an attachment's triggers") : nullptr;
}

}  // namespace

// ---- creation ----

namespace {
thread_local std::size_t live_elements = 0;

// Cancels the element's TemplateBinding subscriptions at their sources.
void cancel_template_subscriptions(Element& e) {
    auto* extras = ElementCore::extras_if_any(e);
    if (!extras) return;
    std::vector<detail::TemplateSubscription> subscriptions;
    std::swap(subscriptions, *ElementCore::template_subscriptions_mut(*extras));
    for (const auto& s : subscriptions)
        if (const ElementPtr source = s.source.lock()) Element::unsubscribe(source, s.token);
}
}  // namespace

Element::Element(TypeId type) : type_(type) { ++live_elements; }

Element::~Element() {
    // What a tear-down ends first: an element dropped without one must not
    // leave its bindings watching, or its callbacks at its templated parent.
    for (const auto& expression : detail::stored_bindings(properties_)) expression->detach();
    cancel_template_subscriptions(*this);
    // Release the owning fields in their declared order.
    parent_.reset();
    templated_parent_.reset();
    logical_parent_.reset();
    ElementList().swap(children_);
    std::vector<PropertyEntry>().swap(properties_);
    if (extras_) {
        extras_->resources.reset();
        extras_->name_scope.clear();
        extras_->applied_style.reset();
        extras_->applied_template.reset();
    }
    std::vector<PropertySubscription>().swap(subscribers_);
    std::vector<HandlerEntry>().swap(handlers_);
    std::vector<detail::AttachmentEntry>().swap(attachments_);
    if (extras_) std::vector<Action>().swap(extras_->disconnect_actions);
    name_.reset();
    origin_source_.reset();
    extras_.reset();
    --live_elements;
}

std::size_t Element::live_count() { return live_elements; }

ElementPtr Element::create(TypeId type) { return ElementPtr::make(type); }

ElementPtr Element::create_by_type_name(std::string_view name) { return create(types::required_type(name)); }

// ---- children ----

bool Element::insert_child(const ElementPtr& parent, std::size_t index, const ElementPtr& child) {
    if (refuse_cycle(child, parent.get(), "parent")) return false;
    const ElementPtr keep = child;
    if (const ElementPtr former = Element::parent(keep)) remove_child(former, keep);
    const Element* former_up = ElementCore::up(*keep);
    keep->parent_ = ElementWeak(parent);
    {
        auto list = ElementCore::children_mut(*parent);
        const std::size_t at = std::min(index, list->size());
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), keep);
    }
    refresh_after_move(keep, former_up);
    invalidate_measure(parent);
    layout::request_repaint(keep);
    if (detail::is_loaded(Element::root(parent))) {
        dispatcher::post([weak = ElementWeak(keep)] { tree::post_loaded_for_inserted(weak); });
    }
    return true;
}

bool Element::add_child(const ElementPtr& parent, const ElementPtr& child) {
    return insert_child(parent, child_count(parent), child);
}

void Element::remove_child(const ElementPtr& parent, const ElementPtr& child) {
    const ElementPtr keep = child;
    {
        ElementList removed;
        auto list = ElementCore::children_mut(*parent);
        const auto first = std::find(list->begin(), list->end(), keep);
        if (first == list->end()) return;
        for (auto it = first; it != list->end(); ++it)
            if (*it == keep) removed.push_back(std::move(*it));
        list->erase(std::remove(first, list->end(), nullptr), list->end());
    }
    layout::repaint_removed(parent, keep);
    keep->parent_.reset();
    refresh_after_move(keep, parent.get());
    invalidate_measure(parent);
    if (detail::is_loaded(keep)) dispatcher::post([keep] { tree::post_unloaded_for_removed(keep); });
}

ElementList Element::children(const ElementPtr& element) { return *ElementCore::children(*element); }

Shared<ElementList> Element::borrow_children(const ElementPtr& element) { return ElementCore::children(*element); }

std::size_t Element::child_count(const ElementPtr& element) { return ElementCore::children(*element)->size(); }

void Element::disconnect_subtree(const ElementPtr& element) {
    // Children first, each whole before the next (hosted ones belong to
    // somebody else and are only removed), then what the element owns that
    // is shown elsewhere or not at all (its items that are their own
    // containers, made or not, and its content hosted by a presenter:
    // nobody else tears them down), then the element itself: a list of the
    // elements on the way down rather than a call per level.
    struct Level {
        ElementPtr element;
        ElementList below;           // as they were when the element was reached
        std::size_t child_count = 0;  // the first of `below` are its children
        std::size_t next = 0;
    };
    const auto reach = [](const ElementPtr& e) {
        Level level{e, children(e)};
        level.child_count = level.below.size();
        const auto take = [&](ElementPtr owned) {
            if (owned && owned != e &&
                std::find(level.below.begin() + static_cast<std::ptrdiff_t>(level.child_count), level.below.end(),
                          owned) == level.below.end())
                level.below.push_back(std::move(owned));
        };
        for (const Value& item : items(e))
            if (ElementPtr owned = item.as_element();
                owned && (ElementCore::logical_parent(*owned).peek() == e.get() || recorded_value_owner(*owned) == e.get()))
                take(std::move(owned));
        // Its content shown by a presenter somewhere below it.
        ElementList hosted;
        if (const auto* extras = ElementCore::extras_if_any(*e)) {
            auto owned = extras->owned.borrow("the element's owned content");
            for (const ElementWeak& weak : *owned)
                if (ElementPtr o = weak.lock(); o && o->hosted() && ElementCore::logical_parent(*o).refers_to(e.get()))
                    hosted.push_back(std::move(o));
        }
        for (ElementPtr& o : hosted) take(std::move(o));
        return level;
    };
    std::vector<Level> path;
    path.push_back(reach(element));
    while (!path.empty()) {
        Level& level = path.back();
        if (level.next < level.below.size()) {
            const bool is_child = level.next < level.child_count;
            const ElementPtr next = level.below[level.next++];
            if (is_child && next->hosted()) {
                const ElementPtr parent = level.element;
                remove_child(parent, next);
            } else {
                path.push_back(reach(next));
            }
            continue;
        }
        const ElementPtr done = std::move(level.element);
        path.pop_back();
        disconnect_element(done);
    }
}

void Element::disconnect_element(const ElementPtr& element) {
    Element& e = *element;
    // 2. Bindings on any layer.
    std::vector<std::shared_ptr<BindingExpression>> bindings = detail::stored_bindings(*ElementCore::properties(e));
    for (const auto& expression : bindings) expression->detach();
    // 3. TemplateBinding subscriptions at their sources.
    cancel_template_subscriptions(e);
    // 4. Applied styles and templates: take their triggers, then undo them.
    std::shared_ptr<TriggerSet> taken[] = {take_triggers<StyleState>(element), take_triggers<ThemeStyleState>(element),
                                           take_triggers<TemplateState>(element),
                                           take_triggers<PresenterState>(element)};
    for (const auto& triggers : taken)
        if (triggers)
            if (const auto undo = apply::styling().unapply) undo(triggers);
    // 5. Disconnect actions, once each, in the order added.
    if (auto* extras = ElementCore::extras_if_any(e)) {
        std::vector<Action> actions;
        std::swap(actions, *ElementCore::disconnect_actions_mut(*extras));
        for (const Action& action : actions) action();
    }
    // 6. Subscribers.
    std::vector<PropertySubscription> subscribers;
    std::swap(subscribers, *ElementCore::subscribers_mut(e));
    subscribers.clear();
    // 7. Take the stores, leaving them empty.
    std::vector<PropertyEntry> properties;
    std::swap(properties, *ElementCore::properties_mut(e));
    ElementList kids;
    std::swap(kids, *ElementCore::children_mut(e));
    std::vector<detail::AttachmentEntry> attachments;
    std::swap(attachments, *ElementCore::attachments_mut(e));
    std::vector<HandlerEntry> handlers;
    std::swap(handlers, *ElementCore::handlers_mut(e));
    std::shared_ptr<ResourceDictionary> resources;
    std::shared_ptr<const Style> style;
    std::shared_ptr<const FrameworkTemplate> templ;
    if (auto* extras = ElementCore::extras_if_any(e)) {
        std::swap(resources, extras->resources);
        std::swap(style, extras->applied_style);
        std::swap(templ, extras->applied_template);
        ElementCore::name_scope_mut(*extras)->clear();
    }
    // 8. Release what was taken.
    properties.clear();
    kids.clear();
    attachments.clear();
    handlers.clear();
    resources.reset();
    style.reset();
    templ.reset();
}

// ---- links and walks ----

ElementPtr Element::parent(const ElementPtr& element) { return element->parent_.lock(); }

ElementPtr Element::logical_parent(const ElementPtr& element) { return element->logical_parent_.lock(); }

ElementPtr Element::templated_parent(const ElementPtr& element) { return element->templated_parent_.lock(); }

bool Element::is_owner_or_self(const ElementPtr& candidate, const ElementPtr& element) {
    return candidate && element && reaches(element.get(), candidate.get());
}

void Element::set_origin(const ElementPtr& element, std::shared_ptr<const MarkupSource> source, std::uint32_t line) {
    element->origin_source_ = std::move(source);
    element->origin_line_ = line;
}

Element::Origin Element::origin(const ElementPtr& element) {
    return Origin{element->origin_source_.get(), element->origin_line_};
}

bool Element::set_logical_parent(const ElementPtr& element, const ElementPtr& owner) {
    if (refuse_cycle(element, owner.get(), "logical parent")) return false;
    // An element is listed once, in the record of its logical parent; links
    // to content that is gone are dropped when the record would grow.
    const ElementPtr former = logical_parent(element);
    const Element* former_up = ElementCore::up(*element);
    if (former != owner) {
        if (former) {
            auto owned = ElementCore::extras(*former).owned.borrow_mut("the element's owned content");
            const auto it = std::find_if(owned->begin(), owned->end(),
                                         [&](const ElementWeak& w) { return w.refers_to(element.get()); });
            if (it != owned->end()) owned->erase(it);
        }
        if (owner) {
            auto owned = ElementCore::extras(*owner).owned.borrow_mut("the element's owned content");
            if (owned->size() == owned->capacity()) {
                const auto gone = [](const ElementWeak& w) { return w.expired(); };
                owned->erase(std::remove_if(owned->begin(), owned->end(), gone), owned->end());
            }
            owned->emplace_back(element);
        }
    }
    element->logical_parent_ = owner ? ElementWeak(owner) : ElementWeak();
    refresh_after_move(element, former_up);
    return true;
}

void Element::set_templated_parent(const ElementPtr& element, const ElementPtr& templated_parent) {
    element->templated_parent_ = templated_parent ? ElementWeak(templated_parent) : ElementWeak();
}

ElementPtr Element::root(const ElementPtr& element) {
    const Element* top = element.get();
    while (const Element* up = ElementCore::up(*top)) top = up;
    return ElementPtr::from_raw(top);
}

ElementPtr Element::visual_root(const ElementPtr& element) {
    const Element* top = element.get();
    while (const Element* up = top->parent_.peek()) top = up;
    return ElementPtr::from_raw(top);
}

void Element::visit_subtree(const ElementPtr& element, const ElementVisitor& callback) { visit(element, callback); }

ElementPtr Element::find_descendant(const ElementPtr& element, const ElementPredicate& predicate) {
    return find_below(element, predicate);
}

ElementPtr Ancestors::next() {
    ElementPtr current = std::move(next_);
    if (current) {
        next_ = Element::parent(current);
        if (!next_) next_ = Element::logical_parent(current);
    }
    return current;
}

// ---- layout ----

Shared<LayoutState> Element::layout(const ElementPtr& element) { return ElementCore::layout(*element); }

Exclusive<LayoutState> Element::layout_mut(const ElementPtr& element) { return ElementCore::layout_mut(*element); }

void Element::invalidate_measure(const ElementPtr& element) {
    Element* e = element.get();
    while (e) {
        auto state = ElementCore::layout_mut(*e);
        if (!state->measure_valid && !state->arrange_valid) break;
        state->measure_valid = false;
        state->arrange_valid = false;
        e = e->parent_.peek();
    }
    layout::request_pass(e ? ElementPtr::from_raw(e) : element);
}

void Element::invalidate_arrange(const ElementPtr& element) {
    Element* e = element.get();
    while (e) {
        auto state = ElementCore::layout_mut(*e);
        if (!state->arrange_valid) break;
        state->arrange_valid = false;
        e = e->parent_.peek();
    }
    layout::request_pass(element);
}

// ---- other tree operations ----

void Element::refresh_resource_references(const ElementPtr& element) {
    refresh_resource_references(element, nullptr);
}

void Element::refresh_resource_references(const ElementPtr& element, const ResourceKeyFilter& may_differ) {
    // Depth first, each element before its children and its owned content
    // (read once the element is refreshed: a style applied anew may have
    // replaced them), without recursion.
    ElementList pending{element};
    std::vector<PropertyId> dynamic;
    while (!pending.empty()) {
        const ElementPtr e = std::move(pending.back());
        pending.pop_back();
        dynamic.clear();
        {
            auto store = ElementCore::properties(*e);
            for (const PropertyEntry& entry : *store)
                for (const LayerValue& pair : entry.layers)
                    if (const ResourceKey* key = pair.value.resource_key(); key && (!may_differ || may_differ(*key))) {
                        dynamic.push_back(entry.property);
                        break;
                    }
        }
        for (PropertyId property : dynamic) update_value(e, property);
        if (attachment<StyleState>(e) && (!may_differ || may_differ(ResourceKey::from_type(e->type_id()))))
            apply::apply_style(e);
        const std::size_t first = pending.size();
        for (ElementPtr& child : children(e)) pending.push_back(std::move(child));
        for (ElementPtr& content : detail::owned_content(*e)) pending.push_back(std::move(content));
        // The first child is taken next, the owned content after the children.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    }
}

ValueList Element::items(const ElementPtr& element) {
    const Value source = get_value(element, known().items_source);
    if (source.is_unset() || source.is_null()) {
        const Value items = get_value(element, known().items);
        if (const ValueList* list = items.as_array()) return *list;
        return {};
    }
    if (const ValueList* list = source.as_array()) return *list;
    if (const auto collection = source.downcast_object_dyn<CollectionSource>()) return collection->items();
    return {};
}

ElementPtr Element::items_owner(const ElementPtr& container) {
    const ElementPtr host = parent(container);
    const ElementPtr grandparent = host ? parent(host) : nullptr;
    if (!grandparent) return nullptr;
    const TypeId items_control = known().items_control;
    if (const ElementPtr owner = templated_parent(grandparent);
        owner && types::is_subtype(owner->type_id(), items_control))
        return owner;
    if (types::is_subtype(grandparent->type_id(), items_control)) return grandparent;
    return nullptr;
}

void Element::set_property_by_name(const ElementPtr& element, std::string_view name, Value value) {
    const auto member = types::find_member(element->type_id(), name);
    if (!member || !member->is_property())
        fatal::fatal_error(fmt::format("no property {} on {}", name, types::type_name(element->type_id())));
    set_value(element, member->property, layer::local, std::move(value));
}

void Element::add_disconnect_action(const ElementPtr& element, Action action) {
    ElementCore::disconnect_actions_mut(ElementCore::extras(*element))->push_back(std::move(action));
}

std::shared_ptr<ResourceDictionary> Element::resources(const ElementPtr& element) {
    const auto* extras = ElementCore::extras_if_any(*element);
    return extras ? extras->resources : nullptr;
}

void Element::set_resources(const ElementPtr& element, std::shared_ptr<ResourceDictionary> resources) {
    std::swap(ElementCore::extras(*element).resources, resources);
}

std::shared_ptr<const Style> Element::applied_style(const ElementPtr& element) {
    const auto* extras = ElementCore::extras_if_any(*element);
    return extras ? extras->applied_style : nullptr;
}

void Element::set_applied_style(const ElementPtr& element, std::shared_ptr<const Style> style) {
    std::swap(ElementCore::extras(*element).applied_style, style);
}

std::shared_ptr<const FrameworkTemplate> Element::applied_template(const ElementPtr& element) {
    const auto* extras = ElementCore::extras_if_any(*element);
    return extras ? extras->applied_template : nullptr;
}

void Element::set_applied_template(const ElementPtr& element, std::shared_ptr<const FrameworkTemplate> templ) {
    std::swap(ElementCore::extras(*element).applied_template, templ);
}

// ---- attachments ----

std::shared_ptr<void> Element::find_attachment(const void* key) const {
    Shared<std::vector<detail::AttachmentEntry>> list(attachments_, attachments_flag_, "the element's attachments");
    for (const auto& entry : *list)
        if (entry.key == key) return entry.record;
    return nullptr;
}

void Element::store_attachment(const void* key, std::shared_ptr<void> record) {
    {
        auto list = ElementCore::attachments_mut(*this);
        const auto it = std::find_if(list->begin(), list->end(), [&](const auto& entry) { return entry.key == key; });
        if (it == list->end()) {
            list->push_back({key, std::move(record)});
            return;
        }
        std::swap(it->record, record);
    }
    // The former record goes here, after the borrow ended.
}

// ---- elements in values ----

Value Value::from_element(const ElementPtr& element) {
    if (!element) return null();
    ElementPtr link = element;
    std::shared_ptr<Element> shared(link.release(), [](Element* e) { ElementPtr::adopt(e); });
    return from_object(std::move(shared));
}

ElementPtr Value::as_element() const {
    if (const auto held = downcast_object<Element>()) return ElementPtr::from_raw(held.get());
    if (const auto reference = downcast_object<detail::ElementRef>()) return reference->element.lock();
    return nullptr;
}

// ---- elements kept in stores ----

Value detail::keep_in_store(const Element& holder, Value value, const Value* previous) {
    if (value.kind() == ValueKind::Object) {
        Element* x = value.downcast_object<Element>().get();
        if (!x || may_own(holder, *x)) return value;
        const void* origin = value.as_object();
        if (previous)
            if (const auto kept = previous->downcast_object<ElementRef>();
                kept && kept->origin == origin && kept->element.refers_to(x))
                return *previous;
        return Value::from_object(std::make_shared<const ElementRef>(ElementRef{ElementPtr::from_raw(x), origin}));
    }
    const ValueList* list = value.as_array();
    if (!list) return value;
    std::optional<ValueList> rebuilt;
    for (std::size_t i = 0; i < list->size(); ++i) {
        Value kept = keep_in_store(holder, (*list)[i], nullptr);
        if (!rebuilt && !Value::equals(kept, (*list)[i])) rebuilt.emplace(list->begin(), list->begin() + i);
        if (rebuilt) rebuilt->push_back(std::move(kept));
    }
    return rebuilt ? Value::array(std::move(*rebuilt)) : value;
}

ElementList detail::owned_content(const Element& owner) {
    ElementList content;
    const auto* extras = ElementCore::extras_if_any(owner);
    if (!extras) return content;
    auto owned = extras->owned.borrow("the element's owned content");
    for (const ElementWeak& weak : *owned) {
        ElementPtr e = weak.lock();
        if (e && !ElementCore::parent(*e).peek() && ElementCore::logical_parent(*e).refers_to(&owner))
            content.push_back(std::move(e));
    }
    return content;
}

std::vector<std::shared_ptr<BindingExpression>> detail::stored_bindings(const std::vector<PropertyEntry>& store) {
    std::vector<std::shared_ptr<BindingExpression>> bindings;
    for (const PropertyEntry& entry : store)
        for (const LayerValue& pair : entry.layers)
            if (const auto* expression = pair.value.expression()) bindings.push_back(*expression);
    return bindings;
}

}  // namespace xaml

namespace tree {

xaml::Value keep_value(const ElementPtr& holder, xaml::Value value, const xaml::Value* previous) {
    return xaml::detail::keep_in_store(*holder, std::move(value), previous);
}

ElementPtr create_element(xaml::TypeId type, const ElementPtr& parent) {
    ElementPtr element = xaml::Element::create(type);
    if (parent) xaml::Element::add_child(parent, element);
    apply::run_type_initializer(element, type);
    apply::apply_styling_steps(element);
    return element;
}

}  // namespace tree
