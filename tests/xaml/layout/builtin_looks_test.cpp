// The engine's built-in looks laid out and drawn to pixels at the scales a
// screen has: what layout clips must still be drawn where it lies (the
// whole header of a checked menu item, every item of menus side by side,
// the arrow of a combo box with a margin), wherever they lie; a scroll bar
// shorter than its two arrow buttons still draws both arrows.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "../engine_support.h"
#include "../styling/apply_support.h"
#include "../text/draw_support.h"
#include "xaml/engine.h"
#include "xaml/styling/resources.h"
#include "xaml/window/hooks.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class BuiltinLooks : public TextDrawTest {
protected:
    void SetUp() override {
        TextDrawTest::SetUp();
        saved_engine_.emplace();
        saved_host_ = host::hooks();
        engine::install();
        apply::take_diagnostics();
    }
    void TearDown() override {
        resources::set_theme_resources(nullptr);
        apply::take_diagnostics();
        host::set_hooks(saved_host_);
        saved_engine_.reset();
        TextDrawTest::TearDown();
    }

private:
    std::optional<SavedEngineHooks> saved_engine_;
    host::Hooks saved_host_;
};

// An element's rectangle in device pixels of its root's picture.
struct PixelBox {
    double left = 0, top = 0, right = 0, bottom = 0;
};
PixelBox pixel_box(const ElementPtr& e, double scale) {
    const Matrix m = Element::transform_to_root(e);
    const Size size = Element::layout(e)->render_size;
    const Point a = m.apply({0, 0}), b = m.apply({size.width, size.height});
    return {a.x * scale, a.y * scale, b.x * scale, b.y * scale};
}

// The text element a content presenter shows.
ElementPtr shown_text(const ElementPtr& presenter) {
    return Element::find_descendant(presenter, [](const ElementPtr& e) {
        return e->type_id() == types::required_type("TextBlock") || e->type_id() == types::required_type("AccessText");
    });
}

bool dark_ink(const Bgra& p) { return p.a > 200 && p.r < 90 && p.g < 90 && p.b < 90; }
// The combo box's arrow: grey, darker than the button's face.
bool arrow_grey(const Bgra& p) {
    return p.a > 200 && p.r < 160 && std::abs(int(p.r) - int(p.g)) < 16 && std::abs(int(p.g) - int(p.b)) < 16;
}

// The rightmost column of the box (rows and columns inside it) with a pixel
// that passes; none when no pixel does.
std::optional<std::uint32_t> last_ink(const render::RenderedPixels& pixels, const PixelBox& box,
                                      bool (*test)(const Bgra&)) {
    std::optional<std::uint32_t> last;
    const auto x0 = static_cast<std::uint32_t>(std::max(box.left, 0.0));
    const auto y0 = static_cast<std::uint32_t>(std::max(box.top, 0.0));
    for (std::uint32_t y = y0; y < pixels.height && y < box.bottom; ++y)
        for (std::uint32_t x = x0; x < pixels.width && x < box.right; ++x)
            if (test(pixel(pixels, x, y)) && (!last || x > *last)) last = x;
    return last;
}

TEST_F(BuiltinLooks, MenusSideBySideAndAComboBoxWithAMarginAreDrawnWholeAtEveryScale) {
    const NodePtr node = parse_view(R"(<StackPanel %ns% Orientation="Horizontal" UseLayoutRounding="True"
    Background="White" TextElement.FontFamily="Tahoma">
  <Border Width="150"/>
  <ContextMenu VerticalAlignment="Top">
    <MenuItem x:Name="checked" Header="Checked" IsCheckable="True" IsChecked="True"/>
    <MenuItem Header="Plain"/>
  </ContextMenu>
  <ContextMenu VerticalAlignment="Top">
    <MenuItem x:Name="second" Header="Second menu item"/>
    <MenuItem Header="Plain"/>
  </ContextMenu>
  <ComboBox x:Name="combo" Margin="5" Width="60" Height="22" VerticalAlignment="Top"/>
</StackPanel>)");
    ASSERT_TRUE(node);
    const ElementPtr root = Element::create(node->type);
    Element::apply_markup(root, node, nullptr);
    EXPECT_EQ(taken_diagnostics(), std::vector<std::string>{});
    const ElementPtr header = shown_text(Element::lookup_name(Element::lookup_name(root, "checked"), "menuHeaderContainer"));
    const ElementPtr second = shown_text(Element::lookup_name(Element::lookup_name(root, "second"), "menuHeaderContainer"));
    const ElementPtr toggle = Element::lookup_name(Element::lookup_name(root, "combo"), "toggleButton");
    ASSERT_TRUE(header && second && toggle);
    const ElementPtr arrow = Element::lookup_name(toggle, "Arrow");
    ASSERT_TRUE(arrow);

    for (const double scale : {1.0, 1.25, 1.5, 1.75}) {
        SCOPED_TRACE(scale);
        const render::RenderedPixels pixels = draw(root, 570, 80, scale);
        ASSERT_GT(pixels.width, 0u);
        // The texts are drawn to their last letter (which ends within a few
        // pixels of the text's width).
        for (const ElementPtr& text : {header, second}) {
            const PixelBox box = pixel_box(text, scale);
            const auto last = last_ink(pixels, box, &dark_ink);
            ASSERT_TRUE(last) << "no text drawn";
            EXPECT_GE(*last + 4 * scale, box.right) << Element::get_value(text, prop("TextBlock", "Text")).to_text();
        }
        // The arrow is drawn.
        EXPECT_TRUE(last_ink(pixels, pixel_box(arrow, scale), &arrow_grey)) << "no arrow";
    }
}

