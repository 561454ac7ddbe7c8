/*
 * Tests for the element tree: ownership and parent links, insertion and removal, ancestor and
 * subtree walks, layout invalidation, disconnect teardown, items lookup, lookups by name, creation
 * hooks, refusal of cycles, borrow conflicts, resource refresh, elements carried in values, and
 * the short list the walks use. Elements are built through the shared helpers and checked through
 * the tree's static Element functions. StylingScope swaps the process-wide styling hooks for one
 * test and puts the old ones back when it leaves scope. The hook lambdas capture nothing, so they
 * reach the running test's vector through a file-level pointer that the test sets first and resets
 * to null at its end.
 */
#include "xaml/tree/tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fatal_trap.h"
#include "support/log_capture.h"
#include "tree_support.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/resources.h"
#include "xaml/tree/attachments.h"
#include "xaml/tree/tree_internal.h"

namespace {

using namespace xaml;
using xaml::test::chain;
using xaml::test::make;
using xaml::test::named;
using xaml::test::prop;
using xaml::test::type;

// Joins the children's names with commas and writes "?" for an unnamed element, so children A, B,
// C give "A,B,C" and an empty list gives an empty string, the same form the test cases use.
std::string names_of(const ElementList& list) {
    std::string out;
    for (const ElementPtr& e : list) {
        if (!out.empty()) out += ',';
        const SharedText name = Element::name(e);
        out += name ? *name : "?";
    }
    return out;
}

// Sets both flags to true so a later invalidation shows up as a change to false and is not
// mistaken for the fresh state, which is already (false, false).
void mark_layout_valid(const ElementPtr& e) {
    auto state = Element::layout_mut(e);
    state->measure_valid = true;
    state->arrange_valid = true;
}

// Reads the flags as (measure_valid, arrange_valid), so tests can compare them with std::make_pair
// in one check.
std::pair<bool, bool> layout_flags(const ElementPtr& e) {
    const auto state = Element::layout(e);
    return {state->measure_valid, state->arrange_valid};
}

// Installs styling hooks for one test and takes them out again.
struct StylingScope {
    // Saves the current hooks before installing the new ones, so the destructor restores them on
    // any exit from the scope, including an early return from a failed ASSERT.
    explicit StylingScope(const StylingHooks& hooks) : saved(apply::styling()) { apply::set_styling(hooks); }
    ~StylingScope() { apply::set_styling(saved); }
    StylingHooks saved;
};

// A fresh element has no visual, logical or templated parent, no children, no name and no hosted
// mark. Both layout flags are false and it has no last available size and no layout clip.
TEST(ElementTree, NewElementIsDetachedAndEmpty) {
    const ElementPtr e = make("Border");
    EXPECT_EQ(e->type_id(), type("Border"));
    EXPECT_FALSE(Element::parent(e));
    EXPECT_FALSE(Element::logical_parent(e));
    EXPECT_FALSE(Element::templated_parent(e));
    EXPECT_EQ(Element::child_count(e), 0u);
    EXPECT_FALSE(Element::name(e));
    EXPECT_FALSE(e->hosted());
    EXPECT_EQ(layout_flags(e), std::make_pair(false, false));
    EXPECT_FALSE(Element::layout(e)->last_available);
    EXPECT_FALSE(Element::layout(e)->layout_clip);
}

// The index counts positions with the moving child already taken out, and an index past the end
// appends. For example, A at 0 moved to index 2 leaves B,C and then lands last, giving "B,C,A".
// Index 9 clamps to the same place, and moving B to its own position 1 changes nothing.
TEST(ElementTree, InsertClampsTheIndexAndCountsWithoutAChildThatMoves) {
    struct Case {
        const char* start;
        const char* insert;
        std::size_t index;
        const char* expected;
    } cases[] = {
        {"", "D", 0, "D"},         {"", "D", 5, "D"},          {"A,B,C", "D", 10, "A,B,C,D"},
        {"A,B,C", "D", 1, "A,D,B,C"}, {"A,B,C", "A", 2, "B,C,A"}, {"A,B,C", "C", 0, "C,A,B"},
        {"A,B,C", "B", 1, "A,B,C"},   {"A,B,C", "A", 9, "B,C,A"},
    };
    for (const Case& c : cases) {
        const ElementPtr parent = make("StackPanel");
        std::vector<ElementPtr> kids;
        std::string start = c.start;
        // The start string holds one-letter names separated by commas, so every second character
        // is a name: "A,B,C" is read at 0, 2 and 4.
        for (std::size_t at = 0; at < start.size(); at += 2) {
            kids.push_back(named("Border", start.substr(at, 1)));
            Element::add_child(parent, kids.back());
        }
        ElementPtr child;
        // If the name to insert matches an existing child, that child is reused, so the case moves
        // it within the same parent instead of adding a new element.
        for (const ElementPtr& k : kids)
            if (*Element::name(k) == c.insert) child = k;
        if (!child) child = named("Border", c.insert);
        EXPECT_TRUE(Element::insert_child(parent, c.index, child));
        EXPECT_EQ(names_of(Element::children(parent)), c.expected) << c.start << " + " << c.insert << "@" << c.index;
        // Every child must link back to this parent, whether it was moved or newly added.
        for (const ElementPtr& k : Element::children(parent)) EXPECT_EQ(Element::parent(k), parent);
    }
}

// Both parents are marked valid after the first add, so the false flags checked later come only
// from the move, which must invalidate the parent it left as well as the one it joined.
TEST(ElementTree, MovingAChildTakesItFromItsFormerParentAndInvalidatesBoth) {
    const ElementPtr old_parent = make("StackPanel");
    const ElementPtr new_parent = make("StackPanel");
    const ElementPtr child = make("Border");
    Element::add_child(old_parent, child);
    mark_layout_valid(old_parent);
    mark_layout_valid(new_parent);
    Element::add_child(new_parent, child);
    EXPECT_EQ(Element::child_count(old_parent), 0u);
    EXPECT_EQ(Element::children(new_parent), ElementList{child});
    EXPECT_EQ(Element::parent(child), new_parent);
    EXPECT_EQ(layout_flags(old_parent), std::make_pair(false, false));
    EXPECT_EQ(layout_flags(new_parent), std::make_pair(false, false));
}

// The stranger has another parent, so removing it here must be a no-op: it keeps that parent, and
// this parent's layout stays valid, unlike the real removal that follows.
TEST(ElementTree, RemovingAnElementThatIsNoChildChangesNothing) {
    const ElementPtr parent = make("StackPanel");
    const ElementPtr child = make("Border");
    const ElementPtr stranger = make("Border");
    const ElementPtr elsewhere = make("StackPanel");
    Element::add_child(parent, child);
    Element::add_child(elsewhere, stranger);
    mark_layout_valid(parent);
    Element::remove_child(parent, stranger);
    EXPECT_EQ(Element::children(parent), ElementList{child});
    EXPECT_EQ(Element::parent(stranger), elsewhere);
    EXPECT_EQ(layout_flags(parent), std::make_pair(true, true));

    Element::remove_child(parent, child);
    EXPECT_EQ(Element::child_count(parent), 0u);
    EXPECT_FALSE(Element::parent(child));
    EXPECT_EQ(layout_flags(parent), std::make_pair(false, false));
}

// The inner scope drops the only local owner, so the child survives only through the parent's
// list. After the lock, the strong count of 2 is that list plus the locked pointer, and the
// parent's count of 1 shows the child holds no owning link up.
TEST(ElementTree, ParentsOwnTheirChildrenAndLinksUpwardAreWeak) {
    const ElementPtr parent = make("StackPanel");
    ElementWeak child_link;
    {
        const ElementPtr child = make("Border");
        Element::add_child(parent, child);
        child_link = ElementWeak(child);
    }
    ElementPtr child = child_link.lock();
    ASSERT_TRUE(child);                   // the parent keeps it alive
    EXPECT_EQ(child.strong_count(), 2u);  // the parent's list and this link
    EXPECT_EQ(parent.strong_count(), 1u); // the child holds no owning link up
    Element::remove_child(parent, child);
    EXPECT_EQ(child.strong_count(), 1u);
    child.reset();
    EXPECT_TRUE(child_link.expired());
}

// The disconnect empties the parent's child list but leaves the child's weak link to it in place.
// When the parent's scope ends, that link can no longer be locked, so parent() reads null and
// root() falls back to the child itself.
TEST(ElementTree, DestroyingAParentLeavesADeadParentLink) {
    const ElementPtr child = make("Border");
    {
        const ElementPtr parent = make("StackPanel");
        Element::add_child(parent, child);
        EXPECT_EQ(Element::parent(child), parent);
        Element::disconnect_subtree(parent);  // lets go of the child but keeps its parent link
    }
    EXPECT_FALSE(Element::parent(child));
    EXPECT_EQ(Element::root(child), child);
}

// popup_content has no visual parent, only a logical owner. root() follows the owner up to window,
// while visual_root() stops at popup_content.
TEST(ElementTree, RootFollowsLogicalParentsVisualRootOnlyParents) {
    const ElementPtr window = make("Border");
    const ElementPtr owner = make("Button");
    Element::add_child(window, owner);
    const ElementPtr popup_content = make("Border");
    const ElementPtr inner = make("TextBlock");
    Element::add_child(popup_content, inner);
    ASSERT_TRUE(Element::set_logical_parent(popup_content, owner));
    EXPECT_EQ(Element::root(inner), window);
    EXPECT_EQ(Element::visual_root(inner), popup_content);
    EXPECT_EQ(Element::visual_root(popup_content), popup_content);
    EXPECT_EQ(Element::root(window), window);

    std::vector<ElementPtr> walked;
    // The walk starts with the element itself and moves from popup_content to its owner, so the
    // order is inner, popup_content, owner, window. After the last one, next() keeps returning
    // null.
    Ancestors chain(inner);
    while (ElementPtr e = chain.next()) walked.push_back(e);
    EXPECT_EQ(walked, (std::vector<ElementPtr>{inner, popup_content, owner, window}));
    EXPECT_FALSE(chain.next());
}

// Pre-order visits a before A1 and A2. The callback on a removes both, yet the walk still visits
// them, and they end up detached from a.
TEST(ElementTree, VisitSubtreeIsPreOrderAndSeesChildrenRemovedByTheCallback) {
    const ElementPtr root = named("StackPanel", "R");
    const ElementPtr a = named("StackPanel", "A");
    const ElementPtr a1 = named("Border", "A1");
    const ElementPtr a2 = named("Border", "A2");
    const ElementPtr b = named("Border", "B");
    Element::add_child(root, a);
    Element::add_child(a, a1);
    Element::add_child(a, a2);
    Element::add_child(root, b);
    ElementList seen;
    Element::visit_subtree(root, [&](const ElementPtr& e) {
        seen.push_back(e);
        if (e == a)
            for (const ElementPtr& child : Element::children(e)) Element::remove_child(e, child);
    });
    EXPECT_EQ(names_of(seen), "R,A,A1,A2,B");
    EXPECT_EQ(Element::child_count(a), 0u);
}

// The root is also named X but is skipped. deep, a grandchild under A, is found before b, a direct
// child, which shows the search is depth-first and not breadth-first. b has no children, so
// searching from it finds nothing.
TEST(ElementTree, FindDescendantSkipsTheElementItselfAndSearchesDepthFirst) {
    const ElementPtr root = named("StackPanel", "X");
    const ElementPtr a = named("StackPanel", "A");
    const ElementPtr deep = named("Border", "X");
    const ElementPtr b = named("Border", "X");
    Element::add_child(root, a);
    Element::add_child(a, deep);
    Element::add_child(root, b);
    EXPECT_EQ(Element::find_descendant(root, tree::name_equals("X")), deep);
    EXPECT_FALSE(Element::find_descendant(root, tree::name_equals("Y")));
    EXPECT_FALSE(Element::find_descendant(b, tree::name_equals("X")));
}

// The chain is root, a, b, c, with b made invalid first. Invalidating c's measure clears c,
// reaches b, finds it already invalid and stops, so a and root stay valid. The request goes
// through the RootHostInfo callback attached to root.
TEST(ElementTree, InvalidationStopsAtTheFirstElementAlreadyInvalidAndAlwaysAsksForLayout) {
    const ElementList line = chain({"StackPanel", "StackPanel", "StackPanel", "Border"});
    const ElementPtr &root = line[0], &a = line[1], &b = line[2], &c = line[3];
    int requests = 0;
    const auto info = Element::attachment_or_default<RootHostInfo>(root);
    // Counts each layout request. layout_requested on the same record shows whether a request is
    // still pending.
    info->layout_request_callback.set(std::make_shared<const Action>([&] { ++requests; }));

    for (const ElementPtr& e : {root, a, b, c}) mark_layout_valid(e);
    {
        auto state = Element::layout_mut(b);
        state->measure_valid = false;
        state->arrange_valid = false;
    }
    Element::invalidate_measure(c);
    EXPECT_EQ(layout_flags(c), std::make_pair(false, false));
    EXPECT_EQ(layout_flags(a), std::make_pair(true, true));
    EXPECT_EQ(layout_flags(root), std::make_pair(true, true));
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(info->layout_requested);

    // A pending request is not repeated.
    Element::invalidate_measure(c);
    EXPECT_EQ(requests, 1);

    // Once the pass ran, an element already invalid still asks again.
    info->layout_requested = false;
    Element::invalidate_measure(c);
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(layout_flags(a), std::make_pair(true, true));

    // With b and c valid again, arrange invalidation clears only the arrange flag. a and root were
    // never cleared for arrange, so it climbs all the way up to root.
    info->layout_requested = false;
    mark_layout_valid(b);
    mark_layout_valid(c);
    Element::invalidate_arrange(c);
    EXPECT_EQ(layout_flags(c), std::make_pair(true, false));
    EXPECT_EQ(layout_flags(b), std::make_pair(true, false));
    EXPECT_EQ(layout_flags(a), std::make_pair(true, false));
    EXPECT_EQ(layout_flags(root), std::make_pair(true, false));
    EXPECT_EQ(requests, 3);
}

// The root has no RootHostInfo. Invalidation still clears the child's flags, and asking for layout
// neither fails nor creates the record.
TEST(ElementTree, LayoutRequestsOfATreeWithoutHostDoNothing) {
    const ElementPtr root = make("StackPanel");
    const ElementPtr child = make("Border");
    Element::add_child(root, child);
    mark_layout_valid(child);
    Element::invalidate_measure(child);
    EXPECT_FALSE(Element::attachment<RootHostInfo>(root));
    EXPECT_EQ(layout_flags(child), std::make_pair(false, false));
}

// content is marked hosted, so the teardown detaches it but keeps its local Tag. part and
// grandchild are not hosted and lose theirs. The presenter loses its binding, actions,
// subscribers, handlers, LoadedState record and registered names, but keeps its own name.
TEST(ElementTree, DisconnectTearsTheSubtreeDownButKeepsHostedContent) {
    const ElementPtr presenter = named("ContentPresenter", "P");
    const ElementPtr content = named("Border", "Content");
    const ElementPtr part = named("Border", "Part");
    const ElementPtr grandchild = named("Border", "Grand");
    content->mark_hosted();
    Element::add_child(presenter, content);
    Element::add_child(presenter, part);
    Element::add_child(part, grandchild);
    const PropertyId tag = prop("FrameworkElement", "Tag");
    Element::set_value(content, tag, layer::local, Value::string("kept"));
    Element::set_value(part, tag, layer::local, Value::string("gone"));
    Element::set_value(grandchild, tag, layer::local, Value::string("gone"));
    // Binds the presenter's Tag on the local layer. The teardown must detach it exactly once, and
    // Tag reads null afterwards.
    const auto binding = xaml::test::bind(presenter, tag, Value::int32(1));
    std::vector<int> actions;
    Element::add_disconnect_action(presenter, [&] { actions.push_back(1); });
    Element::add_disconnect_action(presenter, [&] { actions.push_back(2); });
    int notified = 0;
    Element::subscribe(presenter, SubscriptionFilter::every(), [&](const ElementPtr&, PropertyId) { ++notified; });
    Element::add_handler(presenter, "Loaded", [](const ElementPtr&, EventArgs&) {});
    const auto loaded = Element::attachment_or_default<LoadedState>(presenter);
    Element::register_name(presenter, "Part", part);

    Element::disconnect_subtree(presenter);

    EXPECT_EQ(actions, (std::vector<int>{1, 2}));
    EXPECT_EQ(binding->detach_count, 1);
    EXPECT_FALSE(binding->attached);
    EXPECT_EQ(Element::child_count(presenter), 0u);
    EXPECT_FALSE(Element::parent(content));
    EXPECT_EQ(Element::get_value(content, tag).display(), "kept");
    EXPECT_TRUE(Element::get_value(part, tag).is_null());
    EXPECT_TRUE(Element::get_value(grandchild, tag).is_null());
    EXPECT_TRUE(Element::get_value(presenter, tag).is_null());
    EXPECT_TRUE(Element::handlers_for(presenter, "Loaded").empty());
    EXPECT_FALSE(Element::attachment<LoadedState>(presenter));
    EXPECT_FALSE(Element::lookup_name(presenter, "Part"));
    EXPECT_EQ(*Element::name(presenter), "P");  // the name stays
    // Subscribers are gone: a later write tells nobody.
    notified = 0;
    Element::set_value(presenter, tag, layer::local, Value::int32(2));
    EXPECT_EQ(notified, 0);
    // Actions run once only.
    Element::disconnect_subtree(presenter);
    EXPECT_EQ(actions.size(), 2u);
    EXPECT_TRUE(loaded);  // a record a caller holds stays valid
}

// Trigger sets are opaque to the tree; these tests use records of their own
// in their place.
std::vector<int>* unapplied = nullptr;
// The record whose id shows which layer's trigger set the unapply hook was given.
struct Triggers {
    int id;
};

// The sets are attached in the order 4, 3, 1, 2, but teardown undoes them by layer: style, theme
// style, template, then presenter. Each set is also cleared from its record.
TEST(ElementTree, DisconnectUndoesTheTriggersOfStylesAndTemplatesInOrder) {
    std::vector<int> order;
    unapplied = &order;
    StylingScope hooks({.unapply = [](const std::shared_ptr<TriggerSet>& t) {
        unapplied->push_back(reinterpret_cast<const Triggers*>(t.get())->id);
    }});
    const ElementPtr e = make("Button");
    auto triggers = [](int id) {
        auto record = std::make_shared<Triggers>(Triggers{id});
        // The shared_ptr aliasing constructor shares ownership of the Triggers record while
        // handing out a TriggerSet pointer, which the hook casts back to read the id.
        return std::shared_ptr<TriggerSet>(record, reinterpret_cast<TriggerSet*>(record.get()));
    };
    Element::attachment_or_default<PresenterState>(e)->triggers.set(triggers(4));
    Element::attachment_or_default<TemplateState>(e)->triggers.set(triggers(3));
    Element::attachment_or_default<StyleState>(e)->triggers.set(triggers(1));
    const auto theme = Element::attachment_or_default<ThemeStyleState>(e);
    theme->triggers.set(triggers(2));
    Element::disconnect_subtree(e);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(theme->triggers.get());  // taken out of the record
    unapplied = nullptr;
}

// The part's Tag is a template binding on the template layer that reads the control's Tag through
// the templated parent. This puts one subscription on the control, which the part's teardown must
// remove from the control's own list.
TEST(ElementTree, DisconnectCancelsTemplateBindingSubscriptionsAtTheirSource) {
    const ElementPtr control = make("Button");
    const ElementPtr part = make("Border");
    Element::add_child(control, part);
    Element::set_templated_parent(part, control);
    const PropertyId tag = prop("FrameworkElement", "Tag");
    Element::set_value(part, tag, layer::template_value, StoredValue::template_binding(tag));
    Element::set_value(control, tag, layer::local, Value::string("a"));
    EXPECT_EQ(Element::get_value(part, tag).display(), "a");
    int part_changes = 0;
    Element::subscribe(part, SubscriptionFilter::one(tag), [&](const ElementPtr&, PropertyId) { ++part_changes; });
    // This subscription belongs to the template binding, since the test's own subscribe is on the
    // part and not on the control.
    EXPECT_EQ(Element::subscription_count(control), 1u);
    Element::remove_child(control, part);
    Element::disconnect_subtree(part);
    // The subscription is gone from the control's list, not only unable to reach the part.
    EXPECT_EQ(Element::subscription_count(control), 0u);
    Element::set_value(control, tag, layer::local, Value::string("b"));
    EXPECT_EQ(part_changes, 0);
    EXPECT_TRUE(Element::get_value(part, tag).is_null());
}

// A null or unset ItemsSource falls back to Items. An array source wins, and a source that is
// neither list nor collection gives nothing without falling back. Items that are not an array give
// nothing, and a CollectionSource object gives what its items() returns.
TEST(ElementTree, ItemsComeFromItemsSourceElseFromItems) {
    struct Collection : CollectionSource {
        ValueList items() override { return {Value::string("x"), Value::string("y")}; }
        std::uint64_t subscribe(std::function<void()>) override { return 1; }
        void unsubscribe(std::uint64_t) override {}
    };
    const PropertyId items = prop("ItemsControl", "Items");
    const PropertyId source = prop("ItemsControl", "ItemsSource");
    const Value listed = Value::array(ValueList{Value::int32(1), Value::int32(2)});
    struct Case {
        Value items;
        Value source;
        std::size_t expected;
        const char* what;
    } cases[] = {
        {listed, Value(), 2, "Items only"},
        {listed, Value::null(), 2, "ItemsSource Null"},
        {listed, Value::array(ValueList{Value::int32(7)}), 1, "ItemsSource array wins"},
        {listed, Value::int32(3), 0, "ItemsSource Int32 gives nothing"},
        {Value::string("no list"), Value(), 0, "Items no array"},
        {Value(), Value::from_object(std::make_shared<Collection>()), 2, "collection source"},
    };
    for (const Case& c : cases) {
        const ElementPtr control = make("ItemsControl");
        // Unset case fields are skipped, so the property stays unset, which is a different case
        // from an explicit Null written to the local layer.
        if (!c.items.is_unset()) Element::set_value(control, items, layer::local, c.items);
        if (!c.source.is_unset()) Element::set_value(control, source, layer::local, c.source);
        EXPECT_EQ(Element::items(control).size(), c.expected) << c.what;
    }
}

// In the templated case the ItemsPresenter's templated parent is the ListBox, and the item under
// the host StackPanel reports that ListBox. With no ItemsControl above, the panel and the inner
// Border report nothing.
TEST(ElementTree, ItemsOwnerIsTheItemsControlAboveTheHostPanel) {
    const ElementList templated = chain({"ListBox", "ItemsPresenter", "StackPanel", "ListBoxItem"});
    Element::set_templated_parent(templated[1], templated[0]);
    EXPECT_EQ(Element::items_owner(templated[3]), templated[0]);
    const ElementList plain = chain({"ItemsControl", "StackPanel", "Border"});
    EXPECT_EQ(Element::items_owner(plain[2]), plain[0]);
    const ElementList other = chain({"Border", "StackPanel", "Border"});
    EXPECT_FALSE(Element::items_owner(other[2]));
    EXPECT_FALSE(Element::items_owner(other[1]));
    EXPECT_FALSE(Element::items_owner(make("Border")));
}

// A name resolves to a property on the element's type and is written to the local layer. An
// unknown name, a name that is not a property, and an unknown type name each end in a fatal error
// with the message shown.
TEST(ElementTree, SetPropertyByNameSetsTheLocalLayerAndUnknownNamesAreFatal) {
    const ElementPtr button = make("Button");
    Element::set_property_by_name(button, "Tag", Value::int32(5));
    const auto local = Element::layer_value(button, prop("FrameworkElement", "Tag"), layer::local);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->value()->display(), "5");
    EXPECT_FATAL_ERROR(Element::set_property_by_name(button, "Bogus", Value::int32(1)), "no property Bogus on Button");
    EXPECT_FATAL_ERROR(Element::set_property_by_name(button, "Click", Value::int32(1)), "no property Click on Button");
    EXPECT_FATAL_ERROR(Element::create_by_type_name("NoSuchType"), "unknown type NoSuchType");
    EXPECT_EQ(Element::create_by_type_name("Grid")->type_id(), type("Grid"));
}

