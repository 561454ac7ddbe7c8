/*
 * Checks the ScrollViewer rules: the computed bar visibilities that follow from the settings and
 * the content size, the ScrollState on the ScrollContentPresenter with its viewport, extent and
 * offset, the numbers published back on the ScrollViewer, and the limit on a bar that keeps
 * flipping. The fixture installs grid and scroll rules over empty hooks. viewer() builds a real
 * template from markup, at the template layer, with the ScrollViewer as templated parent and
 * name-scope owner, so each bar's Visibility follows the computed properties through
 * TemplateBinding and a shown bar takes its 17 from the presenter's room.
 */
#include "xaml/layout/scroll_viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../styling/apply_support.h"
#include "layout_support.h"
#include "xaml/layout/grid.h"
#include "xaml/layout/measure.h"
#include "xaml/types/property_ids.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// The base SetUp runs first and clears the hooks, so the grid and scroll rules are installed over
// empty hooks; the grid rules are needed by the template's Grid.
class ScrollViewers : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        use_rules({&layout::install_grid_rules, &layout::install_scroll_rules});
    }
};

// Members of Visibility, and below them members of ScrollBarVisibility, as the tests use them.
constexpr std::uint8_t visible = 0, collapsed = 2;
constexpr std::uint8_t disabled = 0, automatic = 1, hidden_bar = 2, shown_bar = 3;

// The usual template: the presenter beside a vertical bar and above a
// horizontal one, each bar shown as the ScrollViewer computes.
constexpr const char* usual_template = R"(<Grid %ns%>
  <Grid.ColumnDefinitions><ColumnDefinition/><ColumnDefinition Width="Auto"/></Grid.ColumnDefinitions>
  <Grid.RowDefinitions><RowDefinition/><RowDefinition Height="Auto"/></Grid.RowDefinitions>
  <ScrollContentPresenter x:Name="Presenter"/>
  <ScrollBar x:Name="VerticalBar" Grid.Column="1" Width="17"
             Visibility="{TemplateBinding ComputedVerticalScrollBarVisibility}"/>
  <ScrollBar x:Name="HorizontalBar" Grid.Row="1" Height="17" Orientation="Horizontal"
             Visibility="{TemplateBinding ComputedHorizontalScrollBarVisibility}"/>
</Grid>)";

// The parts of one built viewer that the tests reach: the ScrollViewer, its named presenter and
// vertical bar, and the content placed in the presenter.
struct Viewer {
    ElementPtr sv, presenter, vertical_bar, content;
};

// A ScrollViewer with the usual template and content of that size.
Viewer viewer(std::uint8_t horizontal, std::uint8_t vertical, Size content) {
    // The template parts are looked up only after the template is built; the content is pinned by
    // Width and Height.
    Viewer v{make("ScrollViewer"), nullptr, nullptr, sized(content.width, content.height)};
    set(v.sv, "ScrollViewer", "HorizontalScrollBarVisibility", enum_value(EnumType::ScrollBarVisibility, horizontal));
    set(v.sv, "ScrollViewer", "VerticalScrollBarVisibility", enum_value(EnumType::ScrollBarVisibility, vertical));
    // The context makes the ScrollViewer the templated parent, so the TemplateBindings resolve
    // against it, and the name-scope owner, so lookup_name finds Presenter and VerticalBar.
    ApplyContext context;
    context.templated_parent = v.sv;
    context.name_scope_owner = v.sv;
    context.layer = layer::template_value;
    apply::build_element(parse_view(usual_template), v.sv, context);
    // The usual template must build without a single diagnostic.
    EXPECT_EQ(taken_diagnostics(), std::vector<std::string>{});
    v.presenter = Element::lookup_name(v.sv, "Presenter");
    v.vertical_bar = Element::lookup_name(v.sv, "VerticalBar");
    Element::add_child(v.presenter, v.content);
    return v;
}

// Reads ComputedVerticalScrollBarVisibility as a Visibility member, giving 0xFF when it is not
// one, a value that equals neither visible nor collapsed.
std::uint8_t computed_vertical(const ElementPtr& sv) {
    return Element::get_value(sv, PropertyIds::get().scroll_viewer_computed_vertical_scroll_bar_visibility)
        .enum_member(EnumType::Visibility)
        .value_or(0xFF);
}

