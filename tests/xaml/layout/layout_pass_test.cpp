/*
 * Tests how update_layout runs a pass over a tree and what it tells the root's host. Between
 * passes, the first change calls the layout_request_callback on the root's RootHostInfo and sets
 * layout_requested; later changes make no further call until a pass clears the flag. A layout that
 * keeps changing stops after layout::max_rounds rounds, and its end-of-pass handlers still run
 * once. Handlers get ids that are never reused, and a handler added or removed while the handlers
 * are being called only takes effect in the next pass. dpi_scale reads the scale from the visual
 * root, else from the logical root.
 */
#include "xaml/layout/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "layout_support.h"
#include "xaml/layout/arrange.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class LayoutPass : public LayoutTest {};

// Counts the requests that reach the root's host.
std::shared_ptr<int> count_requests(const ElementPtr& root) {
    auto count = std::make_shared<int>(0);
    Element::attachment_or_default<RootHostInfo>(root)->layout_request_callback.set(
        std::make_shared<const Action>([count] { ++*count; }));
    return count;
}

// An element counts as settled only when both its measure and its arrange are valid.
bool settled(const ElementPtr& e) {
    const auto state = Element::layout(e);
    return state->measure_valid && state->arrange_valid;
}

TEST_F(LayoutPass, ATreeThatWasNeverShownIsLaidOutAndAsksNobody) {
    const ElementPtr child = sized(40, 10);
    const ElementPtr root = with_children("StackPanel", {child});
    layout::update_layout(root, 200, 100);
    EXPECT_TRUE(settled(root));
    EXPECT_TRUE(settled(child));
    // The vertical panel is 200 wide and the child has a fixed Width of 40, so it sits centred at
    // x (200 - 40) / 2 = 80.
    EXPECT_EQ(bounds(child), (Rect{80, 0, 40, 10}));
    set_size(child, 50, 10);  // requests go nowhere
    // With no host record, the request has nowhere to go, and no record is created for it.
    EXPECT_FALSE(Element::attachment<RootHostInfo>(root));
    // The change after the pass adds no work because nothing lays the tree out again: one measure
    // and one arrange each for the root and its child.
    EXPECT_EQ(layout::counters().measures, 2u);
    EXPECT_EQ(layout::counters().arranges, 2u);
}

TEST_F(LayoutPass, RequestsBetweenPassesReachTheHostOnce) {
    const ElementPtr child = sized(40, 10);
    const ElementPtr root = with_children("StackPanel", {child});
    const auto requests = count_requests(root);
    layout::update_layout(root, 200, 100);
    // A pass by itself raises no request.
    ASSERT_EQ(*requests, 0);
    set_size(child, 41, 10);
    set_size(child, 42, 10);
    set(child, "FrameworkElement", "HorizontalAlignment", enum_value(EnumType::HorizontalAlignment, 1));
    // Three changes before the next pass reach the host only once, because the first one sets
    // layout_requested.
    EXPECT_EQ(*requests, 1);
    EXPECT_TRUE(Element::attachment<RootHostInfo>(root)->layout_requested);
    layout::update_layout(root, 200, 100);
    EXPECT_FALSE(Element::attachment<RootHostInfo>(root)->layout_requested);
    EXPECT_EQ(bounds(child), (Rect{0, 0, 42, 10}));
    set_size(child, 43, 10);
    // The pass cleared the flag, so the next change asks again and the count becomes 2.
    EXPECT_EQ(*requests, 2);

    // A handler that changes the layout asks for a pass of its own: the flag
    // is clear by the time it runs.
    layout::update_layout(root, 200, 100);
    layout::add_layout_updated_handler(root, [child] { set_size(child, 44, 10); });
    layout::update_layout(root, 200, 100);
    EXPECT_EQ(*requests, 3);
}

