#pragma once
// The click of a button-like element. Every way of clicking ends here (the
// mouse, a repeat button's timer, keys, access keys, accessibility, code),
// and the callers decide whether a click happens: the click itself does
// not look at IsEnabled, IsPressed or ClickMode. Its three effects come in
// a fixed order: a toggle button's check state ("Checked" or "Unchecked"
// raised after the new state is stored and carried to a two-way binding's
// source), the bubbling "Click", and the built-in command the element's
// ButtonBase.Command names. A handler that marks "Click" handled stops
// only the bubbling, never the command.
//
// The built-in commands are texts, compared exactly: "Slider.DecreaseLarge",
// "Slider.IncreaseLarge", "Slider.DecreaseSmall" and "Slider.IncreaseSmall"
// step the range control whose template holds the button by its
// LargeChange or SmallChange; "ScrollBar.LineUpCommand" and the other line
// and page commands move the scroll viewer the button belongs to (directly,
// or through the scroll bar of its template) by 16 logical units or by the
// viewport's extent. The command's target is the element's templated
// parent, else its parent's.

#include "xaml/tree/tree.h"
#include "xaml/types/primitives.h"

namespace controls {

void click(const xaml::ElementPtr& element);

struct ScrollViewer {
    // The viewport of the first ScrollContentPresenter below the scroll
    // viewer; 0 x 0 when there is none.
    static xaml::Size viewport_size(const xaml::ElementPtr& scroll_viewer);
    // Moves the requested offset of that presenter on the axis (0
    // horizontal, 1 vertical) by the delta; limiting it is left to the
    // presenter's arrange.
    static void scroll_by(const xaml::ElementPtr& scroll_viewer, int axis, double delta);
};

}  // namespace controls
