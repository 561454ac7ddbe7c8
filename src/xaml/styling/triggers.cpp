/*
 * Reads trigger lists from markup and runs them as trigger sets. Each set subscribes to the
 * property of every property condition's source and attaches a binding expression for every data
 * condition; any of these changes re-runs the set. Evaluation works out which setters the active
 * triggers want, keeps values that are still wanted, withdraws those no longer wanted and writes
 * new ones, recording each value it wrote so that it can be taken away later. Re-entrant changes
 * during a pass mark the set dirty, and the set is evaluated again up to max_passes times. unapply
 * disconnects everything and clears what the set wrote.
 */
#include "xaml/styling/triggers.h"

#include <fmt/format.h>

#include <algorithm>

#include "xaml/markup/markup.h"
#include "base/per_thread.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/budget.h"
#include "xaml/types/lexical.h"
#include "xaml/types/types.h"

namespace style {

using xaml::ContentItem;
using xaml::PropertyType;
using xaml::TriggerCondition;
using xaml::Value;
using xaml::ValueKind;
using xaml::XamlNode;

namespace {

// Reports are dropped once the list holds max_diagnostics entries.
void report_trigger_problem(const MarkupContext& context, const XamlNode& node, std::string message) {
    if (context.diagnostics.size() < xaml::max_diagnostics)
        context.diagnostics.push_back(xaml::diagnostic_at(node, std::move(message)));
}

// The nodes of a collection property given as a list of items.
const std::vector<ContentItem>* items_of(const XamlNode& node, std::string_view property) {
    const Value* value = xaml::last_named_value(node, property);
    // A property given in any form other than a list of items counts as absent.
    return value && value->is(ValueKind::Items) ? value->shared_items().get() : nullptr;
}

}  // namespace

// Trigger and DataTrigger are dropped when their one condition fails. A Multi trigger keeps the
// conditions that were built and drops the others; one left with no conditions is recorded but
// never becomes active. EventTriggers are skipped without a diagnostic, and any other element is
// reported and left out.
void triggers_from_nodes(std::span<const ContentItem> items, const SetterScope& scope, const MarkupContext& context,
                         xaml::TriggerList& out) {
    for (const ContentItem& item : items) {
        if (item.is_text()) continue;
        const XamlNode& node = *item.node;
        const std::string_view name = types::type_name(node.type);
        xaml::Trigger trigger;
        if (name == "Trigger" || name == "DataTrigger") {
            auto condition = name == "Trigger" ? condition_from_node(node, scope, context)
                                               : data_condition_from_node(node, context);
            if (!condition) continue;
            trigger.conditions.push_back(std::move(*condition));
        } else if (name == "MultiTrigger" || name == "MultiDataTrigger") {
            if (const auto* conditions = items_of(node, "Conditions"))
                for (const ContentItem& c : *conditions) {
                    if (c.is_text()) continue;
                    auto condition = name == "MultiTrigger" ? condition_from_node(*c.node, scope, context)
                                                            : data_condition_from_node(*c.node, context);
                    if (condition) trigger.conditions.push_back(std::move(*condition));
                }
        } else if (name == "EventTrigger") {
            continue;
        } else {
            report_trigger_problem(context, node, fmt::format("unexpected {} in triggers", name));
            continue;
        }
        // Setters come from the Setters property when it is a list, else from the trigger's
        // content.
        trigger.setters = trigger_setters_from_node(node, scope, context);
        out.push_back(std::move(trigger));
    }
}

std::optional<TriggerCondition> condition_from_node(const XamlNode& node, const SetterScope& scope,
                                                    const MarkupContext& context) {
    TriggerCondition condition;
    condition.kind = TriggerCondition::Kind::Property;
    // The SourceName is passed as the target name when resolving, so Property is looked up on the
    // named part's type.
    if (const Value* source = xaml::last_named_value(node, "SourceName"))
        if (auto text = source->as_shared_text()) condition.source_name = std::move(*text);
    std::optional<xaml::SharedText> property_text;
    if (const Value* property = xaml::last_named_value(node, "Property")) property_text = property->as_shared_text();
    if (!property_text) {
        report_trigger_problem(context, node, "trigger condition without Property");
        return std::nullopt;
    }
    auto property = resolve_setter_property(scope, **property_text, condition.source_name, node.scope);
    if (!property) {
        report_trigger_problem(context, node, property.error().message);
        return std::nullopt;
    }
    condition.property = *property;
    const PropertyType type = types::property_type(*property);
    const Value* expected = xaml::last_named_value(node, "Value");
    // A missing Value expects null, which match_condition satisfies by both unset and null values.
    if (!expected) {
        condition.expected = Value::null();
    } else if (expected->is(ValueKind::Text)) {
        // Text for a string or object property is kept as a string; for other types it is
        // converted now, and a text that does not convert drops the condition.
        if (type == PropertyType::Str || type == PropertyType::Object) {
            condition.expected = Value::string(expected->shared_text());
        } else {
            auto converted = convert::text_to_value(*expected->shared_text(), type, xaml::folders_of(node));
            if (!converted) {
                report_trigger_problem(context, node, converted.error().message);
                return std::nullopt;
            }
            condition.expected = std::move(converted.value());
        }
    } else {
        condition.expected = convert::markup_to_value(*expected, type, context.resolver);
    }
    return condition;
}

std::optional<TriggerCondition> data_condition_from_node(const XamlNode& node, const MarkupContext& context) {
    TriggerCondition condition;
    condition.kind = TriggerCondition::Kind::Data;
    const Value* binding = xaml::last_named_value(node, "Binding");
    // A Binding is accepted either as a markup extension whose kind is Binding, or as a binding
    // object element converted through the installed hook.
    if (binding && binding->is(ValueKind::Extension)) {
        const xaml::PendingExtension& extension = *binding->shared_extension();
        if (extension.kind != xaml::PendingExtension::Kind::Binding) {
            report_trigger_problem(context, node, "Binding must be a binding");
            return std::nullopt;
        }
        condition.binding = extension.binding;
    } else if (binding && binding->is(ValueKind::ObjectElement) &&
               types::type_kind(binding->shared_object_element()->type) == xaml::TypeKind::Binding) {
        const auto from_node = apply::styling().binding_from_node;
        condition.binding = from_node ? from_node(binding->shared_object_element()) : nullptr;
        // Without the bindings code there is no description to watch.
        if (!condition.binding) return std::nullopt;
    } else {
        report_trigger_problem(context, node, "DataTrigger without Binding");
        return std::nullopt;
    }
    const Value* expected = xaml::last_named_value(node, "Value");
    if (!expected)
        condition.expected = Value::null();
    else if (expected->is(ValueKind::Text))
        condition.expected = *expected;
    else
        condition.expected = convert::markup_to_value(*expected, PropertyType::Object, context.resolver);
    return condition;
}

std::vector<xaml::Setter> trigger_setters_from_node(const XamlNode& node, const SetterScope& scope,
                                                    const MarkupContext& context) {
    std::vector<xaml::Setter> setters;
    const auto* listed = items_of(node, "Setters");
    setters_from_nodes(listed ? std::span<const ContentItem>(*listed) : std::span<const ContentItem>(node.content), scope,
                       context, setters);
    return setters;
}

}  // namespace style

