/*
 * Turns template markup into shared FrameworkTemplate records, and carries out the
 * control-template and presenter steps of applying. `apply_template` replaces a control's instance
 * in a set order: old triggers, then the text view, then the old tree go before the new tree is
 * built, its triggers are started and a TextBox gets its text view. Data and items-panel templates
 * are instantiated by `instantiate_template` under a host; their trigger set is kept in the host's
 * PresenterState. `apply_presenter` chooses the step by the element's type: ContentPresenters show
 * content through `apply_content_presenter`, while ItemsPresenters and IsItemsHost panels take
 * over an items control's generated containers.
 */
#include "xaml/styling/templates.h"

#include <fmt/format.h>

#include <algorithm>

#include "xaml/styling/apply.h"
#include "xaml/styling/budget.h"
#include "xaml/styling/change_reactions.h"
#include "xaml/styling/item_containers.h"
#include "xaml/styling/resources.h"
#include "xaml/styling/styles.h"
#include "xaml/styling/triggers.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::FrameworkTemplate;
using xaml::PropertyId;
using xaml::PropertyIds;
using xaml::TypeId;
using xaml::Value;

// Type ids of the framework types this code checks against, looked up by name together so that
// each later check is a plain id comparison.
struct TemplateTypes {
    TypeId control, control_template, items_panel_template, text_box, text_box_view, text_block, access_text,
        content_presenter, items_presenter, panel, items_control;
};

// Function-local static, so every name is looked up once, on the first call, and each later call
// returns that same table.
const TemplateTypes& template_types() {
    using types::required_type;
    static const TemplateTypes ids{required_type("Control"),          required_type("ControlTemplate"),
                                   required_type("ItemsPanelTemplate"), required_type("TextBox"),
                                   required_type("TextBoxView"),      required_type("TextBlock"),
                                   required_type("AccessText"),       required_type("ContentPresenter"),
                                   required_type("ItemsPresenter"),   required_type("Panel"),
                                   required_type("ItemsControl")};
    return ids;
}

// The template's triggers as a list that keeps the template alive.
std::shared_ptr<const xaml::TriggerList> triggers_of(const std::shared_ptr<const FrameworkTemplate>& templ) {
    // Aliasing constructor: the result points at the template's own trigger list but shares
    // ownership of the whole template, so a trigger set that holds the list also keeps the
    // template (and its setters) alive.
    return std::shared_ptr<const xaml::TriggerList>(templ, &templ->triggers);
}

// The TextBox's TextAlignment property (the type may have none).
std::optional<PropertyId> text_alignment_of(TypeId text_box_type) {
    // Only a member that is a property counts; a member of another kind, or no member at all,
    // gives none.
    const auto member = types::find_member(text_box_type, "TextAlignment");
    return member && member->is_property() ? std::optional<PropertyId>(member->property) : std::nullopt;
}

void update_text_view(const ElementPtr& text_box) {
    // With no hook installed the view is simply not refreshed.
    if (const auto update = reactions::hooks().update_text_view) update(text_box);
}

// The TextBox lets go of the text view of a template that goes.
void end_text_view(const ElementPtr& control) {
    const auto state = Element::attachment<xaml::TextBoxState>(control);
    if (!state) return;
    // Exchanging the token for 0 marks the subscription as gone, so a second call (or a later
    // set_up_text_view) does not unsubscribe it twice.
    if (state->view_subscription) Element::unsubscribe(control, std::exchange(state->view_subscription, 0));
    state->view_host.reset();
    state->text_element.reset();
}

