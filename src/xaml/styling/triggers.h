#pragma once
// Triggers: a style or template changes property values while conditions
// hold. A Trigger watches a property of its owner (or of a named part of
// the owner's template), a DataTrigger a binding; MultiTrigger and
// MultiDataTrigger require all of several such conditions. A live
// `TriggerSet` subscribes to everything its conditions watch and, on each
// change, brings the values its setters give in line with the triggers
// that are active, at its layers; undoing it takes everything back.
//
// Setting a value inside an evaluation notifies subscribers at once, which
// may be the same set: that only marks the set for a further pass, and a
// set that keeps changing itself stops after `max_passes` with a
// diagnostic. Everything here belongs to the UI thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "xaml/markup/node.h"
#include "xaml/styling/style.h"
#include "xaml/styling/styles.h"
#include "xaml/tree/tree.h"

namespace xaml {

// A value that a trigger setter has set: where, and which trigger and
// setter set it.
struct AppliedTriggerValue {
    ElementWeak target;
    std::size_t trigger = 0;
    PropertyId property = 0;
    std::size_t setter = 0;
};

// The live triggers of one style or template on one owner: the owner's
// style record or template state holds it; the callbacks of its
// subscriptions and bindings hold weak links to it.
class TriggerSet {
public:
    struct DataBinding {
        std::size_t trigger = 0;
        std::size_t condition = 0;
        std::shared_ptr<BindingExpression> expression;
    };
    struct Subscription {
        ElementWeak source;
        std::uint64_t token = 0;
    };

    // In evaluation order (for a style, its BasedOn chain's, base first).
    std::shared_ptr<const TriggerList> triggers;
    // The element whose style it is, the control whose template it is, or
    // the host a data or items-panel template was instantiated under.
    ElementWeak owner;
    // One live expression per Data condition.
    BorrowCell<std::vector<DataBinding>> bindings;
    BorrowCell<std::vector<Subscription>> subscriptions;
    // At most one entry per target and property: the trigger and setter
    // whose value is set there now.
    BorrowCell<std::vector<AppliedTriggerValue>> applied;
    // Setters of the same style that write the owner at the same layer as
    // these triggers (a theme style): when a trigger value of such a
    // property goes, the setter's value is written back instead of leaving
    // the layer empty.
    std::vector<Setter> covered;
    ValueLayer self_layer = layer::style_trigger;   // for values set on the owner
    ValueLayer parts_layer = layer::style_trigger;  // for values set on any other element
    bool template_mark = false;  // setter values resolve against the owner as templated parent
    bool running = false;        // an evaluation is under way
    bool dirty = false;          // a change arrived while it ran
    bool detached = false;       // undone for good; callbacks do nothing
};

}  // namespace xaml

namespace style {

// Appends the triggers that can be built from the items of a Triggers
// collection. Trigger, DataTrigger, MultiTrigger and MultiDataTrigger are
// recognised by their exact type names; an EventTrigger is skipped quietly.
void triggers_from_nodes(std::span<const xaml::ContentItem> items, const SetterScope& scope,
                         const MarkupContext& context, xaml::TriggerList& out);
// A Property condition of a Trigger or Condition node; none after a diagnostic.
std::optional<xaml::TriggerCondition> condition_from_node(const xaml::XamlNode& node, const SetterScope& scope,
                                                          const MarkupContext& context);
// A Data condition of a DataTrigger or Condition node; none after a
// diagnostic, or when the bindings code cannot build the binding.
std::optional<xaml::TriggerCondition> data_condition_from_node(const xaml::XamlNode& node,
                                                               const MarkupContext& context);
// The setters of a trigger node: its Setters collection, else its content.
std::vector<xaml::Setter> trigger_setters_from_node(const xaml::XamlNode& node, const SetterScope& scope,
                                                    const MarkupContext& context);

}  // namespace style

namespace apply {

using xaml::ElementPtr;

// A set that keeps changing its own conditions stops after this many passes.
inline constexpr int max_passes = 9;

// A new set of the triggers on the owner, subscribed to what its
// conditions watch, not yet evaluated.
std::shared_ptr<xaml::TriggerSet> setup_triggers(const ElementPtr& owner,
                                                 std::shared_ptr<const xaml::TriggerList> triggers,
                                                 xaml::ValueLayer self_layer, xaml::ValueLayer parts_layer,
                                                 bool template_mark);
// One evaluation pass. Callers go through `run_triggers`.
void evaluate_triggers(const std::shared_ptr<xaml::TriggerSet>& set);
// Evaluates the set: pass after pass while a pass left it dirty, at most
// `max_passes`; a set still dirty then is reported. Inside a running
// evaluation it only marks the set dirty.
void run_triggers(const std::shared_ptr<xaml::TriggerSet>& set);
// What every subscription and binding of a set calls: `run_triggers` while
// the set lives and is not undone.
void trigger_changed(const std::weak_ptr<xaml::TriggerSet>& set);
// Whether the actual value meets a condition's expected value.
bool match_condition(const xaml::Value& actual, const xaml::Value& expected);
// Records a new set in the holder's cell (undoing a set that a change
// notification recorded there meanwhile) and evaluates it.
void start_triggers(xaml::BorrowCell<std::shared_ptr<xaml::TriggerSet>>& holder,
                    const std::shared_ptr<xaml::TriggerSet>& set);
// Undoes the set for good: no more reactions, subscriptions cancelled,
// bindings detached, every value its setters set cleared.
void unapply(const std::shared_ptr<xaml::TriggerSet>& set);

}  // namespace apply