// The size listener flips the child between widths 10 and 20 after each arrange, so every round
// invalidates the layout again. The pass therefore ends after max_rounds rounds, with two measures
// and two arranges per round, the root still unsettled, and the handler called once.
TEST_F(LayoutPass, ARootThatNeverSettlesStopsAfterEightRoundsAndStillCallsTheHandlers) {
    const ElementPtr child = sized(10, 10);
    const ElementPtr root = with_children("StackPanel", {child});
    // Every arrange changes the child's size, and every size change changes its Width.
    layout::add_size_changed_listener(child, [child] {
        const double width = Element::layout(child)->render_size.width;
        set_size(child, width == 10 ? 20 : 10, 10);
    });
    int ended = 0;
    layout::add_layout_updated_handler(root, [&] { ++ended; });
    layout::update_layout(root, 100, 100);
    // The root and its child are each measured and arranged once per round.
    EXPECT_EQ(layout::counters().measures, 2u * layout::max_rounds);
    EXPECT_EQ(layout::counters().arranges, 2u * layout::max_rounds);
    EXPECT_FALSE(settled(root));
    EXPECT_EQ(ended, 1);
}

TEST_F(LayoutPass, EndOfPassHandlersHaveIdsAndChangesDuringThePassWaitForTheNext) {
    const ElementPtr root = make("Border");
    std::vector<int> calls;
    const std::uint64_t first = layout::add_layout_updated_handler(root, [&] { calls.push_back(1); });
    std::uint64_t added = 0;
    const std::uint64_t second = layout::add_layout_updated_handler(root, [&] {
        calls.push_back(2);
        // This handler is added while handlers are being called: it gets id 3 but does not run
        // until the next pass.
        if (!added) added = layout::add_layout_updated_handler(root, [&] { calls.push_back(3); });
    });
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    layout::update_layout(root, 10, 10);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(added, 3u);

    // Removing an id that is already gone, or one that was never given out, must be harmless.
    layout::remove_layout_updated_handler(root, first);
    layout::remove_layout_updated_handler(root, first);
    layout::remove_layout_updated_handler(root, 99);
    calls.clear();
    layout::update_layout(root, 10, 10);
    EXPECT_EQ(calls, (std::vector<int>{2, 3}));
    // Id 1 was removed, yet the next id is 4.
    EXPECT_EQ(layout::add_layout_updated_handler(root, [] {}), 4u);  // ids are never reused

    // A handler removed by an earlier one during the calls still runs in this pass.
    const ElementPtr other = make("Border");
    std::uint64_t later = 0;
    layout::add_layout_updated_handler(other, [&, other] {
        calls.push_back(10);
        layout::remove_layout_updated_handler(other, later);
    });
    later = layout::add_layout_updated_handler(other, [&] { calls.push_back(20); });
    calls.clear();
    layout::update_layout(other, 10, 10);
    // Handler 10 removes handler 20 during the calls, but 20 still runs in this pass and only
    // drops out in the next one.
    EXPECT_EQ(calls, (std::vector<int>{10, 20}));
    calls.clear();
    layout::update_layout(other, 10, 10);
    EXPECT_EQ(calls, (std::vector<int>{10}));
}

TEST_F(LayoutPass, TheScaleComesFromTheVisualRootElseTheLogicalRoot) {
    const ElementPtr owner = make("Border");
    const ElementPtr content = make("StackPanel");
    const ElementPtr inner = make("Border");
    Element::add_child(content, inner);
    // With no host record anywhere on the path to the root, the scale is 1.0.
    EXPECT_EQ(layout::dpi_scale(inner), 1.0);
    ASSERT_TRUE(Element::set_logical_parent(content, owner));
    set_scale(owner, 1.5);
    EXPECT_EQ(layout::dpi_scale(inner), 1.5);
    // A record without a usable scale on the visual root is passed over.
    Element::attachment_or_default<RootHostInfo>(content)->scale = std::nan("");
    EXPECT_EQ(layout::dpi_scale(inner), 1.5);
    Element::attachment<RootHostInfo>(content)->scale = 0;
    EXPECT_EQ(layout::dpi_scale(inner), 1.5);
    Element::attachment<RootHostInfo>(content)->scale = 2;
    EXPECT_EQ(layout::dpi_scale(inner), 2.0);
}

}  // namespace