// The scroll state is attached to the presenter, not to the ScrollViewer.
std::shared_ptr<layout::ScrollState> state_of(const Viewer& v) {
    return Element::attachment<layout::ScrollState>(v.presenter);
}

double number(const ElementPtr& e, std::string_view property) {
    return Element::get_f64(e, prop("ScrollViewer", property));
}

// Horizontal scrolling is disabled, so only the vertical bar can take room and the viewport height
// stays 200. Traced: at scale 1, 200.5 is half a pixel over and keeps the bar away, while 201.5 is
// 1.5 pixels over and shows it; at scale 2, 200.6 is 0.6 x 2 = 1.2 pixels over and shows it, while
// 200.4 gives 0.8 and does not. A shown bar leaves 100 - 17 = 83 of width.
TEST_F(ScrollViewers, AnAutoBarShowsWhenTheContentIsOverOneDevicePixelLarger) {
    struct Case {
        double scale, content_height;
        bool shown;
    } cases[] = {
        {1, 300, true}, {1, 200.5, false}, {1, 201.5, true}, {2, 200.6, true}, {2, 200.4, false},
    };
    for (const Case& c : cases) {
        const Viewer v = viewer(disabled, automatic, {50, c.content_height});
        set_scale(v.sv, c.scale);
        layout::update_layout(v.sv, 100, 200);
        const std::uint8_t expected = c.shown ? visible : collapsed;
        EXPECT_EQ(computed_vertical(v.sv), expected) << c.scale << " " << c.content_height;
        EXPECT_EQ(Element::get_value(v.vertical_bar, PropertyIds::get().ui_element_visibility)
                      .enum_member(EnumType::Visibility),
                  expected);
        EXPECT_EQ(state_of(v)->viewport, (Size{c.shown ? 83.0 : 100.0, 200})) << c.scale << " " << c.content_height;
        EXPECT_EQ(state_of(v)->extent, (Size{50, c.content_height}));
    }
}

// Each set_size writes Width and Height and so invalidates the content; update_layout at the same
// size then decides the bar again. With 300 of content in a 200 viewport, ScrollableHeight is 300
// - 200 = 100, and the presenter's slot narrows to 100 - 17 = 83.
TEST_F(ScrollViewers, AnAutoBarComesAndGoesWithTheContent) {
    const Viewer v = viewer(disabled, automatic, {50, 100});
    layout::update_layout(v.sv, 100, 200);
    EXPECT_EQ(computed_vertical(v.sv), collapsed);
    EXPECT_EQ(slot(v.presenter), (Rect{0, 0, 100, 200}));

    set_size(v.content, 50, 300);
    layout::update_layout(v.sv, 100, 200);
    EXPECT_EQ(computed_vertical(v.sv), visible);
    EXPECT_EQ(slot(v.presenter), (Rect{0, 0, 83, 200}));
    EXPECT_EQ(number(v.sv, "ScrollableHeight"), 100);
    EXPECT_EQ(number(v.sv, "ViewportWidth"), 83);

    set_size(v.content, 50, 150);
    layout::update_layout(v.sv, 100, 200);
    EXPECT_EQ(computed_vertical(v.sv), collapsed);
    EXPECT_EQ(number(v.sv, "ScrollableHeight"), 0);
}

// Disabled and Hidden collapse the computed visibility and Visible shows it, while the 10 x 10
// content fits either way; both bars get the same setting.
TEST_F(ScrollViewers, OtherSettingsFixTheComputedVisibility) {
    struct Case {
        std::uint8_t setting, computed;
    } cases[] = {{disabled, collapsed}, {hidden_bar, collapsed}, {shown_bar, visible}};
    for (const Case& c : cases) {
        const Viewer v = viewer(c.setting, c.setting, {10, 10});
        layout::update_layout(v.sv, 100, 200);
        EXPECT_EQ(computed_vertical(v.sv), c.computed) << int(c.setting);
        EXPECT_EQ(Element::get_value(v.sv, PropertyIds::get().scroll_viewer_computed_horizontal_scroll_bar_visibility)
                      .enum_member(EnumType::Visibility),
                  c.computed);
    }
}