std::vector<std::string>* creation_steps = nullptr;

// The registered type derives from FrameworkElement and has an initializer that logs the name of
// its parent. Given a parent, create_element adds the child first, so the initializer already sees
// "Panel", and then runs theme style, style, template and presenter in that order. Without a
// parent it sees nothing.
TEST(ElementTree, CreateElementJoinsTheParentThenInitializesStylesAndTemplates) {
    // No hook is installed: the tree runs the initializer and styling steps itself.
    const TypeId initialized = types::register_type(TypeDef{"TreeTest.Initialized", std::string("FrameworkElement"),
                                                            std::nullopt, TypeKind::Element, std::nullopt});
    std::vector<std::string> steps;
    creation_steps = &steps;
    apply::register_type_initializer("TreeTest.Initialized", [](const ElementPtr& e) {
        const ElementPtr parent = Element::parent(e);
        creation_steps->push_back(std::string("initializer under ") + (parent ? *Element::name(parent) : "nothing"));
    });
    StylingScope hooks({.apply_theme_style = [](const ElementPtr&) { creation_steps->push_back("theme style"); },
                        .apply_style = [](const ElementPtr&) { creation_steps->push_back("style"); },
                        .apply_template = [](const ElementPtr&) { creation_steps->push_back("template"); },
                        .apply_presenter = [](const ElementPtr&) { creation_steps->push_back("presenter"); }});
    const ElementPtr parent = named("StackPanel", "Panel");
    const ElementPtr child = tree::create_element(initialized, parent);
    EXPECT_EQ(steps, (std::vector<std::string>{"initializer under Panel", "theme style", "style", "template",
                                               "presenter"}));
    EXPECT_EQ(Element::children(parent), ElementList{child});
    steps.clear();
    tree::create_element(initialized);
    EXPECT_EQ(steps, (std::vector<std::string>{"initializer under nothing", "theme style", "style", "template",
                                               "presenter"}));
    creation_steps = nullptr;
}