// A TextBox template's PART_ContentHost gets a text view that follows the
// TextBox's text through one subscription.
void set_up_text_view(const ElementPtr& control) {
    const TemplateTypes& k = template_types();
    if (!types::is_subtype(control->type_id(), k.text_box)) return;
    const ElementPtr part = Element::lookup_name(control, "PART_ContentHost");
    if (!part) return;
    const PropertyIds& ids = PropertyIds::get();
    const ElementPtr view = Element::create(k.text_box_view);
    const ElementPtr text = Element::create(k.text_block);
    Element::set_value(text, ids.framework_element_margin, xaml::layer::local, Value::thickness({2, 0, 2, 0}));
    Element::add_child(view, text);
    Element::set_value(part, ids.content_control_content, xaml::layer::local, Value::from_element(view));
    // The TextBlock was made outside markup, so it needs the styling steps run explicitly to get
    // its theme style, style and template.
    apply::apply_styling_steps(text);
    const auto state = Element::attachment_or_default<xaml::TextBoxState>(control);
    state->view_host = xaml::ElementWeak(view);
    state->text_element = xaml::ElementWeak(text);
    // Fills the view once straight away; afterwards only the subscription keeps it up to date.
    update_text_view(control);
    // A subscription left from an earlier template is dropped here, so at most one stays
    // registered on the control.
    if (state->view_subscription) Element::unsubscribe(control, std::exchange(state->view_subscription, 0));
    const PropertyId text_property = ids.text_box_text;
    const std::optional<PropertyId> alignment = text_alignment_of(control->type_id());
    state->view_subscription = Element::subscribe(
        control, xaml::SubscriptionFilter::every(),
        [weak = xaml::ElementWeak(control), text_property, alignment](const ElementPtr&, PropertyId changed) {
            // When the type has no TextAlignment, `alignment` is empty and `changed != alignment`
            // is always true, which leaves Text as the only property that triggers a refresh.
            if (changed != text_property && changed != alignment) return;
            if (const ElementPtr text_box = weak.lock()) update_text_view(text_box);
        });
}

// Writes a TemplateBinding at the template layer only when the owner's type has a property with
// this name and the presenter has no value of its own. A value set explicitly on the presenter
// therefore always wins.
void bind_to_templated_parent(const ElementPtr& presenter, const ElementPtr& owner, PropertyId property,
                              std::string_view name) {
    const auto member = types::find_member(owner->type_id(), name);
    if (!member || !member->is_property() || Element::has_own_value(presenter, property)) return;
    Element::set_value(presenter, property, xaml::layer::template_value,
                       std::optional<xaml::StoredValue>(xaml::StoredValue::template_binding(member->property)));
}

void present_content_of(const ElementPtr& presenter) {
    const PropertyIds& ids = PropertyIds::get();
    if (const ElementPtr owner = Element::templated_parent(presenter)) {
        const Value source = Element::get_value(presenter, ids.content_presenter_content_source);
        // ContentSource chooses the pair of names: with no ContentSource string this is "Content"
        // and "ContentTemplate"; with "Header" it is "Header" and "HeaderTemplate".
        const std::string name = source.as_string() ? *source.as_string() : std::string("Content");
        // The template first: showing the content then builds it once.
        bind_to_templated_parent(presenter, owner, ids.content_presenter_content_template, name + "Template");
        bind_to_templated_parent(presenter, owner, ids.content_presenter_content, name);
    }
    // A change of the content has shown it already.
    if (!Element::attachment<xaml::ContentPresenterState>(presenter)) apply::apply_content_presenter(presenter);
}

// Only a panel whose templated parent is an items control counts. The old host is taken out of its
// parent and disconnected, and the old containers are dropped, before the new host is recorded.
// That way generate_items begins with no containers and puts every one into this panel.
void take_items_into(const ElementPtr& panel) {
    const ElementPtr control = Element::templated_parent(panel);
    if (!control || !types::is_subtype(control->type_id(), template_types().items_control)) return;
    const auto generated = Element::attachment_or_default<xaml::GeneratedItems>(control);
    // Already the host: nothing to do, so applying again does not regenerate the items.
    if (generated->host.get("an items control's host") == panel) return;
    if (const ElementPtr former = generated->host.take("an items control's host")) {
        if (const ElementPtr parent = Element::parent(former)) Element::remove_child(parent, former);
        Element::disconnect_subtree(former);
    }
    generated->containers.take("an items control's containers");
    generated->host.set(panel, "an items control's host");
    apply::generate_items(control);
}

}  // namespace

