/*
 * Generates and maintains the containers an items control shows for its items: create_items_host
 * sets up the panel that hosts them, and generate_items matches the current items against the
 * previous containers, reusing, creating or discarding them and putting them into item order. New
 * containers get the item as DataContext, the item template, the display-path content and the
 * control's container style; reused ones follow any of those settings that changed. A closed combo
 * box whose host sits in a Popup can defer generation until build_deferred_containers asks for it.
 * When a watched collection reports one insertion or removal, apply_one_change patches only that
 * container, and generate_items runs only when that fails. Container lists and the host live in
 * the control's GeneratedItems attachment, which each step takes and puts back.
 */
#include "xaml/styling/item_containers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "xaml/markup/binding.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/change_reactions.h"
#include "xaml/styling/templates.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace apply {

using xaml::Element;
using xaml::GeneratedContainer;
using xaml::GeneratedItems;
using xaml::PropertyId;
using xaml::PropertyIds;
using xaml::TypeId;
using xaml::Value;

namespace {

// Type ids used to classify controls and items, looked up once through item_types.
struct ItemTypes {
    TypeId combo_box, list_view, list_box, tab_control, menu_base, menu_item, separator, ui_element, selector,
        stack_panel, popup;
};

const ItemTypes& item_types() {
    using types::required_type;
    // Resolved on the first call only, so the named types must already be registered by then.
    static const ItemTypes ids{required_type("ComboBox"),   required_type("ListView"),   required_type("ListBox"),
                               required_type("TabControl"), required_type("MenuBase"),   required_type("MenuItem"),
                               required_type("Separator"),  required_type("UIElement"),  required_type("Selector"),
                               required_type("StackPanel"), required_type("Popup")};
    return ids;
}

// A missing member or a member that is not a property ends the program with a fatal error naming
// both.
PropertyId required_property(TypeId type, std::string_view name) {
    const auto member = types::find_member(type, name);
    if (!member || !member->is_property())
        fatal::fatal_error(fmt::format("no property {} on {}", name, types::type_name(type)));
    return member->property;
}

TypeId container_type(const ElementPtr& control) { return types::required_type(container_type_name(control)); }

// Where a generated container takes its item: its content property and
// the property of its content template.
struct ContentTarget {
    std::optional<PropertyId> content;
    std::optional<PropertyId> content_template;
};

ContentTarget content_target(TypeId type) {
    const PropertyIds& ids = PropertyIds::get();
    // Menu items show their item in the header; either property may be absent, which leaves that
    // part of the target empty.
    if (types::is_subtype(type, item_types().menu_item)) {
        auto property = [&](std::string_view name) -> std::optional<PropertyId> {
            const auto member = types::find_member(type, name);
            return member && member->is_property() ? std::optional<PropertyId>(member->property) : std::nullopt;
        };
        return {property("Header"), property("HeaderTemplate")};
    }
    // Exactly ContentPresenter uses its own properties; every other container type uses the
    // ContentControl ones.
    if (type == types::required_type("ContentPresenter"))
        return {ids.content_presenter_content, ids.content_presenter_content_template};
    return {ids.content_control_content, ids.content_control_content_template};
}

// What the control gives each container it generates.
struct ContainerSettings {
    std::shared_ptr<const xaml::FrameworkTemplate> item_template;
    std::shared_ptr<const xaml::Style> container_style;
    xaml::SharedText display_path;

