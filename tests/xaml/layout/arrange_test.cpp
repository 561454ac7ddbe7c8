/*
 * Tests for layout::arrange. Each test builds elements with the LayoutTest helpers, measures them,
 * arranges them into a slot, and checks four things: the bounds, the render size, the clip, and
 * the slot each element keeps. Together they cover alignment, margins, maxima, layout rounding,
 * the skipping of repeated arranges, the order of size-change notices, redoing a stale measure
 * first, rules per element type, and a change made from a listener during layout.
 */
#include "xaml/layout/arrange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_support.h"
#include "xaml/layout/measure.h"
#include "xaml/types/graphics.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using layout::arrange;
using layout::measure;

class Arrange : public LayoutTest {};

// The numbers index the alignment enums as these tests use them: 0 stretches, 1 is left or top, 2
// centres, 3 is right. The vertical alignment defaults to stretch.
void align(const ElementPtr& e, std::uint8_t horizontal, std::uint8_t vertical = 0) {
    set(e, "FrameworkElement", "HorizontalAlignment", enum_value(EnumType::HorizontalAlignment, horizontal));
    set(e, "FrameworkElement", "VerticalAlignment", enum_value(EnumType::VerticalAlignment, vertical));
}

// The order in which size-changed listeners and SizeChanged handlers ran.
std::shared_ptr<std::vector<std::string>> record_size_changes(const ElementPtr& e) {
    // The log is shared so that the listener and the handler can still append to it after this
    // function returns, and the caller reads the same vector.
    auto seen = std::make_shared<std::vector<std::string>>();
    layout::add_size_changed_listener(e, [seen] { seen->push_back("listener"); });
    Element::add_handler(e, "SizeChanged", [seen](const ElementPtr&, EventArgs&) { seen->push_back("event"); });
    return seen;
}

// The element is 50 wide and the slot starts at x 10 with width 200. Centred, it sits at 10 + (200
// - 50) / 2 = 85; on the right, at 10 + 200 - 50 = 160. In a 30-wide slot a centred element sits
// at (30 - 50) / 2 = -10, and its clip starts at 10 so that only the slot's part shows.
TEST_F(Arrange, AlignmentPlacesTheElementInItsSlot) {
    struct Case {
        std::uint8_t horizontal;
        Rect slot, bounds;
        std::optional<Rect> clip;
        const char* what;
    } cases[] = {
        {1, {10, 5, 200, 40}, {10, 5, 50, 40}, std::nullopt, "left, stretched down"},
        {2, {10, 5, 200, 40}, {85, 5, 50, 40}, std::nullopt, "centred"},
        {3, {10, 5, 200, 40}, {160, 5, 50, 40}, std::nullopt, "right"},
        {0, {10, 5, 200, 40}, {10, 5, 200, 40}, std::nullopt, "stretched"},
        {0, {0, 0, 30, 40}, {0, 0, 50, 40}, Rect{0, 0, 30, 40}, "too wide to stretch: left and clipped"},
        {2, {0, 0, 30, 40}, {-10, 0, 50, 40}, Rect{10, 0, 30, 40}, "centred in a slot too small"},
    };
    use_fake_text({50, 20});
    for (const Case& c : cases) {
        const ElementPtr border = make("TextBlock");  // its content wants 50 x 20 in any space
        align(border, c.horizontal);
        measure(border, c.slot.width, c.slot.height);
        arrange(border, c.slot);
        EXPECT_EQ(bounds(border), c.bounds) << c.what;
        EXPECT_EQ(Element::layout(border)->render_size, (Size{c.bounds.width, c.bounds.height})) << c.what;
        EXPECT_EQ(clip(border), c.clip) << c.what;
        EXPECT_EQ(slot(border), c.slot) << c.what;
        EXPECT_TRUE(Element::layout(border)->arrange_valid) << c.what;
    }
}

// With stretch alignment and a MaxWidth of 40, the element is placed as if 40 wide, at (100 - 40)
// / 2 = 30. Its render width stays the content's 50, and the clip cuts it back to 40.
TEST_F(Arrange, AMaximumNeverCutsTheRenderSizeButClipsIt) {
    use_fake_text({50, 20});
    const ElementPtr border = make("TextBlock");
    set(border, "FrameworkElement", "MaxWidth", Value::number(40));
    measure(border, 100, 40);
    EXPECT_EQ(desired(border), (Size{40, 20}));
    arrange(border, Rect{0, 0, 100, 40});
    EXPECT_EQ(bounds(border), (Rect{30, 0, 50, 40}));
    EXPECT_EQ(clip(border), (Rect{0, 0, 40, 40}));
}