// The box around the pixels of the box (in device pixels) that differ
// clearly from the colour at its top left corner (its face): right and
// bottom past the last; empty when none does.
PixelBox ink_box(const render::RenderedPixels& pixels, const PixelBox& box) {
    const auto left = static_cast<std::uint32_t>(std::max(0.0, std::ceil(box.left)));
    const auto top = static_cast<std::uint32_t>(std::max(0.0, std::ceil(box.top)));
    const auto right = static_cast<std::uint32_t>(std::min<double>(pixels.width, std::floor(box.right)));
    const auto bottom = static_cast<std::uint32_t>(std::min<double>(pixels.height, std::floor(box.bottom)));
    if (left + 1 >= right || top + 1 >= bottom) return {};
    const Bgra face = pixel(pixels, left + 1, top + 1);
    PixelBox ink{double(right), double(bottom), double(left), double(top)};
    for (std::uint32_t y = top; y < bottom; ++y)
        for (std::uint32_t x = left; x < right; ++x) {
            const Bgra p = pixel(pixels, x, y);
            if (std::abs(p.r - face.r) + std::abs(p.g - face.g) + std::abs(p.b - face.b) <= 60) continue;
            ink = {std::min(ink.left, double(x)), std::min(ink.top, double(y)), std::max(ink.right, x + 1.0),
                   std::max(ink.bottom, y + 1.0)};
        }
    return ink.right > ink.left ? ink : PixelBox{};
}

// A scroll bar shorter than its two arrow buttons gives each button half of
// its length, as Windows does, and the arrow glyph shrinks to what the
// button leaves: it stays in the middle of its button, a few pixels at
// least, however short the bar, on either orientation and at every scale.
// A bar long enough for its buttons keeps the glyphs of full size where
// they always were: 7 x 5.5 units, 5 from the button's left and 6.25
// below its top (the arrows up and down); 5 x 7 units, 6 from its left and
// 5 below its top (left and right).
TEST_F(BuiltinLooks, AScrollBarShorterThanItsTwoArrowButtonsStillDrawsBothArrowsInTheirMiddle) {
    struct Case {
        bool vertical;
        double length;
    };
    for (const Case& c : {Case{true, 200}, Case{true, 34}, Case{true, 22}, Case{true, 18}, Case{false, 200},
                          Case{false, 22}, Case{false, 18}}) {
        const std::string size = c.vertical ? fmt::format(R"(Height="{}")", c.length)
                                            : fmt::format(R"(Orientation="Horizontal" Width="{}")", c.length);
        SCOPED_TRACE(size);
        const NodePtr node = parse_view(fmt::format(R"(<Canvas %ns% Background="White">
  <ScrollBar x:Name="bar" Minimum="0" Maximum="100" ViewportSize="10" {}/>
</Canvas>)",
                                                    size));
        ASSERT_TRUE(node);
        const ElementPtr root = Element::create(node->type);
        Element::apply_markup(root, node, nullptr);
        EXPECT_EQ(taken_diagnostics(), std::vector<std::string>{});
        const ElementPtr bar = Element::lookup_name(root, "bar");
        ASSERT_TRUE(bar);
        const char* names[][2] = {{"PART_LineUpButton", "ArrowTop"}, {"PART_LineDownButton", "ArrowBottom"},
                                  {"PART_LineLeftButton", "ArrowLeft"}, {"PART_LineRightButton", "ArrowRight"}};
        for (const double scale : {1.0, 1.25}) {
            SCOPED_TRACE(scale);
            const render::RenderedPixels pixels = draw(root, 220, 220, scale);
            ASSERT_GT(pixels.width, 0u);
            for (int i = c.vertical ? 0 : 2, end = i + 2; i < end; ++i) {
                const ElementPtr button = Element::lookup_name(bar, names[i][0]);
                const ElementPtr glyph = Element::lookup_name(bar, names[i][1]);
                ASSERT_TRUE(button && glyph) << names[i][0];
                const PixelBox at = pixel_box(button, scale);
                const PixelBox ink = ink_box(pixels, at);
                EXPECT_GE(ink.right - ink.left, 3) << names[i][1] << ": drawn, a few pixels wide";
                EXPECT_GE(ink.bottom - ink.top, 3) << names[i][1] << ": drawn, a few pixels high";
                EXPECT_NEAR((ink.left + ink.right) / 2, (at.left + at.right) / 2, 1.5 * scale)
                    << names[i][1] << ": in the middle across";
                EXPECT_NEAR((ink.top + ink.bottom) / 2, (at.top + at.bottom) / 2, 1.5 * scale)
                    << names[i][1] << ": in the middle down";
                if (c.length < 200) continue;
                const Size full = Element::layout(glyph)->render_size;
                const Point offset = Element::transform_to_root(glyph).apply({0, 0});
                const Point button_offset = Element::transform_to_root(button).apply({0, 0});
                EXPECT_EQ(fmt::format("{} x {} at {}, {}", full.width, full.height, offset.x - button_offset.x,
                                      offset.y - button_offset.y),
                          c.vertical ? "7 x 5.5 at 5, 6.25" : "5 x 7 at 6, 5")
                    << names[i][1] << ": of full size where it always was";
            }
        }
    }
}

}  // namespace