TEST_F(ScrollViewers, ContentThatFitsTakesTheAutoBarsAwayOnceForEachSizeAndExtent) {
    // The horizontal bar is always shown, which leaves 183 of the 200: the
    // content 195 high needs the vertical bar there, though it would fit
    // the ScrollViewer.
    const Viewer v = viewer(shown_bar, automatic, {95, 195});
    int changes = 0;
    Element::subscribe(v.sv, SubscriptionFilter::one(PropertyIds::get().scroll_viewer_computed_vertical_scroll_bar_visibility),
                       [&](const ElementPtr&, PropertyId) { ++changes; });
    layout::update_layout(v.sv, 100, 200);
    // Taken away, then brought back by the first pass.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(computed_vertical(v.sv), visible);
    // auto_reset records the ScrollViewer size, 100 x 200, and the extent, 95 x 195, at which the
    // Auto bar was taken away; toggle_count counts the one show since then.
    EXPECT_EQ(state_of(v)->auto_reset, (layout::ScrollState::AutoReset{100, 200, 95, 195}));
    EXPECT_EQ(state_of(v)->toggle_count, 1u);

    // Invalidating and laying out again at the same size and extent matches auto_reset, so the bar
    // is not taken away again and no change is reported.
    Element::invalidate_measure(v.sv);
    layout::update_layout(v.sv, 100, 200);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(state_of(v)->toggle_count, 1u);

    // Another size is another situation.
    layout::update_layout(v.sv, 100, 199);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(computed_vertical(v.sv), visible);
}

// The root of a template that makes the vertical bar flip at every pass:
// showing the bar gives the presenter 30 more height (200 instead of 170),
// and the content, 190 high, needs the bar only without them.
struct Flipper {
    // These are static so that the plain function pointer in the hook can reach the elements.
    static inline ElementPtr sv, presenter;
    static Size measure(const ElementPtr&, double, double) {
        // Measuring the presenter here, with a height that depends on the bar's current state,
        // makes each decision reverse the one before.
        layout::measure(presenter, 100, computed_vertical(sv) == visible ? 200 : 170);
        return {100, 200};
    }
};

TEST_F(ScrollViewers, AFlippingBarIsSwitchedAtMostFourTimesPerMeasureAndThenStays) {
    // The TextBlock acts as the template root: its text_desired_size hook is Flipper::measure. The
    // presenter gets the ScrollViewer as templated parent, as the template gives it in viewer().
    layout::Hooks h = layout::hooks();
    h.text_desired_size = &Flipper::measure;
    layout::set_hooks(h);
    const ElementPtr sv = make("ScrollViewer");
    set(sv, "ScrollViewer", "VerticalScrollBarVisibility", enum_value(EnumType::ScrollBarVisibility, automatic));
    const ElementPtr root = make("TextBlock");
    const ElementPtr presenter = make("ScrollContentPresenter");
    Element::set_templated_parent(presenter, sv);
    Element::add_child(sv, root);
    Element::add_child(root, presenter);
    Element::add_child(presenter, sized(50, 190));
    Flipper::sv = sv;
    Flipper::presenter = presenter;

    int changes = 0;
    Element::subscribe(sv, SubscriptionFilter::one(PropertyIds::get().scroll_viewer_computed_vertical_scroll_bar_visibility),
                       [&](const ElementPtr&, PropertyId) { ++changes; });
    std::vector<int> per_measure;
    std::vector<std::uint8_t> after;
    // Each round invalidates the ScrollViewer so that the measure runs again, and it counts the
    // changes reported during that one measure.
    for (int i = 0; i < 4; ++i) {
        changes = 0;
        Element::invalidate_measure(sv);
        layout::measure(sv, 100, 200);
        per_measure.push_back(changes);
        after.push_back(computed_vertical(sv));
    }
    // Clears the statics so that the elements are not held past the test.
    Flipper::sv = Flipper::presenter = nullptr;
    // The first measure takes the bar away (the content fits 100 x 200),
    // then switches it four times; the third shows it for the ninth time at
    // this extent, after which it is not taken away again.
    EXPECT_EQ(per_measure, (std::vector<int>{5, 4, 1, 0}));
    EXPECT_EQ(after, (std::vector<std::uint8_t>{collapsed, collapsed, visible, visible}));
    // toggle_count on the presenter's state keeps counting across all four measures.
    EXPECT_EQ(Element::attachment<layout::ScrollState>(presenter)->toggle_count, 11u);
}

