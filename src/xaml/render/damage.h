#pragma once
// What a window draws again after its tree changed: the areas that the
// changes recorded since its last frame (the root's `PaintDamage`, written
// by the tree and layout through `layout::request_repaint` and its kin)
// dirtied, and the paint box of every element (`LayoutState::painted`) that
// tells where a change was and where a subtree can show.
//
// An element's paint box holds what its own drawing (`own_extent` under its
// matrix) and its subtree's may paint, cut by the clips around them and
// widened by the effects over them (a shadow by its depth and blur, a blur
// by its radius; inside an effect the clips between it and the content are
// not counted); a hidden, collapsed or transparent element, and what a
// Popup holds, paint nothing. A changed element dirties its box as it was
// and as it is now; its subtree then keeps the boxes worked out now, and
// the boxes of its ancestors grow to hold its new one. An element that is
// no box (a Run in a text) names the nearest box above it, whose drawing
// shows it. A change of the root, of the focus rectangle's place, or one
// the tree cannot bound dirties the whole window.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/pixel_rect.h"
#include "xaml/tree/tree.h"

namespace render {

struct Damage {
    // The whole window must be drawn again.
    bool everything = false;
    // Otherwise these parts of it, in root coordinates.
    std::vector<xaml::Rect> areas;
};

// Takes the changes recorded for the root's tree since its last frame,
// works out the areas they dirtied and keeps the new paint boxes. The tree
// must be laid out.
Damage take_damage(const xaml::ElementPtr& root);

// For a frame of the whole window: drops the recorded changes and works out
// the paint box of every element of the tree anew. The tree must be laid
// out.
void note_whole_frame(const xaml::ElementPtr& root);

// Device-pixel rectangles within (0, 0, width, height) that cover the areas
// (root coordinates at `scale` device pixels per unit), each rounded
// outwards to whole pixels; rectangles that overlap or touch are merged,
// and of more than `most` those whose merge adds the least area are merged
// until `most` are left. An area with a NaN edge covers everything.
std::vector<tlx::PixelRect> pixel_areas(std::span<const xaml::Rect> areas, double scale, std::uint32_t width,
                                        std::uint32_t height, std::size_t most = 4);

}  // namespace render
