#pragma once
// The layout pass of one tree: measure and arrange the root round after
// round until its layout is valid, then call the end-of-pass handlers. A
// tree asks its host window for a pass through `request_layout`; the host
// runs `update_layout` later. Sizes and coordinates are doubles in logical
// units (96 per inch); an available size may be +infinity on either axis,
// which asks for the size of the content.

#include <cstddef>
#include <cstdint>

#include "xaml/tree/tree.h"

namespace layout {

// A pass stops after this many rounds of measure and arrange even when the
// root's layout is still invalid.
inline constexpr int max_rounds = 8;

// Measures and arranges nest as deep as the tree, and each level takes
// the thread's stack (one to two and a half KiB, by type). A measure or
// arrange nested in another that would leave the thread less than this much
// stack leaves its element out instead: the element desires nothing, is
// arranged empty and clipped away with everything below it, and the first
// pass of a tree that leaves elements out logs it once. The rest stays for
// what runs below the deepest level (text measurement, size-changed
// listeners and what they change).
inline constexpr std::size_t stack_reserve = 256 * 1024;

// No coordinate or size that layout stores (desired sizes, slots, bounds,
// render sizes, clips) goes beyond this many logical units either way, and
// none is NaN or infinite, whatever the values it was given: huge or
// infinite sizes, NaN margins, sums that overflow.
inline constexpr double max_extent = 1e9;

// Measures and arranges the root in (0, 0, width, height) until both its
// flags are valid (at most `max_rounds` rounds), then clears the root's
// layout-requested flag and calls its layout-updated handlers in order.
// While the rounds run the flag stays set, so that changes they make are
// left to the rounds themselves: a tree that has not settled after the last
// round asks for no further pass by itself.
void update_layout(const xaml::ElementPtr& root, double width, double height);

// Asks the window that shows the element's tree for a layout pass: sets the
// layout-requested flag of the visual root's `RootHostInfo` and, when it was
// clear, calls the root's layout-request callback once. A tree whose root
// has no `RootHostInfo` (not shown in a window) is left alone.
//
// Each pass draws again only what changed since the window's last frame
// (the root's `PaintDamage`), and the requests say what that is:
// `request_layout` is for changes of the picture that the tree cannot
// bound (the focus rectangle's look, drop indicators, a caret) and has the
// whole window drawn again; `request_pass` lays out only, and what the
// pass moves or resizes is drawn again where it was and where it is;
// `request_repaint` names an element whose painting changed (a property
// that affects rendering, a new child).
void request_layout(const xaml::ElementPtr& element);
void request_pass(const xaml::ElementPtr& element);
void request_repaint(const xaml::ElementPtr& element);
// The child leaves the parent: where it painted is drawn again at the next
// pass of the parent's window.
void repaint_removed(const xaml::ElementPtr& parent, const xaml::ElementPtr& child);
// At most this many changed elements are kept between two frames of a
// window; more have the whole window drawn again.
inline constexpr std::size_t max_repaint_marks = 512;

// Adds a callback run at the end of every pass of the element's tree (the
// caller passes a root); ids count from 1 per root and are never reused.
std::uint64_t add_layout_updated_handler(const xaml::ElementPtr& root, xaml::Action callback);
// Removes every handler with the id; other ids change nothing.
void remove_layout_updated_handler(const xaml::ElementPtr& root, std::uint64_t id);

// Device pixels per logical unit of the element's tree: the scale of the
// visual root's `RootHostInfo`, else of the root reached through logical
// parents, else 1. Inside a pass the element's measure or arrange, or its
// parent's, already knows it.
double dpi_scale(const xaml::ElementPtr& element);

// How many measures and arranges the calling thread has computed (skipped
// ones do not count), how often the scale or the rounding flag of an element
// had to be looked up towards the root, and how many measures left an
// element out for its depth. Tests and benchmarks read and reset them.
struct Counters {
    std::uint64_t measures = 0;
    std::uint64_t arranges = 0;
    std::uint64_t walks = 0;
    std::uint64_t left_out = 0;
};
Counters& counters();

}  // namespace layout