TEST_F(ScrollViewers, OffsetsAreClampedAndPublished) {
    // Horizontal scrolling is Hidden, so the 800-wide content scrolls with no bar, and vertical
    // scrolling is disabled. ScrollableWidth is the extent less the viewport, 800 - 400 = 400.
    const Viewer v = viewer(hidden_bar, disabled, {800, 100});
    layout::update_layout(v.sv, 400, 100);
    EXPECT_EQ(state_of(v)->extent, (Size{800, 100}));
    EXPECT_EQ(number(v.sv, "ViewportWidth"), 400);
    EXPECT_EQ(number(v.sv, "ExtentWidth"), 800);
    EXPECT_EQ(number(v.sv, "ScrollableWidth"), 400);
    // A number the property holds already is not written: the default 0
    // stays the default.
    EXPECT_EQ(number(v.sv, "ScrollableHeight"), 0);
    EXPECT_FALSE(Element::layer_value(v.sv, prop("ScrollViewer", "ScrollableHeight"), layer::local));

    std::vector<PropertyId> changed;
    Element::subscribe(v.sv, SubscriptionFilter::every(), [&](const ElementPtr&, PropertyId p) { changed.push_back(p); });
    // An offset set straight on the state needs only an arrange. The 500 asked for is clamped to
    // ScrollableWidth 400, the content is placed at -400, and the presenter clips to its 400 x 100
    // viewport.
    state_of(v)->offset = {500, 0};
    Element::invalidate_arrange(v.presenter);
    layout::update_layout(v.sv, 400, 100);
    EXPECT_EQ(state_of(v)->offset, (Point{400, 0}));
    EXPECT_EQ(state_of(v)->arranged_offset, (Point{400, 0}));
    EXPECT_EQ(slot(v.content), (Rect{-400, 0, 800, 100}));
    EXPECT_EQ(number(v.sv, "HorizontalOffset"), 400);
    // Only what changed was written.
    EXPECT_EQ(changed, (std::vector<PropertyId>{PropertyIds::get().scroll_viewer_horizontal_offset}));
    EXPECT_EQ(clip(v.presenter), (Rect{0, 0, 400, 100}));

    // Below 0 is 0; content that shrank scrolls back into range by itself.
    state_of(v)->offset = {-5, 0};
    Element::invalidate_arrange(v.presenter);
    layout::update_layout(v.sv, 400, 100);
    EXPECT_EQ(slot(v.content), (Rect{0, 0, 800, 100}));
    state_of(v)->offset = {300, 0};
    set_size(v.content, 500, 100);
    layout::update_layout(v.sv, 400, 100);
    EXPECT_EQ(state_of(v)->offset, (Point{100, 0}));
    EXPECT_EQ(slot(v.content), (Rect{-100, 0, 500, 100}));
    EXPECT_EQ(number(v.sv, "ScrollableWidth"), 100);
}

// With 300 of content in 200 the bar is shown. The content's slot is 83 wide, the viewport width,
// though the content wants 50. An offset of 96 moves it to y -96, and 1000 is clamped to 300 - 200
// = 100.
TEST_F(ScrollViewers, AVerticalOffsetMovesTheContentUp) {
    const Viewer v = viewer(disabled, automatic, {50, 300});
    layout::update_layout(v.sv, 100, 200);
    state_of(v)->offset = {0, 96};  // what a wheel notch of -240 asks for
    Element::invalidate_arrange(v.presenter);
    layout::update_layout(v.sv, 100, 200);
    EXPECT_EQ(slot(v.content), (Rect{0, -96, 83, 300}));
    EXPECT_EQ(number(v.sv, "VerticalOffset"), 96);
    state_of(v)->offset = {0, 1000};
    Element::invalidate_arrange(v.presenter);
    layout::update_layout(v.sv, 100, 200);
    EXPECT_EQ(number(v.sv, "VerticalOffset"), 100);
}

