#pragma once
// What the tests of applying markup, object elements and resources share:
// parsing a document with the usual namespaces, a fixture that plugs
// applying into the tree and starts from empty per-thread state, and
// diagnostics as display texts.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "../markup/markup_support.h"
#include "../tree/tree_support.h"
#include "xaml/styling/apply.h"
#include "xaml/markup/node.h"
#include "xaml/styling/resources.h"

namespace xaml::test {

// The text with every "%ns%" replaced by the presentation namespace as
// default, x for the language namespace, t for "clr-namespace:Tests" and s
// for the System namespace.
inline std::string with_namespaces(std::string_view text) {
    const std::string ns = std::string(namespaces) +
                           " xmlns:t=\"clr-namespace:Tests\" xmlns:s=\"clr-namespace:System;assembly=mscorlib\"";
    std::string out(text);
    for (std::size_t at = out.find("%ns%"); at != std::string::npos; at = out.find("%ns%", at + ns.size()))
        out.replace(at, 4, ns);
    return out;
}

// The root of a document that must parse without diagnostics.
inline NodePtr parse_view(std::string_view text, std::optional<std::string_view> path = {}) {
    auto parsed = node::parse_xaml(with_namespaces(text), path);
    EXPECT_TRUE(static_cast<bool>(parsed)) << (parsed ? "" : parsed.error().message);
    if (!parsed) return nullptr;
    EXPECT_EQ(displays(parsed->diagnostics), std::vector<std::string>{});
    return parsed->root;
}

// Records every connection in order as "element name.event=handler".
class RecordingConnector : public EventConnector {
public:
    void connect(const ElementPtr& element, std::string_view event, std::string_view handler) override {
        const SharedText name = Element::name(element);
        calls.push_back(fmt::format("{}.{}={}", name ? *name : "?", event, handler));
    }
    std::vector<std::string> calls;
};

inline std::vector<std::string> taken_diagnostics() { return displays(apply::take_diagnostics()); }

// The type names of the elements, joined by commas.
inline std::string type_names(const ElementList& list) {
    std::string out;
    for (const ElementPtr& e : list) out += std::string(out.empty() ? "" : ",") + std::string(types::type_name(e->type_id()));
    return out;
}

// A list of strings, as an items source.
inline Value strings(std::initializer_list<const char*> texts) {
    ValueList list;
    for (const char* t : texts) list.push_back(Value::string(t));
    return Value::array(std::move(list));
}

// Starts with no styling hooks, empty application and theme dictionaries
// and an empty diagnostics list; puts the former hooks back afterwards.
class ApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_styling_ = apply::styling();
        apply::set_styling({});
        reset_state();
    }
    void TearDown() override {
        reset_state();
        apply::set_styling(saved_styling_);
    }

    static void reset_state() {
        apply::take_diagnostics();
        tree::set_application_resources(ResourceDictionary::create());
        resources::set_theme_resources(nullptr);
    }

    // A new element of the root node's type with the node applied at the
    // local layer, itself the name-scope owner.
    static ElementPtr apply_view(const NodePtr& node, std::shared_ptr<EventConnector> connector = nullptr) {
        const ElementPtr root = Element::create(node->type);
        Element::apply_markup(root, node, std::move(connector));
        return root;
    }

private:
    StylingHooks saved_styling_;
};

}  // namespace xaml::test
