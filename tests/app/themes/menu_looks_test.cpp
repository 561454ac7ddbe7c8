// Menus and tooltips in the look of their theme's Windows: the classic
// themes' grey menu with a raised border and the selection colour behind
// the chosen item, XP's white menu with a thin grey border and its blue
// selection, Vista's menu with its icon gutter, grey border and light blue
// selection; the tooltips of each. Drawn offscreen and read pixel by pixel.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/presentation/look_fixture.h"
#include "app/themes/colour_checks.h"
#include "xaml/types/types.h"

namespace {

using tests::LookFixture;
using xaml::Color;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

constexpr const char* three_item_menu = R"(
<ContextMenu xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation">
  <MenuItem Header="First"/>
  <MenuItem Header="Second"/>
  <Separator/>
  <MenuItem Header="Third"/>
</ContextMenu>)";

constexpr const char* plain_tip = R"(
<ToolTip xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" Content="Tip"/>)";

Color opaque(std::uint32_t hex) {
    return Color{255, static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                 static_cast<std::uint8_t>(hex)};
}

testing::AssertionResult colour_near(Color got, Color want, int tolerance = 3) {
    return theme_checks::close_to(got, want, tolerance);
}

// What a menu of the theme shows, sampled.
struct MenuSample {
    Color outer_top_left, outer_bottom_right, inner_top_left, face, gutter, highlight;
};