namespace style {

// Never fails. Faulty parts become diagnostics, capped at max_diagnostics, and are left out, so a
// template is always returned even if it has no visual tree.
std::shared_ptr<const FrameworkTemplate> template_from_node(const xaml::NodePtr& node_ptr,
                                                            const xaml::MarkupResolver& resolver,
                                                            std::vector<xaml::Diagnostic>& diagnostics) {
    const xaml::XamlNode& node = *node_ptr;
    const TemplateTypes& k = template_types();
    auto templ = std::make_shared<FrameworkTemplate>();
    // ControlTemplate is tested before ItemsPanelTemplate; any other template type counts as a
    // data template.
    templ->kind = types::is_subtype(node.type, k.control_template)       ? xaml::FrameworkTemplateKind::Control
                  : types::is_subtype(node.type, k.items_panel_template) ? xaml::FrameworkTemplateKind::ItemsPanel
                                                                          : xaml::FrameworkTemplateKind::Data;
    if (const Value* target = xaml::last_named_value(node, "TargetType")) templ->target_type = target->as_type();
    if (const Value* data = xaml::last_named_value(node, "DataType")) templ->data_type = data->as_type();
    const Value* visual_tree = xaml::last_named_value(node, "VisualTree");
    std::size_t roots = 0;
    xaml::NodePtr first;
    for (const xaml::ContentItem& item : node.content)
        if (item.is_node() && roots++ == 0) first = item.node;
    // An object-element VisualTree property wins over content. With several roots, the first is
    // kept and the others only lead to the diagnostic.
    templ->visual_tree = visual_tree && visual_tree->is(xaml::ValueKind::ObjectElement)
                             ? visual_tree->shared_object_element()
                             : first;
    if (roots > 1 && diagnostics.size() < xaml::max_diagnostics)
        diagnostics.push_back(xaml::diagnostic_at(node, "a template can only have one root element"));
    // Names are collected before the triggers are read, because the trigger scope points at this
    // table to resolve SourceName and TargetName against the named parts.
    if (templ->visual_tree) collect_template_names(*templ->visual_tree, templ->names);
    // Triggers are only read when given as a list of items; any other kind of value is ignored.
    if (const Value* triggers = xaml::last_named_value(node, "Triggers");
        triggers && triggers->is(xaml::ValueKind::Items)) {
        const SetterScope scope{templ->target_type, &templ->names};
        const MarkupContext context{resolver, diagnostics};
        triggers_from_nodes(*triggers->shared_items(), scope, context, templ->triggers);
    }
    if (const Value* resources = xaml::last_named_value(node, "Resources"))
        templ->resources = resources_from_node(*resources, node, diagnostics);
    return templ;
}

}  // namespace style

