// The tooltips of the bar's items open beside the bar, on the desktop's
// side, whatever edge the bar stands on: a long date shown for the clock
// never covers the clock or any other part of the bar, and stays on the
// screen.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "taskbar_test_support.h"
#include "xaml/popup/popup_element.h"
#include "xaml/popup/tooltip.h"
#include "xaml/window/presentation.h"

namespace {

using namespace taskbar_tests;
using taskbar::Edge;

class BarItemTooltip : public BarTest {
protected:
    std::string view_text() override {
        return fixture_with({{R"(<TextBlock Text="12:00"/>)",
                              R"(<TextBlock x:Name="ClockStandIn" Text="12:00" Margin="8,3"
                                            ToolTip="Friday, March 15, 2024, a long date under the clock"/>)"}});
    }
};

std::string tip_rect_text(const RECT& r) { return fmt::format("({},{},{},{})", r.left, r.top, r.right, r.bottom); }

// The window that shows the open tooltip.
std::optional<RECT> tooltip_window_rect() {
    const xaml::ElementPtr tip = tooltip::open_tooltip();
    if (!tip) return std::nullopt;
    for (const auto& [content, window] : popup::open_popups()) {
        if (content != tip) continue;
        RECT r{};
        if (GetWindowRect(window->hwnd(), &r)) return r;
    }
    return std::nullopt;
}

struct TipEdgeCase {
    Edge edge;
    const char* name;
};

TEST_F(BarItemTooltip, OpensBesideTheBarOnEveryEdgeWhereverThePointerIs) {
    const tlx::PixelRect screen = screens::primary_screen().bounds;
    const TipEdgeCase cases[] = {{Edge::Bottom, "bottom"}, {Edge::Top, "top"}, {Edge::Left, "left"}, {Edge::Right, "right"}};
    for (const TipEdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bar = open(c.edge);
        ASSERT_TRUE(bar);
        settle(bar);
        const RECT band = window_rect(bar->window());
        const xaml::ElementPtr clock = xaml::Element::lookup_name(bar->root(), "ClockStandIn");
        ASSERT_TRUE(clock);
        const auto clock_rect = host::element_screen_rect(clock);
        ASSERT_TRUE(clock_rect);
        // The pointer rests on the clock's far corner (the spot where a tip
        // at the pointer falls over the bar), then off the clock altogether:
        // the tip lies off the bar either way.
        const POINT spots[] = {{clock_rect->right - 2, clock_rect->bottom - 2}, {screen.left + 3, screen.top + 3}};
        for (const POINT spot : spots) {
            SCOPED_TRACE(fmt::format("pointer at ({},{})", spot.x, spot.y));
            ASSERT_TRUE(SetCursorPos(spot.x, spot.y));
            tooltip::open(clock);
            const auto tip = tooltip_window_rect();
            ASSERT_TRUE(tip) << "the clock's tooltip opened";
            EXPECT_GT(tip->right - tip->left, 40) << tip_rect_text(*tip);
            RECT overlap{};
            EXPECT_FALSE(IntersectRect(&overlap, &*tip, &band)) << tip_rect_text(*tip) << " covers the bar " << tip_rect_text(band);
            EXPECT_GE(tip->left, screen.left);
            EXPECT_GE(tip->top, screen.top);
            EXPECT_LE(tip->right, screen.right);
            EXPECT_LE(tip->bottom, screen.bottom);
            // Next to the bar, on the desktop's side.
            switch (c.edge) {
            case Edge::Bottom: EXPECT_EQ(tip->bottom, band.top) << tip_rect_text(*tip); break;
            case Edge::Top: EXPECT_EQ(tip->top, band.bottom) << tip_rect_text(*tip); break;
            case Edge::Left: EXPECT_EQ(tip->left, band.right) << tip_rect_text(*tip); break;
            case Edge::Right: EXPECT_EQ(tip->right, band.left) << tip_rect_text(*tip); break;
            }
            tooltip::close();
        }
        bar->close();
        bars.clear();
    }
}

}  // namespace
