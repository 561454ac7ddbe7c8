#pragma once
// Tracks: the moving parts of a ScrollBar or Slider template. A Track holds
// up to three parts, the DecreaseRepeatButton, the Thumb and the
// IncreaseRepeatButton (its Track.DecreaseRepeatButton, Track.Thumb and
// Track.IncreaseRepeatButton values, made its children in that order with
// the thumb last). Their places follow from the range of the control whose
// template holds the Track: Minimum, Maximum, Value and, for a ScrollBar,
// ViewportSize, which sets the thumb's length. A Track outside such a
// template uses the range 0 to 1 with value 0.
//
// A ScrollBar's Track hides itself (Visibility Hidden at the current-value
// layer) while there is nothing to scroll or its thumb does not fit, and
// shows again once it does, so that a Visibility from markup or a style
// shows through. A vertical Track grows its value upwards unless it is
// reversed (the built-in vertical ScrollBar reverses it: the thumb is at the
// top at the minimum).
//
// Arrange leaves in `TrackState` how much range one unit of thumb travel
// is worth, for dragging the thumb.

#include <optional>

#include "xaml/layout/hooks.h"
#include "xaml/tree/tree.h"

namespace layout {

// Attachment of a Track.
struct TrackState {
    // Range per unit of thumb travel: (Maximum - Minimum) / (track length -
    // thumb length); NaN while the thumb cannot travel or the Track is
    // hidden; +infinity when a ScrollBar's thumb fills its whole Track.
    double density = 0;
};

struct TrackParts {
    xaml::ElementPtr decrease;
    xaml::ElementPtr increase;
    xaml::ElementPtr thumb;
};

// The range a Track shows.
struct TrackRange {
    double minimum = 0;
    double maximum = 1;
    double value = 0;
    double viewport = 0;  // a ScrollBar's ViewportSize; NaN for other owners
    bool vertical = false;
    bool reversed = false;
};

// The Track's parts, each present when its property holds an element. The
// Track's children are made to be exactly the present parts, in the order
// decrease, increase, thumb.
TrackParts track_parts(const xaml::ElementPtr& track);

// The range of the control whose template holds the Track.
TrackRange track_thumb_layout(const xaml::ElementPtr& track);

// The element's templated parent when that is a range control (a ScrollBar,
// Slider or ProgressBar), else none.
xaml::ElementPtr templated_range_base(const xaml::ElementPtr& element);

// The first ListView or derived element up the element's ancestors (parent,
// else logical parent), starting with its parent.
xaml::ElementPtr find_list_view(const xaml::ElementPtr& element);

// The Track's content: the thumb's desired size, with no length along the
// Track's orientation for a ScrollBar's Track.
xaml::Size measure_track(const xaml::ElementPtr& track, double available_width, double available_height);
void arrange_track(const xaml::ElementPtr& track, double width, double height);

// Puts the Track's rules into the hooks.
void install_track_rules(Hooks& hooks);

}  // namespace layout