namespace apply {

// Taking the set out of the cell empties it, so the same set is never unapplied twice.
void undo_instance_triggers(const ElementPtr& host) {
    if (const auto state = Element::attachment<xaml::PresenterState>(host))
        if (const auto set = state->triggers.take("a presenter's triggers")) unapply(set);
}

ElementPtr instantiate_template(const std::shared_ptr<const FrameworkTemplate>& templ, const ElementPtr& host,
                                const Value& data_context) {
    // The former instance's triggers go with it, also when nothing replaces them.
    undo_instance_triggers(host);
    if (!templ->visual_tree) return nullptr;
    const xaml::XamlNode& root_node = *templ->visual_tree;
    // RAII guard for one level of building. It is false once the nesting limit is reached; the
    // instance is then not built and the caller gets none.
    const budget::Level level(root_node, apply::markup_origin(host));
    if (!level) return nullptr;
    std::shared_ptr<xaml::EventConnector> connector;
    // Event handlers are connected only for data and items-panel templates; a control template is
    // built with no connector.
    if (templ->kind != xaml::FrameworkTemplateKind::Control) connector = templ->event_connector.get();
    const xaml::ApplyContext context{host, host, std::move(connector), xaml::layer::template_value};
    const ElementPtr root = Element::create(root_node.type);
    Element::add_child(host, root);
    // The root is a child of the host and gets its templated parent before `apply_node` runs, so
    // TemplateBindings and name lookups inside the tree resolve against the host while it is being
    // built.
    Element::set_templated_parent(root, host);
    if (!data_context.is_unset())
        Element::set_value(root, PropertyIds::get().framework_element_data_context, xaml::layer::local, data_context);
    run_type_initializer(root, root_node.type);
    apply_node(root, templ->visual_tree, context);
    if (!templ->triggers.empty()) {
        // The host's own properties take trigger values at template_trigger and the named parts at
        // part_trigger. The template mark makes TemplateBinding values in trigger setters resolve
        // against the host.
        const auto set = setup_triggers(host, triggers_of(templ), xaml::layer::template_trigger,
                                        xaml::layer::part_trigger, true);
        // start_triggers replaces and unapplies any set still stored in the PresenterState, and
        // then evaluates the new one.
        start_triggers(Element::attachment_or_default<xaml::PresenterState>(host)->triggers, set);
    }
    return root;
}

void apply_content_presenter(const ElementPtr& presenter) {
    using How = xaml::ContentPresenterState::How;
    const PropertyIds& ids = PropertyIds::get();
    const Value content = Element::get_value(presenter, ids.content_presenter_content);
    const auto templ = Element::get_value(presenter, ids.content_presenter_content_template).shared_template();
    const auto state = Element::attachment_or_default<xaml::ContentPresenterState>(presenter);
    const ElementPtr element = content.as_element();
    // When the same element is still hosted and is still a child here, nothing is done, so setting
    // the same content again does not move the element.
    if (element && state->how == How::Hosted && state->shown.get("a presenter's content") == element &&
        Element::parent(element) == presenter)
        return;
    // Content that holds the presenter cannot go inside it: refused before
    // anything is taken away, so the tree stays as it is.
    if (element && Element::is_owner_or_self(element, presenter)) {
        // Remembering the refused element (weakly) means it is reported once; refusing it again is
        // silent until other content is accepted.
        if (state->refused.refers_to(element.get())) return;
        state->refused = xaml::ElementWeak(element);
        const ElementPtr control = Element::templated_parent(presenter);
        const ElementPtr shown_in = control ? control : presenter;
        // The report names the templated control where there is one, because that is the element
        // whose content was set.
        apply::report_about(shown_in, fmt::format("content {} not shown in {}: it is that element or contains it",
                                                  Element::fmt_display(element), Element::fmt_display(shown_in)));
        return;
    }
    state->refused.reset();
    // 1. What was shown goes; what the presenter built is torn down.
    const How former_how = std::exchange(state->how, How::Nothing);
    if (const ElementPtr former = state->shown.take("a presenter's content")) {
        Element::remove_child(presenter, former);
        // Only an instance the presenter built is torn down. Hosted content belongs elsewhere: it
        // is only removed as a child and stays connected.
        if (former_how == How::Built) {
            apply::undo_instance_triggers(presenter);
            Element::disconnect_subtree(former);
        }
    }
    // 2. The new content.
    ElementPtr shown;
    How how = How::Nothing;
    if (element) {
        // An element is taken from its current parent first. If add_child fails, nothing is shown
        // and `how` stays Nothing.
        if (const ElementPtr parent = Element::parent(element)) Element::remove_child(parent, element);
        element->mark_hosted();
        if (Element::add_child(presenter, element)) {
            shown = element;
            how = How::Hosted;
        }
    } else if (content.is_unset() || content.is_null()) {
    } else if (templ) {
        // The content itself becomes the instance's data context.
        shown = instantiate_template(templ, presenter, content);
        if (shown) how = How::Built;
    } else {
        const TemplateTypes& k = template_types();
        // A string is shown as it is; any other value is shown as its text form.
        const std::string text = content.as_string() ? *content.as_string() : content.to_text();
        // An AccessText is made only when RecognizesAccessKey is on and the text contains an
        // underscore: "_Open" gives an AccessText, while "Open" gives a TextBlock.
        const bool access = Element::get_bool(presenter, ids.content_presenter_recognizes_access_key) &&
                            text.find('_') != std::string::npos;
        shown = Element::create(access ? k.access_text : k.text_block);
        Element::add_child(presenter, shown);
        Element::set_templated_parent(shown, presenter);
        Element::set_value(shown, access ? ids.access_text_text : ids.text_block_text, xaml::layer::local,
                           content.as_string() ? content : Value::string(text));
        // A value that is not a string also becomes the data context, so bindings inside the text
        // element can reach it.
        if (!content.as_string())
            Element::set_value(shown, ids.framework_element_data_context, xaml::layer::local, content);
        // The built element goes through the theme-style, style and template steps in that order,
        // as other elements do.
        apply::apply_theme_style(shown);
        apply::apply_style(shown);
        apply::apply_template(shown);
        how = How::Built;
    }
    state->shown.set(shown, "a presenter's content");
    state->how = how;
    // Whatever changed, the presenter's size may have changed, so it is measured again.
    Element::invalidate_measure(presenter);
}

}  // namespace apply

