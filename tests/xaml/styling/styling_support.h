#pragma once
// What the tests of styles, triggers, templates, item containers and the
// change reactions share: a fixture with the styling code installed into
// applying and into the tree (and put back afterwards), a theme dictionary
// from markup, a test type derived from Button, and short ways to find
// elements and read layers.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../engine_support.h"
#include "apply_support.h"
#include "xaml/styling/change_reactions.h"
#include "xaml/styling/item_containers.h"
#include "xaml/styling/style.h"
#include "xaml/styling/styles.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/property_ids.h"

namespace xaml::test {

// The containers an items control made, in order.
inline ElementList containers_of(const ElementPtr& control) {
    ElementList out;
    if (const auto generated = Element::attachment<GeneratedItems>(control))
        for (const GeneratedContainer& c : generated->containers.get()) out.push_back(c.container);
    return out;
}

class StylingTest : public ApplyTest {
protected:
    void SetUp() override {
        ApplyTest::SetUp();
        saved_hooks_.emplace();
        reactions::set_hooks({});
        reactions::install();
    }
    void TearDown() override {
        saved_hooks_.reset();
        ApplyTest::TearDown();
    }

    // A view applied at the local layer.
    static ElementPtr view(std::string_view text) { return apply_view(parse_view(text)); }

    // Installs the dictionary as the thread's theme dictionary.
    static void set_theme(std::string_view text) {
        const NodePtr node = parse_view(text);
        std::vector<Diagnostic> diagnostics;
        resources::set_theme_resources(node ? resources::dictionary_from_node(node, diagnostics) : nullptr);
        EXPECT_EQ(displays(diagnostics), std::vector<std::string>{});
    }

private:
    std::optional<SavedEngineHooks> saved_hooks_;
};

// A style built from its markup at application scope, with the
// diagnostics of building it as display texts.
struct BuiltStyle {
    std::shared_ptr<const Style> style;
    std::vector<std::string> diagnostics;
};

inline BuiltStyle build_style(std::string_view text) {
    const NodePtr node = parse_view(text);
    if (!node) return {};
    std::vector<Diagnostic> diagnostics;
    auto style = style::style_from_node(node, ApplicationResolver(), diagnostics);
    return {std::move(style), displays(diagnostics)};
}

// "Tests.FancyButton", a Button without theme style of its own.
inline TypeId fancy_button() {
    static const TypeId id =
        types::register_type(TypeDef{"Tests.FancyButton", "Button", std::nullopt, TypeKind::Element, std::nullopt});
    return id;
}

// The first element of the subtree (the element included) of that type name.
inline ElementPtr first_of(const ElementPtr& root, std::string_view type_name) {
    const TypeId wanted = type(type_name);
    if (root->type_id() == wanted) return root;
    return Element::find_descendant(root, [wanted](const ElementPtr& e) { return e->type_id() == wanted; });
}

// The element of that name in the element's own name scope, else found by
// the name-scope walk.
inline ElementPtr by_name(const ElementPtr& scope, std::string_view name) {
    if (ElementPtr found = Element::lookup_name(scope, name)) return found;
    return Element::find_name(scope, name);
}

// What a layer holds, as text: "none", a typed value's display text, or
// "kind N" for an expression.
inline std::string at_layer(const ElementPtr& e, PropertyId p, ValueLayer layer) {
    const auto stored = Element::layer_value(e, p, layer);
    if (!stored) return "none";
    const Value* v = stored->value();
    return v ? v->display() : fmt::format("kind {}", stored->kind());
}

inline std::string text_of(const ElementPtr& e, PropertyId p) { return Element::get_value(e, p).display(); }

// Counts the changes of one property of an element, in order with others.
struct ChangeLog {
    std::vector<std::string> entries;
    void watch(const ElementPtr& e, PropertyId p, std::string label) {
        Element::subscribe(e, SubscriptionFilter::one(p), [this, label, p](const ElementPtr& target, PropertyId) {
            entries.push_back(label + "=" + Element::get_value(target, p).display());
        });
    }
};

}  // namespace xaml::test
