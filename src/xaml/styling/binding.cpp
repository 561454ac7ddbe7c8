/*
 * Turns Binding and MultiBinding markup into binding descriptions that each thread caches per
 * node, and runs them as LiveBinding expressions. An attached expression resolves its source,
 * walks its path while subscribing to every step it reads, and applies TargetNullValue, the
 * converter, StringFormat and FallbackValue. It also writes a value back along the same path. Each
 * subscription calls react, which asks the tree to recompute the bound property. Per-thread depth
 * counters cap nested evaluations, reactions and write-backs, each reporting at most once per
 * outermost operation. install_hooks puts the builders into apply's styling hooks.
 */
#include "xaml/styling/binding.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/per_thread.h"
#include "xaml/layout/arrange.h"
#include "xaml/markup/markup.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/budget.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/statics.h"
#include "xaml/types/types.h"

namespace {

// Labels given to every access of the matching LiveBinding field below.
constexpr const char* last_value_field = "a binding's last value";
constexpr const char* subscriptions_field = "a binding's subscriptions";
constexpr const char* watched_field = "a binding's watched data contexts";
constexpr const char* children_field = "a binding's children";
constexpr const char* converter_field = "a binding's converter";

}  // namespace

namespace binding {

namespace {

using xaml::BindingSourceChoice;
using xaml::Element;
using xaml::ElementPtr;
using xaml::LiveBinding;
using xaml::PropertyId;
using xaml::PropertyType;
using xaml::Value;

// How deep bindings nest on the thread now, and whether the outermost
// operation has reported a refusal of each kind.
struct ThreadBindings {
    std::uint32_t evaluations = 0;
    std::uint32_t reactions = 0;
    std::uint32_t write_backs = 0;
    // Each flag is reset when its depth is found at 0, which is the start of the next outermost
    // operation of that kind.
    bool reported_evaluation = false;
    bool reported_reaction = false;
    bool reported_write_back = false;
};

ThreadBindings& thread_bindings() {
    // Each thread has its own counts, so nesting on one thread never limits another.
    static tlx::PerThread<ThreadBindings> states;
    return states.get_or_leaked();
}

// One more level of a kind while it lives, unless the limit is reached. The
// outermost level starts a new operation, which may report again.
class Nesting {
public:
    Nesting(std::uint32_t& depth, std::uint32_t limit, bool& reported) : depth_(depth), reported_(reported) {
        if (depth_ == 0) reported_ = false;
        // At the limit the depth is not raised, and the destructor then does not lower it, so the
        // count stays balanced. With a limit of 3 and a depth of 3 the operation is refused.
        entered_ = depth_ < limit;
        if (entered_) ++depth_;
    }
    ~Nesting() {
        if (entered_) --depth_;
    }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