// Each attempt would put an element among its own ancestors through visual or logical links, or
// both. Each one must return false, write one log line, and leave the tree as it was: tip_text
// still reaches window, panel still holds only button, and window has no parent of either kind.
TEST(ElementTree, AssignmentsThatWouldMakeAnElementItsOwnAncestorAreRefused) {
    tests::LogCapture log;
    const ElementPtr window = named("Border", "Window");
    const ElementPtr panel = named("StackPanel", "Panel");
    const ElementPtr button = named("Button", "Button");
    Element::add_child(window, panel);
    Element::add_child(panel, button);
    const ElementPtr tip = named("ToolTip", "Tip");
    ASSERT_TRUE(Element::set_logical_parent(tip, button));
    const ElementPtr tip_text = named("TextBlock", "TipText");
    Element::add_child(tip, tip_text);

    struct Case {
        const char* what;
        std::function<bool()> assign;
    } cases[] = {
        {"insert into itself", [&] { return Element::add_child(panel, panel); }},
        {"insert an ancestor", [&] { return Element::add_child(button, window); }},
        {"owner is a descendant (an element as tool tip of its own descendant)",
         [&] { return Element::set_logical_parent(panel, button); }},
        {"owner is itself", [&] { return Element::set_logical_parent(button, button); }},
        {"insert an ancestor below owned content", [&] { return Element::add_child(tip_text, window); }},
        {"own an ancestor from owned content", [&] { return Element::set_logical_parent(window, tip_text); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.assign()) << c.what;
        EXPECT_EQ(Element::root(tip_text), window) << c.what;
        EXPECT_EQ(Element::children(panel), ElementList{button}) << c.what;
        EXPECT_FALSE(Element::parent(window)) << c.what;
        EXPECT_FALSE(Element::logical_parent(window)) << c.what;
    }
    const auto lines = log.texts();
    EXPECT_EQ(lines.size(), std::size(cases));
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Element: refused to make Button#Button the parent of Border#Window, which would make it "
                        "its own ancestor"),
              lines.end());
    // Legitimate moves still work.
    EXPECT_TRUE(Element::add_child(window, button));
    EXPECT_TRUE(Element::set_logical_parent(tip, window));
}