// The margin is 5, 6, 7, 8. The bounds become 100 + 5, 100 + 6, 100 - 5 - 7 = 88 and 100 - 6 - 8 =
// 86. In an 11-wide slot the margins take 12, so the clip's width falls to 0 rather than going
// negative.
TEST_F(Arrange, TheMarginComesOffTheSlotAndAMarginWiderThanTheSlotClips) {
    const ElementPtr border = box(10, 10);
    set(border, "FrameworkElement", "Margin", Value::thickness({5, 6, 7, 8}));
    measure(border, 100, 100);
    arrange(border, Rect{100, 100, 100, 100});
    EXPECT_EQ(bounds(border), (Rect{105, 106, 88, 86}));
    EXPECT_FALSE(clip(border));
    arrange(border, Rect{0, 0, 11, 100});
    EXPECT_EQ(clip(border), (Rect{0, 0, 0, 86}));
}

TEST_F(Arrange, AnElementItsSlotHoldsButForTheRoundingOfTheSlotIsNotClipped) {
    // The panel gives each child its desired size, margin included; with
    // the margin rounded to device pixels, the slot less the margin can come
    // out a rounding error short of the element.
    int checked = 0;
    // Five scales times four margins give the 20 layouts counted at the end, so a loop that
    // silently ran fewer times would fail.
    for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.25}) {
        for (const double margin : {5.0, 5.3, 0.7, 3.1}) {
            const ElementPtr root = make("StackPanel");
            set(root, "StackPanel", "Orientation", enum_value(EnumType::Orientation, 0));
            set(root, "FrameworkElement", "UseLayoutRounding", Value::boolean(true));
            set_scale(root, scale);
            const ElementPtr child = sized(60, 22);
            set(child, "FrameworkElement", "Margin", Value::thickness({margin, margin, margin, margin}));
            align(child, 0, 1);
            Element::add_child(root, child);
            layout::update_layout(root, 400, 40);
            EXPECT_FALSE(clip(child)) << "scale " << scale << ", margin " << margin;
            EXPECT_EQ(Element::layout(child)->render_size, (Size{60, 22}));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 20);
}

// The first arrange counts two, for the border and its child. The identical second arrange is
// skipped, and a move at the same size arranges only the border. Only the change of height to 41
// notifies again, with the listener running before the SizeChanged event.
TEST_F(Arrange, TheSameSlotArrangesOnceAndOnlyASizeChangeIsTold) {
    const ElementPtr border = box(50, 20);
    const auto seen = record_size_changes(border);
    measure(border, 100, 40);
    arrange(border, Rect{0, 0, 100, 40});
    EXPECT_EQ(*seen, (std::vector<std::string>{"listener", "event"}));
    arrange(border, Rect{0, 0, 100, 40});
    EXPECT_EQ(layout::counters().arranges, 2u);  // the border and its child
    arrange(border, Rect{7, 9, 100, 40});  // moved, same size: the child keeps its slot
    EXPECT_EQ(layout::counters().arranges, 3u);
    EXPECT_EQ(bounds(border), (Rect{7, 9, 100, 40}));
    EXPECT_EQ(seen->size(), 2u);
    arrange(border, Rect{7, 9, 100, 41});
    EXPECT_EQ(*seen, (std::vector<std::string>{"listener", "event", "listener", "event"}));

    // Collapsing makes the render size 0 x 0: told once.
    set(border, "UIElement", "Visibility", enum_value(EnumType::Visibility, 2));
    arrange(border, Rect{7, 9, 100, 41});
    EXPECT_EQ(bounds(border), (Rect{7, 9, 0, 0}));
    EXPECT_EQ(seen->size(), 6u);
    Element::invalidate_arrange(border);
    arrange(border, Rect{7, 9, 100, 41});
    EXPECT_EQ(seen->size(), 6u);
}

