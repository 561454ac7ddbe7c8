/*
 * Checks the records attached to an element. Each record is a shared pointer keyed by its type.
 * attachment only looks a record up and returns null when there is none. attachment_or_default
 * creates a default record on first use and returns the stored one after that.
 * tree::set_attachment replaces a stored record, and disconnect_subtree drops all of an element's
 * records, while any shared pointer already handed out keeps its record alive.
 */
#include "xaml/tree/attachments.h"

#include <gtest/gtest.h>

#include "tree_support.h"

namespace {

using namespace xaml;
using xaml::test::make;

// An application's code-behind state kept on its control's element.
struct ClockState {
    // 3 is what attachment_or_default must hand back on first use.
    int ticks = 3;  // a control's own initial value
};

TEST(Attachments, AbsentRecordsAreNotCreatedByLookingThemUp) {
    const ElementPtr e = make("Border");
    // Repeated lookups with attachment keep returning null. Only attachment_or_default creates a
    // record, and later lookups then return that same pointer.
    EXPECT_FALSE(Element::attachment<LoadedState>(e));
    EXPECT_FALSE(Element::attachment<LoadedState>(e));
    const auto made = Element::attachment_or_default<LoadedState>(e);
    EXPECT_FALSE(made->loaded);
    EXPECT_EQ(Element::attachment<LoadedState>(e), made);
    EXPECT_FALSE(Element::attachment<FocusState>(e));  // another type is another record
}

TEST(Attachments, EveryCallerGetsTheStoredRecord) {
    const ElementPtr e = make("UserControl");
    const auto first = Element::attachment_or_default<ClockState>(e);
    EXPECT_EQ(first->ticks, 3);
    first->ticks = 7;
    const auto second = Element::attachment_or_default<ClockState>(e);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->ticks, 7);
    // Records are per element: a fresh UserControl has none.
    EXPECT_FALSE(Element::attachment<ClockState>(make("UserControl")));

    auto replacement = std::make_shared<ClockState>();
    replacement->ticks = 9;
    // set_attachment puts a new record in place of the stored one, and later lookups return it.
    tree::set_attachment(e, replacement);
    EXPECT_EQ(Element::attachment<ClockState>(e)->ticks, 9);
    EXPECT_EQ(first->ticks, 7);  // the former record lives on with its holder
}

TEST(Attachments, RootHostInfoNeverShowsAZeroScaleThroughTheDefaultingAccessor) {
    const ElementPtr root = make("Border");
    const auto info = Element::attachment_or_default<RootHostInfo>(root);
    EXPECT_EQ(info->scale, 1.0);
    EXPECT_EQ(info->next_handler_id, 0u);
    EXPECT_FALSE(info->layout_requested);
    info->scale = 0.0;
    // attachment shows the stored 0.0 unchanged, while attachment_or_default reports 1.0 for a
    // zero scale and passes other values such as 1.5 through.
    EXPECT_EQ(Element::attachment<RootHostInfo>(root)->scale, 0.0);
    EXPECT_EQ(Element::attachment_or_default<RootHostInfo>(root)->scale, 1.0);
    info->scale = 1.5;
    EXPECT_EQ(Element::attachment_or_default<RootHostInfo>(root)->scale, 1.5);
}

TEST(Attachments, TearDownDropsThemButHoldersKeepTheirRecords) {
    const ElementPtr e = make("UserControl");
    const auto held = Element::attachment_or_default<ClockState>(e);
    Element::attachment_or_default<LoadedState>(e)->loaded = true;
    // disconnect_subtree drops both records on the element. A use_count of 1 shows that only held
    // still refers to the clock record, whose value is intact.
    Element::disconnect_subtree(e);
    EXPECT_FALSE(Element::attachment<ClockState>(e));
    EXPECT_FALSE(Element::attachment<LoadedState>(e));
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(held->ticks, 3);
}

}  // namespace