namespace apply {

using xaml::AppliedTriggerValue;
using xaml::Element;
using xaml::ElementWeak;
using xaml::PropertyId;
using xaml::TriggerCondition;
using xaml::TriggerSet;
using xaml::Value;
using xaml::ValueKind;

namespace {

// The element a condition or setter names in the owner's own name scope,
// else the owner.
ElementPtr target_of(const ElementPtr& owner, const xaml::SharedText& name) {
    // A null name means the owner itself. A name that finds nothing gives null, and callers then
    // skip that condition or setter.
    return name ? Element::lookup_name(owner, *name) : owner;
}

xaml::ValueLayer layer_for(const TriggerSet& set, const ElementPtr& owner, const ElementPtr& target) {
    return target == owner ? set.self_layer : set.parts_layer;
}

// Linear scan. It gives null for a condition whose binding could not be instantiated, and such a
// condition never holds.
std::shared_ptr<xaml::BindingExpression> binding_of(const TriggerSet& set, std::size_t trigger, std::size_t condition) {
    auto bindings = set.bindings.borrow("a trigger set's bindings");
    for (const TriggerSet::DataBinding& b : *bindings)
        if (b.trigger == trigger && b.condition == condition) return b.expression;
    return nullptr;
}

// A condition with no binding expression, or whose source cannot be found, counts as false, which
// makes the whole trigger inactive.
bool condition_holds(const TriggerSet& set, const ElementPtr& owner, std::size_t t, std::size_t c,
                     const TriggerCondition& condition) {
    if (condition.kind == TriggerCondition::Kind::Data) {
        const auto expression = binding_of(set, t, c);
        return expression && match_condition(expression->evaluate(), condition.expected);
    }
    const ElementPtr source = target_of(owner, condition.source_name);
    return source && match_condition(Element::get_value(source, condition.property), condition.expected);
}

// One value the active triggers want, with the indices of its trigger and setter so that it can be
// compared with values already applied.
struct Wanted {
    ElementPtr target;
    std::size_t trigger;
    PropertyId property;
    std::size_t setter;
};

// The first covered setter for the property, or null.
const xaml::Setter* covered_setter(const TriggerSet& set, PropertyId property) {
    for (const xaml::Setter& setter : set.covered)
        if (setter.property == property) return &setter;
    return nullptr;
}

// Takes a trigger value away: the value of a setter it covered comes back,
// else the layer is cleared.
void withdraw(const TriggerSet& set, const ElementPtr& owner, const ElementPtr& target, PropertyId property) {
    const xaml::ValueLayer layer = layer_for(set, owner, target);
    // Only the owner has covered setters. When one matches, its value is written again at the
    // trigger layer instead of clearing that layer.
    if (target == owner)
        if (const xaml::Setter* setter = covered_setter(set, property)) {
            Element::set_value(target, property, layer, resolve_setter_value(setter->value, target, property, nullptr));
            return;
        }
    Element::clear_value(target, property, layer);
}

// Accepts an optional sign followed by at least one digit, and nothing else. "", "+" and "1.0"
// fail, and so does anything outside -2^63..2^63-1.
bool text_is_integer(std::string_view text, std::int64_t& out) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (at == text.size()) return false;
    for (std::size_t i = at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    const bool negative = text[0] == '-';
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t limit = 9223372036854775808ull;  // 2^63
    for (std::size_t i = at; i < text.size(); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Checks before multiplying: magnitude*10+digit would go past 2^63 exactly when magnitude
        // > (2^63-digit)/10, so the unsigned value cannot wrap.
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    // 2^63 fits only as a negative number: "-9223372036854775808" is accepted and
    // "9223372036854775808" is not.
    if (magnitude == limit && !negative) return false;
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// The trimmed text is parsed according to the actual value's kind, so " 3 " matches the Int32 3
// and "true" matches true. Unset and null values match only empty text.
bool matches_text(const Value& actual, std::string_view text) {
    text = xaml::lex::trim(text);
    switch (actual.kind()) {
    case ValueKind::Unset:
    case ValueKind::Null: return text.empty();
    case ValueKind::Boolean: {
        const auto parsed = convert::parse_bool(text);
        return parsed && *parsed == *actual.as_bool();
    }
    case ValueKind::Int32: {
        std::int64_t parsed = 0;
        return text_is_integer(text, parsed) && parsed == *actual.as_int();
    }
    case ValueKind::Double: {
        const auto parsed = convert::parse_double(text);
        return parsed && *parsed == *actual.as_double();
    }
    // Compared with the trimmed text, so a string that has surrounding spaces itself never
    // matches.
    case ValueKind::String: return *actual.as_string() == text;
    case ValueKind::Enum: {
        const xaml::EnumValue member = *actual.as_enum();
        const auto parsed = convert::parse_enum_member(member.type, text);
        return parsed && *parsed == member.member;
    }
    // Other kinds are compared by their text form.
    default: return actual.to_text() == text;
    }
}

// Clears every value the set's setters set (the owner may be gone).
void clear_applied(TriggerSet& set, const ElementPtr& owner) {
    // Taking the list leaves it empty, so values are cleared only once. With no owner, every
    // target is cleared at the parts layer.
    for (const AppliedTriggerValue& entry : set.applied.take("a trigger set's values"))
        if (const ElementPtr target = entry.target.lock())
            Element::clear_value(target, entry.property, owner && target == owner ? set.self_layer : set.parts_layer);
}

// Reported once per owner and outermost operation (a load): the sets of a
// style that keeps coming back would report the same circle again and again.
void report_cycle(const ElementPtr& owner) {
    struct Reported {
        std::uint64_t operation = 0;
        std::vector<xaml::ElementWeak> owners;
    };
    static tlx::PerThread<Reported> states;
    Reported& reported = states.get_or_leaked();
    const std::uint64_t operation = budget::operation();
    if (operation == 0 || operation != reported.operation) {
        reported.operation = operation;
        reported.owners.clear();
    }
    if (operation != 0) {
        for (const xaml::ElementWeak& o : reported.owners)
            if (o.refers_to(owner.get())) return;
        reported.owners.emplace_back(owner);
        // The triggers of a style that keeps replacing itself: that circle
        // was reported already.
        const auto style = Element::attachment<xaml::StyleState>(owner);
        const auto theme = Element::attachment<xaml::ThemeStyleState>(owner);
        // A style or theme style that already reported its circle in this operation covers this
        // report as well.
        if ((style && style->circle_operation == operation) || (theme && theme->circle_operation == operation)) return;
    }
    report_about(owner, fmt::format("triggers of {} kept changing their own conditions; stopped after {} passes",
                                    Element::fmt_display(owner), max_passes));
}

}  // namespace

// Only connects the set; nothing is evaluated until run_triggers. Condition sources are looked up
// once, here, so a part the name does not find now is never watched. Callbacks capture the set
// weakly, so the subscriptions and bindings do not keep it alive.
std::shared_ptr<TriggerSet> setup_triggers(const ElementPtr& owner, std::shared_ptr<const xaml::TriggerList> triggers,
                                           xaml::ValueLayer self_layer, xaml::ValueLayer parts_layer,
                                           bool template_mark) {
    auto set = std::make_shared<TriggerSet>();
    set->triggers = std::move(triggers);
    set->owner = ElementWeak(owner);
    set->self_layer = self_layer;
    set->parts_layer = parts_layer;
    set->template_mark = template_mark;
    const std::weak_ptr<TriggerSet> weak = set;
    const xaml::TriggerList& list = *set->triggers;
    for (std::size_t t = 0; t < list.size(); ++t)
        for (std::size_t c = 0; c < list[t].conditions.size(); ++c) {
            const TriggerCondition& condition = list[t].conditions[c];
            if (condition.kind == TriggerCondition::Kind::Data) {
                const auto instantiate = styling().instantiate_binding_callback;
                // Without the binding callback, or with no binding description, the data condition
                // gets no expression and stays false.
                if (!instantiate || !condition.binding) continue;
                auto expression = instantiate(condition.binding, owner, [weak] { trigger_changed(weak); });
                if (!expression) continue;
                expression->attach();
                set->bindings.borrow_mut("a trigger set's bindings")->push_back({t, c, std::move(expression)});
                continue;
            }
            const ElementPtr source = target_of(owner, condition.source_name);
            if (!source) continue;
            const std::uint64_t token =
                Element::subscribe(source, xaml::SubscriptionFilter::one(condition.property),
                                   [weak](const ElementPtr&, PropertyId) { trigger_changed(weak); });
            set->subscriptions.borrow_mut("a trigger set's subscriptions")->push_back({ElementWeak(source), token});
        }
    return set;
}

void evaluate_triggers(const std::shared_ptr<TriggerSet>& set_ptr) {
    TriggerSet& set = *set_ptr;
    const ElementPtr owner = set.owner.lock();
    if (!owner) return;
    // 1. What the active triggers want set: of several setters for one
    // target and property, the last.
    std::vector<Wanted> wanted;
    const xaml::TriggerList& triggers = *set.triggers;
    for (std::size_t t = 0; t < triggers.size(); ++t) {
        const xaml::Trigger& trigger = triggers[t];
        // A trigger with no conditions never becomes active.
        if (trigger.conditions.empty()) continue;
        bool active = true;
        for (std::size_t c = 0; c < trigger.conditions.size() && active; ++c)
            active = condition_holds(set, owner, t, c, trigger.conditions[c]);
        if (!active) continue;
        for (std::size_t s = 0; s < trigger.setters.size(); ++s) {
            const xaml::Setter& setter = trigger.setters[s];
            ElementPtr target = target_of(owner, setter.target_name);
            if (!target) continue;
            std::erase_if(wanted, [&](const Wanted& w) { return w.target == target && w.property == setter.property; });
            wanted.push_back({std::move(target), t, setter.property, s});
        }
    }
    // 2. Values set before: kept when the same setter is still wanted,
    // left for step 3 when another setter now wants the property, else
    // taken away.
    const std::vector<AppliedTriggerValue> before = set.applied.take("a trigger set's values");
    std::vector<AppliedTriggerValue> now;
    std::vector<bool> carried(wanted.size(), false);
    for (const AppliedTriggerValue& entry : before) {
        const ElementPtr target = entry.target.lock();
        if (!target) continue;
        bool same_target_wanted = false;
        bool kept = false;
        for (std::size_t w = 0; w < wanted.size(); ++w) {
            if (wanted[w].target != target || wanted[w].property != entry.property) continue;
            same_target_wanted = true;
            // Example: trigger 1 set Foreground before. If trigger 1's same setter is still
            // wanted, the value stays untouched. If trigger 3 now wants Foreground, step 3
            // overwrites it without clearing it first. If nothing wants it, it is withdrawn.
            if (wanted[w].trigger == entry.trigger && wanted[w].setter == entry.setter) {
                carried[w] = true;
                kept = true;
            }
        }
        if (kept) now.push_back(entry);
        else if (!same_target_wanted) withdraw(set, owner, target, entry.property);
    }
    // 3. The values wanted that are not set yet.
    for (std::size_t w = 0; w < wanted.size() && !set.detached; ++w) {
        if (carried[w]) continue;
        const Wanted& entry = wanted[w];
        const xaml::Setter& setter = triggers[entry.trigger].setters[entry.setter];
        if (auto value = resolve_setter_value(setter.value, entry.target, entry.property,
                                              set.template_mark ? owner : nullptr))
            Element::set_value(entry.target, entry.property, layer_for(set, owner, entry.target), std::move(value));
        // Keeps one record per target and property; the new setter's record replaces any older
        // one.
        std::erase_if(now, [&](const AppliedTriggerValue& a) {
            return a.target.refers_to(entry.target.get()) && a.property == entry.property;
        });
        now.push_back({ElementWeak(entry.target), entry.trigger, entry.property, entry.setter});
    }
    set.applied.set(std::move(now), "a trigger set's values");
    // Undone by a change notification of this very pass: what the pass set
    // goes too.
    if (set.detached) clear_applied(set, owner);
}

// A change that arrives during evaluation only marks the set dirty, and the loop here evaluates
// again. This gives at most max_passes evaluations in total. If the set is still dirty afterwards,
// the triggers keep changing their own conditions and the cycle is reported.
void run_triggers(const std::shared_ptr<TriggerSet>& set) {
    if (set->detached) return;
    if (set->running) {
        set->dirty = true;
        return;
    }
    set->running = true;
    int passes = 0;
    do {
        set->dirty = false;
        evaluate_triggers(set);
    } while (set->dirty && !set->detached && ++passes < max_passes);
    set->running = false;
    if (set->dirty && !set->detached)
        if (const ElementPtr owner = set->owner.lock()) report_cycle(owner);
}

// The old set is swapped out while the cell is borrowed, and unapplied only after the borrow ends.
// Clearing its values sends change notifications, and those can reach code that uses this holder.
void start_triggers(xaml::BorrowCell<std::shared_ptr<TriggerSet>>& holder, const std::shared_ptr<TriggerSet>& set) {
    std::shared_ptr<TriggerSet> replaced = set;
    {
        auto cell = holder.borrow_mut("a trigger set's holder");
        std::swap(*cell, replaced);
    }
    if (replaced) unapply(replaced);
    run_triggers(set);
}

void trigger_changed(const std::weak_ptr<TriggerSet>& set) {
    // A set that no longer exists is simply ignored.
    if (const auto live = set.lock()) run_triggers(live);
}

bool match_condition(const Value& actual, const Value& expected) {
    // Expected null matches both unset and null. Expected text is parsed according to the actual
    // kind. Otherwise equal values match, and as a last resort an actual string matches the
    // expected value's text form.
    if (expected.is_null()) return actual.is_unset() || actual.is_null();
    if (expected.is(ValueKind::Text)) return matches_text(actual, *expected.shared_text());
    if (Value::equals(actual, expected)) return true;
    const std::string* text = actual.as_string();
    return text && *text == expected.to_text();
}

void unapply(const std::shared_ptr<TriggerSet>& set) {
    // Marked detached first, so a pass that is running stops writing and later run_triggers calls
    // do nothing. The values the set wrote are cleared, not set back to covered setters.
    set->detached = true;
    for (const TriggerSet::Subscription& s : set->subscriptions.take("a trigger set's subscriptions"))
        if (const ElementPtr source = s.source.lock()) Element::unsubscribe(source, s.token);
    for (const TriggerSet::DataBinding& b : set->bindings.take("a trigger set's bindings"))
        if (b.expression) b.expression->detach();
    clear_applied(*set, set->owner.lock());
}

}  // namespace apply