    explicit operator bool() const { return entered_; }
    // Reports the refusal unless this operation already did, at the markup
    // of the element concerned (the binding's target).
    void report(const ElementPtr& about, std::string message) const {
        if (reported_) return;
        reported_ = true;
        if (about) apply::report_about(about, std::move(message));
        else apply::report(nullptr, 0, std::move(message));
    }

private:
    std::uint32_t& depth_;
    bool& reported_;
    bool entered_ = false;
};

// "Element#name.Property" of the binding's target, for messages.
std::string describe(const LiveBinding& expression) {
    const ElementPtr target = expression.target();
    std::string text = target ? Element::fmt_display(target) : std::string("a removed element");
    // A callback binding has no property, so only the element is named.
    if (const auto property = expression.notify_property()) {
        text += '.';
        text += types::property_name(*property);
    }
    return text;
}

// The reaction of every watch: the binding's source changed.
void react(const std::weak_ptr<LiveBinding>& weak) {
    // Watches hold the binding only weakly. Once it is destroyed or detached, a late notification
    // does nothing.
    const std::shared_ptr<LiveBinding> expression = weak.lock();
    if (!expression || !expression->is_attached()) return;
    ThreadBindings& t = thread_bindings();
    // Counts reactions that trigger further reactions: a chain longer than max_nesting is cut
    // here.
    const Nesting nesting(t.reactions, max_nesting, t.reported_reaction);
    if (!nesting) {
        // Left stale: the next recomputation of the property reads the source.
        expression->invalidate();
        nesting.report(expression->target(), fmt::format("bindings did not settle: a change went through more than {} bindings in a row "
                                   "and stopped before {}",
                                   max_nesting, describe(*expression)));
        return;
    }
    // Within the limit, the tree recomputes the bound property or runs the callback.
    tree::on_binding_source_changed(expression);
}

PropertyId data_context() { return xaml::PropertyIds::get().framework_element_data_context; }

Value node_value(const Value& value, const ElementPtr& target) {
    // Source, fallback, null and parameter values may still be markup (text, nodes, extensions),
    // and are converted as Object, resolved from the target.
    return convert::markup_to_value(value, PropertyType::Object, xaml::ElementResolver(target));
}

bool notifies(const xaml::BindingNotify& notify, PropertyId property) {
    const PropertyId* target = std::get_if<PropertyId>(&notify.target);
    // False for callback bindings, which notify no property.
    return target && *target == property;
}

// ---- descriptions from markup ----

struct BindingTypes {
    xaml::TypeId multi_binding, binding_base, relative_source;
};

const BindingTypes& binding_types() {
    // Built once, on the first call.
    static const BindingTypes ids{types::required_type("MultiBinding"), types::required_type("BindingBase"),
                                  types::required_type("RelativeSource")};
    return ids;
}

// The source choice a RelativeSource element gives; none for PreviousData.
std::optional<BindingSourceChoice> relative_from_node(const xaml::XamlNode& node) {
    using Kind = BindingSourceChoice::Kind;
    BindingSourceChoice choice;
    // FindAncestor is the default when Mode is missing or not a known member.
    choice.kind = Kind::FindAncestor;
    if (const Value* mode = xaml::last_named_value(node, "Mode")) {
        if (const auto member = mode->enum_member(xaml::EnumType::RelativeSourceMode)) {
            switch (*member) {
            // No choice is returned, so a RelativeSource of this mode leaves the binding's earlier
            // source in place.
            case 0: return std::nullopt;  // PreviousData
            case 1: choice.kind = Kind::TemplatedParent; break;
            case 2: choice.kind = Kind::Self; break;
            default: break;
            }
        }
    }
    if (choice.kind != Kind::FindAncestor) return choice;
    if (const Value* type = xaml::last_named_value(node, "AncestorType")) choice.ancestor_type = type->as_type();
    // A negative level, or one too large for 32 bits, leaves the default level.
    if (const Value* level = xaml::last_named_value(node, "AncestorLevel"))
        if (const auto n = level->as_int(); n && *n >= 0 && *n <= 0xFFFFFFFFll)
            choice.ancestor_level = static_cast<std::uint32_t>(*n);
    return choice;
}

void read_property(xaml::Binding& b, std::string_view name, const Value& value) {
    using Kind = BindingSourceChoice::Kind;
    if (name == "Path") {
        // A Path that is not text gives a null path.
        b.path = Value::as_shared_text(std::optional<Value>(value)).value_or(nullptr);
    } else if (name == "Mode") {
        // A member above 4 falls back to 0, while a value that is no BindingMode member leaves the
        // mode unchanged; UpdateSourceTrigger works the same way with 3.
        if (const auto member = value.enum_member(xaml::EnumType::BindingMode)) b.mode = *member <= 4 ? *member : 0;
    } else if (name == "UpdateSourceTrigger") {
        if (const auto member = value.enum_member(xaml::EnumType::UpdateSourceTrigger))
            b.update_source_trigger = *member <= 3 ? *member : 0;
    } else if (name == "Source") {
        // Source, ElementName and RelativeSource each replace the whole choice, so the last of
        // them in the node's property order wins.
        b.source = BindingSourceChoice{};
        b.source.kind = Kind::Source;
        b.source.source = value;
    } else if (name == "ElementName") {
        if (auto text = value.as_shared_text()) {
            b.source = BindingSourceChoice{};
            b.source.kind = Kind::ElementName;
            b.source.element_name = std::move(*text);
        }
    } else if (name == "RelativeSource") {
        // Accepts either an already built RelativeSource object or unbuilt RelativeSource markup.
        if (const auto relative = value.downcast_object<xaml::RelativeSource>()) {
            b.source = BindingSourceChoice::from_relative(*relative);
        } else if (const auto node = value.shared_object_element();
                   node && types::is_subtype(node->type, binding_types().relative_source)) {
            if (auto choice = relative_from_node(*node)) b.source = std::move(*choice);
        }
    } else if (name == "Converter") {
        b.converter = value;
    } else if (name == "ConverterParameter") {
        b.converter_parameter = value;
    } else if (name == "FallbackValue") {
        b.fallback_value = value;
    } else if (name == "TargetNullValue") {
        b.target_null_value = value;
    } else if (name == "StringFormat") {
        b.string_format = value.as_shared_text().value_or(nullptr);
    } else if (name == "Bindings") {
        // Children listed in a Bindings property are built like content children, and non-node
        // items are skipped.
        if (const auto items = value.shared_items())
            for (const xaml::ContentItem& item : *items)
                if (item.is_node())
                    if (auto child = binding_from_node(item.node)) b.children.push_back(std::move(child));
    }
}

// ---- hooks ----

std::shared_ptr<xaml::BindingExpression> instantiate_for_property(const std::shared_ptr<const xaml::Binding>& binding,
                                                                  const ElementPtr& target, PropertyId property) {
    // Hook for apply: the expression notifies the property it is bound to.
    return LiveBinding::create(binding, target, xaml::BindingNotify::to_property(property));
}

// A data trigger's condition: the expression calls back instead of
// recomputing a property.
std::shared_ptr<xaml::BindingExpression> instantiate_for_callback(const std::shared_ptr<const xaml::Binding>& binding,
                                                                  const ElementPtr& target,
                                                                  std::function<void()> changed) {
    return LiveBinding::create(binding, target, xaml::BindingNotify::to_callback(std::move(changed)));
}

// The descriptions built from markup nodes on this thread, by node: a node
// is immutable, so every element its markup is applied to (each task
// button of a list, say) shares one description instead of a copy each.
// An entry goes once its node is gone (looked at whenever the table has
// doubled since the last look); a description that the building budget cut
// short somewhere is not kept, and a kept one is used only where the budget
// would let it be built (`budget::admit`), as a cached resource is.
struct BuiltDescriptions {
    struct Entry {
        std::weak_ptr<const xaml::XamlNode> node;
        std::shared_ptr<const xaml::Binding> binding;
        // How many building levels deep it went (see `budget::admit`).
        std::uint32_t levels = 0;
    };
    // Keyed by address. The weak node tells a live entry apart from one left behind by a destroyed
    // node whose address has been reused.
    std::unordered_map<const xaml::XamlNode*, Entry> by_node;
    // The table size at which expired entries are next swept.
    std::size_t next_sweep = 64;
    // Nodes the budget refused so far: a build that saw this change is incomplete.
    std::uint64_t refusals = 0;
};

BuiltDescriptions& built_descriptions() {
    static tlx::PerThread<BuiltDescriptions> states;
    return states.get_or_leaked();
}

std::shared_ptr<const xaml::Binding> build_from_node(const xaml::NodePtr& node);

}  // namespace

std::shared_ptr<const xaml::Binding> binding_from_node(const xaml::NodePtr& node) {
    BuiltDescriptions& built = built_descriptions();
    if (const auto found = built.by_node.find(node.get()); found != built.by_node.end()) {
        if (!found->second.node.expired()) {
            // Used here as deep as it was built below where it was built.
            if (!budget::admit(found->second.levels, *node)) return nullptr;
            return found->second.binding;
        }
        // The node is gone, so the address now belongs to a new node and must be built afresh.
        built.by_node.erase(found);
    }
    // Children are built recursively through this function, so any refusal anywhere below raises
    // the count during the build.
    const std::uint64_t refusals = built.refusals;
    std::shared_ptr<const xaml::Binding> binding;
    std::uint32_t levels = 0;
    {
        const budget::DepthMeter meter;
        binding = build_from_node(node);
        levels = meter.levels();
    }
    // A null or incomplete description is returned but not cached, so a later call at a shallower
    // depth can build it whole.
    if (!binding || built.refusals != refusals) return binding;
    if (built.by_node.size() >= built.next_sweep) {
        std::erase_if(built.by_node, [](const auto& entry) { return entry.second.node.expired(); });
        // The next sweep waits until the table doubles. With 100 entries alive after a sweep it
        // comes at 200, and with 10 alive at the floor of 64.
        built.next_sweep = std::max<std::size_t>(64, 2 * built.by_node.size());
    }
    built.by_node[node.get()] = BuiltDescriptions::Entry{node, binding, levels};
    return binding;
}

namespace {

std::shared_ptr<const xaml::Binding> build_from_node(const xaml::NodePtr& node) {
    // Refusals are counted so that binding_from_node leaves the incomplete result out of the
    // cache.
    const budget::Level level(*node);
    if (!level) {
        ++built_descriptions().refusals;
        return nullptr;
    }
    const BindingTypes& k = binding_types();
    auto b = std::make_shared<xaml::Binding>();
    b->is_multi = types::is_subtype(node->type, k.multi_binding);
    // The namespaces are kept so that path steps naming types can be resolved later, when the path
    // is walked.
    b->namespaces = node->scope;
    // Properties are read in node order, so a repeated property keeps its last value.
    for (const xaml::NodeProperty& entry : node->properties)
        read_property(*b, types::property_name(entry.property), entry.value);
    // A MultiBinding's content adds children that derive from BindingBase, after any children from
    // a Bindings property.
    if (b->is_multi) {
        for (const xaml::ContentItem& item : node->content)
            if (item.is_node() && types::is_subtype(item.node->type, k.binding_base))
                if (auto child = binding_from_node(item.node)) b->children.push_back(std::move(child));
    } else if (!b->path && !node->content.empty()) {
        std::string joined;
        bool texts_only = true;
        for (const xaml::ContentItem& item : node->content) {
            if (!item.is_text()) texts_only = false;
            else joined += *item.text;
        }
        if (texts_only) b->path = xaml::make_text(joined);
    }
    return b;
}

}  // namespace

Value evaluate(const std::shared_ptr<xaml::BindingExpression>& expression) {
    // A null expression gives an unset Value.
    return expression ? expression->evaluate() : Value();
}

Value converter_parameter(const xaml::Binding& binding, const ElementPtr& target) {
    // Without ConverterParameter the converters get a null Value.
    return binding.converter_parameter ? node_value(*binding.converter_parameter, target) : Value::null();
}

void install_hooks() {
    // The current hooks are copied first, so hooks set by other code stay in place.
    xaml::StylingHooks hooks = apply::styling();
    hooks.binding_from_node = &binding_from_node;
    hooks.instantiate_binding = &instantiate_for_property;
    hooks.instantiate_binding_callback = &instantiate_for_callback;
    apply::set_styling(hooks);
}

}  // namespace binding

