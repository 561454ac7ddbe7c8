// Element lifetime: what keeps an element alive, and that dropping the roots
// frees everything they own, also when values refer back up the tree.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "tree_support.h"

namespace {

using namespace xaml;
using xaml::test::bind;
using xaml::test::FakeBinding;
using xaml::test::make;
using xaml::test::prop;

// Tag accepts any value, which makes it the property these tests use to hold element references.
PropertyId tag() { return prop("FrameworkElement", "Tag"); }

void set_tag(const ElementPtr& e, Value value) { Element::set_value(e, tag(), layer::local, std::move(value)); }

// A binding whose result is an element it finds from its target each time
// (as a RelativeSource or ElementName binding does): it keeps no element
// itself.
class ElementFindingBinding : public FakeBinding {
public:
    using Find = std::function<ElementPtr(const ElementPtr& target)>;
    // Keeps only the finder; the target is held by the base class and read back through a lock, so
    // the binding itself never owns an element.
    ElementFindingBinding(const ElementPtr& target, PropertyId property, Find find)
        : FakeBinding(target, property), find_(std::move(find)) {}
    // Counts each evaluation and asks the finder afresh from the current target; once the target
    // is gone the result is an empty Value.
    Value evaluate() override {
        ++evaluations;
        const ElementPtr target = target_.lock();
        return target ? Value::from_element(find_(target)) : Value();
    }

private:
    Find find_;
};

// Stores the binding as the element's local value, so reading the property evaluates it and caches
// the result in the element's record.
void bind_finding(const ElementPtr& e, PropertyId property, ElementFindingBinding::Find find) {
    Element::set_value(e, property, layer::local,
                       StoredValue::binding(std::make_shared<ElementFindingBinding>(e, property, std::move(find))));
}

// In every case the built elements refer to each other through values in a cycle; the test drops
// the returned roots and checks that the first one expires and the live count returns to where it
// was, so no value kept its tree alive.
TEST(ElementLifetime, ValuesThatReferBackDoNotKeepTheirTreesAlive) {
    struct Case {
        const char* what;
        // Builds elements and returns the roots that the test then drops.
        std::function<ElementList()> build;
    } cases[] = {
        {"Tag set to the element itself",
         [] {
             const ElementPtr e = make("Border");
             set_tag(e, Value::from_element(e));
             return ElementList{e};
         }},
        {"a descendant's Tag set to the root",
         [] {
             const ElementList tree = xaml::test::chain({"StackPanel", "Border", "TextBlock"});
             set_tag(tree[2], Value::from_element(tree[0]));
             return ElementList{tree[0]};
         }},
        {"siblings referring to each other",
         [] {
             const ElementPtr panel = make("StackPanel");
             const ElementPtr a = make("Border");
             const ElementPtr b = make("Border");
             Element::add_child(panel, a);
             Element::add_child(panel, b);
             set_tag(a, Value::from_element(b));
             set_tag(b, Value::from_element(a));
             return ElementList{panel};
         }},
        {"two roots referring to each other",
         [] {
             const ElementPtr a = make("Border");
             const ElementPtr b = make("Border");
             set_tag(a, Value::from_element(b));
             set_tag(b, Value::from_element(a));
             return ElementList{a, b};
         }},
        {"an element held in a value whose child refers to the holder",
         [] {
             const ElementPtr holder = make("Border");
             const ElementPtr held = make("StackPanel");
             const ElementPtr inner = make("TextBlock");
             Element::add_child(held, inner);
             set_tag(holder, Value::from_element(held));
             set_tag(inner, Value::from_element(holder));
             return ElementList{holder};
         }},
        {"owned content referring to its owner's root",
         [] {
             const ElementList tree = xaml::test::chain({"StackPanel", "Button"});
             const ElementPtr tip = make("ToolTip");
             Element::set_logical_parent(tip, tree[1]);
             set_tag(tree[1], Value::from_element(tip));
             set_tag(tip, Value::from_element(tree[0]));
             return ElementList{tree[0]};
         }},
        {"the root inside an array value of a descendant",
         [] {
             const ElementList tree = xaml::test::chain({"StackPanel", "Border"});
             set_tag(tree[1], Value::array(ValueList{Value::int32(1), Value::from_element(tree[0])}));
             return ElementList{tree[0]};
         }},
        {"an inherited DataContext holding the owner's tool tip, cached inside the tool tip",
         [] {
             const PropertyId data_context = prop("FrameworkElement", "DataContext");
             const ElementPtr owner = make("Button");
             const ElementPtr tip = make("ToolTip");
             const ElementPtr text = make("TextBlock");
             Element::add_child(tip, text);
             Element::set_logical_parent(tip, owner);
             Element::set_value(owner, data_context, layer::local, Value::from_element(tip));
             // Forcing the update makes the text hold its own inherited copy of the DataContext, a
             // second reference to the tip from inside the tip's subtree.
             Element::update_value(text, data_context);  // the text keeps the value in its own record
             EXPECT_EQ(Element::get_value(text, data_context).as_element(), tip);
             return ElementList{owner};
         }},
        {"a binding whose cached result is an ancestor of its target",
         [] {
             const ElementList tree = xaml::test::chain({"StackPanel", "Border", "TextBlock"});
             bind_finding(tree[2], tag(), [](const ElementPtr& target) { return Element::root(target); });
             EXPECT_EQ(Element::get_value(tree[2], tag()).as_element(), tree[0]);
             return ElementList{tree[0]};
         }},
        {"a binding whose cached result is its own target",
         [] {
             const ElementPtr e = make("Border");
             bind_finding(e, tag(), [](const ElementPtr& target) { return target; });
             EXPECT_EQ(Element::get_value(e, tag()).as_element(), e);
             return ElementList{e};
         }},
    };
    // Each case runs in a scope of its own: when roots goes out of scope at the block's end, only
    // the values inside the trees could still hold elements.
    for (const Case& c : cases) {
        const std::size_t before = Element::live_count();
        ElementWeak first;
        {
            ElementList roots = c.build();
            ASSERT_FALSE(roots.empty());
            first = ElementWeak(roots.front());
            // Checks that building really created elements, so the later return to before is not
            // trivially true.
            EXPECT_GT(Element::live_count(), before) << c.what;
        }
        EXPECT_TRUE(first.expired()) << c.what;
        EXPECT_EQ(Element::live_count(), before) << c.what;
    }
}

// Shows the two ways a value holds an element: it owns an element that had no owner when it was
// stored, and it only refers to one already owned by a parent or another store.
TEST(ElementLifetime, AValueOwnsAFreeElementAndRefersToOneOwnedElsewhere) {
    const std::size_t before = Element::live_count();
    {
        const ElementPtr holder = make("Border");
        // A free element given to a property lives as long as the holder keeps it.
        ElementWeak free_element;
        {
            const ElementPtr made = make("TextBlock");
            free_element = ElementWeak(made);
            set_tag(holder, Value::from_element(made));
        }
        ASSERT_FALSE(free_element.expired());
        EXPECT_EQ(Element::get_value(holder, tag()).as_element(), free_element.lock());
        // Another store only refers to it.
        const ElementPtr other = make("Border");
        set_tag(other, Value::from_element(free_element.lock()));
        // Clearing the holder's value drops the only owner, so the element dies and the other
        // store is left with an Object value whose element is empty.
        set_tag(holder, Value::null());
        EXPECT_TRUE(free_element.expired());
        EXPECT_TRUE(Element::get_value(other, tag()).is(ValueKind::Object));
        EXPECT_FALSE(Element::get_value(other, tag()).as_element());

        // A child of another element stays its parent's.
        const ElementPtr panel = make("StackPanel");
        ElementWeak child_link;
        {
            const ElementPtr child = make("Border");
            child_link = ElementWeak(child);
            Element::add_child(panel, child);
            set_tag(holder, Value::from_element(child));
            EXPECT_EQ(Element::get_value(holder, tag()).as_element(), child);
            // The holder only referred to the child, so removing it from the panel and leaving the
            // scope frees it and the holder's value reads empty.
            Element::remove_child(panel, child);
        }
        EXPECT_TRUE(child_link.expired());
        EXPECT_FALSE(Element::get_value(holder, tag()).as_element());

        // A free element taken again by a store that dropped it is owned again.
        const ElementPtr again = make("TextBlock");
        set_tag(holder, Value::from_element(again));
        // Once the holder drops it, the element is free again, and the other store takes ownership
        // of it.
        set_tag(holder, Value::null());
        set_tag(other, Value::from_element(again));
        const ElementWeak again_link(again);
        // Two strong links remain: the local pointer named again and the other store's value; the
        // holder's earlier value no longer counts.
        EXPECT_EQ(again.strong_count(), 2u);  // this link and the other store's value
        EXPECT_EQ(Element::get_value(other, tag()).as_element(), again);

        // An element a store owns stays owned after it joined a parent elsewhere.
        ElementWeak joined_link;
        {
            const ElementPtr joined = make("Border");
            joined_link = ElementWeak(joined);
            set_tag(holder, Value::from_element(joined));
            // Joining a parent after a store took it does not move ownership away from the store.
            Element::add_child(panel, joined);
        }
        int changes = 0;
        Element::subscribe(holder, SubscriptionFilter::one(tag()), [&](const ElementPtr&, PropertyId) { ++changes; });
        const ElementPtr new_parent = make("StackPanel");
        // Moving the holder recomputes its values, but the owned Tag comes out as the same
        // reference, so no change is notified.
        Element::add_child(new_parent, holder);  // recomputes every value of the holder
        EXPECT_EQ(changes, 0);
        // Removed from the panel, the joined element still lives because the holder's value owns
        // it.
        Element::remove_child(panel, joined_link.lock());
        ASSERT_FALSE(joined_link.expired());
        EXPECT_EQ(Element::get_value(holder, tag()).as_element(), joined_link.lock());
    }
    EXPECT_EQ(Element::live_count(), before);
}

// The store keeps its own reference wrapping of the element, not the caller's Value, so the two
// are not equal while both point at the same element.
TEST(ElementLifetime, AReferenceKeptForTheSameValueKeepsItsIdentity) {
    const ElementList tree = xaml::test::chain({"StackPanel", "Border"});
    const Value self = Value::from_element(tree[1]);
    set_tag(tree[1], self);
    const Value kept = Element::get_value(tree[1], tag());
    EXPECT_EQ(kept.as_element(), tree[1]);
    EXPECT_FALSE(Value::equals(kept, self));  // a reference, not the caller's value
    int changes = 0;
    Element::subscribe(tree[1], SubscriptionFilter::one(tag()), [&](const ElementPtr&, PropertyId) { ++changes; });
    // Setting the caller's original value again, updating, and moving the element to a new parent
    // all leave the kept reference as it is, so the count stays at 0.
    set_tag(tree[1], self);  // the same value again: nothing changes
    Element::update_value(tree[1], tag());
    Element::add_child(make("StackPanel"), tree[1]);  // a move recomputes every value
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(Value::equals(Element::get_value(tree[1], tag()), kept));
    // A fresh from_element wrapping of the same element counts as a new value, raising the count
    // to 1.
    set_tag(tree[1], Value::from_element(tree[1]));  // a new wrapping is a change
    EXPECT_EQ(changes, 1);
}

// Making held an ancestor of holder would put holder inside the subtree that holder owns through
// its Tag, so both the child link and the logical parent link are refused; each refusal writes one
// log entry, two in all.
TEST(ElementLifetime, AnElementCannotBecomeTheAncestorOfTheElementThatOwnsItThroughAValue) {
    tests::LogCapture log;
    const std::size_t before = Element::live_count();
    {
        const ElementPtr holder = make("Border");
        const ElementPtr held = make("StackPanel");
        set_tag(holder, Value::from_element(held));
        EXPECT_FALSE(Element::add_child(held, holder));
        EXPECT_FALSE(Element::set_logical_parent(holder, held));
        EXPECT_FALSE(Element::parent(holder));
        // Once the holder lets go, the move is allowed.
        set_tag(holder, Value::null());
        EXPECT_TRUE(Element::add_child(held, holder));
    }
    EXPECT_EQ(log.texts().size(), 2u);
    EXPECT_EQ(Element::live_count(), before);
}

// Dropping the templated part must detach its binding exactly once and remove the two
// template-binding subscriptions it had placed on the control.
TEST(ElementLifetime, DroppingAnElementDetachesItsBindingsAndCancelsItsTemplateSubscriptions) {
    const ElementPtr control = make("Button");
    std::shared_ptr<FakeBinding> binding;
    {
        const ElementPtr part = make("Border");
        Element::add_child(control, part);
        Element::set_templated_parent(part, control);
        Element::set_value(part, tag(), layer::template_value, StoredValue::template_binding(tag()));
        Element::set_value(part, prop("FrameworkElement", "Width"), layer::template_value,
                           StoredValue::template_binding(prop("FrameworkElement", "Height")));
        binding = bind(part, prop("FrameworkElement", "DataContext"), Value::int32(1));
        // One subscription per template binding on the part: Tag and Width each follow a property
        // of the control.
        EXPECT_EQ(Element::subscription_count(control), 2u);
        Element::remove_child(control, part);
    }
    EXPECT_EQ(binding->detach_count, 1);
    EXPECT_FALSE(binding->attached);
    EXPECT_EQ(Element::subscription_count(control), 0u);
}

}  // namespace