// The menu drawn with its second item highlighted (the pointer over it).
MenuSample sample_menu(LookFixture& look, const std::string& theme) {
    const ElementPtr menu = look.build(three_item_menu);
    EXPECT_TRUE(menu);
    if (!menu) return {};
    ElementPtr second;
    int items = 0;
    Element::visit_subtree(menu, [&](const ElementPtr& e) {
        if (types::type_name(e->type_id()) == "MenuItem" && ++items == 2) second = e;
    });
    EXPECT_TRUE(second);
    if (!second) return {};
    tests::set_current(second, "IsHighlighted", Value::boolean(true));
    const auto p = LookFixture::draw(menu, 160, 90, 1);
    EXPECT_TRUE(p);
    if (!p) return {};
    LookFixture::keep_picture(*p, "menu-" + theme);
    const tests::RootBox item = tests::box_in_root(second);
    const auto at = [&](double x, double y) {
        return tests::pixel(*p, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    };
    const double mid = (item.top_left.y + item.bottom_right.y) / 2;
    MenuSample s;
    s.outer_top_left = at(0, 0);
    s.outer_bottom_right = at(p->width - 1, p->height - 1);
    s.inner_top_left = at(1, 1);
    s.face = at(p->width - 8, item.top_left.y - 4);    // in the first item's row, right of its text
    s.gutter = at(8, item.top_left.y - 4);             // left of the first item's text
    s.highlight = at(item.bottom_right.x - 8, mid);    // right of the second item's text
    return s;
}

struct TipSample {
    Color border, top, bottom;
};
TipSample sample_tip(LookFixture& look, const std::string& theme) {
    const ElementPtr tip = look.build(plain_tip);
    EXPECT_TRUE(tip);
    if (!tip) return {};
    const auto p = LookFixture::draw(tip, 60, 24, 1);
    EXPECT_TRUE(p);
    if (!p) return {};
    LookFixture::keep_picture(*p, "tip-" + theme);
    return {tests::pixel(*p, 30, 0), tests::pixel(*p, 55, 3), tests::pixel(*p, 55, 20)};
}

TEST(MenuLooks, ClassicThemesShowAGreyRaisedMenuWithTheirSelectionColour) {
    // 95-98's palette: face #C0C0C0, bevel #DFDFDF / #FFFFFF outside in,
    // #000000 outermost bottom-right, navy selection.
    LookFixture look("Windows 95-98");
    const MenuSample m = sample_menu(look, "Windows 95-98");
    EXPECT_TRUE(colour_near(m.outer_top_left, opaque(0xDFDFDF))) << "outer light edge";
    EXPECT_TRUE(colour_near(m.inner_top_left, opaque(0xFFFFFF))) << "inner highlight edge";
    EXPECT_TRUE(colour_near(m.outer_bottom_right, opaque(0x000000))) << "black outer shadow";
    EXPECT_TRUE(colour_near(m.face, opaque(0xC0C0C0))) << "grey face";
    EXPECT_TRUE(colour_near(m.gutter, opaque(0xC0C0C0))) << "no icon gutter";
    EXPECT_TRUE(colour_near(m.highlight, opaque(0x000080))) << "navy selection";
    // The tooltip: the system's info colours in a frame of the window frame's.
    const TipSample t = sample_tip(look, "Windows 95-98");
    EXPECT_TRUE(colour_near(t.top, tests::system_color(COLOR_INFOBK)));
    EXPECT_TRUE(colour_near(t.bottom, tests::system_color(COLOR_INFOBK)));
    EXPECT_TRUE(colour_near(t.border, tests::system_color(COLOR_WINDOWFRAME)));
}

TEST(MenuLooks, XpThemesShowAWhiteMenuWithAThinBorderAndBlueSelection) {
    for (const char* theme : {"Windows XP Blue", "Windows XP Silver"}) {
        SCOPED_TRACE(theme);
        LookFixture look(theme);
        const MenuSample m = sample_menu(look, theme);
        EXPECT_TRUE(colour_near(m.outer_top_left, opaque(0xACA899))) << "grey border";
        EXPECT_TRUE(colour_near(m.outer_bottom_right, opaque(0xACA899))) << "grey border";
        EXPECT_TRUE(colour_near(m.face, opaque(0xFFFFFF))) << "white face";
        EXPECT_TRUE(colour_near(m.gutter, opaque(0xFFFFFF))) << "no icon gutter";
        EXPECT_TRUE(colour_near(m.highlight, opaque(0x316AC5))) << "blue selection";
        const TipSample t = sample_tip(look, theme);
        EXPECT_TRUE(colour_near(t.top, opaque(0xFFFFE1)));
        EXPECT_TRUE(colour_near(t.border, opaque(0x000000)));
    }
}

TEST(MenuLooks, VistaThemesShowAGutterAndALightBlueSelection) {
    for (const char* theme : {"Windows Vista Basic", "Windows Vista Aero"}) {
        SCOPED_TRACE(theme);
        LookFixture look(theme);
        const MenuSample m = sample_menu(look, theme);
        EXPECT_TRUE(colour_near(m.outer_top_left, opaque(0x979797))) << "grey border";
        EXPECT_TRUE(colour_near(m.outer_bottom_right, opaque(0x979797))) << "grey border";
        EXPECT_TRUE(colour_near(m.face, opaque(0xF0F0F0))) << "light grey face";
        EXPECT_TRUE(colour_near(m.gutter, opaque(0xF1F1F1), 1) || colour_near(m.gutter, opaque(0xE9ECEE), 1))
            << "the icon gutter";
        EXPECT_FALSE(colour_near(m.gutter, m.face, 0)) << "the gutter stands apart from the face";
        EXPECT_GT(m.highlight.b, m.highlight.r + 8) << "light blue selection";
        EXPECT_GT(m.highlight.r, 0xC0) << "light blue selection";
        // The tooltip: a gradient from white to a light blue-grey in a grey frame.
        const TipSample t = sample_tip(look, theme);
        EXPECT_TRUE(colour_near(t.border, opaque(0x767676)));
        EXPECT_GT(t.top.r + t.top.g + t.top.b, t.bottom.r + t.bottom.g + t.bottom.b) << "lighter at the top";
        EXPECT_GE(t.bottom.b, t.bottom.r) << "blue-grey at the foot";
    }
}

}  // namespace
