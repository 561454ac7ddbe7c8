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
#include "xaml/tree/tree_internal.h"
#include "xaml/types/types.h"

namespace xaml {

namespace {

using detail::known;

// Whether `target` is `from` or one of its ancestors through parent and
// logical-parent links (the links every upward walk follows).
bool reaches(const Element* from, const Element* target) {
    std::vector<const Element*> pending;   // other branches still to walk
    std::vector<const Element*> branched;  // elements whose two links were both taken
    const Element* e = from;
    for (;;) {
        while (e) {
            if (e == target) return true;
            auto& self = const_cast<Element&>(*e);
            Element* p = ElementCore::parent(self).peek();
            Element* l = ElementCore::logical_parent(self).peek();
            if (p && l && p != l) {
                if (std::find(branched.begin(), branched.end(), e) != branched.end()) break;
                branched.push_back(e);
                pending.push_back(l);
                e = p;
            } else {
                e = p ? p : l;
            }
        }
        if (pending.empty()) return false;
        e = pending.back();
        pending.pop_back();
    }
}

bool refuse_cycle(const ElementPtr& element, const Element* new_ancestor, std::string_view link) {
    if (!new_ancestor || !reaches(new_ancestor, element.get())) return false;
    logging::log(logging::warning,
                 fmt::format("Element: refused to make {} the {} of {}, which would make it its own ancestor",
                             Element::fmt_display(ElementPtr::from_raw(new_ancestor)), link,
                             Element::fmt_display(element)));
    return true;
}

// The children are copied before the callback runs, so a callback that
// removes them still sees each visited once.
void visit(const ElementPtr& element, const ElementVisitor& callback) {
    const ElementList children = Element::children(element);
    callback(element);
    for (const ElementPtr& child : children) visit(child, callback);
}

ElementPtr find_below(const ElementPtr& element, const ElementPredicate& predicate) {
    for (const ElementPtr& child : Element::children(element)) {
        if (predicate(child)) return child;
        if (ElementPtr hit = find_below(child, predicate)) return hit;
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

Element::Element(TypeId type) : type_(type) {}

Element::~Element() {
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
    extras_.reset();
}

ElementPtr Element::create(TypeId type) { return ElementPtr::make(type); }

ElementPtr Element::create_by_type_name(std::string_view name) { return create(types::required_type(name)); }

// ---- children ----

bool Element::insert_child(const ElementPtr& parent, std::size_t index, const ElementPtr& child) {
    if (refuse_cycle(child, parent.get(), "parent")) return false;
    const ElementPtr keep = child;
    if (const ElementPtr former = Element::parent(keep)) remove_child(former, keep);
    keep->parent_ = ElementWeak(parent);
    {
        auto list = ElementCore::children_mut(*parent);
        const std::size_t at = std::min(index, list->size());
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), keep);
    }
    refresh_values_after_reparent(keep);
    invalidate_measure(parent);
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
    keep->parent_.reset();
    refresh_values_after_reparent(keep);
    invalidate_measure(parent);
    if (detail::is_loaded(keep)) dispatcher::post([keep] { tree::post_unloaded_for_removed(keep); });
}

ElementList Element::children(const ElementPtr& element) { return *ElementCore::children(*element); }

Shared<ElementList> Element::borrow_children(const ElementPtr& element) { return ElementCore::children(*element); }

std::size_t Element::child_count(const ElementPtr& element) { return ElementCore::children(*element)->size(); }

void Element::disconnect_subtree(const ElementPtr& element) {
    Element& e = *element;
    // 1. Children: hosted ones belong to somebody else and are only removed.
    for (const ElementPtr& child : children(element)) {
        if (child->hosted()) remove_child(element, child);
        else disconnect_subtree(child);
    }
    // 2. Bindings on any layer.
    std::vector<std::shared_ptr<BindingExpression>> bindings;
    {
        auto store = ElementCore::properties(e);
        for (const PropertyEntry& entry : *store)
            for (const LayerValue& pair : entry.layers)
                if (const auto* expression = pair.value.expression()) bindings.push_back(*expression);
    }
    for (const auto& expression : bindings) expression->detach();
    // 3. TemplateBinding subscriptions at their sources.
    if (auto* extras = ElementCore::extras_if_any(e)) {
        std::vector<detail::TemplateSubscription> subscriptions;
        std::swap(subscriptions, *ElementCore::template_subscriptions_mut(*extras));
        for (const auto& s : subscriptions)
            if (const ElementPtr source = s.source.lock()) unsubscribe(source, s.token);
    }
    // 4. Applied styles and templates: take their triggers, then undo them.
    std::shared_ptr<TriggerSet> taken[] = {take_triggers<StyleState>(element), take_triggers<ThemeStyleState>(element),
                                           take_triggers<TemplateState>(element),
                                           take_triggers<PresenterState>(element)};
    for (const auto& triggers : taken)
        if (triggers && tree::hooks().unapply) tree::hooks().unapply(triggers);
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

bool Element::set_logical_parent(const ElementPtr& element, const ElementPtr& owner) {
    if (refuse_cycle(element, owner.get(), "logical parent")) return false;
    element->logical_parent_ = owner ? ElementWeak(owner) : ElementWeak();
    refresh_values_after_reparent(element);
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
    layout::request_layout(e ? ElementPtr::from_raw(e) : element);
}

void Element::invalidate_arrange(const ElementPtr& element) {
    Element* e = element.get();
    while (e) {
        auto state = ElementCore::layout_mut(*e);
        if (!state->arrange_valid) break;
        state->arrange_valid = false;
        e = e->parent_.peek();
    }
    layout::request_layout(element);
}

// ---- other tree operations ----

void Element::refresh_resource_references(const ElementPtr& element) {
    std::vector<PropertyId> dynamic;
    {
        auto store = ElementCore::properties(*element);
        for (const PropertyEntry& entry : *store)
            for (const LayerValue& pair : entry.layers)
                if (pair.value.is_dynamic_resource()) {
                    dynamic.push_back(entry.property);
                    break;
                }
    }
    for (PropertyId property : dynamic) update_value(element, property);
    if (attachment<StyleState>(element) && tree::hooks().apply_style) tree::hooks().apply_style(element);
    for (const ElementPtr& child : children(element)) refresh_resource_references(child);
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

ElementPtr Value::as_element() const { return ElementPtr::from_raw(downcast_object<Element>().get()); }

}  // namespace xaml

namespace tree {

ElementPtr create_element(xaml::TypeId type, const ElementPtr& parent) {
    ElementPtr element = xaml::Element::create(type);
    if (parent) xaml::Element::add_child(parent, element);
    if (hooks().initialize_element) hooks().initialize_element(element);
    return element;
}

}  // namespace tree
