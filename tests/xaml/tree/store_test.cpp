/*
 * Tests the element property store: layered values and which layer wins, schema defaults and
 * per-thread overrides, and inheritance down the tree and through logical owners. It also covers
 * coercion of expression results, bindings, template bindings, current values and change
 * subscriptions. `Recorder` subscribes to one element and logs each notification together with the
 * value read at that moment, so tests can count notifications and check what a subscriber saw.
 * Values are written with `set_value` and `clear_value` at a named layer and read back with
 * `get_value` or the typed readers. Bindings come from the `bind` helper and `FakeBinding`, whose
 * counters show when the store attaches, detaches and evaluates them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/fatal_trap.h"
#include "support/message_loop.h"
#include "tree_support.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/graphics.h"

namespace {

using namespace xaml;
using xaml::test::bind;
using xaml::test::FakeBinding;
using xaml::test::make;
using xaml::test::prop;
using xaml::test::type;

// Records every notification of one element as (property, value then).
struct Recorder {
    // The callback captures `this`, so a Recorder must stay where it was built. The tests only
    // create Recorders as locals and never copy them.
    Recorder(const ElementPtr& element, SubscriptionFilter filter) : element(element) {
        token = Element::subscribe(element, filter, [this](const ElementPtr& e, PropertyId p) {
            // A notification with `any_property` names no single property, so an empty Value is
            // logged instead of a read.
            calls.push_back({p, p == any_property ? Value() : Element::get_value(e, p)});
        });
    }
    struct Call {
        PropertyId property;
        Value value;
    };
    std::size_t count() const { return calls.size(); }
    // Gives "none" before the first notification, so a table row that expects zero notifications
    // can still compare.
    std::string last() const { return calls.empty() ? "none" : calls.back().value.display(); }

    ElementPtr element;
    // Kept so that a test can unsubscribe this recorder.
    std::uint64_t token = 0;
    std::vector<Call> calls;
};

TEST(PropertyStore, TheHighestLayerWinsAndClearingFallsBack) {
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const ElementPtr e = make("Border");
    Recorder changes(e, SubscriptionFilter::one(tag));
    // From the steps, current beats local, local beats style_trigger, and style_trigger beats
    // style; the default shows only when every layer is empty. Only changes of the effective value
    // notify, so writing 3 under the local 6, writing 6 again at local, or clearing an empty layer
    // each add none.
    struct Step {
        ValueLayer layer;
        std::optional<int> value;  // none clears the layer
        const char* effective;
        std::size_t notifications;  // so far
    } steps[] = {
        {layer::style, 1, "1", 1},
        {layer::local, 6, "6", 2},
        {layer::style_trigger, 3, "6", 2},  // below the winner: nothing visible
        {layer::local, 6, "6", 2},          // the same value again at the winner
        {layer::current, 7, "7", 3},
        {layer::local, std::nullopt, "7", 3},
        {layer::current, std::nullopt, "3", 4},
        {layer::current, std::nullopt, "3", 4},  // clearing an empty layer
        {layer::style_trigger, std::nullopt, "1", 5},
        {layer::style, std::nullopt, "Null", 6},  // the default
        {layer::theme_style, std::nullopt, "Null", 6},
    };
    // Each step writes or clears one layer, then checks the effective value, the running
    // notification count and the value the subscriber read when it was told.
    for (const Step& s : steps) {
        if (s.value) Element::set_value(e, tag, s.layer, Value::int32(*s.value));
        else Element::clear_value(e, tag, s.layer);
        EXPECT_EQ(Element::get_value(e, tag).display(), s.effective) << int(s.layer);
        EXPECT_EQ(changes.count(), s.notifications) << int(s.layer);
        EXPECT_EQ(changes.last(), s.notifications ? s.effective : "none");
    }
    // With every layer cleared, this non-inheriting property keeps no own value.
    EXPECT_FALSE(Element::has_own_value(e, tag));
}

TEST(PropertyStore, LayerValueGivesExactlyWhatOneLayerHolds) {
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const ElementPtr e = make("Border");
    // A layer that holds nothing gives an empty optional, not the default.
    EXPECT_FALSE(Element::layer_value(e, tag, layer::local));
    Element::set_value(e, tag, layer::style, Value::string("s"));
    // Stores a reference to a resource, by key, at the local layer, above the style's string.
    Element::set_value(e, tag, layer::local, StoredValue::dynamic_resource(ResourceKey::from_name("k")));
    EXPECT_FALSE(Element::layer_value(e, tag, layer::current));
    const auto style = Element::layer_value(e, tag, layer::style);
    ASSERT_TRUE(style && style->value());
    EXPECT_EQ(style->value()->display(), "s");
    const auto local = Element::layer_value(e, tag, layer::local);
    ASSERT_TRUE(local && local->resource_key());
    // `kind()` is a raw byte, so the enum is cast before comparing.
    EXPECT_EQ(local->kind(), static_cast<std::uint8_t>(StoredKind::DynamicResource));
    EXPECT_EQ(local->resource_key()->name(), "k");
    // Without a resource lookup the reference yields nothing: the style shows.
    EXPECT_EQ(Element::get_value(e, tag).display(), "s");
}

TEST(PropertyStore, TheFirstComputationIsAChangeEvenWhenItGivesTheDefault) {
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const PropertyId size = prop("TextElement", "FontSize");
    const ElementPtr e = make("TextBlock");
    Recorder tags(e, SubscriptionFilter::one(tag));
    Recorder sizes(e, SubscriptionFilter::one(size));
    // `update_value` computes the effective value. The first computation notifies even though it
    // only gives the default Null.
    Element::update_value(e, tag);
    EXPECT_EQ(tags.count(), 1u);
    EXPECT_EQ(tags.last(), "Null");
    // A property that does not inherit keeps no entry without a layer value,
    // so the next write computes for the first time again.
    Element::set_value(e, tag, layer::local, Value::null());
    // Null to Null still notifies, because the earlier computation left no entry.
    EXPECT_EQ(tags.count(), 2u);
    // An inheriting one keeps its computed value.
    Element::update_value(e, size);
    // FontSize inherits, so its computed 12 stays stored.
    EXPECT_EQ(sizes.count(), 1u);
    Element::set_value(e, size, layer::local, Value::number(12));
    // Writing 12 equals the 12 already held, so no notification follows.
    EXPECT_EQ(sizes.count(), 1u);
    // The local layer now holds a value, even though the effective value did not change.
    EXPECT_TRUE(Element::has_own_value(e, size));
}

TEST(PropertyStore, DefaultsComeFromTheSchemaAndTheThreadsOverrides) {
    // Registers a type derived from FrameworkElement with two properties whose schema defaults are
    // edge cases: an empty default on a Bool, and text that is no number on a Double.
    const TypeId test_type = types::register_type(
        TypeDef{"StoreTest.Defaults", std::string("FrameworkElement"), std::nullopt, TypeKind::Element, std::nullopt});
    types::register_property(test_type, PropertyDef{"NoDefaultFlag", "", PropertyType::Bool, {}});
    types::register_property(test_type, PropertyDef{"BadNumber", "twelve", PropertyType::Double, {}});
    // Per row, the expected default as text. The same text must come back through a fresh element
    // of the test type, including for properties declared on other types. The first two rows show
    // that an empty Bool default reads as false and an unparseable number reads as Null.
    struct Case {
        PropertyId property;
        const char* display;
    } cases[] = {
        {prop("StoreTest.Defaults", "NoDefaultFlag"), "false"},
        {prop("StoreTest.Defaults", "BadNumber"), "Null"},
        {prop("Border", "Background"), "Null"},
        {prop("TextBlock", "Text"), "Null"},
        {prop("TextElement", "FontSize"), "12"},
        {prop("UIElement", "Visibility"), "Visibility.Visible"},
        {prop("UIElement", "IsEnabled"), "true"},
        {prop("FrameworkElement", "Width"), "NaN"},
        {prop("FrameworkElement", "Language"), "en-US"},
        {prop("Selector", "SelectedIndex"), "-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Element::default_value(c.property).display(), c.display) << types::property_name(c.property);
        // An element with no stored values must read each property's default.
        EXPECT_EQ(Element::get_value(make("StoreTest.Defaults"), c.property).display(), c.display);
    }
    EXPECT_EQ(Element::default_value(prop("TextElement", "FontFamily")).kind(), ValueKind::FontFamily);

    // The override is set on a fresh thread, so it can't leak into other tests on this one.
    tests::run_on_new_thread([] {
        const PropertyId size = prop("TextElement", "FontSize");
        tree::set_default_override(size, Value::number(9));
        EXPECT_EQ(Element::get_f64(make("TextBlock"), size), 9.0);
        // A second override replaces the first.
        tree::set_default_override(size, Value::number(10));
        EXPECT_EQ(Element::default_value(size).display(), "10");
    });
    // Overrides belong to the thread that set them.
    EXPECT_EQ(Element::default_value(prop("TextElement", "FontSize")).display(), "12");
}

TEST(PropertyStore, UnknownPropertyIdsAreFatal) {
    // An id 1000 past the registered count, so it names no real property.
    const auto bogus = static_cast<PropertyId>(types::property_count() + 1000);
    // The fatal message gives the bad id and the number of registered properties.
    EXPECT_FATAL_ERROR(Element::get_value(make("Border"), bogus), 
                       "property id " + std::to_string(bogus) + " is out of range (" +
                           std::to_string(types::property_count()) + " properties)");
}

TEST(PropertyStore, InheritedValuesReachDescendantsAndStopAtAnOwnValue) {
    const PropertyId size = prop("TextElement", "FontSize");
    const ElementPtr panel = make("StackPanel");
    const ElementPtr plain = make("TextBlock");
    const ElementPtr own = make("StackPanel");
    const ElementPtr below_own = make("TextBlock");
    Element::add_child(panel, plain);
    Element::add_child(panel, own);
    Element::add_child(own, below_own);
    Element::set_value(own, size, layer::local, Value::number(20));
    Recorder plain_changes(plain, SubscriptionFilter::one(size));
    Recorder below_changes(below_own, SubscriptionFilter::one(size));
    {
        auto state = Element::layout_mut(plain);
        state->measure_valid = state->arrange_valid = true;
    }

    // The panel's 16 reaches `plain`. `own`'s local 20 shields `below_own`, which is not notified.
    Element::set_value(panel, size, layer::local, Value::number(16));
    EXPECT_EQ(Element::get_f64(plain, size), 16.0);
    EXPECT_EQ(Element::get_f64(below_own, size), 20.0);
    EXPECT_EQ(plain_changes.count(), 1u);
    EXPECT_EQ(plain_changes.last(), "16");
    EXPECT_EQ(below_changes.count(), 0u);
    EXPECT_FALSE(Element::layout(plain)->measure_valid);  // FontSize affects measure

    // Clearing `own`'s local value lets `below_own` inherit the panel's 16, a change it hears.
    Element::clear_value(own, size, layer::local);
    EXPECT_EQ(Element::get_f64(below_own, size), 16.0);
    EXPECT_EQ(below_changes.count(), 1u);
    // Clearing the panel drops everything back to the default 12, and each TextBlock hears its
    // second change.
    Element::clear_value(panel, size, layer::local);
    EXPECT_EQ(Element::get_f64(below_own, size), 12.0);
    EXPECT_EQ(below_changes.count(), 2u);
    EXPECT_EQ(plain_changes.count(), 2u);
}

TEST(PropertyStore, InheritedValuesReachOwnedContentThroughTheLogicalParent) {
    const PropertyId data_context = prop("FrameworkElement", "DataContext");
    const ElementPtr owner = make("Button");
    const ElementPtr tip = make("ToolTip");
    const ElementPtr text = make("TextBlock");
    Element::add_child(tip, text);
    Element::set_value(owner, data_context, layer::local, Value::string("model"));
    // Before the link, the tooltip's tree has nothing to inherit from, so DataContext reads null.
    EXPECT_TRUE(Element::get_value(text, data_context).is_null());
    Recorder all(text, SubscriptionFilter::every());
    Recorder one(text, SubscriptionFilter::one(data_context));
    // Once linked, `text` inherits through `tip` from `owner`.
    ASSERT_TRUE(Element::set_logical_parent(tip, owner));
    EXPECT_EQ(Element::get_value(text, data_context).display(), "model");
    // Below the element that moved, the change of what it inherits is
    // heard as such.
    ASSERT_EQ(all.count(), 1u);
    // The every-filter subscriber is told about DataContext by its id, not with `any_property`.
    EXPECT_EQ(all.calls[0].property, data_context);
    EXPECT_EQ(one.count(), 1u);
}

TEST(PropertyStore, AnInheritedChangeReachesChildrenWhoseOwnLayersGiveNothing) {
    const PropertyId size = prop("TextElement", "FontSize");
    // Each case gives the border its own layers. When those layers give nothing, the border still
    // inherits the panel's 30 and passes it on, and the border and the text each hear one change.
    // A binding to 18 or a typed 20 keeps both quiet.
    struct Case {
        const char* what;
        std::function<void(const ElementPtr& border)> own;
        const char* border_after;
        std::size_t border_changes;
        std::size_t text_changes;
    } cases[] = {
        {"a DynamicResource whose key is found nowhere",
         [&](const ElementPtr& b) {
             const auto missing = StoredValue::dynamic_resource(ResourceKey::from_name("Missing"));
             Element::set_value(b, size, layer::local, missing);
         },
         "30", 1, 1},
        {"a binding that gives no value", [&](const ElementPtr& b) { bind(b, size, Value()); }, "30", 1, 1},
        {"an Unset typed value below a binding that gives none",
         [&](const ElementPtr& b) {
             // An Unset value stored at style, under a binding at local that also gives nothing.
             Element::set_value(b, size, layer::style, Value());
             bind(b, size, Value());
         },
         "30", 1, 1},
        {"a binding that gives a value", [&](const ElementPtr& b) { bind(b, size, Value::number(18)); }, "18", 0, 0},
        {"a typed value", [&](const ElementPtr& b) { Element::set_value(b, size, layer::style, Value::number(20)); },
         "20", 0, 0},
    };
    for (const Case& c : cases) {
        const ElementPtr panel = make("StackPanel");
        const ElementPtr border = make("Border");
        const ElementPtr text = make("TextBlock");
        Element::add_child(panel, border);
        Element::add_child(border, text);
        c.own(border);
        // The border's value before the panel writes, which the text must show again after the
        // clear.
        const std::string before = Element::get_value(border, size).display();
        // The recorders are made after `c.own`, so the setup writes are not counted.
        Recorder border_changes(border, SubscriptionFilter::one(size));
        Recorder text_changes(text, SubscriptionFilter::one(size));
        Element::set_value(panel, size, layer::local, Value::number(30));
        EXPECT_EQ(Element::get_value(border, size).display(), c.border_after) << c.what;
        EXPECT_EQ(Element::get_value(text, size).display(), c.border_after) << c.what;
        EXPECT_EQ(border_changes.count(), c.border_changes) << c.what;
        EXPECT_EQ(text_changes.count(), c.text_changes) << c.what;
        // And back again when the panel lets go.
        Element::clear_value(panel, size, layer::local);
        EXPECT_EQ(Element::get_value(text, size).display(), before) << c.what;
    }
}

TEST(PropertyStore, InheritedChangesReachOwnedContentThroughItsOwner) {
    const PropertyId data_context = prop("FrameworkElement", "DataContext");
    const PropertyId size = prop("TextElement", "FontSize");
    struct Case {
        // Each property is run once with reference values and once with numbers. The values are
        // for the panel's first write, its second write and the new parent after the move.
        PropertyId property;
        Value first, second, moved;
    } cases[] = {
        {data_context, Value::string("model"), Value::string("other"), Value::string("moved")},
        {size, Value::number(16), Value::number(30), Value::number(9)},
    };
    for (const Case& c : cases) {
        const std::string name(types::property_name(c.property));
        const ElementPtr panel = make("StackPanel");
        const ElementPtr button = make("Button");
        Element::add_child(panel, button);
        Element::set_value(panel, c.property, layer::local, c.first);
        // A tool tip whose own record of the property holds only its inherited value.
        const ElementPtr tip = make("ToolTip");
        const ElementPtr text = make("TextBlock");
        Element::add_child(tip, text);
        ASSERT_TRUE(Element::set_logical_parent(tip, button));
        // Writing and then clearing leaves the tip a record that holds only the inherited value.
        // The case checks that such a record still follows the owner.
        Element::set_value(tip, c.property, layer::local, Value::string("own"));
        Element::clear_value(tip, c.property, layer::local);
        // Content the owner hosts in its own tree inherits through its parent only.
        const ElementPtr presenter = make("ContentPresenter");
        const ElementPtr hosted = make("Border");
        Element::add_child(button, presenter);
        ASSERT_TRUE(Element::set_logical_parent(hosted, button));
        // Marks `hosted` as living in the owner's own tree, so it inherits through its visual
        // parent only and not a second time as owned content.
        hosted->mark_hosted();
        Element::add_child(presenter, hosted);
        Recorder text_changes(text, SubscriptionFilter::one(c.property));
        Recorder hosted_changes(hosted, SubscriptionFilter::one(c.property));

        // The panel's new value reaches `tip` and `text` through the button, and reaches `hosted`
        // exactly once.
        Element::set_value(panel, c.property, layer::local, c.second);
        EXPECT_EQ(Element::get_value(tip, c.property).display(), c.second.display()) << name;
        EXPECT_EQ(Element::get_value(text, c.property).display(), c.second.display()) << name;
        EXPECT_EQ(text_changes.count(), 1u) << name;
        EXPECT_EQ(text_changes.last(), c.second.display()) << name;
        EXPECT_EQ(hosted_changes.count(), 1u) << name;  // told once, not also as owned content

        // Moving the owner under another panel reaches the content too.
        const ElementPtr other = make("StackPanel");
        Element::set_value(other, c.property, layer::local, c.moved);
        // This moves the button from `panel` to `other`.
        Element::add_child(other, button);
        EXPECT_EQ(Element::get_value(tip, c.property).display(), c.moved.display()) << name;
        EXPECT_EQ(text_changes.last(), c.moved.display()) << name;

        // Content given to another owner is no longer told by the first.
        const ElementPtr second_owner = make("Button");
        // `second_owner` is in no tree, so the tip stops inheriting from `other`. The write below
        // tells no one, and the tip shows the default.
        ASSERT_TRUE(Element::set_logical_parent(tip, second_owner));
        const std::size_t told = text_changes.count();
        Element::set_value(other, c.property, layer::local, c.first);
        EXPECT_EQ(text_changes.count(), told) << name;
        EXPECT_EQ(Element::get_value(tip, c.property).display(), Element::default_value(c.property).display()) << name;
    }
}

TEST(PropertyStore, AfterAMoveInheritingSubscribersHearEvenWithoutAChange) {
    const PropertyId size = prop("TextElement", "FontSize");
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const ElementPtr first = make("StackPanel");
    const ElementPtr second = make("StackPanel");
    const ElementPtr child = make("TextBlock");
    Element::add_child(first, child);
    Recorder size_changes(child, SubscriptionFilter::one(size));
    Recorder tag_changes(child, SubscriptionFilter::one(tag));
    Recorder all(child, SubscriptionFilter::every());
    Element::add_child(second, child);  // removal and insertion: two refreshes
    // FontSize inherits, so its subscriber hears both refreshes even though the value stays at the
    // default 12. Tag does not inherit and hears none.
    EXPECT_EQ(size_changes.count(), 2u);
    EXPECT_EQ(size_changes.last(), "12");
    EXPECT_EQ(tag_changes.count(), 0u);
    ASSERT_EQ(all.count(), 2u);
    // The second refresh is reported with `any_property` rather than a single id.
    EXPECT_EQ(all.calls[1].property, any_property);
}

TEST(PropertyStore, TypedValuesAreStoredAsTheyAreAndExpressionsAreCoerced) {
    const PropertyId width = prop("FrameworkElement", "Width");
    const PropertyId index = prop("Selector", "SelectedIndex");
    const PropertyId visibility = prop("UIElement", "Visibility");
    const ElementPtr list = make("ListBox");
    // A plain typed value is stored as given: an Int32 on a Double property stays Int32, while
    // `get_f64` still reads 40.
    Element::set_value(list, width, layer::local, Value::int32(40));
    EXPECT_EQ(Element::get_value(list, width).kind(), ValueKind::Int32);
    EXPECT_EQ(Element::get_f64(list, width), 40.0);
    // Bound values are coerced to the property's type. 3.0 bound to SelectedIndex shows "3", and
    // with the ".0" rule below that means it became an integer. 3.5 stays "3.5", and "sideways" is
    // not a Visibility name, so it stays text.
    struct Case {
        PropertyId property;
        Value bound;
        const char* display;
    } cases[] = {
        {width, Value::int32(40), "40.0"},
        {index, Value::number(3.0), "3"},
        {index, Value::number(3.5), "3.5"},
        {visibility, Value::string("Collapsed"), "Visibility.Collapsed"},
        {visibility, Value::string("sideways"), "sideways"},
    };
    for (const Case& c : cases) {
        const ElementPtr e = make("ListBox");
        bind(e, c.property, c.bound);
        const Value v = Element::get_value(e, c.property);
        std::string shown = v.display();
        // Appends ".0" to Double text that shows no point, so a Double 40 reads "40.0" and can't
        // pass for an integer.
        if (v.kind() == ValueKind::Double && shown.find('.') == std::string::npos) shown += ".0";
        EXPECT_EQ(shown, c.display) << types::property_name(c.property);
    }
}

TEST(PropertyStore, CoercionOfExpressionResults) {
    const double big = 1e300;
    // Per row, the input, the target type and the expected result. Inputs that don't convert come
    // back unchanged: NaN and infinity stay Double, "x" stays String, and true stays Boolean.
    // "4,2" expands to 4 on the left and right and 2 on the top and bottom.
    struct Case {
        Value in;
        PropertyType type;
        const char* display;
        ValueKind kind;
    } cases[] = {
        {Value::int32(2), PropertyType::Double, "2", ValueKind::Double},
        {Value::int32(2), PropertyType::Length, "2", ValueKind::Double},
        {Value::int32(2), PropertyType::Int, "2", ValueKind::Int32},
        {Value::number(-4.0), PropertyType::Int, "-4", ValueKind::Int32},
        {Value::number(big), PropertyType::Int, "9223372036854775807", ValueKind::Int32},
        {Value::number(-big), PropertyType::Int, "-9223372036854775808", ValueKind::Int32},
        {Value::number(xaml::test::nan_value), PropertyType::Int, "NaN", ValueKind::Double},
        {Value::number(xaml::test::inf), PropertyType::Int, "inf", ValueKind::Double},
        {Value::string("4,2"), PropertyType::Thickness, "Thickness { left: 4.0, top: 2.0, right: 4.0, bottom: 2.0 }",
         ValueKind::Thickness},
        {Value::string("Right"), xaml::enum_property_type(EnumType::HorizontalAlignment), "HorizontalAlignment.Right",
         ValueKind::Enum},
        {Value::string("x"), PropertyType::Double, "x", ValueKind::String},
        {Value::string("5"), PropertyType::Str, "5", ValueKind::String},
        {Value::string("5"), PropertyType::Object, "5", ValueKind::String},
        {Value::string("5"), PropertyType::Uri, "5", ValueKind::String},
        {Value::boolean(true), PropertyType::Int, "true", ValueKind::Boolean},
    };
    for (const Case& c : cases) {
        // `coerce_to` is static and needs no element.
        const Value out = Value::coerce_to(c.in, c.type);
        EXPECT_EQ(out.kind(), c.kind) << c.in.display();
        EXPECT_EQ(out.display(), c.display) << c.in.display();
    }
}

TEST(PropertyStore, TypedReaders) {
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const PropertyId checked = prop("ToggleButton", "IsChecked");
    // From the rows, `get_bool` is true only for Boolean true, so the text "True" and the Int32 3
    // both read false. `get_f64` reads Int32 and Double and gives NaN for every other kind.
    struct Case {
        Value value;
        bool as_bool;
        double as_f64;  // NaN: expect NaN
    } cases[] = {
        {Value::boolean(true), true, xaml::test::nan_value}, {Value::boolean(false), false, xaml::test::nan_value},
        {Value::int32(3), false, 3.0},                       {Value::number(2.5), false, 2.5},
        {Value::string("True"), false, xaml::test::nan_value}, {Value::null(), false, xaml::test::nan_value},
    };
    for (const Case& c : cases) {
        const ElementPtr e = make("ToggleButton");
        Element::set_value(e, tag, layer::local, c.value);
        EXPECT_EQ(Element::get_bool(e, tag), c.as_bool) << c.value.display();
        const double f = Element::get_f64(e, tag);
        // NaN never equals itself, so those rows are checked with isnan.
        if (std::isnan(c.as_f64)) EXPECT_TRUE(std::isnan(f)) << c.value.display();
        else EXPECT_EQ(f, c.as_f64) << c.value.display();
    }
    const ElementPtr toggle = make("ToggleButton");
    // Null on IsChecked reads as false.
    Element::set_value(toggle, checked, layer::local, Value::null());
    EXPECT_FALSE(Element::get_bool(toggle, checked));
}

TEST(PropertyStore, BindingsAreAttachedWhenStoredAndDetachedWhenReplaced) {
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const ElementPtr e = make("Border");
    Element::set_value(e, tag, layer::style, Value::string("style"));
    // This binding sits at the local layer, since clearing local later detaches `second`.
    // Evaluating to Unset lets the style's value show.
    const auto binding = bind(e, tag, Value());  // evaluates to Unset
    EXPECT_TRUE(binding->attached);
    EXPECT_EQ(Element::get_value(e, tag).display(), "style");
    binding->value = Value::string("bound");
    // The binding's value changed, but nothing told the store.
    EXPECT_EQ(Element::get_value(e, tag).display(), "style");  // not told yet
    // Re-evaluates the element's bindings, so the new value now shows.
    Element::refresh_bindings(e);
    EXPECT_EQ(Element::get_value(e, tag).display(), "bound");

    // Storing the same binding again attaches it a second time without detaching it first.
    Element::set_value(e, tag, layer::local, StoredValue::binding(binding));  // the same again
    EXPECT_EQ(binding->attach_count, 2);
    EXPECT_EQ(binding->detach_count, 0);
    // Replacing the binding with a plain value detaches it once.
    Element::set_value(e, tag, layer::local, Value::string("plain"));
    EXPECT_EQ(binding->detach_count, 1);
    EXPECT_EQ(Element::get_value(e, tag).display(), "plain");

    const auto second = bind(e, tag, Value::string("two"));
    // Clearing the layer also detaches the binding, and the style's value shows again.
    Element::clear_value(e, tag, layer::local);
    EXPECT_EQ(second->detach_count, 1);
    EXPECT_EQ(Element::get_value(e, tag).display(), "style");
    // A detached binding's source changes are ignored.
    const int evaluations = second->evaluations;
    tree::on_binding_source_changed(second);
    // The evaluation count is unchanged, so no evaluation ran.
    EXPECT_EQ(second->evaluations, evaluations);
}

TEST(PropertyStore, ASourceChangeOfACallbackBindingCallsItsCallback) {
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const ElementPtr e = make("Border");
    // The source change calls this binding's callback once and leaves the binding marked invalid.
    auto binding = std::make_shared<FakeBinding>(e, std::nullopt, Value::string("x"));
    Element::set_value(e, tag, layer::local, StoredValue::binding(binding));
    tree::on_binding_source_changed(binding);
    EXPECT_EQ(binding->callbacks, 1);
    EXPECT_FALSE(binding->valid);
}

TEST(PropertyStore, TemplateBindingsFollowTheTemplatedParent) {
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const PropertyId width = prop("FrameworkElement", "Width");
    const PropertyId font_size = prop("TextElement", "FontSize");
    const ElementPtr control = make("Button");
    const ElementPtr part = make("Border");
    Element::add_child(control, part);

    // Without a templated parent: no value, no subscription.
    Element::set_value(part, width, layer::template_value, StoredValue::template_binding(font_size));
    EXPECT_TRUE(std::isnan(Element::get_f64(part, width)));

    Element::set_templated_parent(part, control);
    // Now bound to the control's Tag. A new value at the same layer replaces the FontSize binding.
    Element::set_value(part, width, layer::template_value, StoredValue::template_binding(tag));
    Recorder part_changes(part, SubscriptionFilter::one(width));
    Element::set_value(control, tag, layer::local, Value::int32(30));
    // The control's Int32 30 arrives coerced to a Double for Width.
    EXPECT_EQ(Element::get_value(part, width).kind(), ValueKind::Double);  // coerced to the part's property
    EXPECT_EQ(Element::get_f64(part, width), 30.0);
    EXPECT_EQ(part_changes.count(), 1u);
    Element::set_value(control, tag, layer::local, Value::int32(31));
    EXPECT_EQ(Element::get_f64(part, width), 31.0);
    EXPECT_EQ(part_changes.count(), 2u);

    // A new value at the layer cancels the subscription.
    Element::set_value(part, width, layer::template_value, Value::number(5));
    Element::set_value(control, tag, layer::local, Value::int32(32));
    EXPECT_EQ(Element::get_f64(part, width), 5.0);
    EXPECT_EQ(part_changes.count(), 3u);
}

TEST(PropertyStore, CurrentValuesWithoutABindingAreLocalValues) {
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const ElementPtr e = make("Border");
    // No expression sits at local, so the current value goes to local itself.
    Element::set_current_value(e, tag, Value::int32(1));
    EXPECT_TRUE(Element::layer_value(e, tag, layer::local));
    EXPECT_FALSE(Element::layer_value(e, tag, layer::current));

    // A plain local value over a template binding: the local value is replaced,
    // the binding is left alone, and another writer's current value still wins.
    const auto binding = bind(e, tag, Value::int32(40), layer::template_value);
    binding->two_way = true;
    // Another writer's value at current, above local.
    Element::set_value(e, tag, layer::current, Value::int32(70));
    // Local holds no binding, so 2 simply replaces it. The template binding gets no write, and
    // current's 70 still wins.
    Element::set_current_value(e, tag, Value::int32(2));
    EXPECT_EQ(Element::layer_value(e, tag, layer::local)->value()->display(), "2");
    EXPECT_TRUE(binding->written.empty());
    EXPECT_EQ(Element::get_value(e, tag).display(), "70");
}

TEST(PropertyStore, CurrentValuesOverBindingsThatDoNotWriteBackHideThemUntilTheSourceChanges) {
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const ElementPtr e = make("Border");
    const auto binding = bind(e, tag, Value::string("bound"));
    // The local binding does not write back, so the value goes to the current layer and hides the
    // binding, which stays at local.
    Element::set_current_value(e, tag, Value::string("typed"));
    EXPECT_EQ(Element::get_value(e, tag).display(), "typed");
    EXPECT_TRUE(Element::layer_value(e, tag, layer::current));
    EXPECT_TRUE(binding->written.empty());
    EXPECT_EQ(Element::layer_value(e, tag, layer::local)->expression()->get(), binding.get());

    binding->value = Value::string("new source");
    // A source change clears the current layer, and the new bound value shows.
    tree::on_binding_source_changed(binding);
    EXPECT_FALSE(Element::layer_value(e, tag, layer::current));
    EXPECT_EQ(Element::get_value(e, tag).display(), "new source");
}

TEST(PropertyStore, CurrentValuesOverWritingBindingsGoToTheSource) {
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const PropertyId index = prop("Selector", "SelectedIndex");  // binds two-way by default
    // A binding that writes back sends the value to its source and stores no current value. In row
    // two the source refuses the write, so the bound 1 stays. Default mode writes back only on a
    // property that binds two-way by default, such as SelectedIndex. On Tag the 5 is kept at
    // current and nothing is written.
    struct Case {
        PropertyId property;
        bool two_way;
        bool default_mode;
        bool source_takes_writes;
        const char* effective;
        std::size_t writes;
    } cases[] = {
        {tag, true, false, true, "5", 1},
        {tag, true, false, false, "1", 1},   // no writable source: the bound value stays
        {index, false, true, true, "5", 1},  // Default mode on a two-way property
        {tag, false, true, true, "5", 0},    // Default mode elsewhere: kept as a current value
    };
    for (const Case& c : cases) {
        const ElementPtr e = make("ListBox");
        const auto binding = bind(e, c.property, Value::int32(1));
        binding->two_way = c.two_way;
        binding->default_mode = c.default_mode;
        binding->source_takes_writes = c.source_takes_writes;
        Element::set_current_value(e, c.property, Value::int32(5));
        EXPECT_EQ(Element::get_value(e, c.property).display(), c.effective) << types::property_name(c.property);
        EXPECT_EQ(binding->written.size(), c.writes);
        // A current-layer value exists exactly when no write was made.
        EXPECT_EQ(Element::layer_value(e, c.property, layer::current).has_value(), c.writes == 0);
    }
}

TEST(PropertyStore, SubscribersSeeTheListAsItWasWhenTheNotificationBegan) {
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const ElementPtr e = make("Border");
    std::vector<std::string> calls;
    std::uint64_t second = 0;
    // The first subscriber removes the second and adds a third while a notification is running.
    Element::subscribe(e, SubscriptionFilter::one(tag), [&](const ElementPtr& el, PropertyId) {
        calls.push_back("first");
        Element::unsubscribe(el, second);
        Element::subscribe(el, SubscriptionFilter::every(), [&](const ElementPtr&, PropertyId) { calls.push_back("added"); });
    });
    second = Element::subscribe(e, SubscriptionFilter::one(tag), [&](const ElementPtr&, PropertyId) {
        calls.push_back("second");
    });
    Element::set_value(e, tag, layer::local, Value::int32(1));
    // The second subscriber still runs this time; the added one waits for the next change.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    Element::set_value(e, tag, layer::local, Value::int32(2));
    // The second subscriber is gone and the added one runs. The first subscriber adds another,
    // which would run only from a third change.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST(PropertyStore, SubscribersMayWriteTheStoreOfTheElementTheyWatch) {
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const PropertyId width = prop("FrameworkElement", "Width");
    const ElementPtr e = make("Border");
    // A subscriber that writes Width on the element it watches, from inside Tag's notification.
    Element::subscribe(e, SubscriptionFilter::one(tag), [&](const ElementPtr& el, PropertyId) {
        Element::set_value(el, width, layer::local, Value::number(Element::get_f64(el, tag) * 2));
    });
    Recorder widths(e, SubscriptionFilter::one(width));
    Element::set_value(e, tag, layer::local, Value::number(21));
    // 21 * 2 = 42, and the Width subscriber hears that nested write once.
    EXPECT_EQ(Element::get_f64(e, width), 42.0);
    EXPECT_EQ(widths.count(), 1u);
    Element::unsubscribe(e, widths.token);
    // This changes Width to 2, but the recorder is no longer subscribed and is not told.
    Element::set_value(e, tag, layer::local, Value::number(1));
    EXPECT_EQ(widths.count(), 1u);
}

TEST(PropertyStore, TheDataContextWatchRecomputesItsBinding) {
    const PropertyId data_context = prop("FrameworkElement", "DataContext");
    const PropertyId tag = prop("FrameworkElement", "Tag");
    const ElementPtr e = make("Border");
    const auto binding = bind(e, tag, Value::string("a"));
    // `binding_source_watch` re-evaluates the binding when DataContext changes or a notification
    // carries `any_property`, and ignores other properties.
    Element::subscribe(e, SubscriptionFilter::every(), tree::binding_source_watch(binding));
    binding->value = Value::string("b");
    Element::set_value(e, prop("FrameworkElement", "Width"), layer::local, Value::number(1));
    EXPECT_EQ(Element::get_value(e, tag).display(), "a");  // another property: nothing
    Element::set_value(e, data_context, layer::local, Value::string("model"));
    EXPECT_EQ(Element::get_value(e, tag).display(), "b");
    binding->value = Value::string("c");
    Element::add_child(make("StackPanel"), e);  // re-parented: any property may have changed
    EXPECT_EQ(Element::get_value(e, tag).display(), "c");
}

TEST(PropertyStore, TokensComeFromOneCounterPerThreadStartingAtOne) {
    // A fresh thread starts its counter anew, so the first token is 1. Subscriptions and handlers
    // draw from the same counter, giving 1, 2 and 3.
    tests::run_on_new_thread([] {
        const ElementPtr e = make("Border");
        EXPECT_EQ(Element::subscribe(e, SubscriptionFilter::every(), [](const ElementPtr&, PropertyId) {}), 1u);
        EXPECT_EQ(Element::add_handler(e, "Click", [](const ElementPtr&, EventArgs&) {}), 2u);
        EXPECT_EQ(Element::subscribe(e, SubscriptionFilter::every(), [](const ElementPtr&, PropertyId) {}), 3u);
    });
}

}  // namespace
