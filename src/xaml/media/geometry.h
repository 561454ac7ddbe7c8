#pragma once
// Geometry values as Direct2D geometries made with the thread's factory,
// and the bounds of a geometry's points under a matrix (no Direct2D).
//
// The bounds are those of the significant points: a Bézier's control
// points count, and an arc adds the box of its ends widened by its radii,
// so they may be larger than the curve, never smaller (except for an arc
// under a rotation, whose box is not the full hull).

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
// matrix, to the bounds.
void drawing_bounds(const xaml::Geometry& geometry, Bounds& bounds, const xaml::Matrix& matrix);

// The geometry for the thread's device; none when a step fails.
tlx::ComPtr<ID2D1Geometry> create_geometry(const xaml::Geometry& geometry);

}  // namespace media