TEST_F(Arrange, ARemovedListenerIsNotCalledAndRemovingTwiceOrLateDoesNothing) {
    const ElementPtr border = box(50, 20);
    int kept = 0, dropped = 0;
    layout::add_size_changed_listener(border, [&] { ++kept; });
    // The returned Action removes only this listener. A second call finds nothing to remove.
    const Action remove = layout::add_size_changed_listener(border, [&] { ++dropped; });
    remove();
    remove();
    measure(border, 100, 40);
    arrange(border, Rect{0, 0, 100, 40});
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);

    Action late;
    {
        const ElementPtr gone = make("Border");
        late = layout::add_size_changed_listener(gone, [] {});
    }
    late();  // the element is gone: nothing to do
}

// The two measures counted are the border's and its child's. Neither was measured before, so both
// are measured with the slot's 80 x 80.
TEST_F(Arrange, AnInvalidMeasureIsRedoneFirst) {
    const ElementPtr border = box(50, 20);
    align(border, 1, 1);
    arrange(border, Rect{0, 0, 80, 80});  // never measured: measured with the slot's size
    EXPECT_EQ(layout::counters().measures, 2u);
    EXPECT_EQ(Element::layout(border)->last_available, (Size{80, 80}));
    EXPECT_EQ(bounds(border), (Rect{0, 0, 50, 20}));
    measure(border, 60, 60);
    // Resizing the child leaves the border's measure stale. The next arrange must re-measure with
    // the stored 60 x 60, not with the 80 x 80 slot, which is why the bounds come out 30 x 30.
    set_size(Element::children(border)[0], 30, 30);
    arrange(border, Rect{0, 0, 80, 80});  // measured again with the last available size
    EXPECT_EQ(Element::layout(border)->last_available, (Size{60, 60}));
    EXPECT_EQ(bounds(border), (Rect{0, 0, 30, 30}));
}

TEST_F(Arrange, LayoutRoundingSnapsThePositionOnly) {
    const ElementPtr root = make("Canvas");
    const ElementPtr border = box(20.5, 10);
    Element::add_child(root, border);
    set(border, "FrameworkElement", "UseLayoutRounding", Value::boolean(true));
    set_scale(root, 1.5);
    align(border, 1, 1);
    measure(border, 100, 100);
    arrange(border, Rect{10.2, 0.9, 100, 100});
    EXPECT_EQ(bounds(border).x, 10.0);  // rint(15.3) / 1.5
    // At scale 1.5, 0.9 becomes 1.35, which rounds to 1 device pixel, so y is 1 / 1.5.
    EXPECT_EQ(bounds(border).y, 1 / 1.5);
    EXPECT_EQ(bounds(border).width, 31 / 1.5);  // rounded by measure, not here

    set(border, "FrameworkElement", "UseLayoutRounding", Value::boolean(false));
    measure(border, 100, 100);
    arrange(border, Rect{10.2, 0.9, 100, 100});
    EXPECT_EQ(bounds(border), (Rect{10.2, 0.9, 20.5, 10}));
}