namespace styling {

void apply_template(const ElementPtr& control) {
    const TemplateTypes& k = template_types();
    if (!types::is_subtype(control->type_id(), k.control)) return;
    auto templ = Element::get_value(control, PropertyIds::get().control_template).shared_template();
    // A template of another kind in Control.Template is treated as no template, which removes any
    // current instance.
    if (templ && templ->kind != xaml::FrameworkTemplateKind::Control) templ = nullptr;
    const auto state = Element::attachment_or_default<xaml::TemplateState>(control);
    // Compares the template's identity: the same shared template applied again does nothing, and
    // null against null also returns here.
    if (state->applied.get("a control's template") == templ) return;
    // 1. The former instance: its triggers, the text view, its tree.
    if (const auto set = state->triggers.take("a control's template triggers")) apply::unapply(set);
    end_text_view(control);
    if (const ElementPtr root = state->root.take("a control's template root")) {
        Element::remove_child(control, root);
        Element::disconnect_subtree(root);
    }
    // The new template is recorded before the early return below, so a template with no visual
    // tree still counts as applied and is not processed again.
    state->applied.set(templ, "a control's template");
    Element::set_applied_template(control, templ);
    if (!templ || !templ->visual_tree) return;
    // 2. The new instance, one level of building.
    const budget::Level level(*templ->visual_tree, apply::markup_origin(control));
    if (!level) return;
    const xaml::ApplyContext context{control, control, nullptr, xaml::layer::template_value};
    // The built root is stored even when the build gives none; the triggers below are set up
    // either way.
    state->root.set(apply::build_element(templ->visual_tree, control, context), "a control's template root");
    if (!templ->triggers.empty()) {
        const auto set = apply::setup_triggers(control, triggers_of(templ), xaml::layer::template_trigger,
                                               xaml::layer::part_trigger, true);
        apply::start_triggers(state->triggers, set);
    }
    // Done after the tree is built, because the text view needs PART_ContentHost.
    set_up_text_view(control);
    // Raised last, when the tree, triggers and text view are all in place.
    Element::raise_event(control, "TemplateApplied");
}

// The checks run in order and the first type that matches decides, so a type deriving from two of
// them takes the earlier branch.
void apply_presenter(const ElementPtr& element) {
    const TemplateTypes& k = template_types();
    const TypeId type = element->type_id();
    if (types::is_subtype(type, k.content_presenter)) {
        present_content_of(element);
    } else if (types::is_subtype(type, k.items_presenter)) {
        const ElementPtr control = Element::templated_parent(element);
        // An ItemsPresenter does nothing unless its templated parent is an items control.
        if (control && types::is_subtype(control->type_id(), k.items_control)) apply::create_items_host(control, element);
    } else if (types::is_subtype(type, k.panel)) {
        if (Element::get_bool(element, PropertyIds::get().panel_is_items_host)) take_items_into(element);
    } else if (types::is_subtype(type, k.items_control)) {
        // An items control whose template built a root leaves hosting to the presenters inside it.
        // With no template root, it hosts its own items, and only does so once, before any items
        // are generated.
        if (const auto state = Element::attachment<xaml::TemplateState>(element);
            state && state->root.get("a control's template root"))
            return;
        if (!Element::attachment<xaml::GeneratedItems>(element)) apply::create_items_host(element, element);
    }
}

}  // namespace styling
