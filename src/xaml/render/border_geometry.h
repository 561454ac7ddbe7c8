#pragma once
// The rounded-rectangle figures Borders with a CornerRadius are drawn with:
// the background inside the border and the ring of the border itself. The
// radii follow the thickness: inside the border each radius shrinks by a
// quarter of its two adjacent sides, outside it grows by as much, and a
// radius of exactly 0 stays a square corner. Square figures of many
// rectangles filled in one go are made the same way.

#include <cstddef>
#include <span>

#include "base/com_ptr.h"
#include "xaml/types/primitives.h"

struct ID2D1Geometry;
struct ID2D1GeometrySink;

namespace render {

// The radii of the figure inside the border (never below 0).
xaml::CornerRadius inner_radii(const xaml::CornerRadius& radii, const xaml::Thickness& thickness);
// The radii of the figure around the border.
xaml::CornerRadius outer_radii(const xaml::CornerRadius& radii, const xaml::Thickness& thickness);
// Each radius limited to 0 .. half the smaller side (a side that is not a
// number sets no limit; a radius that is not a number becomes 0).
xaml::CornerRadius clamp_radii(const xaml::CornerRadius& radii, double width, double height);

// Appends one closed, filled figure: straight sides joined by clockwise
// quarter circles of the clamped radii.
void add_rounded_rect_figure(ID2D1GeometrySink* sink, const xaml::Rect& rect, const xaml::CornerRadius& radii);

// The geometries of these figures are kept per thread, the last
// `figure_cache_limit` used, and given again for the same rectangles, radii
// and rule (Direct2D's geometries do not change once made): an element
// drawn again unchanged costs no new geometry. They go with the device
// (a reset or the end of the thread's graphics empties the cache).
inline constexpr std::size_t figure_cache_limit = 256;
std::size_t cached_figures();
// Drops every kept geometry.
void clear_figure_cache();

// The figure on `rect` with the inner radii; none when it cannot be made.
tlx::ComPtr<ID2D1Geometry> border_inner_geometry(const xaml::Rect& rect, const xaml::CornerRadius& radii,
                                                 const xaml::Thickness& thickness);
// The outer figure on `outer` with the outer radii and the inner figure on
// `inner` with the inner radii, filled alternately so that only the ring
// between them is painted; none when it cannot be made.
tlx::ComPtr<ID2D1Geometry> border_ring_geometry(const xaml::Rect& outer, const xaml::CornerRadius& radii,
                                                const xaml::Thickness& thickness, const xaml::Rect& inner);

// One square-cornered figure per rectangle, all turning the same way,
// filled under the non-zero rule so that overlaps are one area; none when
// it cannot be made.
tlx::ComPtr<ID2D1Geometry> rectangles_geometry(std::span<const xaml::Rect> rects);

}  // namespace render
