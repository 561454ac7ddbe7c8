#pragma once
// What a left press starts and the captured pointer carries on: dragging a
// Thumb (the thumb of a Slider or ScrollBar changes the range's value, the
// header gripper of a list-view column changes the column's width, and any
// Thumb raises "DragStarted", "DragDelta" and "DragCompleted"), the mouse
// selection of a TextBox (text_selection.h) and the auto-repeat of a
// RepeatButton (repeat_button.h). `install_drags` plugs all three, and the
// wheel's scrolling of a ScrollViewer, into `host::Hooks`.
//
// Positions are logical window units, as the mouse input gives them. A
// thumb outside any window drags without taking the capture.

#include "xaml/tree/tree.h"

namespace host {

// Attachment of a Thumb: the drag under way.
struct ThumbDragState {
    double start_x = 0, start_y = 0;  // the press, in the window
    // The Value of the thumb's range control at the press; 0 without one.
    double start_value = 0;
    // The rendered width of the thumb's GridViewColumnHeader at the press; 0
    // for other thumbs.
    double start_width = 0;
    double start_local_x = 0, start_local_y = 0;  // the press, in the thumb's own coordinates
    bool dragging = false;
};

// The left press on an enabled Thumb: the drag begins (IsDragging, the
// capture, "DragStarted").
void start_thumb_drag(const xaml::ElementPtr& thumb, double x, double y);

// The pointer moved while the element captures the mouse: a dragging Thumb
// raises "DragDelta" (the move against its place now, in its own
// coordinates) and changes its range's value or its column's width; a
// selecting TextBox extends its selection. Other elements: nothing.
void drag_mouse_move(const xaml::ElementPtr& capture, double x, double y);

// The left release, or the window lost the capture: a dragging Thumb ends
// its drag ("DragCompleted", IsDragging cleared); a TextBox ends its
// selection. Other elements: nothing.
void end_thumb_drag(const xaml::ElementPtr& capture);

// The wheel's scrolling: moves a ScrollContentPresenter's vertical offset by
// the change; its next arrange clamps it to the scrollable height.
void scroll_by_wheel(const xaml::ElementPtr& presenter, double change);

// Plugs thumb drags, text selection by mouse, repeat buttons and the wheel's
// scrolling into `host::Hooks`, keeping the other parts installed.
void install_drags();

}  // namespace host