// The presenter is measured alone at 80 x 100. Wherever vertical scrolling is not disabled, the
// content is offered unlimited height and the extent is its full 500; Disabled offers 100, and the
// extent is the 100 the content gets. The viewport is the 80 x 100 offered, and the presenter
// wants 50 x 100 either way.
TEST_F(ScrollViewers, ThePresenterMeasuresWithoutLimitWhereItScrolls) {
    struct Case {
        std::uint8_t vertical;
        double offered_height;
    } cases[] = {{automatic, inf}, {shown_bar, inf}, {hidden_bar, inf}, {disabled, 100}};
    for (const Case& c : cases) {
        const Viewer v = viewer(disabled, c.vertical, {50, 500});
        EXPECT_EQ(layout::measure(v.presenter, 80, 100), (Size{50, 100})) << int(c.vertical);
        EXPECT_EQ(Element::layout(v.content)->last_available, (Size{80, c.offered_height})) << int(c.vertical);
        EXPECT_EQ(state_of(v)->extent, (Size{50, c.offered_height == inf ? 500.0 : 100.0}));
        EXPECT_EQ(state_of(v)->viewport, (Size{80, 100}));
    }
    // Outside a ScrollViewer the available size is offered as it is; an
    // unlimited side takes the extent as viewport.
    const ElementPtr lone = make("ScrollContentPresenter");
    Element::add_child(lone, sized(30, 500));
    EXPECT_EQ(layout::measure(lone, inf, 100), (Size{30, 100}));
    EXPECT_EQ(Element::attachment<layout::ScrollState>(lone)->viewport, (Size{30, 100}));
}

// scroll_bar_visibility takes the ScrollViewer's own value first, then its templated parent's,
// then the default, member 3. A value of another kind on the ScrollViewer gives
// not_a_scroll_bar_visibility instead of falling back to the parent's setting.
TEST_F(ScrollViewers, TheBarSettingsMayComeFromTheTemplatedParent) {
    const auto& ids = PropertyIds::get();
    const PropertyId vertical = ids.scroll_viewer_vertical_scroll_bar_visibility;
    const ElementPtr list = make("ListBox");
    const ElementPtr sv = make("ScrollViewer");
    Element::set_templated_parent(sv, list);
    EXPECT_EQ(layout::scroll_bar_visibility(sv, vertical), shown_bar);  // the default
    set(list, "ScrollViewer", "VerticalScrollBarVisibility", enum_value(EnumType::ScrollBarVisibility, disabled));
    EXPECT_EQ(layout::scroll_bar_visibility(sv, vertical), disabled);
    set(sv, "ScrollViewer", "VerticalScrollBarVisibility", enum_value(EnumType::ScrollBarVisibility, automatic));
    EXPECT_EQ(layout::scroll_bar_visibility(sv, vertical), automatic);
    set(sv, "ScrollViewer", "VerticalScrollBarVisibility", Value::string("Auto"));
    EXPECT_EQ(layout::scroll_bar_visibility(sv, vertical), layout::not_a_scroll_bar_visibility);
}

// With no template there is nothing to measure: the size is empty, and nothing is written to
// ComputedVerticalScrollBarVisibility at the local layer.
TEST_F(ScrollViewers, AScrollViewerWithoutTemplateWantsNothingAndDecidesNothing) {
    const ElementPtr sv = make("ScrollViewer");
    set(sv, "ScrollViewer", "VerticalScrollBarVisibility", enum_value(EnumType::ScrollBarVisibility, disabled));
    EXPECT_EQ(layout::measure(sv, 100, 100), (Size{}));
    EXPECT_FALSE(Element::layer_value(sv, PropertyIds::get().scroll_viewer_computed_vertical_scroll_bar_visibility,
                                      layer::local));
}

}  // namespace
