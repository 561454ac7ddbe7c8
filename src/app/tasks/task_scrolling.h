#pragma once
// Scrolling the task list by whole rows of buttons. When the buttons no
// longer fit, the list's scroll viewer shows its scroll bar; whatever
// scrolls it (the bar's arrows and track, the wheel, dragging the thumb)
// ends on the top of a row, so that no sliver of another row shows above
// and no row is cut below, and a step smaller than a row still moves one
// row. The button of the active window is brought into view whenever the
// active window changes, a new window's button included. And an open
// tooltip of a button follows its button when the buttons move (a drag
// reorder, a window that came or went).
//
// The arithmetic works on the rows' tops in the content, the viewport and
// the scrollable height; the wiring watches the viewer's VerticalOffset
// (snapping inside the same layout pass) and runs after each layout pass of
// the bar. A bar's row is higher than a button, so a list that scrolls
// keeps its viewport to whole rows (the scroll bar keeps the row's full
// height, and with it the room of its arrows). UI thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "xaml/tree/tree.h"

namespace task_scrolling {

// An offset within this distance of a stop is on it.
inline constexpr double near_stop = 0.5;

// Where the list can scroll to: the rows' tops (ascending, each once)
// within the scrollable height, then the scrollable height itself when the
// last row's top lies beyond it (a viewport that is not a whole number of
// rows high ends there). Always at least 0.
std::vector<double> stops(std::vector<double> row_tops, double scrollable);

// Where a scroll from the settled offset to the requested one ends: the
// requested offset when it is on a stop; else, moving down, the last stop
// it passed, or the next one when it passed none (so a step smaller than a
// row moves one row), and moving up likewise; without a move, the nearest
// stop.
double snap(const std::vector<double>& stops, double settled, double requested);

// The offset that shows the row from `top` to `bottom` whole and moves as
// little as that takes: the row's top when it starts above the view; when
// it ends below the view, the first stop that brings its bottom in (its
// top at the latest); else the offset as it is.
double showing(const std::vector<double>& stops, double offset, double viewport, double top, double bottom);

// The containers the items control generated, in item order.
std::vector<xaml::ElementPtr> containers_of(const xaml::ElementPtr& items_control);

// A horizontal list that scrolls shows whole rows only: the viewport (its
// scroll viewer's content presenter) keeps to the top of the viewer, as
// high as the rows that fit (at least one), while the viewer and its
// scroll bar keep the list's full height; otherwise, and on a vertical
// bar, the viewport fills the viewer.
void fit_rows(const xaml::ElementPtr& list, bool scrollable);

// Starts and ends the watching of a bound task list (its "TasksScrollViewer"
// and its bar's layout passes).
void attach(const xaml::ElementPtr& list);
void detach(const xaml::ElementPtr& list);

// Brings the active window's button into view after the next layout pass.
void request_active_into_view(const xaml::ElementPtr& list);

// The button's tooltip opened: where its button was then, so that it can
// follow the button.
void note_tooltip_opened(const xaml::ElementPtr& list, const xaml::ElementPtr& owner);

}  // namespace task_scrolling
