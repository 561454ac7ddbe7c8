#pragma once
// Geometry values as Direct2D geometries made with the thread's factory
// (kept per device for as long as their records live), how much a geometry
// asks of the device, and the bounds of a geometry's points under a matrix
// (no Direct2D).
//
// Making a path costs Direct2D time that grows with its segments and far
// faster with the places where they cross (under Wine a random path of 400
// crossing lines takes seconds, of 100 crossing curves tens of seconds): a
// geometry of more than 4096 pieces (path segments and figures, each
// ellipse, rectangle and line, each group, a group used twice counting
// twice), of groups nested more than 32 deep, or whose segments cross more
// than 4096 times (a crossing of two curves counts 16, of a curve and a
// line 4) is too complex: it is not drawn, has no bounds, and the warning
// "Geometry: a path too complex to draw is left out ({} pieces, {}
// crossings)" is logged once per record.
//
// The bounds are those of the significant points: a Bézier's control
// points count, and an arc adds the box of its ends widened by its radii,
// so they may be larger than the curve, never smaller (except for an arc
// under a rotation, whose box is not the full hull).

#include <cstdint>
#include <memory>

#include "base/com_ptr.h"
#include "xaml/types/graphics.h"
#include "xaml/types/matrix.h"

struct ID2D1Geometry;

namespace media {

// The axis-aligned box of the points added so far.
struct Bounds {
    bool has_points = false;
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;

    // A coordinate that is not a number leaves its axis as it is (an axis
    // that never had a number stays at 0).
    void add(xaml::Point p);
    double width() const { return max_x - min_x; }
    double height() const { return max_y - min_y; }

private:
    bool has_x_ = false, has_y_ = false;
};

// Adds the geometry's points, mapped by its own Transform and then by the
// matrix, to the bounds; nothing for a geometry of too many pieces or
// nested too deep.
void drawing_bounds(const xaml::Geometry& geometry, Bounds& bounds, const xaml::Matrix& matrix);

inline constexpr std::uint64_t max_geometry_pieces = 4096;
inline constexpr int max_geometry_depth = 32;
inline constexpr std::uint64_t max_geometry_crossings = 4096;

// How much the geometry asks, each count taken only up to a little past its
// limit (so a huge or endlessly shared geometry costs no more than that).
struct GeometryComplexity {
    std::uint64_t pieces = 0;
    int depth = 0;                // of nested groups
    std::uint64_t crossings = 0;  // weighted; only counted when asked for
    bool too_complex() const {
        return pieces > max_geometry_pieces || depth > max_geometry_depth || crossings > max_geometry_crossings;
    }
};
// Pieces and depth, and with `count_crossings` the crossings of its
// segments (curves flattened into a few lines each, arcs taken as their
// chords) under the geometry's transforms.
GeometryComplexity geometry_complexity(const xaml::Geometry& geometry, bool count_crossings);

// The geometry for the thread's device, made anew each call; none when a
// step fails or it is too complex.
tlx::ComPtr<ID2D1Geometry> create_geometry(const xaml::Geometry& geometry);

// The geometry for the thread's device, made once per record and device:
// kept until the record goes (a changed value is a new record) or the
// device is reset. A geometry too complex to draw is remembered as such.
tlx::ComPtr<ID2D1Geometry> device_geometry(const std::shared_ptr<const xaml::Geometry>& geometry);

// Empties the cache of device geometries (device reset, shutdown of the
// thread's graphics).
void clear_geometry_cache();

}  // namespace media