// While a borrow of the children is alive, adding a child is fatal. Once the scope ends the same
// add succeeds. A read of the layout state likewise blocks invalidate_measure, which has to write
// that state.
TEST(ElementTree, ChangingAListWhileItIsBorrowedIsFatal) {
    const ElementPtr parent = make("StackPanel");
    const ElementPtr child = make("Border");
    {
        const auto live = Element::borrow_children(parent);
        EXPECT_FATAL_ERROR(Element::add_child(parent, child), "conflicting borrow of the element's children");
    }
    EXPECT_TRUE(Element::add_child(parent, child));
    {
        const auto state = Element::layout(child);
        EXPECT_FATAL_ERROR(Element::invalidate_measure(child), "conflicting borrow of the element's layout state");
    }
}

std::vector<ElementPtr>* restyled = nullptr;

// The dictionary's text "10" is read as a Double for FontSize and cached. Changing the entry is
// not seen until refresh_resource_references recomputes it, which notifies the subscriber once and
// reapplies styles.
TEST(ElementTree, ResourceRefreshRecomputesDynamicResourcesAndReappliesStyles) {
    // No hook is installed: resources are looked up in the elements' dictionaries.
    std::vector<ElementPtr> styled;
    restyled = &styled;
    StylingScope hooks({.apply_style = [](const ElementPtr& e) { restyled->push_back(e); }});
    const PropertyId font_size = prop("TextElement", "FontSize");
    const ElementPtr root = make("StackPanel");
    const ElementPtr child = make("TextBlock");
    Element::add_child(root, child);
    const DictionaryPtr dictionary = ResourceDictionary::create();
    ResourceDictionary::insert(dictionary, ResourceKey::from_name("Size"), Value::string("10"));
    Element::set_resources(root, dictionary);
    Element::set_value(child, font_size, layer::local, StoredValue::dynamic_resource(ResourceKey::from_name("Size")));
    // Only the child gets a StyleState record, and only the child is expected in the restyled
    // list, not the root.
    Element::attachment_or_default<StyleState>(child);
    EXPECT_EQ(Element::get_f64(child, font_size), 10.0);  // the text became a Double
    int changes = 0;
    Element::subscribe(child, SubscriptionFilter::one(font_size), [&](const ElementPtr&, PropertyId) { ++changes; });
    ResourceDictionary::insert(dictionary, ResourceKey::from_name("Size"), Value::string("20"));
    EXPECT_EQ(Element::get_f64(child, font_size), 10.0);  // cached until refreshed
    Element::refresh_resource_references(root);
    EXPECT_EQ(Element::get_f64(child, font_size), 20.0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(styled, ElementList{child});
    restyled = nullptr;
}

// The tip is not a visual descendant of the StackPanel. It is owned logically by the Button, yet
// the resource lookup and the refresh both pass through that owner to reach the tip's text.
TEST(ElementTree, ResourceRefreshReachesOwnedContent) {
    const PropertyId font_size = prop("TextElement", "FontSize");
    const ElementList tree = chain({"StackPanel", "Button"});
    const DictionaryPtr dictionary = ResourceDictionary::create();
    ResourceDictionary::insert(dictionary, ResourceKey::from_name("Size"), Value::number(10));
    Element::set_resources(tree[0], dictionary);
    const ElementPtr tip = make("ToolTip");
    const ElementPtr text = make("TextBlock");
    Element::add_child(tip, text);
    Element::set_value(text, font_size, layer::local, StoredValue::dynamic_resource(ResourceKey::from_name("Size")));
    ASSERT_TRUE(Element::set_logical_parent(tip, tree[1]));
    EXPECT_EQ(Element::get_f64(text, font_size), 10.0);  // found through the owner
    ResourceDictionary::insert(dictionary, ResourceKey::from_name("Size"), Value::number(20));
    Element::refresh_resource_references(tree[0]);
    EXPECT_EQ(Element::get_f64(text, font_size), 20.0);
}

// Wrapping an element gives a value that compares equal to its own copies, but not to a second
// wrapping of the same element. A null element wraps as Null, and the value holds one owning
// reference, which reassigning it releases.
TEST(ElementTree, ElementsTravelInValues) {
    const ElementPtr e = make("Border");
    const Value a = Value::from_element(e);
    const Value b = Value::from_element(e);
    EXPECT_EQ(a.as_element(), e);
    EXPECT_EQ(a.downcast_object<Element>().get(), e.get());
    EXPECT_FALSE(a.downcast_object<std::string>());
    EXPECT_TRUE(Value::equals(a, Value(a)));
    EXPECT_FALSE(Value::equals(a, b));  // two wrappings are two identities
    EXPECT_FALSE(Value::int32(1).as_element());
    EXPECT_TRUE(Value::from_element(nullptr).is_null());
    Value holder = Value::from_element(Element::create(type("Grid")));
    const ElementPtr held = holder.as_element();
    EXPECT_EQ(held.strong_count(), 2u);
    holder = Value();
    EXPECT_EQ(held.strong_count(), 1u);
}

}  // namespace