    // The display path is kept only when DisplayMemberPath holds a string; any other value leaves
    // it null.
    static ContainerSettings of(const ElementPtr& control) {
        const PropertyIds& ids = PropertyIds::get();
        ContainerSettings s;
        s.item_template = Element::get_value(control, ids.items_control_item_template).shared_template();
        s.container_style = Element::get_value(control, ids.items_control_item_container_style).shared_style();
        const Value path = Element::get_value(control, ids.items_control_display_member_path);
        if (path.as_string()) s.display_path = path.shared_text();
        return s;
    }
};

// Two nulls match, a null and a text never match, and two distinct texts match by content.
bool same_text(const xaml::SharedText& a, const xaml::SharedText& b) {
    return a == b || (a && b && *a == *b);
}

// The content of a generated container: the item, or with a
// DisplayMemberPath and an object item a binding to that path of it.
std::optional<xaml::StoredValue> container_content(const xaml::SharedText& path, const ElementPtr& container,
                                                   PropertyId property, const Value& item) {
    // Non-object items, or no path, give the item itself; with path "Name" and a string item "a"
    // the content is just "a".
    if (!path || !item.is(xaml::ValueKind::Object)) return xaml::StoredValue(item);
    const auto instantiate = styling().instantiate_binding;
    // Without the binding hook, or when it gives no expression, none is returned and the caller
    // passes none to set_value.
    if (!instantiate) return std::nullopt;
    auto binding = std::make_shared<xaml::Binding>();
    binding->path = path;
    binding->source.kind = xaml::BindingSourceChoice::Kind::Source;
    binding->source.source = item;
    binding->mode = 2;  // OneWay
    auto expression = instantiate(binding, container, property);
    if (!expression) return std::nullopt;
    return xaml::StoredValue::binding(std::move(expression));
}

GeneratedContainer generate_container(const ElementPtr& control, const Value& item, const ContainerSettings& settings) {
    // The container's type follows the control (ComboBox gives ComboBoxItem and so on), its
    // logical parent is the control, and its DataContext is the item at the local layer.
    const ElementPtr container = Element::create(container_type(control));
    Element::set_logical_parent(container, control);
    Element::set_value(container, PropertyIds::get().framework_element_data_context, xaml::layer::local, item);
    const ContentTarget target = content_target(container->type_id());
    // The template first: showing the content then builds it once.
    if (target.content_template && settings.item_template)
        Element::set_value(container, *target.content_template, xaml::layer::local,
                           Value::framework_template(settings.item_template));
    if (target.content)
        Element::set_value(container, *target.content, xaml::layer::local,
                           container_content(settings.display_path, container, *target.content, item));
    // The container style is set before the theme style, style and template are applied, so those
    // steps already see it; own is false for a generated container.
    GeneratedContainer record{item, container, false, apply_container_style(control, container),
                              settings.item_template, settings.display_path};
    apply_theme_style(container);
    apply_style(container);
    apply_template(container);
    return record;
}

// A container style written before goes when the control has none now, or
// gives way to the control's new one, unless the container has a Style of
// its own at the local layer.
void follow_container_style(const ElementPtr& control, GeneratedContainer& record, const ContainerSettings& settings) {
    // The same style pointer means nothing changed, including both null.
    if (record.container_style == settings.container_style) return;
    const PropertyId style = PropertyIds::get().framework_element_style;
    const std::shared_ptr<const xaml::Style> former = std::exchange(record.container_style, nullptr);
    if (settings.container_style) {
        // apply_container_style gives null when the container has a local Style, so the record
        // then holds no style.
        record.container_style = apply_container_style(control, record.container);
    } else if (former) {
        // The former style is cleared only when the template-value layer still holds that very
        // style, so a value written there by someone else survives.
        const auto stored = Element::layer_value(record.container, style, xaml::layer::template_value);
        const Value* value = stored ? stored->value() : nullptr;
        if (value && value->shared_style() == former)
            Element::clear_value(record.container, style, xaml::layer::template_value);
    }
}

// A reused container follows the control's settings that changed since it
// was made: its container style, and for a generated one its content
// template and its content.
void follow_settings(const ElementPtr& control, GeneratedContainer& record, const ContainerSettings& settings) {
    follow_container_style(control, record, settings);
    // An element that is its own container keeps its own template and content; only its container
    // style follows the control.
    if (record.own) return;
    const ContentTarget target = content_target(record.container->type_id());
    if (record.item_template != settings.item_template) {
        record.item_template = settings.item_template;
        if (target.content_template)
            Element::set_value(record.container, *target.content_template, xaml::layer::local,
                               settings.item_template ? std::optional<xaml::StoredValue>(
                                                            Value::framework_template(settings.item_template))
                                                      : std::nullopt);
    }
    // A changed path only rebuilds content for object items, since non-object items are shown as
    // themselves whatever the path.
    if (!same_text(record.display_path, settings.display_path)) {
        // Only an object item's content depends on the path.
        const bool matters = record.item.is(xaml::ValueKind::Object);
        record.display_path = settings.display_path;
        if (matters && target.content)
            Element::set_value(record.container, *target.content, xaml::layer::local,
                               container_content(settings.display_path, record.container, *target.content, record.item));
    }
}

// The source the control shows when it is a collection that reports changes.
std::shared_ptr<xaml::CollectionSource> watched_source(const ElementPtr& control) {
    // Null when ItemsSource is not a collection source, in which case nothing is watched.
    return Element::get_value(control, PropertyIds::get().items_control_items_source)
        .downcast_object_dyn<xaml::CollectionSource>();
}

void watch_source(const ElementPtr& control, GeneratedItems& generated) {
    const auto wanted = watched_source(control);
    const auto current = generated.source.get("an items control's source");
    // The same source keeps its subscription; any other case drops the old watch first, so one
    // control never has two subscriptions.
    if ((current ? current->source() : nullptr) == wanted) return;
    generated.source.set(nullptr, "an items control's source");
    if (!wanted) return;
    // The callback holds the control weakly (see on_items_source_changed), and the token is kept
    // with the watch.
    const std::uint64_t token = wanted->subscribe(on_items_source_changed(control));
    generated.source.set(std::make_shared<xaml::ItemsSourceWatch>(wanted, token), "an items control's source");
}

// A whole number of at least 1, else none.
std::optional<std::int64_t> alternation_count(const Value& value) {
    const auto number = value.as_number();
    if (!number || std::isnan(*number) || *number < 1) return std::nullopt;
    // Values past about 9.2e18 are clamped to the largest int64 so the cast cannot overflow;
    // otherwise the fraction is cut, 3.7 giving 3.
    if (*number >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(*number);
}

// Whether the control's containers can wait until they are asked for: a
// combo box not asked yet whose drop-down is closed, whose host lies in a
// Popup below it (nothing shows the containers), and whose items all need
// generated containers (an element item, its own container, is kept where
// its selection box and the tree expect it).
bool defers_containers(const ElementPtr& control, const GeneratedItems& generated, const ElementPtr& host,
                       const xaml::ValueList& items) {
    const ItemTypes& k = item_types();
    if (generated.wanted || !types::is_subtype(control->type_id(), k.combo_box)) return false;
    if (Element::get_bool(control, PropertyIds::get().combo_box_is_drop_down_open)) return false;
    // A Popup holds its child, and a scroll viewer its content, through a
    // logical link until they are shown.
    const auto up = [](const ElementPtr& e) {
        ElementPtr parent = Element::parent(e);
        return parent ? parent : Element::logical_parent(e);
    };
    bool in_popup = false;
    // The walk goes from the host upward and stops at the control, so only a Popup between the two
    // counts.
    for (ElementPtr e = up(host); e && e != control && !in_popup; e = up(e))
        in_popup = types::is_subtype(e->type_id(), k.popup);
    if (!in_popup) return false;
    return std::none_of(items.begin(), items.end(), [&](const Value& item) { return is_item_container(control, item); });
}

}  // namespace

// The first match wins in the order shown, so a control that derives from several listed types
// gets the first one's container.
std::string_view container_type_name(const ElementPtr& control) {
    const ItemTypes& k = item_types();
    const TypeId type = control->type_id();
    if (types::is_subtype(type, k.combo_box)) return "ComboBoxItem";
    if (types::is_subtype(type, k.list_view)) return "ListViewItem";
    if (types::is_subtype(type, k.list_box)) return "ListBoxItem";
    if (types::is_subtype(type, k.tab_control)) return "TabItem";
    if (types::is_subtype(type, k.menu_base) || types::is_subtype(type, k.menu_item)) return "MenuItem";
    return "ContentPresenter";
}

void update_has_items(const ElementPtr& control) {
    // Writing is skipped when HasItems already holds the right boolean; a missing or non-boolean
    // value is always overwritten.
    const PropertyId has_items = required_property(control->type_id(), "HasItems");
    const bool has = !Element::items(control).empty();
    const auto now = Element::get_value(control, has_items).as_bool();
    if (now && *now == has) return;
    Element::set_value(control, has_items, xaml::layer::local, Value::boolean(has));
}

void create_items_host(const ElementPtr& control, const ElementPtr& parent) {
    const auto generated = Element::attachment_or_default<GeneratedItems>(control);
    // The old host's parent has its instance triggers undone before the host is removed and
    // disconnected.
    if (const ElementPtr former = generated->host.take("an items control's host")) {
        if (const ElementPtr former_parent = Element::parent(former)) {
            undo_instance_triggers(former_parent);
            Element::remove_child(former_parent, former);
        }
        Element::disconnect_subtree(former);
    }
    // The old containers are dropped with the old host; the new host is filled from scratch by
    // generate_items.
    generated->containers.take("an items control's containers");
    ElementPtr host;
    // An ItemsPanel template is instantiated under parent; when there is none or it gives nothing,
    // a StackPanel is added and styled instead.
    if (auto panel = Element::get_value(control, PropertyIds::get().items_control_items_panel).shared_template())
        host = instantiate_template(panel, parent, Value());
    if (!host) {
        host = Element::create(item_types().stack_panel);
        Element::add_child(parent, host);
        apply_theme_style(host);
        apply_style(host);
        apply_template(host);
    }
    Element::set_value(host, PropertyIds::get().panel_is_items_host, xaml::layer::local, Value::boolean(true));
    generated->host.set(host, "an items control's host");
    // HasItems is updated and the containers built at once, unless generate_items defers them.
    generate_items(control);
}

void generate_items(const ElementPtr& control) {
    update_has_items(control);
    const auto generated = Element::attachment_or_default<GeneratedItems>(control);
    // Without a host only HasItems is updated; containers wait for create_items_host.
    const ElementPtr host = generated->host.get("an items control's host");
    if (!host) return;
    watch_source(control, *generated);
    const xaml::ValueList items = Element::items(control);
    // Deferral is considered only while no containers exist, so once generated, containers are
    // kept up to date on every call.
    generated->deferred = generated->containers.borrow("an items control's containers")->empty() &&
                          defers_containers(control, *generated, host, items);
    if (generated->deferred) {
        if (const auto update = reactions::hooks().update_selection) update(control, false, 0);
        return;
    }
    const ContainerSettings settings = ContainerSettings::of(control);
    std::vector<GeneratedContainer> former = generated->containers.take("an items control's containers");
    // Counts every item and every previous record examined in this pass.
    item_counters().items_checked += items.size() + former.size();
    std::vector<bool> reused(former.size(), false);
    // Records before first_free are all reused, so each search starts after them; with former
    // [A,B,C] and items [B,A], B takes record 1, A record 0, and C's container is removed.
    std::size_t first_free = 0;  // no record before it is free
    std::vector<GeneratedContainer> now;
    now.reserve(items.size());
    for (const Value& item : items) {
        // 1. The container of the first free record of an equal item.
        while (first_free < former.size() && reused[first_free]) ++first_free;
        std::size_t found = former.size();
        // Equal items are matched to distinct records in order, so duplicates each keep their own
        // container.
        for (std::size_t r = first_free; r < former.size(); ++r)
            if (!reused[r] && Value::equals(former[r].item, item)) {
                found = r;
                break;
            }
        if (found < former.size()) {
            reused[found] = true;
            now.push_back(former[found]);
            follow_settings(control, now.back(), settings);
            continue;
        }
        // 2. An element that is its own container.
        if (is_item_container(control, item)) {
            const ElementPtr element = item.as_element();
            element->mark_hosted();
            now.push_back({item, element, true, apply_container_style(control, element), nullptr, nullptr});
            continue;
        }
        // 3. A new container.
        now.push_back(generate_container(control, item, settings));
    }
    // Containers of items that went; an element item only leaves the host.
    for (std::size_t r = 0; r < former.size(); ++r) {
        if (reused[r]) continue;
        // Every unused container leaves the host, but only generated ones are disconnected,
        // because an element item belongs to the items.
        Element::remove_child(host, former[r].container);
        if (!former[r].own) Element::disconnect_subtree(former[r].container);
    }
    former.clear();
    // The host's first children are the containers in item order.
    for (std::size_t j = 0; j < now.size(); ++j) {
        bool in_place;
        {
            const auto children = Element::borrow_children(host);
            in_place = j < children->size() && (*children)[j] == now[j].container;
        }
        if (!in_place) Element::insert_child(host, j, now[j].container);
    }
    const PropertyIds& ids = PropertyIds::get();
    // With AlternationCount 3 the indexes run 0, 1, 2, 0, 1, ...; a missing or invalid count
    // leaves them untouched.
    if (const auto count = alternation_count(Element::get_value(control, ids.items_control_alternation_count)))
        for (std::size_t j = 0; j < now.size(); ++j)
            Element::set_value(now[j].container, ids.items_control_alternation_index, xaml::layer::local,
                               Value::int32(static_cast<std::int64_t>(j) % *count));
    generated->containers.set(std::move(now), "an items control's containers");
    Element::invalidate_measure(host);
    // Only Selector-derived controls have their selection updated after a full pass.
    if (types::is_subtype(control->type_id(), item_types().selector))
        if (const auto update = reactions::hooks().update_selection) update(control, false, 0);
}

void build_deferred_containers(const ElementPtr& control) {
    // The first call sets wanted, and later calls return at once; when nothing was deferred the
    // flag only makes future passes generate eagerly.
    const auto generated = Element::attachment<GeneratedItems>(control);
    if (!generated || generated->wanted) return;
    generated->wanted = true;
    if (generated->deferred) generate_items(control);
}

// Only element items qualify; for a ContentPresenter container any UIElement counts, and menus
// also accept a Separator as its own container.
bool is_item_container(const ElementPtr& control, const Value& item) {
    if (!item.is(xaml::ValueKind::Object)) return false;
    const ElementPtr element = item.as_element();
    if (!element) return false;
    const ItemTypes& k = item_types();
    const std::string_view name = container_type_name(control);
    if (name == "ContentPresenter") return types::is_subtype(element->type_id(), k.ui_element);
    if (types::is_subtype(element->type_id(), types::required_type(name))) return true;
    return name == "MenuItem" && types::is_subtype(element->type_id(), k.separator);
}

std::shared_ptr<const xaml::Style> apply_container_style(const ElementPtr& control, const ElementPtr& container) {
    const PropertyIds& ids = PropertyIds::get();
    auto style = Element::get_value(control, ids.items_control_item_container_style).shared_style();
    // No style is written when the control has none or the container has a local Style; it goes to
    // the template-value layer so a later local Style overrides it and follow_container_style can
    // clear it.
    if (!style || Element::layer_value(container, ids.framework_element_style, xaml::layer::local)) return nullptr;
    Element::set_value(container, ids.framework_element_style, xaml::layer::template_value, Value::style(style));
    return style;
}

namespace {

// The watched source's change of one item applied to its container alone;
// false when the change needs all containers brought in line.
bool apply_one_change(const ElementPtr& control) {
    const auto generated = Element::attachment<GeneratedItems>(control);
    // Any false answer makes the caller run generate_items in full, which also handles the
    // deferred case.
    if (!generated || generated->deferred) return false;
    const ElementPtr host = generated->host.get("an items control's host");
    const auto watch = generated->source.get("an items control's source");
    // The watch must still be for the control's current source; otherwise the change belongs to a
    // source no longer shown.
    if (!host || !watch || watch->source() != watched_source(control)) return false;
    const auto reporting = std::dynamic_pointer_cast<xaml::ChangeReportingCollection>(watch->source());
    if (!reporting) return false;
    const xaml::CollectionChange change = reporting->current_change();
    if (change.kind == xaml::CollectionChange::Kind::Reset) return false;
    // Selectors need a selection update and alternation needs every index renumbered, so both go
    // through a full pass.
    if (types::is_subtype(control->type_id(), item_types().selector)) return false;
    if (alternation_count(Element::get_value(control, PropertyIds::get().items_control_alternation_count)))
        return false;
    std::vector<GeneratedContainer> containers = generated->containers.take("an items control's containers");
    // The containers are the host's first children in item order.
    const auto in_step = [&](std::size_t index) {
        const auto children = Element::borrow_children(host);
        return index < containers.size() && index < children->size() &&
               (*children)[index] == containers[index].container;
    };
    bool applied = false;
    if (change.kind == xaml::CollectionChange::Kind::Insert) {
        // An insertion needs its index within the list, the preceding container in place, and an
        // item that is not its own container.
        if (change.index <= containers.size() && (change.index == 0 || in_step(change.index - 1)) &&
            !is_item_container(control, change.item)) {
            GeneratedContainer made = generate_container(control, change.item, ContainerSettings::of(control));
            const ElementPtr container = made.container;
            containers.insert(containers.begin() + static_cast<std::ptrdiff_t>(change.index), std::move(made));
            Element::insert_child(host, change.index, container);
            applied = true;
        }
    } else if (in_step(change.index) && !containers[change.index].own &&
               Value::equals(containers[change.index].item, change.item)) {
        const ElementPtr container = containers[change.index].container;
        containers.erase(containers.begin() + static_cast<std::ptrdiff_t>(change.index));
        Element::remove_child(host, container);
        Element::disconnect_subtree(container);
        applied = true;
    }
    const bool has = !containers.empty();
    generated->containers.set(std::move(containers), "an items control's containers");
    if (!applied) return false;
    ++item_counters().items_checked;
    const PropertyId has_items = required_property(control->type_id(), "HasItems");
    if (const auto now = Element::get_value(control, has_items).as_bool(); !now || *now != has)
        Element::set_value(control, has_items, xaml::layer::local, Value::boolean(has));
    Element::invalidate_measure(host);
    return true;
}

}  // namespace

std::function<void()> on_items_source_changed(const ElementPtr& control) {
    return [weak = xaml::ElementWeak(control)] {
        // The control is held weakly, so the subscription does not keep it alive; once it is gone
        // the callback does nothing.
        if (const ElementPtr live = weak.lock(); live && !apply_one_change(live)) generate_items(live);
    };
}

ItemCounters& item_counters() {
    // Each thread keeps its own counters; tests read and reset them through this reference.
    thread_local ItemCounters counters;
    return counters;
}

}  // namespace apply