// The hooks stand in for image sizing and viewbox measuring, so each element type's arrange rule
// can be checked on its own.
TEST_F(Arrange, ContentRulesByType) {
    layout::Hooks h;
    h.image_natural_size = [](const ElementPtr&) { return Size{32, 16}; };
    h.measure_viewbox = [](const ElementPtr& viewbox, double width, double height) {
        const Size d = measure(Element::children(viewbox)[0], inf, inf);
        const auto f = layout::stretch_factors(width, height, d.width, d.height, layout::Stretch::Uniform);
        return Size{d.width * f.x, d.height * f.y};
    };
    layout::set_hooks(h);

    const ElementPtr image = make("Image");
    measure(image, 64, 64);
    arrange(image, Rect{0, 0, 64, 64});
    // The image's natural 32 x 16, scaled into 64 x 64, comes out 64 x 32, centred at y = (64 -
    // 32) / 2 = 16.
    EXPECT_EQ(bounds(image), (Rect{0, 16, 64, 32}));

    const ElementPtr child = sized(200, 100);
    const ElementPtr viewbox = with_children("Viewbox", {child});
    measure(viewbox, 100, 100);
    arrange(viewbox, Rect{0, 0, 100, 100});
    // The child keeps its natural 200 x 100 slot. The uniform factor of 0.5 is recorded in
    // ViewboxState instead, and it gives the viewbox 100 x 50 at y 25.
    EXPECT_EQ(slot(child), (Rect{0, 0, 200, 100}));
    EXPECT_EQ(bounds(viewbox), (Rect{0, 25, 100, 50}));
    const auto state = Element::attachment<ViewboxState>(viewbox);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->scale_x, 0.5);
    EXPECT_EQ(state->scale_y, 0.5);

    const ElementPtr popup = with_children("Popup", {sized(10, 10)});
    measure(popup, 100, 100);
    arrange(popup, Rect{0, 0, 100, 100});
    // A popup takes no room in its parent and leaves its child unarranged.
    EXPECT_EQ(Element::layout(popup)->render_size, (Size{}));
    EXPECT_FALSE(Element::layout(Element::children(popup)[0])->arrange_valid);

    const ElementPtr inner = sized(10, 10);
    const ElementPtr border = with_children("Border", {inner});
    set(border, "Border", "BorderThickness", Value::thickness({1, 2, 3, 4}));
    set(border, "Border", "Padding", Value::thickness({5, 5, 5, 5}));
    measure(border, 100, 100);
    arrange(border, Rect{0, 0, 100, 100});
    // Border and padding shrink the slot: x = 1 + 5, y = 2 + 5, width = 100 - 1 - 3 - 10 = 86,
    // height = 100 - 2 - 4 - 10 = 84.
    EXPECT_EQ(slot(inner), (Rect{6, 7, 86, 84}));

    // A TextBlock never measured takes the whole slot as its render size, and it does not arrange
    // its children.
    const ElementPtr text = with_children("TextBlock", {sized(10, 10)});
    arrange(text, Rect{0, 0, 50, 50});
    EXPECT_EQ(Element::layout(text)->render_size, (Size{50, 50}));
    EXPECT_FALSE(Element::layout(Element::children(text)[0])->arrange_valid);

    // A Run gets a zero size at its slot's origin.
    const ElementPtr run = make("Run");
    arrange(run, Rect{3, 4, 50, 50});
    EXPECT_EQ(bounds(run), (Rect{3, 4, 0, 0}));
}

// Each slot is as wide as the child's inner size: 54 rather than the desired 50 that the negative
// margin leaves. Every slot is as tall as the tallest inner height, 24, and the slots follow each
// other from left to right.
TEST_F(Arrange, ATabPanelPlacesItsChildrenAtTheirInnerSizeInOneRow) {
    const ElementPtr wide = sized(60, 20);
    const ElementPtr overlapping = sized(54, 24);
    set(overlapping, "FrameworkElement", "Margin", Value::thickness({-2, -2, -2, -2}));
    const ElementPtr panel = with_children("TabPanel", {wide, overlapping});
    measure(panel, 100, 30);
    arrange(panel, Rect{0, 0, 100, 30});
    EXPECT_EQ(slot(wide), (Rect{0, 0, 60, 24}));
    EXPECT_EQ(slot(overlapping), (Rect{60, 0, 54, 24}));
    EXPECT_EQ(bounds(overlapping), (Rect{60, 0, 54, 24}));  // centred in its slot widened by the margin
}

// The 30 x 10 text is arranged unscaled, and the transform doubles it to 60 x 20 in the bounds.
TEST_F(Arrange, ALayoutTransformArrangesTheContentUnscaled) {
    use_fake_text({30, 10});
    const ElementPtr text = make("TextBlock");
    align(text, 1, 1);
    set(text, "FrameworkElement", "LayoutTransform",
        Value::transform(std::make_shared<const Transform>(Transform{ScaleTransform{2, 2, 0, 0}})));
    measure(text, 100, 50);
    arrange(text, Rect{0, 0, 100, 50});
    EXPECT_EQ(bounds(text), (Rect{0, 0, 60, 20}));
}

// The listener changes the first child after that child was already arranged in the same pass.
// update_layout must arrange it again, giving left alignment at 30 wide, and it must leave both
// the child and the root valid.
TEST_F(Arrange, AChangeMadeWhileArrangingToAnElementArrangedBeforeIsNotLost) {
    const ElementPtr first = box(30, 10);
    const ElementPtr second = box(40, 10);
    const ElementPtr root = with_children("StackPanel", {first, second});
    // When the second child first gets its size, the first one is moved to the left.
    layout::add_size_changed_listener(second, [first] { align(first, 1); });
    layout::update_layout(root, 100, 100);
    EXPECT_EQ(bounds(first), (Rect{0, 0, 30, 10}));
    EXPECT_TRUE(Element::layout(first)->arrange_valid);
    EXPECT_TRUE(Element::layout(root)->arrange_valid);
}

}  // namespace
