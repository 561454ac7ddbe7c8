#pragma once
// Where a popup goes on the screen. A popup keeps its placement settings
// (`PopupPlacement`) and asks `place_popup` for its top-left corner whenever
// it opens, its content changes size or its target moves. The position
// follows the placement mode against the target's rectangle (or the cursor),
// flips to the other side of the target when the popup does not fit on the
// monitor, and is clamped onto the monitor. Positions and sizes are screen
// pixels.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "base/pixel_rect.h"
#include "xaml/tree/borrow.h"

namespace popup {

// PlacementMode members as the engine stores them.
namespace mode {
inline constexpr std::uint8_t bottom = 0;
inline constexpr std::uint8_t absolute = 1;
inline constexpr std::uint8_t relative = 2;
inline constexpr std::uint8_t center = 3;
inline constexpr std::uint8_t right = 4;
inline constexpr std::uint8_t absolute_point = 5;
inline constexpr std::uint8_t relative_point = 6;
inline constexpr std::uint8_t mouse = 7;
inline constexpr std::uint8_t mouse_point = 8;
inline constexpr std::uint8_t left = 9;
inline constexpr std::uint8_t top = 10;
inline constexpr std::uint8_t custom = 11;
}  // namespace mode

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// The cursor's hot spot and how far the visible cursor reaches below it.
struct CursorPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t height = 0;
};

// Application code's own placement: given the popup's size, the target's
// size and the offsets (logical units), the popup's corner relative to the
// target's top-left corner.
using CustomPlacementCallback =
    std::function<ScreenPoint(std::int32_t popup_width, std::int32_t popup_height, std::int32_t target_width,
                              std::int32_t target_height, double horizontal_offset, double vertical_offset)>;

// Attachment of a Popup element that application code places itself.
struct CustomPlacement {
    xaml::BorrowCell<std::shared_ptr<const CustomPlacementCallback>> callback;
};

// A band of the screen that the tooltips of the elements inside it keep
// off (a bar along a screen edge), and the side of it they open on: Left,
// Top, Right or Bottom, away from the edge.
struct ScreenBand {
    tlx::PixelRect rect;
    std::uint8_t side = mode::top;
};
// The band as it stands now; none: the tooltips open at the pointer.
using ScreenBandCallback = std::function<std::optional<ScreenBand>()>;

// Attachment of an element (a bar's root): the tooltips of the elements in
// its tree that markup does not place open beside its band.
struct ToolTipBand {
    xaml::BorrowCell<std::shared_ptr<const ScreenBandCallback>> callback;
};

// Where such a tooltip goes: the band's side as its mode, against a
// rectangle that spans the band across and stands, along the band, at the
// pointer kept within the owner's extent (at the owner's leading end without
// a pointer). The flip and the monitor clamp of `compute_position` still
// hold it on the screen.
struct BandPlacement {
    std::uint8_t mode = mode::top;
    tlx::PixelRect rect;
};
BandPlacement beside_band(const ScreenBand& band, const tlx::PixelRect& owner, const std::optional<ScreenPoint>& cursor);

// The placement settings of an open popup; only the target rectangle
// changes after it was made (the popup shares it).
struct PopupPlacement {
    std::shared_ptr<const CustomPlacementCallback> custom;
    double horizontal_offset = 0;  // logical units, as given
    double vertical_offset = 0;
    std::int32_t offset_x = 0;  // the offsets in screen pixels
    std::int32_t offset_y = 0;
    std::shared_ptr<tlx::PixelRect> target_rect;
    ScreenPoint cursor;  // when the popup opened
    std::int32_t cursor_height = 0;  // Mouse only
    std::uint8_t mode = mode::bottom;
    // Opened from the keyboard: the cursor is not used.
    bool ignore_cursor = false;
    // A menu with right-to-left content: placed mirrored.
    bool right_to_left = false;
};

// The popup's top-left corner for a mode (a mode this list does not know
// places like Bottom). The cursor is used by Mouse and MousePoint only.
ScreenPoint compute_position(std::uint8_t mode, const tlx::PixelRect& target, std::int32_t width, std::int32_t height,
                             std::int32_t offset_x, std::int32_t offset_y, const std::optional<CursorPoint>& cursor,
                             const tlx::PixelRect& monitor, bool right_to_left);

// The position callback of an open popup: the custom callback for Custom,
// else `compute_position` on the monitor of the placement's reference point
// (the full monitor, so a popup may lie over an appbar).
ScreenPoint place_popup(const PopupPlacement& placement, std::int32_t width, std::int32_t height);

// An offset in logical units as screen pixels: half away from zero,
// saturated to 32 bits, NaN as 0.
std::int32_t pixel_offset(double logical, double scale);

// The full rectangle and the work area of the monitor nearest the point.
struct MonitorRects {
    tlx::PixelRect monitor;
    tlx::PixelRect work;
};
MonitorRects monitor_at(ScreenPoint point);

// How far the current cursor reaches below its hot spot (20 when the
// cursor cannot be read).
std::int32_t cursor_height();
// The same for a cursor handle (an HCURSOR).
std::int32_t cursor_height_of(void* cursor);
// The number of rows of a cursor mask read as 32-bit pixels (top-down, any
// of blue, green and red set counts as 1), up to the last visible one: with
// a colour bitmap a row is visible where any mask pixel is 0; without, the
// mask holds the AND rows above the XOR rows, and a row is visible where an
// AND pixel is 0 or the XOR pixel below it is 1. A mask without visible
// rows, or without columns, gives every row of the cursor.
std::int32_t visible_cursor_rows(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t height,
                                 bool colour);

}  // namespace popup