namespace {

// The short lists of the tree's walks keep their first items in place and
// the rest in a vector: the order must hold across that boundary.
TEST(SmallList, PopsInReverseOrderAcrossItsInlineRoom) {
    // With inline room for 4, items 0 to 3 sit inline and 4 to 9 in the vector. Seven pops give 9
    // down to 3, leaving 0, 1, 2. Pushing 20 and 21 then spills over again, so the last pops cross
    // back from the vector into inline room in order.
    xaml::detail::SmallList<int, 4> list;
    EXPECT_TRUE(list.empty());
    for (int i = 0; i < 10; ++i) list.push_back(i);
    EXPECT_FALSE(list.empty());
    EXPECT_TRUE(list.contains(2));
    EXPECT_TRUE(list.contains(9)) << "an item past the inline room";
    EXPECT_FALSE(list.contains(10));
    std::vector<int> seen;
    list.for_each([&](int i) { seen.push_back(i); });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::vector<int> popped;
    for (int n = 0; n < 7; ++n) {
        popped.push_back(list.back());
        list.pop_back();
    }
    EXPECT_EQ(popped, (std::vector<int>{9, 8, 7, 6, 5, 4, 3}));
    list.push_back(20);
    list.push_back(21);
    popped.clear();
    while (!list.empty()) {
        popped.push_back(list.back());
        list.pop_back();
    }
    EXPECT_EQ(popped, (std::vector<int>{21, 20, 2, 1, 0}));
    EXPECT_FALSE(list.contains(0));
}

}  // namespace