namespace xaml {

using binding::Nesting;
using binding::react;
using binding::thread_bindings;

// ---- descriptions made by code ----

std::shared_ptr<const Binding> Binding::from_path(std::string_view path) {
    auto b = std::make_shared<Binding>();
    b->path = make_text(path);
    b->mode = 2;  // OneWay
    return b;
}

std::shared_ptr<BindingExpression> Binding::instantiate(const std::shared_ptr<const Binding>& binding,
                                                        const Rc<Element>& target, const BindingNotify& notify) {
    return LiveBinding::create(binding, target, notify);
}

// ---- life cycle ----

std::shared_ptr<LiveBinding> LiveBinding::create(std::shared_ptr<const Binding> binding, const ElementPtr& target,
                                                 BindingNotify notify) {
    // Only expressions made here get children of their own; children are made with false.
    return std::make_shared<LiveBinding>(Private{}, std::move(binding), target, std::move(notify), true);
}

LiveBinding::LiveBinding(Private, std::shared_ptr<const Binding> binding, const ElementPtr& target,
                         BindingNotify notify, bool with_children)
    : binding_(std::move(binding)), target_(target), notify_(std::move(notify)), with_children_(with_children) {
    // Each child is made with with_children false, so a MultiBinding nested in another gets no
    // children of its own and evaluates with an empty list.
    if (!with_children_ || !binding_->is_multi) return;
    auto children = children_.borrow_mut(children_field);
    // These children have an empty callback and are not attached. attach() replaces them.
    for (const auto& child : binding_->children)
        children->push_back(
            std::make_shared<LiveBinding>(Private{}, child, target, BindingNotify::to_callback([] {}), false));
}

LiveBinding::~LiveBinding() { unwatch_sources(); }

void LiveBinding::attach() {
    // Attaching forces the next evaluate to recompute and subscribe.
    valid_ = false;
    attached_ = true;
    if (!with_children_ || !binding_->is_multi) return;
    const ElementPtr target = target_.lock();
    std::vector<std::shared_ptr<LiveBinding>> fresh;
    fresh.reserve(binding_->children.size());
    for (const auto& child : binding_->children) {
        auto made = std::make_shared<LiveBinding>(
            Private{}, child, target, BindingNotify::to_callback([weak = weak_from_this()] {
                if (const auto parent = weak.lock()) tree::on_binding_source_changed(parent);
            }),
            false);
        // The children are marked attached directly, so their own evaluations subscribe without
        // running attach.
        made->attached_ = true;
        fresh.push_back(std::move(made));
    }
    std::swap(*children_.borrow_mut(children_field), fresh);
    // After the swap, `fresh` holds the former children, which are detached so their subscriptions
    // end.
    for (const auto& former : fresh) former->detach();
}

void LiveBinding::detach() {
    // valid_ is left as it is, so a detached binding still returns its last value until something
    // invalidates it.
    attached_ = false;
    unwatch_sources();
    for (const auto& child : children()) child->detach();
}

std::vector<std::shared_ptr<LiveBinding>> LiveBinding::children() const { return children_.get(children_field); }

std::optional<PropertyId> LiveBinding::notify_property() const {
    if (const PropertyId* property = std::get_if<PropertyId>(&notify_.target)) return *property;
    return std::nullopt;
}

void LiveBinding::notify_callback() {
    // `keep` holds the action alive for the whole call.
    if (const auto* callback = std::get_if<std::shared_ptr<const Action>>(&notify_.target))
        if (const std::shared_ptr<const Action> keep = *callback; keep && *keep) (*keep)();
}

// ---- watching ----

void LiveBinding::watch_source(const BindingWatch& watch) {
    // A binding that is not attached evaluates without subscribing to anything.
    if (!attached_) return;
    const std::weak_ptr<LiveBinding> self = weak_from_this();
    // The unsubscribe holds the element weakly and does nothing once it is gone.
    auto element_unsubscribe = [](const ElementPtr& element, std::uint64_t token) -> Action {
        return [weak = ElementWeak(element), token] {
            if (const ElementPtr e = weak.lock()) Element::unsubscribe(e, token);
        };
    };
    Action unsubscribe;
    if (const auto* w = std::get_if<WatchElementProperty>(&watch)) {
        const ElementPtr element = w->element.lock();
        if (!element) return;
        const std::uint64_t token = Element::subscribe(element, SubscriptionFilter::one(w->property),
                                                       [self](const ElementPtr&, PropertyId) { react(self); });
        unsubscribe = element_unsubscribe(element, token);
    } else if (const auto* w = std::get_if<WatchElementSize>(&watch)) {
        const ElementPtr element = w->element.lock();
        if (!element) return;
        unsubscribe = layout::add_size_changed_listener(element, [self] { react(self); });
    } else if (const auto* w = std::get_if<WatchObjectProperty>(&watch)) {
        // An empty name is taken as "every property changed".
        const std::uint64_t token = w->source->subscribe([self, name = w->name](std::string_view changed) {
            if (changed.empty() || changed == name) react(self);
        });
        unsubscribe = [source = w->source, token] { source->unsubscribe(token); };
    } else if (const auto* w = std::get_if<WatchElementDataContext>(&watch)) {
        const ElementPtr element = w->element.lock();
        if (!element) return;
        {
            // One subscription per element and ancestors flag: the converter watch and a
            // DataContext source on the same target do not subscribe twice.
            auto watched = data_contexts_watched_.borrow_mut(watched_field);
            const std::pair<const Element*, bool> key{element.get(), w->ancestors};
            if (std::find(watched->begin(), watched->end(), key) != watched->end()) return;
            watched->push_back(key);
        }
        // With ancestors, moves in the tree are reported too, since they change the ancestors an
        // inherited DataContext or name lookup reaches.
        const std::uint64_t token = Element::subscribe(
            element, w->ancestors ? SubscriptionFilter::every_and_moves() : SubscriptionFilter::every(),
            [self, dc = binding::data_context()](const ElementPtr&, PropertyId changed) {
                if (changed == dc || changed == any_property) react(self);
            });
        unsubscribe = element_unsubscribe(element, token);
    }
    auto subscriptions = subscriptions_.borrow_mut(subscriptions_field);
    // A binding mostly watches a few sources (each step of its path).
    if (subscriptions->capacity() == 0) subscriptions->reserve(4);
    subscriptions->push_back(std::move(unsubscribe));
}

void LiveBinding::unwatch_sources() {
    // The watched list is cleared together with the subscriptions, so the next evaluation can
    // watch the same data contexts again.
    data_contexts_watched_.take(watched_field);
    // The list is emptied before any unsubscribe runs.
    const std::vector<Action> taken = subscriptions_.take(subscriptions_field);
    for (const Action& unsubscribe : taken) unsubscribe();
}

std::size_t LiveBinding::subscription_count() const { return subscriptions_.borrow(subscriptions_field)->size(); }

// ---- evaluation ----

Value LiveBinding::evaluate() {
    // A valid result is reused. While the binding is being evaluated, a re-entrant read gets the
    // last value instead of recursing.
    if (valid_ || evaluating_) return last_value_.get(last_value_field);
    binding::ThreadBindings& t = thread_bindings();
    const Nesting nesting(t.evaluations, binding::max_nesting, t.reported_evaluation);
    if (!nesting) {
        nesting.report(target_.lock(), fmt::format("binding of {} not evaluated: bindings nested more than {} deep",
                                   binding::describe(*this), binding::max_nesting));
        return last_value_.get(last_value_field);
    }
    evaluating_ = true;
    // Old subscriptions are dropped and the current path is watched afresh, so watches follow the
    // objects the path reaches now.
    unwatch_sources();
    Value result;
    if (const ElementPtr target = target_.lock()) {
        // While no converter is cached, changes to the target re-run the binding, so a converter
        // lookup that failed or is not cached is tried again.
        if (binding_->converter && !converter_resolved()) watch_source(WatchElementDataContext{ElementWeak(target)});
        result = binding_->is_multi ? evaluate_multi(target) : evaluate_single(target);
        // The fallback replaces only an unset result, never null.
        if (result.is_unset() && binding_->fallback_value) result = binding::node_value(*binding_->fallback_value, target);
        // Kept the way the target's store keeps values: the elements it does
        // not own (its ancestors, itself) only weakly.
        const Value previous = last_value_.get(last_value_field);
        result = tree::keep_value(target, std::move(result), &previous);
    }
    evaluating_ = false;
    // Marked valid even when the target was gone and the result is unset.
    last_value_.set(result, last_value_field);
    valid_ = true;
    return result;
}

Value LiveBinding::evaluate_single(const ElementPtr& target) {
    // No source gives unset, which lets FallbackValue apply.
    std::optional<Value> source = resolve_source(target, true);
    if (!source) return Value();
    Value current = std::move(*source);
    for (const PathSegment& segment : binding::parse_path(binding_->path ? std::string_view(*binding_->path) : "")) {
        PathStep step = binding::path_value(current, segment, binding_->namespaces);
        // A step's watch is added before its value is checked, so a step that yields nothing yet
        // fires once its value appears.
        if (step.watch) watch_source(*step.watch);
        if (!step.value) return Value();
        current = std::move(*step.value);
    }
    // TargetNullValue replaces a null before the converter sees it.
    if (current.is_null() && binding_->target_null_value) current = binding::node_value(*binding_->target_null_value, target);
    // StringFormat applies after the converter, and only to a result that is not unset.
    if (const ConverterRef c = converter(target)) {
        const Value parameter = binding::converter_parameter(*binding_, target);
        // A multi-value converter on a single binding gets a one-item list.
        current = c.single ? c.single->convert(current, parameter) : c.multi->convert(ValueList{current}, parameter);
    }
    if (binding_->string_format && !current.is_unset())
        current = Value::string(binding::format_composite(*binding_->string_format, ValueList{current}));
    return current;
}

Value LiveBinding::evaluate_multi(const ElementPtr& target) {
    ValueList values;
    // Children are evaluated in order, and each one's result takes one place in the list.
    for (const auto& child : children()) values.push_back(child->evaluate());
    const ConverterRef c = converter(target);
    // A single-value converter sees only the first child's value, or unset when there are no
    // children.
    if (c.single)
        return c.single->convert(values.empty() ? Value() : values.front(), binding::converter_parameter(*binding_, target));
    if (c.multi) return c.multi->convert(values, binding::converter_parameter(*binding_, target));
    if (binding_->string_format) return Value::string(binding::format_composite(*binding_->string_format, values));
    // Without a converter or StringFormat a MultiBinding gives unset, so only its fallback can
    // apply.
    return Value();
}

std::optional<Value> LiveBinding::resolve_source(const ElementPtr& target, bool watch) {
    using Kind = BindingSourceChoice::Kind;
    const BindingSourceChoice& choice = binding_->source;
    switch (choice.kind) {
    case Kind::DataContext: {
        ElementPtr asked = target;
        // A binding of the DataContext itself reads the one above.
        if (binding::notifies(notify_, binding::data_context())) {
            // The DataContext being bound is read from the parent, else from the logical parent;
            // with neither there is no source.
            asked = Element::parent(target);
            if (!asked) asked = Element::logical_parent(target);
            if (!asked) return std::nullopt;
        }
        if (watch) watch_source(WatchElementDataContext{ElementWeak(asked)});
        Value context = Element::get_value(asked, binding::data_context());
        // An unset or null DataContext stops before the path, so FallbackValue can apply.
        if (context.is_unset() || context.is_null()) return std::nullopt;
        return context;
    }
    case Kind::Source: {
        if (const auto pending = choice.source.shared_extension()) {
            using Pending = PendingExtension::Kind;
            switch (pending->kind) {
            case Pending::StaticResource:
            // A resource source is looked up from the target at every evaluation; a key that is
            // not found gives no source.
            case Pending::DynamicResource: return Element::find_resource(target, pending->key);
            case Pending::Static: return statics::resolve_static(*pending->name);
            default: return std::nullopt;
            }
        }
        return binding::node_value(choice.source, target);
    }
    case Kind::Self: return Value::from_element(target);
    case Kind::TemplatedParent: {
        const ElementPtr templated_parent = Element::templated_parent(target);
        if (!templated_parent) return std::nullopt;
        return Value::from_element(templated_parent);
    }
    case Kind::FindAncestor: {
        // FindAncestor without AncestorType finds nothing.
        if (!choice.ancestor_type) return std::nullopt;
        if (watch) watch_source(WatchElementDataContext{ElementWeak(target), true});
        std::uint32_t count = 0;
        Ancestors walk(target);
        walk.next();  // the target itself
        // Matching ancestors are counted from the nearest up, so level 1 gives the nearest match
        // and level 2 the one above it.
        for (ElementPtr e = walk.next(); e; e = walk.next())
            if (types::is_subtype(e->type_id(), *choice.ancestor_type) && ++count == choice.ancestor_level)
                return Value::from_element(e);
        return std::nullopt;
    }
    // Ancestors are watched only without a templated parent, since only then does the name lookup
    // reach up the tree.
    case Kind::ElementName: {
        // Without a templated parent the name is looked for up the tree.
        if (watch) watch_source(WatchElementDataContext{ElementWeak(target), !Element::templated_parent(target)});
        const ElementPtr found =
            choice.element_name ? Element::find_name(target, *choice.element_name) : ElementPtr();
        if (!found) return std::nullopt;
        return Value::from_element(found);
    }
    }
    return std::nullopt;
}

bool LiveBinding::converter_resolved() const { return converter_cache_.borrow(converter_field)->has_value(); }

ConverterRef LiveBinding::converter(const ElementPtr& target) {
    if (!binding_->converter) return {};
    if (const auto cached = converter_cache_.get(converter_field)) return *cached;
    const Value& named = *binding_->converter;
    Value found;
    bool from_static_resource = false;
    const auto pending = named.shared_extension();
    if (pending && (pending->kind == PendingExtension::Kind::StaticResource ||
                    pending->kind == PendingExtension::Kind::DynamicResource)) {
        auto resource = Element::find_resource(target, pending->key);
        // A converter resource that is not found gives no converter and is not cached, so the next
        // evaluation looks again.
        if (!resource) return {};
        found = std::move(*resource);
        // Only StaticResource converters are cached. DynamicResource and inline converters are
        // resolved on every use.
        from_static_resource = pending->kind == PendingExtension::Kind::StaticResource;
    } else {
        found = binding::node_value(named, target);
    }
    // A single-value converter is preferred, and the multi-value one is tried only without it.
    ConverterRef ref{binding::as_converter(found), nullptr};
    if (!ref.single) ref.multi = binding::as_multi_converter(found);
    if (from_static_resource) converter_cache_.set(ref, converter_field);
    return ref;
}

// ---- writing back ----

bool LiveBinding::writes_back(bool property_two_way) const {
    // A MultiBinding never writes back. Mode 0 follows the property's own two-way flag.
    if (binding_->is_multi) return false;
    return binding_->mode == 1 || binding_->mode == 4 || (binding_->mode == 0 && property_two_way);
}

void LiveBinding::write_back(const Value& value) {
    const ElementPtr target = target_.lock();
    if (!target) return;
    binding::ThreadBindings& t = thread_bindings();
    // Write-backs that trigger further write-backs are cut at max_write_back_depth.
    const Nesting nesting(t.write_backs, binding::max_write_back_depth, t.reported_write_back);
    if (!nesting) {
        nesting.report(target_.lock(), fmt::format("write-back of {} stopped: write-backs through bindings nested more than {} deep",
                                   binding::describe(*this), binding::max_write_back_depth));
        return;
    }
    Value written = value;
    // Only a single-value converter converts back; a multi-value one is skipped and the value is
    // written as it is.
    if (const ConverterRef c = converter(target); c.single)
        written = c.single->convert_back(value, binding::converter_parameter(*binding_, target));
    if (written.is_unset()) return;
    // The source is resolved without watching, so writing adds no subscriptions.
    std::optional<Value> source = resolve_source(target, false);
    if (!source) return;
    const auto segments = binding::parse_path(binding_->path ? std::string_view(*binding_->path) : "");
    // An empty path writes nothing, since the source itself cannot be replaced.
    if (segments.empty()) return;
    Value current = std::move(*source);
    // Every segment but the last is walked to reach the object that holds the written property.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        PathStep step = binding::path_value(current, segments[i], binding_->namespaces);
        if (!step.value) return;
        current = std::move(*step.value);
    }
    const PathSegment& last = segments.back();
    if (const ElementPtr element = current.as_element()) {
        // An element is written as a current value of the property the last segment names.
        if (const auto property = binding::element_property(element->type_id(), last, binding_->namespaces))
            Element::set_current_value(element, *property, std::move(written));
    } else if (const auto object = binding::as_binding_source(current)) {
        // A non-element source is written by property name.
        object->set_property(binding::source_property_name(last), written);
    }
    // Invalidated even when nothing matched, so the next evaluate reads the source again.
    valid_ = false;
}

}  // namespace xaml
