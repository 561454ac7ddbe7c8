#pragma once
// Bindings: a `Binding` description (markup/binding.h) becomes a
// `LiveBinding` on one element property. The property store stores it,
// attaches it and evaluates it at each recomputation; it finds its source
// (the data context, an explicit Source, the element itself, its templated
// parent, an ancestor of a type, a named element), walks its path, applies
// TargetNullValue, its converter, StringFormat and FallbackValue, caches the
// result and watches everything the result was read from, so that a change
// there recomputes the property. A value set the way user input does goes
// back to the source through `write_back`.
//
// A binding never keeps its element alive (a weak link), nor the elements
// its result holds that the element does not own; sources keep only weak
// links to their bindings. Bindings nest: evaluating one may evaluate
// others, a change may recompute bindings whose changes recompute others,
// a write-back may write through further bindings. Each of these is bounded
// per thread (`max_nesting`, `max_write_back_depth`); what goes deeper is
// left as it is and reported in the thread's diagnostics, once per
// outermost operation.
//
// Everything here belongs to the UI thread of the elements.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "xaml/markup/binding.h"
#include "xaml/markup/node.h"
#include "xaml/styling/binding_path.h"
#include "xaml/styling/binding_source.h"
#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"

namespace xaml {

// What a change of a binding's sources recomputes: a property of its
// element, or a callback of its owner (MultiBinding children, data triggers).
struct BindingNotify {
    std::variant<PropertyId, std::shared_ptr<const Action>> target;

    static BindingNotify to_property(PropertyId property) { return {property}; }
    static BindingNotify to_callback(Action callback) {
        return {std::make_shared<const Action>(std::move(callback))};
    }
};

// The converter a binding names, once resolved: one of the two kinds or none.
struct ConverterRef {
    std::shared_ptr<ValueConverter> single;
    std::shared_ptr<MultiValueConverter> multi;

    explicit operator bool() const { return single || multi; }
};

class LiveBinding final : public BindingExpression, public std::enable_shared_from_this<LiveBinding> {
    struct Private {};

public:
    // Not attached, not valid, its last value Unset. A MultiBinding gets one
    // child per child binding (without children of their own), replaced by
    // attached ones when it is attached.
    static std::shared_ptr<LiveBinding> create(std::shared_ptr<const Binding> binding, const ElementPtr& target,
                                               BindingNotify notify);
    LiveBinding(Private, std::shared_ptr<const Binding> binding, const ElementPtr& target, BindingNotify notify,
                bool with_children);
    // Stops watching what it still watches.
    ~LiveBinding() override;

    // ---- BindingExpression ----
    void attach() override;
    void detach() override;
    bool is_attached() const override { return attached_; }
    // The cached result while valid (and during a nested evaluation of this
    // same binding); otherwise evaluated afresh, releasing the old watches
    // and making new ones. Unset: the binding gives no value.
    Value evaluate() override;
    void invalidate() override { valid_ = false; }
    std::optional<PropertyId> notify_property() const override;
    void notify_callback() override;
    ElementPtr target() const override { return target_.lock(); }
    // Not a MultiBinding, and TwoWay or OneWayToSource, or Default on a
    // property that binds two-way by default.
    bool writes_back(bool property_two_way) const override;
    // Through ConvertBack, to the last step of the path on the source: an
    // element property (`Element::set_current_value`) or a binding
    // source's property. Nothing is written for an Unset value, without a
    // source or path, or when a step before the last finds nothing.
    void write_back(const Value& value) override;

    // ---- watching ----

    // Subscribes to the watched thing and keeps the way to unsubscribe.
    // A detached binding watches nothing (attaching invalidates it, so the
    // next evaluation watches what it reads).
    void watch_source(const BindingWatch& watch);
    // Runs every kept unsubscribe once, in order, and forgets them.
    void unwatch_sources();
    std::size_t subscription_count() const;

    // ---- parts ----

    const std::shared_ptr<const Binding>& binding() const { return binding_; }
    bool is_valid() const { return valid_; }
    std::vector<std::shared_ptr<LiveBinding>> children() const;
    // The converter, looked up from the target: a StaticResource reference
    // is resolved once and kept; every other form is resolved at each call
    // (an inline converter element builds a new converter each time).
    ConverterRef converter(const ElementPtr& target);
    // The source value before the path is walked; none when there is none.
    // With `watch`, what it read is watched.
    std::optional<Value> resolve_source(const ElementPtr& target, bool watch);

private:
    Value evaluate_single(const ElementPtr& target);
    Value evaluate_multi(const ElementPtr& target);
    bool converter_resolved() const;

    std::shared_ptr<const Binding> binding_;
    ElementWeak target_;
    BindingNotify notify_;
    BorrowCell<Value> last_value_;
    BorrowCell<std::vector<Action>> subscriptions_;
    // The elements whose DataContext the subscriptions watch: watched once.
    BorrowCell<std::vector<std::pair<const Element*, bool>>> data_contexts_watched_;  // element, ancestors
    BorrowCell<std::vector<std::shared_ptr<LiveBinding>>> children_;
    BorrowCell<std::optional<ConverterRef>> converter_cache_;  // none: unresolved
    bool with_children_ = false;  // a MultiBinding's own expression, not a child's
    bool valid_ = false;
    bool attached_ = false;
    bool evaluating_ = false;
};

}  // namespace xaml

namespace binding {

// Evaluations nested inside evaluations, and source changes reacted to
// inside the reaction to another, go at most this deep on a thread: a chain
// of bindings that keeps changing itself ends here.
inline constexpr std::uint32_t max_nesting = 64;
// Write-backs through bindings (two-way bindings to elements whose bound
// property is itself two-way bound) go at most this deep.
inline constexpr std::uint32_t max_write_back_depth = 32;

// A description from a Binding or MultiBinding element (and its nested
// bindings); null when the thread's building budget refuses the node.
std::shared_ptr<const xaml::Binding> binding_from_node(const xaml::NodePtr& node);

// The bound value, unconverted to the property's type; Unset for none.
xaml::Value evaluate(const std::shared_ptr<xaml::BindingExpression>& expression);
// Null without a converter parameter; else the parameter as a value, its
// resources looked up from the target.
xaml::Value converter_parameter(const xaml::Binding& binding, const xaml::ElementPtr& target);

// Puts the bindings code into applying markup, object building and the
// conditions of data triggers.
void install_hooks();

}  // namespace binding
