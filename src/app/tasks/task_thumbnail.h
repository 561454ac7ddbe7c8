#pragma once
// The live picture of a task button's window ("Tallowin.Controls.TaskThumbnail",
// view "Controls/TaskThumbnail.xaml"), shown in the button's tooltip while
// `ShowTaskThumbnails` is on. On Loaded it registers a DWM thumbnail of the
// window `SourceWindowHandle` names into the tooltip's window and follows
// the window's size every 16 ms; after the tooltip's initial delay it opens
// its own small tooltip with the title. Unloaded and the disconnect from
// the tree undo all of it. Without composition (or without a window) there
// is no picture, only the title.
//
// UI thread only; the state is an attachment of the control.

#include <cstdint>
#include <optional>

#include "xaml/popup/popup_window.h"
#include "xaml/tree/tree.h"

namespace task_thumbnail {

// The box the picture fits in, in device-independent units.
inline constexpr double box_width = 180;
inline constexpr double box_height = 120;
// The title's delay when the control's InitialShowDelay is no number.
inline constexpr std::uint32_t default_title_delay_ms = 400;

struct TaskThumbnailState {
    std::optional<std::uint64_t> update_timer;
    std::optional<std::uint64_t> title_timer;
    popup::PopupWindowPtr title_popup;
    std::intptr_t thumbnail = 0;  // HTHUMBNAIL; 0 when none is registered
    double scale = 1;
    std::uint32_t title_delay_ms = default_title_delay_ms;
};

// The control's size and the picture's destination for a source of
// `source_width` x `source_height` pixels, the control at (x, y) in its
// tooltip and the window's scale. A source larger than the box keeps its
// proportions within it (a ratio of exactly 1.5 keeps the control as it is);
// a smaller one is shown at its own size.
struct ThumbnailFit {
    std::optional<double> width;  // logical units; none: unchanged
    std::optional<double> height;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // pixels in the tooltip's window

    bool operator==(const ThumbnailFit&) const = default;
};
ThumbnailFit fit_thumbnail(std::int32_t source_width, std::int32_t source_height, double x, double y, double scale);

// The window handle of a `SourceWindowHandle` value: a Double or Int32
// truncated and saturated to 64 bits (NaN: 0); anything else 0.
std::int64_t source_handle(const xaml::Value& value);
// The title's delay from InitialShowDelay: whole milliseconds of a number
// from 0 (below 2 gives 1, at most 4294967295); 400 for a negative number
// or none.
std::uint32_t title_delay(const xaml::Value& delay);

// Registers the control's constructor for "Tallowin.Controls.TaskThumbnail".
void register_type();

// The control's state (tests).
std::shared_ptr<TaskThumbnailState> state_of(const xaml::ElementPtr& control);
// Kills the timers, unregisters the picture and closes the title.
void unregister(const xaml::ElementPtr& control);
// The title timer's work: opens the control's ToolTip beside it.
void open_title(const xaml::ElementPtr& control);

}  // namespace task_thumbnail
