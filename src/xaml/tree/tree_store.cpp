// The property store: effective values computed from eight precedence
// layers, inheritance and defaults, writes with change notification,
// current values over bindings, subscriptions and the upkeep after
// re-parenting.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "xaml/tree/attachments.h"
#include "xaml/types/convert.h"
#include "xaml/layout/layout.h"
#include "xaml/styling/resources.h"
#include "xaml/styling/style.h"
#include "xaml/tree/tree_internal.h"
#include "xaml/types/types.h"

namespace xaml {

namespace {

using detail::property_slot;
using detail::SmallList;

// The value one stored value contributes; Unset for none.
Value evaluate(const ElementPtr& element, PropertyId property, const StoredValue& stored) {
    if (const Value* value = stored.value()) return *value;
    const PropertyType type = property_slot(property).type;
    if (const ResourceKey* key = stored.resource_key()) {
        auto found = Element::find_resource(element, *key);
        return found ? Value::coerce_to(std::move(*found), type) : Value();
    }
    if (const auto* expression = stored.expression()) {
        Value bound = (*expression)->evaluate();
        return bound.is_unset() ? bound : Value::coerce_to(std::move(bound), type);
    }
    const ElementPtr source = Element::templated_parent(element);
    if (!source) return Value();
    return Value::coerce_to(Element::get_value(source, *stored.template_source()), type);
}

// The inherited value, else the default.
Value fallback_value(const Element& element, PropertyId property, detail::PropertySlot& slot) {
    if (slot.flags.inherits) {
        if (const Element* up = ElementCore::up(element)) return Element::get_value(ElementPtr::from_raw(up), property);
    }
    return detail::default_of(property, slot);
}

// Whether a layer holds a typed value: the property then never falls back
// to what it inherits.
bool holds_typed_value(const LayerList& layers) {
    for (const LayerValue& pair : layers)
        if (const Value* value = pair.value.value(); value && !value->is_unset()) return true;
    return false;
}

// Whether resource lookups that pass the element may find something there:
// its own resources, its style's (along the BasedOn chain) or its template's.
bool holds_resources(const Element& e) {
    const auto* extras = ElementCore::extras_if_any(e);
    if (!extras) return false;
    if (extras->resources) return true;
    std::size_t followed = 0;
    for (const Style* s = extras->applied_style.get(); s && followed < Style::max_chain; s = s->based_on.get(), ++followed)
        if (s->resources) return true;
    return extras->applied_template && extras->applied_template->resources;
}

// An element's value as its child sees it above: none stands for the top,
// where the default holds.
Value value_above(const Element* above, PropertyId property) {
    if (above) return Element::get_value(ElementPtr::from_raw(above), property);
    return detail::default_of(property, property_slot(property));
}

// What changed for an element that inherited from `before` and now
// inherits from `after` (either may be none: the top). Known when one of
// the two lies above the other, not too far, and no element between them
// holds resources (which resource lookups would now pass or no longer
// pass); then the inheriting properties whose value differs, which only
// elements between them can give.
struct ContextChange {
    bool known = false;
    std::vector<PropertyId> inherited;
};

ContextChange context_change(const Element* before, const Element* after) {
    ContextChange change;
    if (before == after) {
        change.known = true;
        return change;
    }
    constexpr std::size_t farthest = 64;
    std::array<const Element*, farthest> between;
    std::size_t count = 0;
    const auto collect = [&](const Element* from, const Element* to) {
        count = 0;
        for (const Element* e = from; e != to; e = ElementCore::up(*e)) {
            if (!e || count == farthest) return false;
            between[count++] = e;
        }
        return true;
    };
    if (!collect(after, before) && !collect(before, after)) return change;
    SmallList<PropertyId, 16> given;
    for (std::size_t i = 0; i < count; ++i) {
        const Element* e = between[i];
        if (holds_resources(*e)) return change;
        for (const PropertyEntry& entry : ElementCore::properties_now(*e))
            if (!entry.layers.empty() && property_slot(entry.property).flags.inherits && !given.contains(entry.property))
                given.push_back(entry.property);
    }
    change.known = true;
    given.for_each([&](PropertyId property) {
        if (!Value::equals(value_above(before, property), value_above(after, property)))
            change.inherited.push_back(property);
    });
    return change;
}

bool in_current_value_set(const ElementPtr& element, PropertyId property, bool remove) {
    const auto set = Element::attachment<CurrentValueSet>(element);
    if (!set) return false;
    auto ids = set->properties.borrow_mut("the current-value set");
    const auto it = std::find(ids->begin(), ids->end(), property);
    if (it == ids->end()) return false;
    if (remove) ids->erase(it);
    return true;
}

// The text element (a TextBlock) that shows an inline: the first owner up
// its logical parents that is no inline itself; none while it is held by
// nothing.
ElementPtr inline_host(const ElementPtr& element) {
    const TypeId text_inline = detail::known().text_inline;
    ElementPtr at = Element::logical_parent(element);
    while (at && types::is_subtype(at->type_id(), text_inline)) at = Element::logical_parent(at);
    return at;
}

}  // namespace

// ---- readers ----

Value Element::get_value(const ElementPtr& element, PropertyId property) {
    detail::PropertySlot& slot = property_slot(property);
    const Element* e = element.get();
    for (;;) {
        if (const PropertyEntry* entry = ElementCore::find_entry(ElementCore::properties_now(*e), property)) {
            if (entry->cache_valid) return entry->cached;
            break;
        }
        const Element* up = slot.flags.inherits ? ElementCore::up(*e) : nullptr;
        if (!up) return detail::default_of(property, slot);
        e = up;
    }
    // An entry without a valid cache: compute and keep the result.
    const ElementPtr holder = ElementPtr::from_raw(e);
    bool from_layers = false;
    Value value = detail::keep_in_store(*holder, compute_value(holder, property, &from_layers), nullptr);
    Value replaced;
    {
        auto store = ElementCore::properties_mut(*holder);
        if (PropertyEntry* entry = ElementCore::find_entry(*store, property)) {
            replaced = std::move(entry->cached);
            entry->cached = value;
            entry->cache_valid = true;
            entry->from_layers = from_layers;
        }
    }
    return value;
}

bool Element::get_bool(const ElementPtr& element, PropertyId property) { return get_value(element, property).is_true(); }

double Element::get_f64(const ElementPtr& element, PropertyId property) {
    return get_value(element, property).as_number().value_or(std::numeric_limits<double>::quiet_NaN());
}

std::optional<StoredValue> Element::layer_value(const ElementPtr& element, PropertyId property, ValueLayer layer) {
    auto store = ElementCore::properties(*element);
    const PropertyEntry* entry = ElementCore::find_entry(*store, property);
    if (!entry) return std::nullopt;
    const LayerValue* pair = entry->layers.find(layer);
    if (!pair) return std::nullopt;
    return pair->value;
}

bool Element::has_own_value(const ElementPtr& element, PropertyId property) {
    auto store = ElementCore::properties(*element);
    const PropertyEntry* entry = ElementCore::find_entry(*store, property);
    return entry && !entry->layers.empty();
}

Value Element::compute_value(const ElementPtr& element, PropertyId property, bool* from_layers) {
    if (from_layers) *from_layers = true;
    // Typed values are taken under the borrow; from the first expression on,
    // the rest is copied and evaluated after the borrow ended, so an
    // evaluation may read and write this element's properties.
    // Mostly one value is left to evaluate: it is kept apart from the list
    // of the rest, which then needs no allocation.
    std::optional<StoredValue> first_pending;
    std::vector<StoredValue> more_pending;
    {
        auto store = ElementCore::properties(*element);
        const PropertyEntry* entry = ElementCore::find_entry(*store, property);
        if (entry) {
            const LayerValue* first = entry->layers.begin();
            for (const LayerValue* pair = entry->layers.end(); pair != first;) {
                --pair;
                if (!first_pending) {
                    if (const Value* value = pair->value.value()) {
                        if (!value->is_unset()) return *value;
                        continue;
                    }
                    first_pending.emplace(pair->value);
                } else {
                    more_pending.push_back(pair->value);
                }
            }
        }
    }
    if (first_pending) {
        Value value = evaluate(element, property, *first_pending);
        if (!value.is_unset()) return value;
    }
    for (const StoredValue& stored : more_pending) {
        Value value = evaluate(element, property, stored);
        if (!value.is_unset()) return value;
    }
    if (from_layers) *from_layers = false;
    return fallback_value(*element, property, property_slot(property));
}

// ---- writers ----

void Element::set_value(const ElementPtr& element, PropertyId property, ValueLayer layer,
                        std::optional<StoredValue> value) {
    // Only element values need what the layer held (an element kept weakly
    // keeps its reference when stored again); other writes skip the lookup.
    const Value* typed = value ? value->value() : nullptr;
    const bool holds_elements = typed && (typed->kind() == ValueKind::Object || typed->as_array());
    std::optional<StoredValue> before;
    if (!value || holds_elements) {
        before = layer_value(element, property, layer);
        if (!value && !before) return;
    }
    ++tree::value_writes();
    std::shared_ptr<BindingExpression> new_binding;
    std::optional<PropertyId> new_template_source;
    if (value) {
        if (const auto* expression = value->expression()) new_binding = *expression;
        new_template_source = value->template_source();
        if (holds_elements) value.emplace(detail::keep_in_store(*element, *typed, before ? before->value() : nullptr));
    }
    std::optional<StoredValue> old;
    {
        auto store = ElementCore::properties_mut(*element);
        PropertyEntry& entry = ElementCore::entry_for(*store, property);
        old = value ? entry.layers.set(layer, std::move(*value)) : entry.layers.remove(layer);
    }
    // Bindings: the one replaced goes, the one stored is (re)attached.
    if (old && old->expression() && *old->expression() != new_binding) (*old->expression())->detach();
    if (new_binding) new_binding->attach();
    // TemplateBinding subscriptions at the templated parent.
    if (auto* extras = ElementCore::extras_if_any(*element)) {
        std::optional<detail::TemplateSubscription> dropped;
        {
            auto subscriptions = ElementCore::template_subscriptions_mut(*extras);
            const auto it = std::find_if(subscriptions->begin(), subscriptions->end(), [&](const auto& s) {
                return s.property == property && s.layer == layer;
            });
            if (it != subscriptions->end()) {
                dropped = std::move(*it);
                subscriptions->erase(it);
            }
        }
        if (dropped)
            if (const ElementPtr source = dropped->source.lock()) unsubscribe(source, dropped->token);
    }
    if (new_template_source) {
        if (const ElementPtr source = templated_parent(element)) {
            const std::uint64_t token = subscribe(
                source, SubscriptionFilter::one(*new_template_source),
                [weak = ElementWeak(element), property](const ElementPtr&, PropertyId) {
                    if (const ElementPtr target = weak.lock()) update_value(target, property);
                });
            ElementCore::template_subscriptions_mut(ElementCore::extras(*element))
                ->push_back({property, layer, ElementWeak(source), token});
        }
    }
    update_value(element, property);
}

void Element::update_value(const ElementPtr& element, PropertyId property) {
    const detail::PropertySlot& slot = property_slot(property);
    const bool inherits = slot.flags.inherits;
    std::optional<Value> old;
    {
        auto store = ElementCore::properties(*element);
        const PropertyEntry* entry = ElementCore::find_entry(*store, property);
        if (entry && entry->cache_valid) old = entry->cached;
    }
    bool from_layers = false;
    Value now =
        detail::keep_in_store(*element, compute_value(element, property, &from_layers), old ? &*old : nullptr);
    const bool changed = !old || !Value::equals(*old, now);
    Value replaced;
    {
        auto store = ElementCore::properties_mut(*element);
        PropertyEntry& entry = ElementCore::entry_for(*store, property);
        replaced = std::move(entry.cached);
        entry.cached = std::move(now);
        entry.cache_valid = true;
        entry.from_layers = from_layers;
        if (entry.layers.empty() && !inherits) ElementCore::erase_entry(*store, property);
    }
    if (changed) on_property_changed(element, property);
}

void Element::set_current_value(const ElementPtr& element, PropertyId property, Value value) {
    std::optional<StoredValue> decisive = layer_value(element, property, layer::local);
    if (!decisive) decisive = layer_value(element, property, layer::template_value);
    const auto* expression = decisive ? decisive->expression() : nullptr;
    if (!expression) {
        set_value(element, property, layer::local, std::move(value));
        return;
    }
    const std::shared_ptr<BindingExpression> binding = *expression;
    if (!binding->writes_back(property_slot(property).flags.two_way)) {
        const auto set = attachment_or_default<CurrentValueSet>(element);
        {
            auto ids = set->properties.borrow_mut("the current-value set");
            if (std::find(ids->begin(), ids->end(), property) == ids->end()) ids->push_back(property);
        }
        set_value(element, property, layer::current, std::move(value));
        return;
    }
    if (binding->target()) binding->write_back(value);
    update_value(element, property);
}

void Element::on_property_changed(const ElementPtr& element, PropertyId property) {
    ++tree::change_notifications();
    const PropertyFlags flags = property_slot(property).flags;
    // 1. Children and owned content without a typed value of their own take
    // the new value. One whose layers hold only expressions may fall back to
    // it: it is recomputed and goes on only when its value changed.
    if (flags.inherits) {
        ElementList heirs = children(element);
        for (ElementPtr& content : detail::owned_content(*element)) heirs.push_back(std::move(content));
        for (const ElementPtr& heir : heirs) {
            bool recompute = false;
            Value dropped;
            {
                auto store = ElementCore::properties_mut(*heir);
                if (PropertyEntry* entry = ElementCore::find_entry(*store, property)) {
                    if (holds_typed_value(entry->layers)) continue;
                    // Expressions that gave it a value of their own do not
                    // read what it inherits: recomputing them changes
                    // nothing (but a resource record made anew).
                    if (entry->cache_valid && entry->from_layers) continue;
                    recompute = !entry->layers.empty();
                    if (!recompute) {
                        dropped = std::move(entry->cached);
                        ElementCore::erase_entry(*store, property);
                    }
                }
            }
            if (recompute) update_value(heir, property);
            else on_property_changed(heir, property);
        }
    }
    // 2. Layout and painting, by the property's flags. An inline (a Run, a
    // Span) has no layout of its own: the text element holding it measures
    // and draws it, whatever of the inline changed.
    // (An inline never has a visual parent: most elements skip the type test.)
    if (!ElementCore::parent(*element).peek() && ElementCore::logical_parent(*element).peek() &&
        types::is_subtype(element->type_id(), detail::known().text_inline)) {
        if (flags.affects_render || flags.affects_measure) {
            if (const ElementPtr host = inline_host(element)) {
                invalidate_measure(host);
                layout::request_repaint(host);
            }
        }
    } else {
        if (flags.affects_measure) invalidate_measure(element);
        else if (flags.affects_arrange) invalidate_arrange(element);
        if (flags.affects_render) layout::request_repaint(element);
    }
    // 3. The built-in control reactions.
    if (const auto reactions = tree::hooks().control_reactions) reactions(element, property);
    // 4. Subscribers registered when the notification began.
    SmallList<SharedPropertyCallback, 4> callbacks;
    {
        auto subscribers = ElementCore::subscribers(*element);
        for (const PropertySubscription& s : *subscribers)
            if (s.filter.all || s.filter.property == property) callbacks.push_back(s.callback);
    }
    callbacks.for_each([&](const SharedPropertyCallback& callback) { (*callback)(element, property); });
}

// ---- subscriptions ----

std::uint64_t Element::subscribe(const ElementPtr& element, SubscriptionFilter filter, PropertyCallback callback) {
    if (filter.all && filter.moves) mark_watched(element.get());
    const std::uint64_t token = detail::next_token();
    auto subscribers = ElementCore::subscribers_mut(*element);
    // An element that is watched at all mostly is by a few.
    if (subscribers->capacity() == 0) subscribers->reserve(4);
    subscribers->push_back({filter, token, SharedPropertyCallback::make(std::move(callback))});
    return token;
}

void Element::unsubscribe(const ElementPtr& element, std::uint64_t token) {
    const auto removed = detail::take_token(*ElementCore::subscribers_mut(*element), token);
}

std::size_t Element::subscription_count(const ElementPtr& element) {
    return ElementCore::subscribers(*element)->size();
}

// ---- upkeep ----

void Element::mark_watched(Element* element) {
    for (Element* e = element; e && !e->watched_below_; e = ElementCore::up(*e)) e->watched_below_ = true;
}

void Element::refresh_values_after_reparent(const ElementPtr& element) { refresh_subtree(element, true, true); }

void Element::refresh_after_move(const ElementPtr& element, const Element* former_up) {
    const Element* now_up = ElementCore::up(*element);
    // A subtree with watchers keeps them known above its new place.
    if (element->watched_below_ && now_up) mark_watched(const_cast<Element*>(now_up));
    const ContextChange change = context_change(former_up, now_up);
    if (!change.known) {
        refresh_subtree(element, true, true);
        return;
    }
    // The inherited values that changed reach the subtree as a change does,
    // as far as it inherits them; the element's own entries follow in its
    // refresh. The rest of the subtree sees what it saw, but for its
    // subscribers to every property, which hear that an ancestor moved.
    for (const PropertyId property : change.inherited) {
        bool own_entry;
        {
            auto store = ElementCore::properties(*element);
            own_entry = ElementCore::find_entry(*store, property) != nullptr;
        }
        if (!own_entry) on_property_changed(element, property);
    }
    refresh_subtree(element, true, false);
}

void Element::refresh_subtree(const ElementPtr& element, bool values, bool below) {
    ++tree::refresh_visits();
    if (values) {
        SmallList<PropertyId, 16> stored;
        {
            auto store = ElementCore::properties(*element);
            for (const PropertyEntry& entry : *store) stored.push_back(entry.property);
        }
        stored.for_each([&](PropertyId property) { update_value(element, property); });
    }
    for (const ElementPtr& child : children(element))
        if (below || child->watched_below_) refresh_subtree(child, below, below);
    for (const ElementPtr& content : detail::owned_content(*element))
        if (below || content->watched_below_) refresh_subtree(content, below, below);
    SmallList<SharedPropertyCallback, 4> all;
    std::vector<std::pair<SharedPropertyCallback, PropertyId>> inherited;
    {
        auto subscribers = ElementCore::subscribers(*element);
        for (const PropertySubscription& s : *subscribers) {
            if (s.filter.all && (values || s.filter.moves)) all.push_back(s.callback);
        }
        if (values) {
            auto store = ElementCore::properties(*element);
            for (const PropertySubscription& s : *subscribers) {
                if (!s.filter.all && property_slot(s.filter.property).flags.inherits &&
                    !ElementCore::find_entry(*store, s.filter.property))
                    inherited.emplace_back(s.callback, s.filter.property);
            }
        }
    }
    all.for_each([&](const SharedPropertyCallback& callback) { (*callback)(element, any_property); });
    for (const auto& [callback, property] : inherited) (*callback)(element, property);
}

void Element::refresh_bindings(const ElementPtr& element) {
    const auto bindings = detail::stored_bindings(*ElementCore::properties(*element));
    for (const auto& expression : bindings) tree::on_binding_source_changed(expression);
}

std::optional<Value> Element::find_resource(const ElementPtr& element, const ResourceKey& key) {
    return resources::find_from_element(element, key);
}

// ---- coercion ----

Value Value::coerce_to(Value value, PropertyType type) {
    switch (value.kind()) {
    case ValueKind::Int32:
        if (type == PropertyType::Double || type == PropertyType::Length)
            return number(static_cast<double>(*value.as_int()));
        return value;
    case ValueKind::Double: {
        const double d = *value.as_double();
        if (type != PropertyType::Int || !std::isfinite(d) || d != std::trunc(d)) return value;
        constexpr double limit = 9223372036854775808.0;  // 2^63
        if (d >= limit) return int32(std::numeric_limits<std::int64_t>::max());
        if (d < -limit) return int32(std::numeric_limits<std::int64_t>::min());
        return int32(static_cast<std::int64_t>(d));
    }
    case ValueKind::String: {
        if (convert::keeps_text(type)) return value;
        auto converted = convert::text_to_value(*value.as_string(), type);
        return converted ? std::move(*converted) : value;
    }
    default: return value;
    }
}

}  // namespace xaml

namespace tree {

void on_binding_source_changed(const std::shared_ptr<xaml::BindingExpression>& expression) {
    if (!expression || !expression->is_attached()) return;
    expression->invalidate();
    const auto property = expression->notify_property();
    if (!property) {
        expression->notify_callback();
        return;
    }
    const ElementPtr target = expression->target();
    if (!target) return;
    if (xaml::in_current_value_set(target, *property, true)) xaml::Element::clear_value(target, *property, xaml::layer::current);
    xaml::Element::update_value(target, *property);
}

xaml::PropertyCallback binding_source_watch(std::weak_ptr<xaml::BindingExpression> expression) {
    const PropertyId data_context = xaml::detail::known().data_context;
    return [expression = std::move(expression), data_context](const ElementPtr&, PropertyId changed) {
        if (changed != data_context && changed != xaml::any_property) return;
        if (const auto live = expression.lock()) on_binding_source_changed(live);
    };
}

}  // namespace tree
