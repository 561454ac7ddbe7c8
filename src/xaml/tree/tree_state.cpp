// The element tree's per-thread state (property facts and defaults, the token
// counter), the ids it reads, its hooks, and the small records of the
// property store.

#include <fmt/format.h>

#include <algorithm>

#include "base/fatal.h"
#include "base/per_thread.h"
#include "xaml/types/convert.h"
#include "xaml/types/property_ids.h"
#include "xaml/tree/tree_internal.h"
#include "xaml/types/types.h"

namespace xaml {

// Any overlap of a shared and an exclusive borrow, or of two exclusive ones, ends the process with
// the name of what was borrowed.
void borrow_conflict(const char* what) { fatal::fatal_error(fmt::format("conflicting borrow of {}", what)); }

namespace detail {

ThreadState& thread_state() {
    static tlx::PerThread<ThreadState> states;
    return states.get_or_leaked();
}

PropertySlot& property_slot(PropertyId property) {
    ThreadState& state = thread_state();
    if (property >= state.properties.size()) {
        // Unknown ids end here (the registry's lookups are fatal for them).
        (void)types::property_type(property);
        // Grows to the registry's full count at once, so later ids need no resize; e.g. with 120
        // properties, id 5 resizes to 120, and the max covers an id at or past the count.
        state.properties.resize(std::max<std::size_t>(types::property_count(), property + 1));
    }
    PropertySlot& slot = state.properties[property];
    // Type and flags are fetched once per thread, on the slot's first use.
    if (!slot.loaded) {
        slot.type = types::property_type(property);
        slot.flags = types::property_flags(property);
        slot.loaded = true;
    }
    return slot;
}

// Post-increment: the first token of a thread is 1, so 0 is never issued.
std::uint64_t next_token() { return thread_state().next_token++; }

const KnownIds& known() {
    // A function-local static, so the lookups run once per process, on the first call from any
    // thread.
    static const KnownIds ids = [] {
        using types::required_type;
        KnownIds k{};
        const PropertyIds& p = PropertyIds::get();
        k.border = required_type("Border");
        k.panel = required_type("Panel");
        k.text_block = required_type("TextBlock");
        k.access_text = required_type("AccessText");
        k.image = required_type("Image");
        k.shape = required_type("Shape");
        k.popup = required_type("Popup");
        k.viewbox = required_type("Viewbox");
        k.items_control = required_type("ItemsControl");
        k.text_inline = required_type("Inline");
        k.visibility = p.ui_element_visibility;
        k.is_hit_test_visible = p.ui_element_is_hit_test_visible;
        k.clip_to_bounds = p.ui_element_clip_to_bounds;
        k.is_enabled = p.ui_element_is_enabled;
        k.render_transform = p.ui_element_render_transform;
        k.render_transform_origin = p.ui_element_render_transform_origin;
        k.flow_direction = p.framework_element_flow_direction;
        k.layout_transform = p.framework_element_layout_transform;
        k.data_context = p.framework_element_data_context;
        k.items = p.items_control_items;
        k.items_source = p.items_control_items_source;
        k.border_background = p.border_background;
        k.border_brush = p.border_border_brush;
        k.border_thickness = p.border_border_thickness;
        k.panel_background = p.panel_background;
        k.z_index = p.panel_z_index;
        k.shape_fill = p.shape_fill;
        k.shape_stroke = p.shape_stroke;
        return k;
    }();
    return ids;
}

}  // namespace detail

// ---- stored values ----

std::uint8_t StoredValue::kind() const {
    // The variant's index chooses the kind: a plain Value reports its own kind, 1 and 2 map to
    // dynamic resource and binding, every other index to template binding.
    switch (data_.index()) {
    case 0: return static_cast<std::uint8_t>(std::get<Value>(data_).kind());
    case 1: return static_cast<std::uint8_t>(StoredKind::DynamicResource);
    case 2: return static_cast<std::uint8_t>(StoredKind::Binding);
    default: return static_cast<std::uint8_t>(StoredKind::TemplateBinding);
    }
}

bool operator==(const StoredValue& a, const StoredValue& b) {
    // Values of different alternatives are never equal; resource keys and expressions compare by
    // value, template bindings by their source.
    if (a.data_.index() != b.data_.index()) return false;
    switch (a.data_.index()) {
    case 0: return Value::equals(std::get<Value>(a.data_), std::get<Value>(b.data_));
    case 1: return *a.resource_key() == *b.resource_key();
    case 2: return *a.expression() == *b.expression();
    default: return a.template_source() == b.template_source();
    }
}

// ---- layer lists ----

LayerList::LayerList(LayerList&& other) noexcept { move_from(other); }

LayerList& LayerList::operator=(LayerList&& other) noexcept {
    // Without this guard a self-move would destroy the list before moving from it, losing its
    // contents.
    if (this != &other) {
        destroy();
        move_from(other);
    }
    return *this;
}

void LayerList::destroy() noexcept {
    // The union holds nothing at count 0, one inline LayerValue at 1 and a vector at 2 or more;
    // only the live member's destructor may run.
    if (count_ == 1) s_.one.~LayerValue();
    else if (count_ >= 2) s_.many.~vector();
    count_ = 0;
}

void LayerList::move_from(LayerList& other) noexcept {
    count_ = other.count_;
    // Placement new, since the union member is not constructed yet; `other` is then destroyed,
    // leaving it empty with count 0.
    if (count_ == 1) new (&s_.one) LayerValue(std::move(other.s_.one));
    else if (count_ >= 2) new (&s_.many) std::vector<LayerValue>(std::move(other.s_.many));
    other.destroy();
}

const LayerValue* LayerList::find(ValueLayer layer) const {
    for (const LayerValue& pair : *this)
        if (pair.layer == layer) return &pair;
    return nullptr;
}

std::optional<StoredValue> LayerList::set(ValueLayer layer, StoredValue value) {
    // An existing layer is overwritten and its old value returned; a new layer returns nullopt.
    if (const LayerValue* found = find(layer)) {
        // find is const but runs on this non-const list, so casting the constness away is sound.
        auto* slot = const_cast<LayerValue*>(found);
        std::optional<StoredValue> old(std::move(slot->value));
        slot->value = std::move(value);
        return old;
    }
    if (count_ == 0) {
        new (&s_.one) LayerValue{layer, std::move(value)};
        count_ = 1;
        return std::nullopt;
    }
    // A new layer is inserted before the first larger one, so the pairs stay sorted by layer; e.g.
    // layers {1, 3} plus 2 give {1, 2, 3}.
    std::vector<LayerValue> pairs;
    pairs.reserve(count_ + 1u);
    if (count_ == 1) {
        pairs.push_back(std::move(s_.one));
    } else {
        for (LayerValue& pair : s_.many) pairs.push_back(std::move(pair));
    }
    const auto at = std::find_if(pairs.begin(), pairs.end(), [&](const LayerValue& p) { return p.layer > layer; });
    pairs.insert(at, LayerValue{layer, std::move(value)});
    const auto count = static_cast<std::uint8_t>(pairs.size());
    // The old inline value or vector has been moved out but is still constructed, so it must be
    // destroyed before the new vector is placed.
    destroy();
    new (&s_.many) std::vector<LayerValue>(std::move(pairs));
    count_ = count;
    return std::nullopt;
}

std::optional<StoredValue> LayerList::remove(ValueLayer layer) {
    const LayerValue* found = find(layer);
    if (!found) return std::nullopt;
    // The value is moved out before the list is rebuilt, so the caller gets it back.
    std::optional<StoredValue> old(std::move(const_cast<LayerValue*>(found)->value));
    if (count_ == 1) {
        destroy();
        return old;
    }
    std::vector<LayerValue> rest;
    rest.reserve(count_ - 1u);
    for (LayerValue& pair : s_.many)
        if (pair.layer != layer) rest.push_back(std::move(pair));
    destroy();
    // Shrinking to one layer returns to the inline form; e.g. {1, 2} minus 2 leaves 1 inline.
    if (rest.size() == 1) {
        new (&s_.one) LayerValue(std::move(rest.front()));
        count_ = 1;
    } else {
        new (&s_.many) std::vector<LayerValue>(std::move(rest));
        count_ = static_cast<std::uint8_t>(s_.many.size());
    }
    return old;
}

// ---- the store's entries ----

const PropertyEntry* ElementCore::find_entry(const std::vector<PropertyEntry>& store, PropertyId property) {
    // The store is kept sorted by property id, so a binary search finds the entry.
    const auto it = std::lower_bound(store.begin(), store.end(), property,
                                     [](const PropertyEntry& e, PropertyId p) { return e.property < p; });
    return it != store.end() && it->property == property ? &*it : nullptr;
}

constexpr std::size_t initial_property_capacity = 8;

PropertyEntry& ElementCore::entry_for(std::vector<PropertyEntry>& store, PropertyId property) {
    const auto it = std::lower_bound(store.begin(), store.end(), property,
                                     [](const PropertyEntry& e, PropertyId p) { return e.property < p; });
    if (it != store.end() && it->property == property) return *it;
    PropertyEntry entry;
    entry.property = property;
    // Most elements come to hold a handful of properties: room for them at
    // once rather than growing one by one.
    if (store.capacity() == 0) {
        // Capacity 0 means the store is empty, so the end is the right place; the iterator found
        // above would be invalid after reserve anyway.
        store.reserve(initial_property_capacity);
        return *store.insert(store.end(), std::move(entry));
    }
    return *store.insert(it, std::move(entry));
}

void ElementCore::erase_entry(std::vector<PropertyEntry>& store, PropertyId property) {
    const auto it = std::lower_bound(store.begin(), store.end(), property,
                                     [](const PropertyEntry& e, PropertyId p) { return e.property < p; });
    // A missing property leaves the store unchanged.
    if (it != store.end() && it->property == property) store.erase(it);
}

// ---- defaults ----

Value detail::default_of(PropertyId property, PropertySlot& slot) {
    // A default set for this thread wins over the registry's, even after that one has been
    // computed.
    if (slot.has_override) return slot.override_value;
    // Unset marks a default not yet worked out; the result is cached in the slot, so the
    // conversion runs once per thread.
    if (slot.default_value.is_unset()) {
        const std::string_view text = types::property_default_text(property);
        if (text.empty()) {
            // With no default text, Bool properties default to false and all others to null.
            slot.default_value = slot.type == PropertyType::Bool ? Value::boolean(false) : Value::null();
        } else if (slot.type == PropertyType::Str || slot.type == PropertyType::Object) {
            slot.default_value = Value::string(text);
        } else {
            // A failed conversion and an Unset result both become null, so the cache never stays
            // Unset and a failing conversion is not retried.
            auto converted = convert::text_to_value(text, slot.type);
            slot.default_value = converted ? std::move(*converted) : Value::null();
            if (slot.default_value.is_unset()) slot.default_value = Value::null();
        }
    }
    return slot.default_value;
}

Value Element::default_value(PropertyId property) { return detail::default_of(property, detail::property_slot(property)); }

}  // namespace xaml

namespace tree {

namespace {
// The hooks are one per process, unlike the counters below, which each thread keeps on its own.
Hooks installed_hooks;
}

void set_hooks(const Hooks& hooks) { installed_hooks = hooks; }

std::uint64_t& value_writes() {
    // Returned by reference, so callers can count by incrementing it in place.
    static thread_local std::uint64_t writes = 0;
    return writes;
}

std::uint64_t& refresh_visits() {
    static thread_local std::uint64_t visits = 0;
    return visits;
}

std::uint64_t& change_notifications() {
    static thread_local std::uint64_t notifications = 0;
    return notifications;
}

const Hooks& hooks() { return installed_hooks; }

void set_default_override(PropertyId property, xaml::Value value) {
    xaml::detail::PropertySlot& slot = xaml::detail::property_slot(property);
    // The override holds only for the calling thread's slot; default_of returns it before any
    // cached default.
    slot.has_override = true;
    slot.override_value = std::move(value);
}

}  // namespace tree
